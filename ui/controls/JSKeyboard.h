#pragma once
// A plain on-screen keyboard: every key, black or white, one key width wide.
// A press sends the key with a velocity from the press height through the
// editor's note queue, so a click shorter than an audio block still sounds.
//
// Message thread only.

#include "ui/JSControlBase.h"

namespace tesk::ui {

class JSKeyboard : public juce::Component, public JSControlBase {
public:
    static constexpr int DEFAULT_WIDTH = 512;
    static constexpr int DEFAULT_HEIGHT = 64;

    JSKeyboard(PluginEditorBase* editor, juce::DynamicObject* declaration, DSPParameter* parameter);

    bool isTextual() const override { return false; }
    bool propertiesSane() const override;
    void applyProperties() override;
    void tick() override;

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;

    static bool isBlack(int key) { return key % 12 == 1 || key % 12 == 3 || key % 12 == 6 || key % 12 == 8 || key % 12 == 10; }
    // The key under a point, -1 outside the range.
    int keyAt(juce::Point<float> p) const;
    // 127 at the top of a key, 1 at its bottom.
    int velocityAt(int key, float y) const;
    int getCurrentKey() const { return currentKey; }
    float keyWidth() const;

private:
    void press(juce::Point<float> p);

    int lowKey = 36, highKey = 96;
    float blackHeight = 0.0f;
    int currentKey = -1;
    int lastCounter = -1;
};

}  // namespace tesk::ui
