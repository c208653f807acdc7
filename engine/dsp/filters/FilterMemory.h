// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers shared by the basic filters (passes, shelf, EQ, damping): their
// per-voice memory as a plain struct kept inside FilterState after the
// modulation inputs, the cutoff with its modulation, and a ramp that moves
// over 64 samples whatever the render lengths.
//
// A filter switched from Bypass back on in the middle of a note does not
// start from silence: its memory is seeded as if the input had been steady
// at the block's first sample (wakeFromBypass in each filter), so switching
// it on does not click.
//
// Threads: audio thread (per-voice state).

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "engine/dsp/blocks/Coefficients.h"
#include "engine/dsp/filters/Filter.h"

namespace tarvo {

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
