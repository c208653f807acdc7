#pragma once
// A filter's per-voice memory kept inside its FilterState, after the
// modulation inputs, and the small helpers the filters share.
//
// filterMemory() lays a plain record of floats over the values in place;
// loadMemory()/storeMemory() copy a record out and back (for loops that keep
// it in registers). Either way the record's size is checked against the space
// left at compile time, so a filter cannot grow past the 46 floats a voice
// keeps per chain slot. Pointers (a voice's delay buffer, its pitch) are kept
// as raw bits in two floats and read back with memcpy.
//
// A filter switched from Bypass back on in the middle of a note does not
// start from silence: its memory is seeded as if the input had been steady
// at the block's first sample (the `waking` block of renderWithMemory), so
// switching it on does not click.
//
// The basic filters share one frame: startMemory at note start, and
// renderWithMemory around each block (Bypass remembered, the memory loaded
// and stored, the inputs reset); stereo pairs run through forChannelPairs.
//
// Threads: audio thread (init and render of the owning filter).

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "engine/dsp/blocks/Coefficients.h"
#include "engine/dsp/filters/Filter.h"

namespace tarvo {


template <class Memory, int Inputs>
Memory& filterMemory(FilterState* state) {
    static_assert(std::is_standard_layout_v<Memory> && std::is_trivially_copyable_v<Memory>);
    static_assert(alignof(Memory) == alignof(float) && sizeof(Memory) % sizeof(float) == 0);
    static_assert(Inputs + int(sizeof(Memory) / sizeof(float)) <= FilterState::Values,
                  "the filter's memory does not fit its FilterState");
    return *reinterpret_cast<Memory*>(state->values + Inputs);
}

// A pointer stored in two floats of a memory record.
struct StoredPointer {
    float bits[2] = {};

    template <class T>
    void set(T* pointer) {
        static_assert(sizeof(pointer) <= sizeof(bits));
        std::memcpy(bits, &pointer, sizeof(pointer));
    }
    template <class T>
    T* get() const {
        T* pointer = nullptr;
        std::memcpy(&pointer, bits, sizeof(pointer));
        return pointer;
    }
};

// Clears a state for a new note: memory to 0, additive inputs 0, multiplicative 1.
inline void clearFilterState(Filter const& filter, FilterState* state) {
    state->filter = const_cast<Filter*>(&filter);
    std::fill(state->values, state->values + FilterState::Values, 0.0f);
    filter.resetInputs(state);
}


inline constexpr int MaxFilterChannels = 8;

// The memory sits after the `Inputs` modulation inputs and must fit there.
template <class Memory, int Inputs>
Memory loadMemory(FilterState const& state) {
    static_assert(std::is_trivially_copyable_v<Memory>);
    static_assert(sizeof(Memory) <= sizeof(float) * (FilterState::Values - Inputs));
    constexpr int inputs = Inputs;
    Memory m;
    std::memcpy(static_cast<void*>(&m), state.values + inputs, sizeof(Memory));
    return m;
}

template <int Inputs, class Memory>
void storeMemory(FilterState& state, Memory const& m) {
    static_assert(sizeof(Memory) <= sizeof(float) * (FilterState::Values - Inputs));
    constexpr int inputs = Inputs;
    std::memcpy(state.values + inputs, static_cast<void const*>(&m), sizeof(Memory));
}

// Note start of a filter whose memory is a record after `Inputs` inputs: the
// state cleared (clearFilterState), then `initial` stored (a record's own
// defaults, such as a ramp that takes its first target at once, are not zero).
template <int Inputs, class Memory>
void startMemory(Filter const& filter, FilterState* state, Memory const& initial) {
    clearFilterState(filter, state);
    storeMemory<Inputs>(*state, initial);
}

// One block of a filter whose memory record has a `bypassed` flag. Bypassed
// (or an empty block): the flag is set (an empty block keeps it) and the
// audio passes. Otherwise `work(memory, channels, waking)` runs with the
// channel count limited to MaxFilterChannels; `waking` is true on the first
// block after Bypass, when the filter seeds its memory from the input.
// Either way the memory is stored back and the inputs reset for the next
// slice.
template <class Memory, int Inputs, class Work>
void renderWithMemory(Filter const& filter, int32_t bypass, FilterState* state, int n, int channelCount, Work&& work) {
    Memory m = loadMemory<Memory, Inputs>(*state);
    if (bypass != 0 || n <= 0) {
        m.bypassed = bypass != 0 ? 1.0f : m.bypassed;
    } else {
        bool const waking = m.bypassed != 0.0f;
        m.bypassed = 0.0f;
        work(m, std::min(channelCount, MaxFilterChannels), waking);
    }
    storeMemory<Inputs>(*state, m);
    filter.resetInputs(state);
}

// A block ramp that every channel ran from the same start: the next block
// starts on its target.
inline void settleRamp(BlockRamp& ramp, float target) {
    ramp.value = target;
    ramp.step = 0.0f;
}

// Runs `run(std::integral_constant<int, Channels>{}, first)` over channels
// 0…count−1: in pairs (Channels = 2, so a stereo pair's two recursions share
// one loop and overlap in time), a last odd channel alone (Channels = 1).
template <class Run>
void forChannelPairs(int count, Run&& run) {
    int c = 0;
    for (; c + 2 <= count; c += 2)
        run(std::integral_constant<int, 2>{}, c);
    if (c < count)
        run(std::integral_constant<int, 1>{}, c);
}

// A normalised frequency plus its modulation, kept where exp() stays finite:
// a routing may bring any number (or not a number).
inline double modulated(double value, float input, double low = -1.0, double high = 2.0) {
    double const x = value + double(input);
    return std::isnan(x) ? value : std::clamp(x, low, high);
}

// Hz of a Cutoff parameter with its modulation input.
inline double cutoffWithInput(double cutoff, float input) { return cutoffHz(modulated(cutoff, input)); }

// A value that moves linearly to a new target over 64 samples; the first
// target after a reset is taken at once.
struct SampleRamp {
    static constexpr int Length = 64;
    float value = 0.0f;
    float target = 0.0f;
    float step = 0.0f;
    float left = 0.0f;  // samples of the move still to go
    float fresh = 1.0f;

    void aim(float newTarget) {
        if (fresh != 0.0f) {
            value = target = newTarget;
            step = left = fresh = 0.0f;
        } else if (newTarget != target) {
            target = newTarget;
            step = (newTarget - value) / float(Length);
            left = float(Length);
        }
    }
    bool moving() const { return left > 0.0f; }
    float next() {
        if (left > 0.0f) {
            value += step;
            left -= 1.0f;
            if (left <= 0.0f)
                value = target;
        }
        return value;
    }
};

}  // namespace tarvo
