// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/dsp/filters/FilterLP6.h"

#include "engine/dsp/filters/FilterMemory.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

constexpr uint32_t ListFlags = 0xC0000000u;

constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterLP6", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Cutoff", "Hz", 20, 0.549, 25000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == FilterLP6::kCount + 1);

// coefficient carries the ramp from block to block; y holds each channel's low-pass output.
struct Memory {
    float bypassed;
    BlockRamp coefficient;
    float y[MaxFilterChannels];
};

}  // namespace

FilterLP6::FilterLP6(Module* parent) : Filter(parent) {
    void* const storage[] = {nullptr, &bypass, nullptr, &cutoff};
    initParams(kParams, storage, true);
}

void FilterLP6::init(FilterState* state, VoiceInfo*, float samplePeriod) {
    startMemory<InputCount>(*this, state, Memory{});
    period_ = samplePeriod;
}

void FilterLP6::render(FilterState* state, float** channels, int n, int& channelCount) {
    renderWithMemory<Memory, InputCount>(*this, bypass, state, n, channelCount, [&](Memory& m, int count, bool waking) {
        if (waking) {
            for (int c = 0; c < count; ++c)
                m.y[c] = channels[c][0];
            // Reset together with the state seeding so the ramp does not continue from a
            // coefficient left by an earlier note.
            m.coefficient.reset();
        }
        float const target = lambda(cutoffWithInput(cutoff, state->values[InCutoff]) * period_);
        m.coefficient.begin(target, n);
        // Only when the target is at least 1 and the ramp has stopped does the block pass through
        // untouched; while it is still ramping towards 1 the filter keeps running.
        bool const open = target >= 1.0f && m.coefficient.step == 0.0f;
        for (int c = 0; c < count; ++c) {
            float* x = channels[c];
            if (open) {
                // The last sample is kept so that, once the cutoff drops, filtering resumes from
                // the current level without a jump.
                m.y[c] = x[n - 1];  // λ = 1: the output is the input
                continue;
            }
            // A copy per channel, so every channel steps through the same coefficients.
            BlockRamp k = m.coefficient;
            float y = m.y[c];
            for (int i = 0; i < n; ++i) {
                y += k.next() * (x[i] - y);
                x[i] = y;
            }
            flush(y);
            m.y[c] = y;
        }
        // Called once after all channels, because each channel advanced only its own copy k; the
        // ramp kept for the next block is settled on target here.
        settleRamp(m.coefficient, target);
    });
}

}  // namespace tarvo
