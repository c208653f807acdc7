// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/dsp/filters/FilterLP24.h"

#include <numbers>

#include "engine/dsp/filters/FilterMemory.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

constexpr uint32_t ListFlags = 0xC0000000u;

constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterLP24", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Cutoff", "Hz", 20, 0.549, 25000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Resonance", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == FilterLP24::kCount + 1);

// Per channel: the state-variable stage, then the first and second one-pole outputs.
struct Memory {
    float bypassed;
    SvfState svf[MaxFilterChannels];
    float first[MaxFilterChannels];
    float second[MaxFilterChannels];
};

}  // namespace

FilterLP24::FilterLP24(Module* parent) : Filter(parent) {
    void* const storage[] = {nullptr, &bypass, nullptr, &cutoff, &resonance};
    initParams(kParams, storage, true);
}

float FilterLP24::onePole(double theta) {
    // Example: θ = 0.1 gives 0.1854 against 1 − e^(−0.2) = 0.1813. At θ = 1.727 the cubic itself
    // reaches about 1.0, so the clamp joins it without a step.
    return theta >= 1.727 ? 1.0f : float(((0.39213 * theta - 1.5) * theta + 2.0) * theta);
}

void FilterLP24::init(FilterState* state, VoiceInfo*, float samplePeriod) {
    startMemory<InputCount>(*this, state, Memory{});
    period_ = samplePeriod;
}

void FilterLP24::render(FilterState* state, float** channels, int n, int& channelCount) {
    renderWithMemory<Memory, InputCount>(*this, bypass, state, n, channelCount, [&](Memory& m, int count, bool waking) {
        // Both one-poles and the SVF's second state value start at the first input sample, so the
        // chain starts near the signal's level instead of climbing from zero.
        if (waking) {
            for (int c = 0; c < count; ++c) {
                float const x = channels[c][0];
                m.svf[c] = SvfState{0.0f, x};
                m.first[c] = m.second[c] = x;
            }
        }
        // θ = π·f·T is shared by the SVF tuning and the one-pole coefficient, so both stages move
        // together with the cutoff.
        double const theta = std::numbers::pi * cutoffWithInput(cutoff, state->values[InCutoff]) * period_;
        SvfCoefficients co;
        co.set(svfG(theta), dampingFromResonance(float(resonance), state->values[InResonance]));
        // The same q serves both one-poles, so they are identical stages.
        float const q = onePole(theta);
        for (int c = 0; c < count; ++c) {
            float* x = channels[c];
            SvfState s = m.svf[c];
            float a = m.first[c], b = m.second[c];
            for (int i = 0; i < n; ++i) {
                // Each sample runs the SVF low output through the first one-pole and then the
                // second.
                a += q * (s.step(x[i], co).low - a);
                b += q * (a - b);
                x[i] = b;
            }
            // Flushed after the block, not per sample, to keep the inner loop short.
            flush(s.s1);
            flush(s.s2);
            flush(a);
            flush(b);
            m.svf[c] = s;
            m.first[c] = a;
            m.second[c] = b;
        }
    });
}

}  // namespace tarvo
