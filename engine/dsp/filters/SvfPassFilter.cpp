// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/dsp/filters/SvfPassFilter.h"

#include <numbers>

#include "engine/dsp/filters/FilterMemory.h"

namespace tarvo {
namespace {

struct Memory {
    float bypassed;
    SvfState svf[MaxFilterChannels];
    // The coefficients and the settings they came from: an unmodulated
    // filter skips the tangent and the exponential.
    float fresh;
    // The summed positions (setting plus input) the coefficients were last built from, compared
    // exactly each block.
    float cutoff, resonance;
    SvfCoefficients co;
};

// d is x − s2 before the step: the high-pass x − k·bp − lp is d − (k + g)·bp.
template <SvfPassFilter::Output Out>
inline float pick(float d, float lp, float bp, float kg) {
    if constexpr (Out == SvfPassFilter::Output::Low)
        return lp;
    else if constexpr (Out == SvfPassFilter::Output::High)
        return d - kg * bp;
    else
        return bp;
}

// The coefficients live in locals (the channel buffers cannot alias them)
// and channels run in pairs, so two independent recursions interleave.
template <SvfPassFilter::Output Out>
void run(SvfState* states, float** channels, int count, int n, SvfCoefficients const& co) {
    float const g = co.g, kg = co.k + co.g, a1 = co.a1, ga1 = co.g * co.a1;
    int c = 0;
    for (; c + 1 < count; c += 2) {
        float* x = channels[c];
        float* y = channels[c + 1];
        float s1 = states[c].s1, s2 = states[c].s2, t1 = states[c + 1].s1, t2 = states[c + 1].s2;
        for (int i = 0; i < n; ++i) {
            float const da = x[i] - s2, db = y[i] - t2;
            float const bpa = a1 * s1 + ga1 * da;
            float const bpb = a1 * t1 + ga1 * db;
            float const lpa = s2 + g * bpa;
            float const lpb = t2 + g * bpb;
            // Trapezoidal state update: each state moves to twice the new output minus its old
            // value.
            s1 = 2.0f * bpa - s1;
            t1 = 2.0f * bpb - t1;
            s2 = 2.0f * lpa - s2;
            t2 = 2.0f * lpb - t2;
            x[i] = pick<Out>(da, lpa, bpa, kg);
            y[i] = pick<Out>(db, lpb, bpb, kg);
        }
        states[c] = {s1, s2};
        states[c + 1] = {t1, t2};
    }
    // A leftover odd channel runs alone here; with three channels, 0 and 1 run as a pair and 2
    // runs here.
    for (; c < count; ++c) {
        float* x = channels[c];
        float s1 = states[c].s1, s2 = states[c].s2;
        for (int i = 0; i < n; ++i) {
            float const d = x[i] - s2;
            float const bp = a1 * s1 + ga1 * d;
            float const lp = s2 + g * bp;
            s1 = 2.0f * bp - s1;
            s2 = 2.0f * lp - s2;
            x[i] = pick<Out>(d, lp, bp, kg);
        }
        states[c] = {s1, s2};
    }
    // States are flushed once per block, after all samples.
    for (int i = 0; i < count; ++i) {
        flush(states[i].s1);
        flush(states[i].s2);
    }
}

}  // namespace

SvfPassFilter::SvfPassFilter(Module* parent, Output output, Param const* table) : Filter(parent), output_(output) {
    // Pointers in table order from kModule; the Module and ModRoutings rows get no field.
    void* const storage[] = {nullptr, &bypass, nullptr, &cutoff, &resonance};
    initParams(table, storage, true);
}

void SvfPassFilter::init(FilterState* state, VoiceInfo*, float samplePeriod) {
    // Memory{} zeroes every field, including the per-channel states that the waking branch later
    // seeds.
    Memory m{};
    m.fresh = 1.0f;
    startMemory<InputCount>(*this, state, m);
    period_ = samplePeriod;
}

void SvfPassFilter::render(FilterState* state, float** channels, int n, int& channelCount) {
    renderWithMemory<Memory, InputCount>(*this, bypass, state, n, channelCount, [&](Memory& m, int count, bool waking) {
        if (waking) {
            // Steady at the first sample: the low-pass integrator holds it.
            for (int c = 0; c < count; ++c)
                m.svf[c] = SvfState{0.0f, channels[c][0]};
        }
        float const x = float(cutoff) + state->values[InCutoff];
        float const r = float(resonance) + state->values[InResonance];
        // When unmodulated, x and r repeat every block, so the tangent and the exponential run
        // once after init.
        if (m.fresh != 0.0f || x != m.cutoff || r != m.resonance) {
            double const f = cutoffWithInput(cutoff, state->values[InCutoff]);
            m.co.set(svfG(std::numbers::pi * f * period_),
                     dampingFromResonance(float(resonance), state->values[InResonance]));
            m.cutoff = x;
            m.resonance = r;
            m.fresh = 0.0f;
        }
        SvfCoefficients const co = m.co;
        // The switch resolves once per block, so each run instantiation has its output fixed at
        // compile time and the inner loops carry no branch.
        switch (output_) {
        case Output::Low: run<Output::Low>(m.svf, channels, count, n, co); break;
        case Output::High: run<Output::High>(m.svf, channels, count, n, co); break;
        case Output::Band: run<Output::Band>(m.svf, channels, count, n, co); break;
        }
    });
}

}  // namespace tarvo
