#pragma once
// Rotary controls drawn from image frames: the knob, the draggable value
// display (its value as text) and the PS button (a bar that springs back).
//
// Message thread only.

#include "ui/JSControlBase.h"
#include "ui/Listeners.h"
#include "ui/controls/ImageFrames.h"

#include <memory>

namespace tesk::ui {

class JSKnob : public juce::Slider, public JSControlBase {
public:
    JSKnob(PluginEditorBase* editor, juce::DynamicObject* declaration, DSPParameter* parameter);
    ~JSKnob() override;

    bool isTextual() const override { return false; }
    void update(float plainValue) override;
    bool propertiesSane() const override;
    void applyProperties() override;
    void reLookupImages() override;
    void tick() override;

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    bool hitTest(int x, int y) override;
    double proportionOfLengthToValue(double proportion) override;
    double valueToProportionOfLength(double value) override;

    // The frame painted now (for tests and subclasses).
    int currentFrame() const;
    const FrameSet& getFrames() const { return frames; }

protected:
    // The value the frames show: mirrored for an inverted knob.
    double targetValue() const;
    bool isInvertedKnob() const { return inverted; }

private:
    std::unique_ptr<JSSliderListener> listener;
    FrameSet frames;
    bool inverted = false;
    bool mouseActions = true;
    float hitRadius = 0.0f;
    double smoothFactor = 1.0;
    bool smooth = false;
    bool shownValid = false;
    double shown = 0.0;
};

class JSDraggableValueDisplay : public JSKnob {
public:
    using JSKnob::JSKnob;
    void paint(juce::Graphics& g) override;
};

class JSPSButton : public JSKnob {
public:
    using JSKnob::JSKnob;
    void paint(juce::Graphics& g) override;
    void mouseUp(const juce::MouseEvent& event) override;
};

}  // namespace tesk::ui
