#pragma once
// A state-variable filter with six outputs and an optional peak limiter.
//
// The trapezoidal SVF step runs with damping k = 2 - 3.9r + K r² (K 1.95,
// or 1.85 with the limiter, where full resonance makes k negative and the
// filter self-oscillates); two one-pole low-passes on its low-pass output
// give the 18 and 24 dB slopes. Outputs: HP x - lp - k bp, BP bp, LP6
// bp + lp, LP12 lp, LP18 and LP24 the one-poles.
//
// "Peak Limit" p (1…18 dB) soft-clips one integrator (the band-pass one in BP
// mode, the low-pass one otherwise) at level h = (2 - 0.072p)²: D = the new
// state clipped to ±2h, then (0.5 - D² l) D. The cubic's coefficient is
// l = 0.04175 / max(h², h⁴): for h >= 1 (p <= 13) the gentle curve of the
// large levels, for h < 1 a scaled copy of the unit clipper, so the curve
// stays monotone up to ±2h at every setting (0.04175/h⁴ alone turns it over
// from p = 14 on and reverses its sign at p = 18).
//
// Channels: every channel of the voice (up to eight) with its own state.
//
// Threads: init and render on the audio thread.

#include <cstdint>

#include "engine/dsp/filters/Filter.h"

namespace tarvo {

class FilterMultiMode : public Filter {
public:
    enum Index { kModule, kBypass, kModRoutings, kCutoff, kResonance, kMode, kPeakLimit, kCount };
    enum Mode { ModeHP, ModeBP, ModeLP6, ModeLP12, ModeLP18, ModeLP24 };
    enum Input { InputCutoff, InputResonance, InputCount };
    static constexpr int MaxChannels = 8;

    explicit FilterMultiMode(Module* parent);

    void init(FilterState* state, VoiceInfo* voice, float samplePeriod) override;
    void render(FilterState* state, float** channels, int n, int& channelCount) override;

    // The limiter's level h and cubic coefficient l for Peak Limit p > 0.
    static void limiterShape(int peakLimit, float& level, float& cubic);

    int32_t bypass = 0;
    double cutoff = 0.549;
    double resonance = 0.0;
    int32_t mode = ModeLP24;
    int32_t peakLimit = 0;

private:
    float samplePeriod_ = 1.0f / 44100.0f;
};

}  // namespace tarvo
