#pragma once
// A morphing state-variable filter at twice the sample rate.
//
// "Low/High" sweeps the output from low-pass through the centre to high-pass;
// at the centre "Notch/Peak" picks a notch (0) or a band-pass peak (1): with
// r = Low/High and n = (Notch/Peak)³, the weights are wL = max(0, 1 - r(1+n)),
// wH = max(0, r(1+n) - n) and wB = 1.2 - 0.24/(1.2 - wL - wH).
//
// Each input sample makes two half-steps of the classic two-integrator loop
// (bp += D hp, lp += D bp, hp = x - lp - damping bp) with integrator gain
// D ≈ π f/rate. The damping follows its target plus half the integrators'
// energy by 1 % per sample and never exceeds min(3 - 1.77 D, 1), which keeps
// the loop stable near Nyquist and holds self-oscillation (negative target
// damping at high resonance) at a moderate level. Damping, gain and weights
// ramp over 64 samples after the first block; at the first block a negative
// damping seeds the integrators so that the oscillation starts by itself.
//
// The two mixed half-step outputs are decimated with the 0.208/0.682 all-pass
// pair and halved: the pair's branches sum to twice the signal at DC, so
// without the halving every setting would be 6 dB too loud.
//
// Channels: 0 and 1 are filtered; further channels of a wider voice pass
// unfiltered.
//
// Threads: init and render on the audio thread.

#include <cstdint>

#include "engine/dsp/filters/Filter.h"

namespace tarvo {

class FilterStateVariable : public Filter {
public:
    enum Index { kModule, kBypass, kModRoutings, kCutoff, kResonance, kLowHigh, kNotchPeak, kCount };
    enum Input { InputCutoff, InputResonance, InputLowHigh, InputNotchPeak, InputCount };

    explicit FilterStateVariable(Module* parent);

    void init(FilterState* state, VoiceInfo* voice, float samplePeriod) override;
    void render(FilterState* state, float** channels, int n, int& channelCount) override;

    int32_t bypass = 0;
    double cutoff = 0.549;
    double resonance = 0.0;
    double lowHigh = 0.0;
    double notchPeak = 1.0;

private:
    float samplePeriod_ = 1.0f / 44100.0f;
};

}  // namespace tarvo
