/*
 * Declares four TextButton controls that also derive from JSControlBase, and ButtonImages, the
 * image set that three of them share. Each of the four reports isTextual() as false;
 * JSRCTextButton keeps its own pair of images and colours instead of ButtonImages.
 */
#pragma once
// Buttons drawn from images: the image button (works through its action),
// previous/next buttons (step a parameter with wrap-around), the state
// trigger button (switches a UI state) and the rounded text button.
//
// Message thread only.

#include "ui/JSControlBase.h"
#include "ui/Listeners.h"
#include "ui/controls/ImageFrames.h"

#include <memory>
#include <optional>

namespace tesk::ui {

// Normal, hovered and pressed images or a strip (frames 0, 1, 2).
struct ButtonImages {
    // When non-empty, the strip takes precedence over the three single images, both for sizing and
    // for painting.
    FrameSet strip;
    EnhancedImage normal, pressed, hovered;

    void load(PluginEditorBase* editor, const JSControlBase& control);
    // True when any single image is valid, including a pressed or hovered image with no normal
    // image.
    bool any() const { return !strip.empty() || normal.isValid() || pressed.isValid() || hovered.isValid(); }
    juce::Rectangle<int> naturalSize() const;
    // Frame (strip) for the button state.
    int frameFor(bool over, bool down) const;
    // False when nothing was drawn (no usable image).
    bool paint(juce::Graphics& g, juce::Rectangle<int> area, bool over, bool down) const;
};

class JSImageButton : public juce::TextButton, public JSControlBase {
public:
    JSImageButton(PluginEditorBase* editor, juce::DynamicObject* declaration, DSPParameter* parameter);
    ~JSImageButton() override;

    bool isTextual() const override { return false; }
    void applyProperties() override;
    void reLookupImages() override;
    void paintButton(juce::Graphics& g, bool over, bool down) override;

protected:
    ButtonImages images;

private:
    // Held by value, so the button needs no null check when detaching it.
    JSImageButtonListener listener;
};

class JSNextPrevButton : public juce::TextButton, public JSControlBase {
public:
    JSNextPrevButton(PluginEditorBase* editor, juce::DynamicObject* declaration, DSPParameter* parameter, bool forward);
    ~JSNextPrevButton() override;

    bool isTextual() const override { return false; }
    // Stores the value that the listener's Target getter reads when stepping.
    void update(float plainValue) override { currentValue = plainValue; }
    bool propertiesSane() const override;
    void applyProperties() override;
    void reLookupImages() override;
    void paintButton(juce::Graphics& g, bool over, bool down) override;
    float getCurrentValue() const { return currentValue; }

private:
    ButtonImages images;
    // Null when the button is not bound to a parameter.
    std::unique_ptr<JSNextPrevButtonListener> listener;
    float currentValue = 0.0f;
};

class JSButtonStateTrigger : public juce::TextButton, public JSControlBase {
public:
    JSButtonStateTrigger(PluginEditorBase* editor, juce::DynamicObject* declaration, DSPParameter* parameter);
    ~JSButtonStateTrigger() override;

    bool isTextual() const override { return false; }
    bool propertiesSane() const override;
    void applyProperties() override;
    void reLookupImages() override;
    void paintButton(juce::Graphics& g, bool over, bool down) override;

private:
    ButtonImages images;
    std::unique_ptr<JSButtonStateTriggerListener> listener;
    // Text colours for the idle, pressed and disabled states, filled in by applyProperties.
    juce::Colour text, textPressed, textDisabled;
    // When set, the declared text is drawn even when no image was drawn, with no stock button
    // background behind it.
    bool withoutBackground = false;
    bool leftJustified = false;
    // nullopt makes paintButton fall back to a 14-point font.
    std::optional<juce::Font> font;
};

class JSRCTextButton : public juce::TextButton, public JSControlBase {
public:
    JSRCTextButton(PluginEditorBase* editor, juce::DynamicObject* declaration, DSPParameter* parameter);

    bool isTextual() const override { return false; }
    bool propertiesSane() const override { return hasPlacementProperties() && hasDimensionProperties(); }
    void applyProperties() override;
    void reLookupImages() override;
    void paintButton(juce::Graphics& g, bool over, bool down) override;

private:
    EnhancedImage image, imagePressed;
    // Defaults used until a declared "colours" object overrides individual entries.
    juce::Colour button{0xFF282831}, buttonPressed{0xFF31313A}, text{0xFFB4B4B7}, textPressed{0xFFFFFFFF},
        outline{0xFF282831}, outlinePressed{0xFF282831};
    // Corner radius and outline stroke width; an outline thickness of 0 disables the outline.
    float cornerSize = 4.0f, outlineThickness = 1.0f;
    std::optional<juce::Font> font;
};

}  // namespace tesk::ui
