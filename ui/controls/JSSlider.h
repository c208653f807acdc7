#pragma once
// A linear slider drawn from a sprite strip or a handle image, with an
// optional spring-back value applied on every release.
//
// Message thread only.

#include "ui/JSControlBase.h"
#include "ui/Listeners.h"
#include "ui/controls/ImageFrames.h"

#include <memory>
#include <optional>

namespace tesk::ui {

class JSSlider : public juce::Slider, public JSControlBase {
public:
    JSSlider(PluginEditorBase* editor, juce::DynamicObject* declaration, DSPParameter* parameter);
    ~JSSlider() override;

    bool isTextual() const override { return false; }
    void update(float plainValue) override;
    void applyProperties() override;
    void reLookupImages() override;

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    double proportionOfLengthToValue(double proportion) override;
    double valueToProportionOfLength(double value) override;

    int currentFrame() const;
    std::optional<double> getSnapValue() const { return snapValue; }

private:
    std::unique_ptr<JSSliderListener> listener;
    FrameSet frames;
    EnhancedImage handle;
    int handleOffset = 0;
    bool inverted = false;
    bool altClick = true;
    std::optional<double> snapValue;
};

}  // namespace tesk::ui
