#pragma once
// Held keys from incoming MIDI, and the on-screen keyboard's and wheels'
// requests travelling from the editor to the audio thread.
//
// Thread contract: add/remove/removeAll run on the audio thread (MIDI input);
// the editor reads the held keys and the change counter on the message thread
// and writes the request fields; processBlock reads the requests and writes
// the last-sent and current fields. Every field is a single atomic: a reader
// may see a value one update late, never a torn one, and callers compare and
// re-send, so a missed update is harmless.

#include <array>
#include <atomic>
#include <vector>

namespace tesk {

class KeyboardStateManager {
public:
    static constexpr int NUM_KEYS = 128;

    // Note number in bits 0-7, velocity from bit 8; 0 means no note.
    static constexpr int packNoteRequest(int note, int velocity) { return (note & 0xFF) | (velocity << 8); }

    std::atomic<int> uiNoteRequest{0};
    std::atomic<int> lastSentNote{0};
    std::atomic<float> uiPitchRequest{0.0f};  // -1..1
    std::atomic<float> lastSentPitch{0.0f};
    std::atomic<float> currentPitch{0.0f};
    std::atomic<float> uiModulationRequest{0.0f};  // 0..1
    std::atomic<float> lastSentModulation{0.0f};
    std::atomic<float> currentModulation{0.0f};

    // Keys outside 0..127 are ignored.
    void add(int key) noexcept;
    void remove(int key) noexcept;
    void removeAll() noexcept;

    int getLastAddedKey() const noexcept { return lastAddedKey.load(std::memory_order_relaxed); }
    int getChangeCounter() const noexcept { return changeCounter.load(std::memory_order_acquire); }
    int getHeldKeyCount() const noexcept { return heldKeyCount.load(std::memory_order_acquire); }
    bool isHeld(int key) const noexcept;
    // A copy of the held keys, in the order they are stored (unordered).
    std::vector<int> getHeldKeys() const;

private:
    int findHeld(int key) const noexcept;

    std::atomic<int> lastAddedKey{-1};
    std::atomic<int> changeCounter{0};
    std::atomic<int> heldKeyCount{0};
    std::array<std::atomic<int>, NUM_KEYS> heldKeys{};
};

}  // namespace tesk
