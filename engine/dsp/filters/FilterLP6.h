// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One-pole low-pass, 6 dB per octave: y += λ(f·T)·(x − y). The coefficient
// ramps across each block from the one the block before used (the first
// block after note start takes it at once). At λ = 1 (from 0.548 of the
// rate on, so Cutoff 1.0 at 44.1 kHz) the audio passes unchanged. All
// channels.
//
// Threads: render and init on the audio thread; settings from the message thread.

#include "engine/dsp/filters/Filter.h"

namespace tarvo {

class FilterLP6 : public Filter {
public:
    enum Index { kModule, kBypass, kModRoutings, kCutoff, kCount };
    enum Input { InCutoff, InputCount };

    explicit FilterLP6(Module* parent);
    void init(FilterState* state, VoiceInfo* voice, float samplePeriod) override;
    void render(FilterState* state, float** channels, int n, int& channelCount) override;

    int32_t bypass = 0;
    double cutoff = 0.549;

private:
    double period_ = 1.0 / 44100.0;
};

}  // namespace tarvo
