#pragma once
// Texts that scripts print on the audio thread ("message", "print", the event
// layer's warnings) wait here until the message thread hands them to the text
// sinks: a sink may lock or write to a terminal, which the audio thread must
// never do.
//
// Threads: push on the audio thread (one producer), drain on the message
// thread (one consumer). Fixed storage, no locks: a full queue drops the text
// and counts it.

#include <atomic>
#include <cstdint>

#include "engine/script/ScriptLimits.h"

namespace tarvo {

struct ScriptMessage {
    char text[SCRIPT_STRING_BYTES];
    int line;           // -1 when the text carries no line
    int64_t samplePos;  // engine sample clock when it was printed
    bool error;
};

class ScriptMessageQueue {
public:
    static constexpr uint32_t Capacity = 256;  // a power of two

    // False when the queue is full (the text is dropped and counted).
    bool push(char const* text, int line, int64_t samplePos, bool error) {
        uint32_t const head = head_.load(std::memory_order_relaxed);
        uint32_t const tail = tail_.load(std::memory_order_acquire);
        if (head - tail >= Capacity) {
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        ScriptMessage& slot = slots_[head & (Capacity - 1)];
        int length = 0;
        for (; text != nullptr && text[length] != 0 && length < SCRIPT_STRING_BYTES - 1; ++length)
            slot.text[length] = text[length];
        slot.text[length] = 0;
        slot.line = line;
        slot.samplePos = samplePos;
        slot.error = error;
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

    // Takes the oldest message into `out`; false when there is none.
    bool pop(ScriptMessage& out) {
        uint32_t const tail = tail_.load(std::memory_order_relaxed);
        if (tail == head_.load(std::memory_order_acquire))
            return false;
        out = slots_[tail & (Capacity - 1)];
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

    uint32_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

private:
    ScriptMessage slots_[Capacity] = {};
    std::atomic<uint32_t> head_{0};
    std::atomic<uint32_t> tail_{0};
    std::atomic<uint32_t> dropped_{0};
};

}  // namespace tarvo
