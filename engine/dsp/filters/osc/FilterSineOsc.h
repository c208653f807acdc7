#pragma once
// A sine added to the voice or used as a ring modulator.
//
// Frequency 2·10000^(Tune + input) Hz, times 2^pitch with Keytrack (pitch 0 at
// key 60); increment capped at 0.5. Amplitude g = (Mix + input)², the sum
// clamped to 0…1 first. Increment and g ramp across the block.
//
// The phase runs in half cycles: u climbs −0.25…0.25 through the polynomial
// sine of OscCommon.h, whose sign flips at every wrap; the sign carries the
// 74.498 that brings the peak to 1. A note starts at u = 0, a zero crossing.
// "Off" adds sine·g to every channel; "On" multiplies every channel by
// 1 − g + g·sine; "Hard" by 1 − g + g·square, the square (±1, flipping with
// the sign) taking (1 − 2v)·old sign on the sample of a flip (v the fraction
// of the sample past it) and, below an increment of 0.025, the sample before
// the flip multiplied by 1 + v − v².
//
// Threads: settings from the message thread; init and render on the audio
// thread.

#include <cstdint>

#include "engine/dsp/blocks/Coefficients.h"
#include "engine/dsp/filters/Filter.h"
#include "engine/dsp/filters/osc/OscCommon.h"

namespace tarvo {

struct SineOscState {
    float const* pitch = nullptr;
    float u = 0.0f;
    float sign = osc::PolySineScale;
    BlockRamp increment, gain;
};

class FilterSineOsc : public Filter {
public:
    enum Index { kBypass = 1, kTune = 3, kKeytrack, kMix, kRingMod, kCount };
    enum Input { InTune, InMix, InputCount };
    enum RingMod { RingOff, RingOn, RingHard };
    static constexpr float MaxIncrement = 0.5f;

    explicit FilterSineOsc(Module* parent);
    void init(FilterState* state, VoiceInfo* voice, float samplePeriod) override;
    void render(FilterState* state, float** channels, int n, int& channelCount) override;

    // The increment of the current settings (cycles per sample).
    float targetIncrement(float pitch, float tuneInput) const;
    static SineOscState* oscState(FilterState* state) { return osc::stateOf<SineOscState, InputCount>(state); }

    int32_t bypass = 0;
    double tune = 0.52916251;
    int32_t keytrack = 1;
    double mix = 0.5;
    int32_t ringMod = RingOff;

private:
    float samplePeriod_ = 1.0f / 44100.0f;
};

}  // namespace tarvo
