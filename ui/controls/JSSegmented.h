#pragma once
// Buttons with one selected segment: the segmented button (n segments in a
// row or column, drawn from an "on" and an "off" image) and the
// multi-segmented button (the kit and style selectors: a grid over a strip
// with one frame per selected item).
//
// Message thread only.

#include "ui/JSControlBase.h"
#include "ui/Listeners.h"
#include "ui/controls/ImageFrames.h"

#include <memory>

namespace tesk::ui {

class JSSegmentedButton : public juce::TextButton, public JSControlBase, public IValueButton {
public:
    JSSegmentedButton(PluginEditorBase* editor, juce::DynamicObject* declaration, DSPParameter* parameter);
    ~JSSegmentedButton() override;

    bool isTextual() const override { return false; }
    void update(float plainValue) override;
    bool propertiesSane() const override;
    void applyProperties() override;
    void reLookupImages() override;
    float getButtonValue() const override { return static_cast<float>(selected); }
    void paintButton(juce::Graphics& g, bool over, bool down) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;

    int getSelected() const { return selected; }
    // The segment under a point, or -1 outside.
    int segmentAt(juce::Point<int> p) const;

private:
    std::unique_ptr<JSSegmentedButtonListener> listener;
    EnhancedImage on, off;
    int segments = 1;
    bool horizontal = false;
    bool inverted = false;
    int selected = 0;
};

class JSMultiSegmentedButton : public juce::TextButton, public JSControlBase, public IValueButton {
public:
    JSMultiSegmentedButton(PluginEditorBase* editor, juce::DynamicObject* declaration, DSPParameter* parameter);
    ~JSMultiSegmentedButton() override;

    bool isTextual() const override { return false; }
    void update(float plainValue) override;
    bool propertiesSane() const override { return hasPlacementProperties() && hasDimensionProperties(); }
    void applyProperties() override;
    void reLookupImages() override;
    float getButtonValue() const override { return static_cast<float>(selected); }
    void paintButton(juce::Graphics& g, bool over, bool down) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;

    int getSelected() const { return selected; }
    int getColumns() const { return columns; }
    int getRows() const { return rows; }
    // The item under a point, or -1 outside or past the highest value.
    int itemAt(juce::Point<int> p) const;

private:
    std::unique_ptr<JSSegmentedButtonListener> listener;
    FrameSet frames;
    int highest = 0;
    int columns = 2, rows = 3;
    int selected = 0;
};

}  // namespace tesk::ui
