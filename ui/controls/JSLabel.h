#pragma once
// Text controls: the label (also panel, overlay background and text button,
// with hover and pressed colour sets) and the value display (the bound
// parameter's text).
//
// Message thread only.

#include "ui/JSControlBase.h"
#include "plugin/base/EnhancedImage.h"

#include <memory>
#include <optional>

namespace tesk::ui {

class JSLabel : public juce::Label, public JSControlBase {
public:
    // "$NAME" and friends in a text with "escapeVariables".
    static juce::String escapeVariables(const juce::String& text);
    // "left", "right", "center", "justified"; anything else no horizontal flag.
    static juce::Justification alignmentFor(const juce::String& name);

    struct ColourSet {
        juce::Colour text, background, border;
    };

    JSLabel(PluginEditorBase* editor, juce::DynamicObject* declaration, DSPParameter* parameter);

    bool isTextual() const override { return true; }
    void update(const juce::String& text) override { setText(text, juce::dontSendNotification); }
    void applyProperties() override;
    void reLookupImages() override;

    void paint(juce::Graphics& g) override;
    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;

    const ColourSet& currentColours() const;
    bool isHovered() const { return hovered; }

private:
    ColourSet readSet(const juce::var& object, const ColourSet& fallback) const;

    ColourSet normal{juce::Colours::white, juce::Colours::transparentBlack, juce::Colours::transparentBlack};
    ColourSet hover = normal, pressedSet = normal;
    int cornerRadius = 0;
    int border = 0;
    bool hovered = false, pressed = false;
    EnhancedImage background;
    std::unique_ptr<juce::DropShadower> shadower;
};

class JSValueDisplay : public juce::Label, public JSControlBase {
public:
    JSValueDisplay(PluginEditorBase* editor, juce::DynamicObject* declaration, DSPParameter* parameter);

    bool isTextual() const override { return true; }
    void update(const juce::String& text) override { setText(text, juce::dontSendNotification); }
    bool propertiesSane() const override { return hasPlacementProperties() && hasDimensionProperties(); }
    void applyProperties() override;
};

}  // namespace tesk::ui
