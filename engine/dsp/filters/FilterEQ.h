// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A peaking band: a resonator v, w driven by the input and added to it,
// y = x + v. With gain g (−20…+20 dB as 0…1), t = (e^(4.6·(g − 0.5)) − 1)/2,
// so the level at the centre is 1 + 2t = e^(4.6·(g − 0.5)); the width W sets
// the damping o = (5.38·W + 0.67)·W·(0.185/(0.65 + t) + 0.075); the centre
// ω = 2π·40·400^x/rate sets the step m = √(2·(1 − cos ω) + u²) − u with
// u = o·(1 − cos ω)/2. Coefficients are recomputed only when a setting or
// input moved. Width 0 makes o = 0: the resonator gets no input and the
// band disappears (the audio passes unchanged). Silence never leaves the
// resonator in denormal numbers (see render). All channels.
//
// Threads: render and init on the audio thread; settings from the message thread.

#include "engine/dsp/filters/Filter.h"

namespace tarvo {

class FilterEQ : public Filter {
public:
    enum Index { kModule, kBypass, kModRoutings, kFreq, kWidth, kGain, kCount };
    enum Input { InFreq, InWidth, InGain, InputCount };

    explicit FilterEQ(Module* parent);
    void init(FilterState* state, VoiceInfo* voice, float samplePeriod) override;
    void render(FilterState* state, float** channels, int n, int& channelCount) override;

    int32_t bypass = 0;
    double freq = 0.5;
    double width = 0.5;
    double gain = 0.5;

private:
    double period_ = 1.0 / 44100.0;
};

}  // namespace tarvo
