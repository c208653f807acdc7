// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Low and high shelf in one: a one-pole low-pass m of the input times the
// mean gain G = (gl + gh)/2, and y = m + m_before − gh·x. As a transfer
// function that is gh·(−1) plus a one-pole term: DC passes at gl, Nyquist
// at gh (inverted), and with gl = gh it is an all-pass, flat. Gains are
// 0.1·100^x (−20…+20 dB, 0.5 is 0 dB); the corner 60·e^(5.99146·(x + m))/rate
// (5.99146 = ln 400) is pulled down for a cut of the highs (×0.2 when
// gl > 1.3·gh, blended in between), and the one-pole coefficient is h(ω)
// with ω at most 2. G and gh ramp over 64 samples. All channels.
//
// Threads: render and init on the audio thread; settings from the message thread.

#include "engine/dsp/filters/Filter.h"

namespace tarvo {

class FilterShelf : public Filter {
public:
    enum Index { kModule, kBypass, kModRoutings, kFreq, kLowGain, kHighGain, kCount };
    enum Input { InFreq, InLowGain, InHighGain, InputCount };

    explicit FilterShelf(Module* parent);
    void init(FilterState* state, VoiceInfo* voice, float samplePeriod) override;
    void render(FilterState* state, float** channels, int n, int& channelCount) override;

    int32_t bypass = 0;
    double freq = 0.5;
    double lowGain = 0.5;
    double highGain = 0.5;

private:
    double period_ = 1.0 / 44100.0;
};

}  // namespace tarvo
