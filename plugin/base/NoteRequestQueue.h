#pragma once
// The on-screen keyboards' notes on their way to the audio thread.
//
// The processor's keyboard request (KeyboardStateManager::uiNoteRequest)
// holds one note at a time and the audio thread compares it with what it
// sent last, once a block: a note pressed and released within one block
// would never sound. So requests queue here and the next one moves into the
// request only after the audio thread has acted on the one there
// (lastSentNote), or after ACKNOWLEDGE_TIMEOUT_MS when no audio runs.
//
// Message thread only; a juce::Timer polls while requests wait.

#include "plugin/base/KeyboardStateManager.h"

#include <juce_events/juce_events.h>

#include <deque>

namespace tesk {

class NoteRequestQueue : private juce::Timer {
public:
    static constexpr int ACKNOWLEDGE_TIMEOUT_MS = 250;
    static constexpr int POLL_INTERVAL_MS = 5;

    explicit NoteRequestQueue(KeyboardStateManager& keys) : keys(keys) {}
    // A key still held or queued stops: the audio thread sends its note-off.
    ~NoteRequestQueue() override;

    // A packed request (KeyboardStateManager::packNoteRequest), 0 = note off.
    void enqueue(int request);
    // The note that sounds once the queue is empty (0 = none).
    int latest() const { return latestRequest; }
    int size() const { return static_cast<int>(queued.size()); }
    // Hands queued requests on as far as the audio thread has caught up.
    void advance();

private:
    void timerCallback() override { advance(); }

    KeyboardStateManager& keys;
    std::deque<int> queued;
    int latestRequest = 0;
    juce::uint32 storedAt = 0;
};

}  // namespace tesk
