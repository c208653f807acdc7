// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The two-pole passes FilterLP12, FilterHP12 and FilterBP6: one trapezoidal
// state-variable filter (Coefficients.h) with g = tan(π·f/rate) and damping k
// from Resonance, both constant over a block; they differ only in the output
// they take (low-pass, high-pass, band-pass). As transfer functions they are
// the bilinear low-, high- and band-pass (constant skirt) with Q = 1/k. All
// channels.
//
// Threads: render and init on the audio thread; settings from the message thread.

#include "engine/dsp/filters/Filter.h"

namespace tarvo {

class SvfPassFilter : public Filter {
public:
    enum Index { kModule, kBypass, kModRoutings, kCutoff, kResonance, kCount };
    enum Input { InCutoff, InResonance, InputCount };
    enum class Output { Low, High, Band };

    void init(FilterState* state, VoiceInfo* voice, float samplePeriod) override;
    void render(FilterState* state, float** channels, int n, int& channelCount) override;

    int32_t bypass = 0;
    double cutoff = 0.549;
    double resonance = 0.0;

protected:
    SvfPassFilter(Module* parent, Output output, Param const* table);

private:
    Output output_;
    double period_ = 1.0 / 44100.0;
};

class FilterLP12 : public SvfPassFilter {
public:
    explicit FilterLP12(Module* parent);
};

class FilterHP12 : public SvfPassFilter {
public:
    explicit FilterHP12(Module* parent);
};

class FilterBP6 : public SvfPassFilter {
public:
    explicit FilterBP6(Module* parent);
};

}  // namespace tarvo
