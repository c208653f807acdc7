// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Four-pole low-pass: the state-variable low-pass (as FilterLP12) followed
// by two one-pole low-passes with q = ((0.39213·θ − 1.5)·θ + 2)·θ,
// θ = π·f/rate (1 from θ = 1.727 on), a fit of 1 − e^(−2θ). At Resonance 0
// it is about −12 dB at the cutoff and falls 24 dB per octave above. All
// channels.
//
// Threads: render and init on the audio thread; settings from the message thread.

#include "engine/dsp/filters/Filter.h"

namespace tarvo {

class FilterLP24 : public Filter {
public:
    enum Index { kModule, kBypass, kModRoutings, kCutoff, kResonance, kCount };
    enum Input { InCutoff, InResonance, InputCount };

    explicit FilterLP24(Module* parent);
    void init(FilterState* state, VoiceInfo* voice, float samplePeriod) override;
    void render(FilterState* state, float** channels, int n, int& channelCount) override;

    // The one-poles' coefficient at θ = π·f·T.
    static float onePole(double theta);

    int32_t bypass = 0;
    double cutoff = 0.549;
    double resonance = 0.0;

private:
    double period_ = 1.0 / 44100.0;
};

}  // namespace tarvo
