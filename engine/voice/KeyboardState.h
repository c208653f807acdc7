#pragma once
// The key and key-display state the editor's keyboard polls through the
// facade. Written on the audio thread, read by the editor's timer and the
// plug-in's message thread. Every field is atomic (relaxed: readers only
// compare counters and copy, so a value one update late costs one redraw).

#include <atomic>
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
    static constexpr int NameBytes = 12;

    KeyboardState() { reset(); }
    KeyboardState(KeyboardState const&) = delete;
    KeyboardState& operator=(KeyboardState const&) = delete;

    void reset() {
        for (auto& byte : keyDown)
            byte.store(0, std::memory_order_relaxed);
        for (auto& byte : keySelected)
            byte.store(0, std::memory_order_relaxed);
        for (auto& word : displayWords)
            word.store(DefaultDisplay, std::memory_order_relaxed);
        for (auto& name : displayNames)
            for (auto& c : name)
                c.store(0, std::memory_order_relaxed);
        changeCounter.store(0, std::memory_order_relaxed);
        keyDownCounter.store(0, std::memory_order_relaxed);
        selectionCounter.store(0, std::memory_order_relaxed);
        displayCounter.store(0, std::memory_order_relaxed);
    }
    void allNotesOff() {
        for (auto& byte : keyDown)
            byte.store(0, std::memory_order_relaxed);
        bump(changeCounter);
        bump(keyDownCounter);
    }
    void setKeyDown(int key, bool down) {
        if (key < 0 || key > 127)
            return;
        setBit(keyDown, key, down);
        bump(changeCounter);
        bump(keyDownCounter);
    }
    void setKeySelected(int key, bool selected) {
        if (key < 0 || key > 127)
            return;
        setBit(keySelected, key, selected);
    }
    void setDisplayWord(int key, int32_t word) {
        if (key >= 0 && key < 128)
            displayWords[key].store(word, std::memory_order_relaxed);
    }
    int32_t displayWord(int key) const {
        return key >= 0 && key < 128 ? displayWords[key].load(std::memory_order_relaxed) : DefaultDisplay;
    }
    // At most NameBytes - 1 characters are kept.
    void setDisplayName(int key, char const* text) {
        if (key < 0 || key > 127)
            return;
        int i = 0;
        for (; text != nullptr && text[i] != 0 && i < NameBytes - 1; ++i)
            displayNames[key][i].store(text[i], std::memory_order_relaxed);
        for (; i < NameBytes; ++i)
            displayNames[key][i].store(0, std::memory_order_relaxed);
    }
    // Copies key's name into out (NameBytes bytes, terminated).
    void displayName(int key, char* out) const {
        for (int i = 0; i < NameBytes; ++i)
            out[i] = key >= 0 && key < 128 ? displayNames[key][i].load(std::memory_order_relaxed) : 0;
        out[NameBytes - 1] = 0;
    }
    uint8_t keySelectedByte(int byte) const {
        return byte >= 0 && byte < 16 ? keySelected[byte].load(std::memory_order_relaxed) : 0;
    }
    // A script changed a key's display word or name, or the selection.
    void displayChanged() {
        bump(displayCounter);
        bump(changeCounter);
    }
    void selectionChanged() {
        bump(selectionCounter);
        bump(changeCounter);
    }
    bool isKeyDown(int key) const {
        return key >= 0 && key < 128 && ((keyDown[key >> 3].load(std::memory_order_relaxed) >> (key & 7)) & 1);
    }

    std::atomic<int32_t> changeCounter;
    std::atomic<int32_t> keyDownCounter;
    std::atomic<int32_t> selectionCounter;
    std::atomic<int32_t> displayCounter;

private:
    // One writer (the audio thread): load and store need no read-modify-write.
    static void bump(std::atomic<int32_t>& counter) {
        counter.store(counter.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    static void setBit(std::atomic<uint8_t> (&bits)[16], int key, bool on) {
        uint8_t const bit = uint8_t(1u << (key & 7));
        uint8_t const old = bits[key >> 3].load(std::memory_order_relaxed);
        bits[key >> 3].store(on ? uint8_t(old | bit) : uint8_t(old & ~bit), std::memory_order_relaxed);
    }

    std::atomic<uint8_t> keyDown[16];
    std::atomic<uint8_t> keySelected[16];
    std::atomic<int32_t> displayWords[128];
    std::atomic<char> displayNames[128][NameBytes];
};

}  // namespace tarvo
