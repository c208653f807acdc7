#pragma once
// Two-state buttons: the toggle (on/off images or a two-frame strip), the
// four-state toggle (off, on, and each while pressed) and the animated
// button (a toggle that runs through frames on a timer).
//
// Message thread only.

#include "ui/JSControlBase.h"
#include "ui/Listeners.h"
#include "ui/controls/ImageFrames.h"

#include <memory>

namespace tesk::ui {

class JSToggle : public juce::ToggleButton, public JSControlBase {
public:
    JSToggle(PluginEditorBase* editor, juce::DynamicObject* declaration, DSPParameter* parameter);
    ~JSToggle() override;

    bool isTextual() const override { return false; }
    void update(float plainValue) override;
    void triggerUIStateChanges() override { triggerStatesFor(getToggleState()); }
    juce::var getValueToPersist() const override { return getToggleState(); }
    void setPersistedValue(const juce::var& value) override;
    bool propertiesSane() const override;
    void applyProperties() override;
    void reLookupImages() override;

    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;

    // The strip frame shown for a state (tests).
    virtual int frameFor(bool on, bool pressed) const { return (void)pressed, on ? 0 : 1; }
    const FrameSet& getFrames() const { return frames; }

protected:
    FrameSet frames;

private:
    std::unique_ptr<JSToggleListener> listener;
    EnhancedImage on, off, onPressed, offPressed;
};

// Strip of four frames: 0 off, 1 on while pressed, 2 on, 3 off while pressed.
class JSZeravuzToggle : public JSToggle {
public:
    using JSToggle::JSToggle;
    int frameFor(bool isOn, bool pressed) const override
    {
        return isOn ? (pressed ? 1 : 2) : (pressed ? 3 : 0);
    }
};

class JSAnimatedButton : public JSToggle, private juce::Timer {
public:
    JSAnimatedButton(PluginEditorBase* editor, juce::DynamicObject* declaration, DSPParameter* parameter);
    ~JSAnimatedButton() override;

    void update(float plainValue) override;
    bool propertiesSane() const override;
    void reLookupImages() override;
    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;
    void clicked() override;

    int getFrameIndex() const { return index; }
    // One animation step (the timer's work; tests call it directly).
    void step();

private:
    void timerCallback() override { step(); }
    void turnedOff();
    int usableFrames() const;

    int index = 0;
    int delayMs = 20;
    bool bidirectional = false;
    bool loop = true;
    int repeatFrom = 0;
    juce::String stopBehaviour;
    int stopIndex = 0, slowStopBegin = 0, slowStopEnd = 0;
};

}  // namespace tesk::ui
