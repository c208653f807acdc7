#pragma once
// Image displays: a plain image, the jukebox (one of n images chosen by the
// parameter's value) and the meter (a jukebox with level ballistics and an
// optional peak view).
//
// Message thread only.

#include "ui/JSControlBase.h"
#include "ui/controls/ImageFrames.h"

namespace tesk::ui {

class JSImage : public juce::Component, public JSControlBase {
public:
    JSImage(PluginEditorBase* editor, juce::DynamicObject* declaration, DSPParameter* parameter);

    bool isTextual() const override { return false; }
    bool propertiesSane() const override;
    void applyProperties() override;
    void reLookupImages() override;
    void paint(juce::Graphics& g) override;

private:
    EnhancedImage image;
};

class JSImageJukebox : public juce::Component, public JSControlBase {
public:
    JSImageJukebox(PluginEditorBase* editor, juce::DynamicObject* declaration, DSPParameter* parameter);

    bool isTextual() const override { return false; }
    void update(float plainValue) override;
    bool propertiesSane() const override;
    void applyProperties() override;
    void reLookupImages() override;
    void paint(juce::Graphics& g) override;

    int getImageIndex() const { return index; }
    int getImageCount() const { return frames.count(); }
    // -1 hides the jukebox; an index past the images shows the last.
    void showIndex(int newIndex);

protected:
    FrameSet frames;
    int index = 0;
};

class JSMeter : public JSImageJukebox {
public:
    static constexpr int ASSUMED_TICK_MS = 20;

    JSMeter(PluginEditorBase* editor, juce::DynamicObject* declaration, DSPParameter* parameter);

    void update(float plainValue) override;
    void afterAddHook() override;
    void tick() override;

    float getLevel() const { return level; }

private:
    float upFactor = 1.0f, downFactor = 1.0f;
    float maxUp = 0.0f, maxDown = 0.0f;  // 0: no limit
    int hold = 0, peakHold = 0;
    bool convertDb = false;
    bool autoUpdate = false;
    bool started = false;
    float level = 0.0f;
    int holdCounter = 0;
    int peakIndex = -1;
    int peakCounter = 0;
    juce::Component::SafePointer<JSImageJukebox> peakView;
};

}  // namespace tesk::ui
