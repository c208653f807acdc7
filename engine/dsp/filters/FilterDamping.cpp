// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/dsp/filters/FilterDamping.h"

#include "engine/dsp/filters/FilterMemory.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

constexpr uint32_t ListFlags = 0xC0000000u;
constexpr int Stages = 4;

// Rows follow the Index enum order (Module, Bypass, ModRoutings, Cutoff, Damping), and the
// trailing all-null row ends the table; the static_assert below keeps the row count at kCount plus
// that terminator.
constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterDamping", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Cutoff", "Hz", 20, 0.549, 25000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Damping", "dB/oct", 0, 0.5, 24, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == FilterDamping::kCount + 1);

// Per-voice state kept between blocks: the ramped blend amount b and, for each channel, the four
// stage states in the order g, l, h, f0.
struct Memory {
    float bypassed;
    SampleRamp amount;
    float s[MaxFilterChannels][Stages];
};

}  // namespace

FilterDamping::FilterDamping(Module* parent) : Filter(parent) {
    // Same order as kParams; the rows without a member of their own (Module, ModRoutings) get
    // nullptr.
    void* const storage[] = {nullptr, &bypass, nullptr, &cutoff, &damping};
    initParams(kParams, storage, true);
}

void FilterDamping::init(FilterState* state, VoiceInfo*, float samplePeriod) {
    startMemory<InputCount>(*this, state, Memory{});
    period_ = samplePeriod;
}

void FilterDamping::render(FilterState* state, float** channels, int n, int& channelCount) {
    renderWithMemory<Memory, InputCount>(*this, bypass, state, n, channelCount, [&](Memory& m, int count, bool waking) {
        // Seeding every stage with the first sample puts the cascade at rest on the current level,
        // so the first output equals its input instead of rising from zero.
        if (waking) {
            for (int c = 0; c < count; ++c)
                std::fill(m.s[c], m.s[c] + Stages, channels[c][0]);
        }
        float const a = float(modulated(damping, state->values[InDamping], 0.0, 1.0));
        // Example: a = 0.5 gives b = (1.6 − 0.3)·0.5 = 0.65; a = 1 gives b = 1, the full stage
        // output.
        m.amount.aim((1.6f - 0.6f * a) * a);
        // Only when the ramp has fully reached 0 is the block skipped; while it is still moving
        // down the stages keep running so the fade ends smoothly.
        if (m.amount.value == 0.0f && !m.amount.moving()) {
            for (auto& channel : m.s)
                std::fill(channel, channel + Stages, 0.0f);
            return;
        }
        float const f0 = lambda(cutoffWithInput(cutoff, state->values[InCutoff]) * period_);
        // Example: a = 0.5 gives g0 = 3.25, so f0 = 0.1 makes h = 0.325, l = min(1, 1.056) = 1 and
        // g = 1; at a = 1, g0 = 1.75 keeps the higher stages lower.
        float const g0 = 4.75f - 3.0f * a;
        float const h = std::min(1.0f, f0 * g0);
        float const l = std::min(1.0f, h * g0);
        float const g = std::min(1.0f, g0 * l);
        float const coefficients[Stages] = {g, l, h, f0};
        // Each channel restarts from this copy so all channels see identical amounts; the ramp
        // state after the last channel is kept.
        SampleRamp const from = m.amount;
        for (int c = 0; c < count; ++c) {
            float* x = channels[c];
            SampleRamp b = from;
            float* s = m.s[c];
            for (int i = 0; i < n; ++i) {
                float const amount = b.next();
                float v = x[i];
                for (int k = 0; k < Stages; ++k) {
                    // The stage's one-pole moves towards the running signal, and only the fraction
                    // amount of its output replaces the signal going on to the next stage.
                    s[k] += (v - s[k]) * coefficients[k];
                    v += (s[k] - v) * amount;
                }
                x[i] = v;
            }
            for (int k = 0; k < Stages; ++k)
                flush(s[k]);
            m.amount = b;
        }
        // With no channels the ramp is still advanced n samples, so its 64-sample fade keeps the
        // same pace.
        if (count == 0)
            for (int i = 0; i < n; ++i)
                m.amount.next();
    });
}

}  // namespace tarvo
