// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The drummer's keyboard (control type "zeravuz_keyboard"): keys 36-83 in four
// sections of a fixed layout over the key images. The lower 16 keys play and
// select single instruments, the upper ones start phrases and choose styles.
// It shows the held keys, the instrument last played, the playing phrase and
// style (the bound "phrase" parameter), a phrase waiting for the bar line
// (blinking, from "phraseinque") and the soloed instruments ("solostate"1-16).
//
// Message thread only.

#include "ui/controls/JSKeyboard.h"

#include <bitset>

namespace tesk {
class ZeravuzAudioProcessor;
}

namespace tesk::editor {

class ZeravuzKeyboard : public ui::JSKeyboard, private juce::Timer {
public:
    static constexpr int SECTIONS = 4;
    static constexpr int SECTION_START[SECTIONS] = {0, 288, 426, 714};
    // Drawing is clipped to each section's width, so a section never covers the next.
    static constexpr int SECTION_WIDTH[SECTIONS] = {288, 138, 288, 286};
    static constexpr int KEYS_WIDTH = 288;
    static constexpr int KEY_IMAGE_WIDTH = 24;
    static constexpr int FOCUS_Y = 31;
    static constexpr int BLINK_MS = 100;
    static constexpr int INSTRUMENTS = 16;
    static constexpr int FIRST_PHRASE_KEY = 60;

    ZeravuzKeyboard(ui::PluginEditorBase* editor, juce::DynamicObject* declaration, DSPParameter* parameter);
    ~ZeravuzKeyboard() override;

    // The key under a point of the fixed layout, -1 outside every key.
    int keyAt(juce::Point<float> p) const;
    static int keyOffset(int indexInSection) { return indexInSection * KEY_IMAGE_WIDTH; }
    // Left edge of a key's images, -1 outside 36-83.
    int keyX(int key) const;
    // "C1", "D", ... for white keys, empty for black ones.
    static juce::String focusPrefix(int key);
    static bool isBlackPhrasePosition(int p);

    void update(float plainValue) override;
    void tick() override;
    void checkSoloStates();

    int getLowestKey() const { return lowKey; }
    int getStyleKey() const { return styleKey; }
    int getPhraseKey() const { return phraseKey; }
    int getQueuedKey() const { return queuedKey; }
    bool isBlinking() const { return isTimerRunning(); }
    const std::bitset<INSTRUMENTS>& getSoloed() const { return soloed; }

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;

private:
    void timerCallback() override;
    void press(juce::Point<float> p);
    void drawKeyImage(juce::Graphics& g, int key, const juce::String& file, int y);
    ZeravuzAudioProcessor* product() const;

    int lowKey = 36, highKey = 83;
    int blackHeight = 37;
    int pressedKey = -1;
    int styleKey = -1, phraseKey = -1, queuedKey = -1;
    int lastCounter = -1;
    bool blinkOn = false;
    DSPParameter* queued = nullptr;
    DSPParameter* soloStates[INSTRUMENTS] = {};
    std::bitset<INSTRUMENTS> soloed;
};

}  // namespace tesk::editor
