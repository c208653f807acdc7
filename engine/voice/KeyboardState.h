#pragma once
// The key and key-display state the editor's keyboard polls through the
// facade. Written on the audio thread, read by the editor's timer: the editor
// only compares counters and copies, so a torn read costs at most one redraw.

#include <cstdint>
#include <cstring>

namespace tarvo {

// One short MIDI message.
struct MIDI {
    int32_t status = 0;
    int32_t data1 = 0;
    int32_t data2 = 0;
};

struct KeyboardState {
    static constexpr int DefaultDisplay = 16;

    KeyboardState() { reset(); }

    void reset() {
        std::memset(this, 0, sizeof(*this));
        for (int32_t& word : displayWords)
            word = DefaultDisplay;
    }
    void allNotesOff() {
        std::memset(keyDown, 0, sizeof(keyDown));
        ++changeCounter;
        ++keyDownCounter;
    }
    void setKeyDown(int key, bool down) {
        if (key < 0 || key > 127)
            return;
        uint8_t const bit = uint8_t(1u << (key & 7));
        if (down)
            keyDown[key >> 3] |= bit;
        else
            keyDown[key >> 3] &= uint8_t(~bit);
        ++changeCounter;
        ++keyDownCounter;
    }
    // A script changed a key's display word or name, or the selection.
    void displayChanged() {
        ++displayCounter;
        ++changeCounter;
    }
    void selectionChanged() {
        ++selectionCounter;
        ++changeCounter;
    }
    bool isKeyDown(int key) const { return key >= 0 && key < 128 && ((keyDown[key >> 3] >> (key & 7)) & 1); }

    int32_t changeCounter;
    int32_t keyDownCounter;
    uint8_t keyDown[16];
    int32_t selectionCounter;
    uint8_t keySelected[16];
    int32_t displayCounter;
    int32_t displayWords[128];
    char displayNames[128][12];
};

}  // namespace tarvo
