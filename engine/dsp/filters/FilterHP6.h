// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One-pole high-pass, 6 dB per octave: a low-pass state lp += h(f·T)·(x − lp)
// and the output x − (lp + lp_before)/2, the input minus the average of the
// low-pass's new and previous value. The coefficient h ramps across each
// block like FilterLP6's. All channels.
//
// Threads: render and init on the audio thread; settings from the message thread.

#include "engine/dsp/filters/Filter.h"

namespace tarvo {

class FilterHP6 : public Filter {
public:
    enum Index { kModule, kBypass, kModRoutings, kCutoff, kCount };
    enum Input { InCutoff, InputCount };

    explicit FilterHP6(Module* parent);
    void init(FilterState* state, VoiceInfo* voice, float samplePeriod) override;
    void render(FilterState* state, float** channels, int n, int& channelCount) override;

    int32_t bypass = 0;
    double cutoff = 0.549;

private:
    double period_ = 1.0 / 44100.0;
};

}  // namespace tarvo
