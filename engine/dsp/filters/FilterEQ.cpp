// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/dsp/filters/FilterEQ.h"

#include <numbers>

#include "engine/dsp/filters/FilterMemory.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

constexpr uint32_t ListFlags = 0xC0000000u;
// Added and then subtracted in render, so tiny resonator values round to exactly 0.
constexpr float DenormalGuard = 1e-18f;

// Rows follow the Index enum order; the all-null last row terminates the table, as the
// static_assert below counts.
constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterEQ", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Freq", "Hz", 40, 0.5, 16000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Width", "oct", 0.333, 0.5, 3, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Gain", "dB", -20, 0.5, 20, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == FilterEQ::kCount + 1);

// fresh is 1 until coefficients exist; freq, width and gain are the settings t, o and m were
// computed from; v and w hold the resonator per channel, and previous holds the last input sample.
struct Memory {
    float bypassed;
    float fresh;                 // no coefficients yet
    float freq, width, gain;     // the settings they were made from
    float t, o, m;
    float v[MaxFilterChannels];
    float w[MaxFilterChannels];
    float previous[MaxFilterChannels];
};

}  // namespace

FilterEQ::FilterEQ(Module* parent) : Filter(parent) {
    void* const storage[] = {nullptr, &bypass, nullptr, &freq, &width, &gain};
    initParams(kParams, storage, true);
}

void FilterEQ::init(FilterState* state, VoiceInfo*, float samplePeriod) {
    Memory m{};
    // Forces the first render to compute coefficients even if the settings match the zeroed cache.
    m.fresh = 1.0f;
    startMemory<InputCount>(*this, state, m);
    period_ = samplePeriod;
}

void FilterEQ::render(FilterState* state, float** channels, int n, int& channelCount) {
    renderWithMemory<Memory, InputCount>(*this, bypass, state, n, channelCount, [&](Memory& m, int count, bool waking) {
        if (waking) {
            // The resonator rests at a steady input; only the input history moves.
            for (int c = 0; c < count; ++c) {
                m.v[c] = m.w[c] = 0.0f;
                // The first sample stands in for the previous input, so the (x + previous) term
                // starts without a step.
                m.previous[c] = channels[c][0];
            }
        }
        float const x = float(modulated(freq, state->values[InFreq], 0.0, 1.0));
        float const width01 = float(modulated(width, state->values[InWidth], 0.0, 1.0));
        float const g = float(modulated(gain, state->values[InGain], 0.0, 1.0));
        // Exact float comparison: any change to a setting or an input recomputes, and otherwise
        // the cached values are reused.
        if (m.fresh != 0.0f || x != m.freq || width01 != m.width || g != m.gain) {
            // Example: g = 0.5 gives t = 0 (flat); g = 1 gives t ≈ 4.49, a centre level ≈ 9.97
            // (+20 dB); g = 0 gives t ≈ −0.45, a level ≈ 0.1 (−20 dB). Since t stays above −0.5,
            // 0.65 + t stays positive.
            double const t = (std::exp(4.6 * (double(g) - 0.5)) - 1.0) / 2.0;
            double const W = width01;
            double const o = (5.38 * W + 0.67) * W * (0.185 / (0.65 + t) + 0.075);
            // x = 0 gives 40 Hz, x = 0.5 gives 400 Hz and x = 1 gives 16000 Hz.
            double const omega = 2.0 * std::numbers::pi * 40.0 * std::pow(400.0, double(x)) * period_;
            double const oneMinusCos = 1.0 - std::cos(omega);
            double const u = o * oneMinusCos / 2.0;
            m.t = float(t);
            m.o = float(o);
            m.m = float(std::sqrt(2.0 * oneMinusCos + u * u) - u);
            m.freq = x;
            m.width = width01;
            m.gain = g;
            m.fresh = 0.0f;
        }
        float const t = m.t, o = m.o, step = m.m;
        for (int c = 0; c < count; ++c) {
            float* in = channels[c];
            float v = m.v[c], w = m.w[c], xp = m.previous[c];
            for (int i = 0; i < n; ++i) {
                float const xi = in[i];
                // The input enters as the sum of the current and previous samples scaled by t,
                // damped by o; the small 1e-8 constant ends up held in w.
                v += step * (1e-8f - w + ((xi + xp) * t - v) * o);
                // With a strong, high band the resonator's v falls geometrically
                // towards 0 in silence (the 1e-8 offset settles in w) and would
                // sink into denormals within a block: adding and taking away a
                // tiny constant rounds such values to 0.
                v = (v + DenormalGuard) - DenormalGuard;
                in[i] = xi + v;
                w += step * v;
                xp = xi;
            }
            // Flushed once per block per channel; the guard above already handles values inside
            // the loop.
            flush(v);
            flush(w);
            m.v[c] = v;
            m.w[c] = w;
            m.previous[c] = xp;
        }
    });
}

}  // namespace tarvo
