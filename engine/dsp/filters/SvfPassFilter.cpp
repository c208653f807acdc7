// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/dsp/filters/SvfPassFilter.h"

#include <numbers>

#include "engine/dsp/filters/FilterMemory.h"

namespace tarvo {
namespace {

struct Memory {
    float bypassed;
    SvfState svf[MaxFilterChannels];
};

template <SvfPassFilter::Output Out>
void run(SvfState* states, float** channels, int count, int n, SvfCoefficients const& co) {
    for (int c = 0; c < count; ++c) {
        float* x = channels[c];
        SvfState s = states[c];
        for (int i = 0; i < n; ++i) {
            SvfOutputs const o = s.step(x[i], co);
            if constexpr (Out == SvfPassFilter::Output::Low)
                x[i] = o.low;
            else if constexpr (Out == SvfPassFilter::Output::High)
                x[i] = o.high;
            else
                x[i] = o.band;
        }
        flush(s.s1);
        flush(s.s2);
        states[c] = s;
    }
}

}  // namespace

SvfPassFilter::SvfPassFilter(Module* parent, Output output, Param const* table) : Filter(parent), output_(output) {
    void* const storage[] = {nullptr, &bypass, nullptr, &cutoff, &resonance};
    initParams(table, storage, true);
}

void SvfPassFilter::init(FilterState* state, VoiceInfo*, float samplePeriod) {
    *state = FilterState{};
    state->filter = this;
    resetInputs(state);
    period_ = samplePeriod;
    storeMemory<InputCount>(*state, Memory{});
}

void SvfPassFilter::render(FilterState* state, float** channels, int n, int& channelCount) {
    Memory m = loadMemory<Memory, InputCount>(*state);
    int const count = std::min(channelCount, MaxFilterChannels);
    if (bypass != 0 || n <= 0) {
        m.bypassed = bypass != 0 ? 1.0f : m.bypassed;
        storeMemory<InputCount>(*state, m);
        resetInputs(state);
        return;
    }
    if (m.bypassed != 0.0f) {
        // Steady at the first sample: the low-pass integrator holds it.
        for (int c = 0; c < count; ++c)
            m.svf[c] = SvfState{0.0f, channels[c][0]};
        m.bypassed = 0.0f;
    }
    double const f = cutoffWithInput(cutoff, state->values[InCutoff]);
    SvfCoefficients co;
    co.set(svfG(std::numbers::pi * f * period_), dampingFromResonance(float(resonance), state->values[InResonance]));
    switch (output_) {
    case Output::Low: run<Output::Low>(m.svf, channels, count, n, co); break;
    case Output::High: run<Output::High>(m.svf, channels, count, n, co); break;
    case Output::Band: run<Output::Band>(m.svf, channels, count, n, co); break;
    }
    storeMemory<InputCount>(*state, m);
    resetInputs(state);
}

}  // namespace tarvo
