// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A gentle, adjustable high-frequency damping: four partial low-pass stages
// in series, each a one-pole s += (x − s)·coefficient blended back into the
// signal by an amount b: x += (s − x)·b. With a = Damping (plus input, 0…1),
// b = (1.6 − 0.6·a)·a, ramped over 64 samples; the stage coefficients are
// f0 = λ(f·T) and, with g0 = 4.75 − 3·a, h = min(1, f0·g0), l = min(1, h·g0),
// g = min(1, g0·l), run in the order g, l, h, f0: more damping steepens the
// slope (up to 24 dB per octave) and pulls the higher stages down. At b = 0
// the audio passes untouched and the states are cleared. All channels.
//
// Threads: render and init on the audio thread; settings from the message thread.

#include "engine/dsp/filters/Filter.h"

namespace tarvo {

class FilterDamping : public Filter {
public:
    enum Index { kModule, kBypass, kModRoutings, kCutoff, kDamping, kCount };
    enum Input { InCutoff, InDamping, InputCount };

    explicit FilterDamping(Module* parent);
    void init(FilterState* state, VoiceInfo* voice, float samplePeriod) override;
    void render(FilterState* state, float** channels, int n, int& channelCount) override;

    int32_t bypass = 0;
    double cutoff = 0.549;
    double damping = 0.5;

private:
    double period_ = 1.0 / 44100.0;
};

}  // namespace tarvo
