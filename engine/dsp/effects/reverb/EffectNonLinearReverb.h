#pragma once
// A gated reverb: the mono input passes two all-pass diffusers, a low cut and
// a high cut, becomes an integer (scaled by 2^24) and feeds the tap network of
// GateRing, whose sum stops dead a gate length after the input does.
//
// The integer input is saturated to +-2^26 (input level +-4): beyond that the
// stage sums would no longer fit 32 bits.
//
// Changing Time resets the network: the wet gain fades out, the taps move to
// the new gate, the ring is cleared 32 block lengths per block (dry signal
// only meanwhile; the diffusers and filters keep running), then the input
// gain and the wet gain ramp up from 0.
//
// Tail: 0.7 s after the input stops. Every processed block marks channels 0
// and 1.
//
// Threads: renderAudio on the audio thread; parameterChanged from any thread
// (single stores, no allocation); initAudio allocates.

#include "engine/dsp/blocks/DelayLine.h"
#include "engine/dsp/blocks/Ramp.h"
#include "engine/dsp/effects/Effect.h"
#include "engine/dsp/effects/reverb/GateRing.h"

namespace tarvo {

class EffectNonLinearReverb : public Effect {
public:
    enum Index { kTime = kFirstOwn, kLowCut, kHighCut, kDry, kWet, kMix, kCount };
    static constexpr double TailSeconds = 0.7;
    static constexpr float InputScale = 16777216.0f;  // 2^24
    static constexpr float OutputScale = 0.176f / 16777216.0f;

    explicit EffectNonLinearReverb(Module* parent);
    void initAudio(Context* context) override;
    void renderAudio(Bus* bus, int n) override;

    // Gate length in samples for the current Time.
    int gateLength() const;
    bool isResetting() const { return phase_ != Phase::Run; }

    double time = 0.4;
    double lowCut = 0.25;
    double highCut = 0.75;
    double dry = 1.0;
    double wet = 0.629960525;
    double mix = 0.5;

protected:
    void parameterChanged(int index) override;

private:
    enum class Phase { Run, FadeOut, Clear };
    void setFreqs();
    void setTargets();

    AllpassDelay diffuser_[2];
    GateRing ring_;
    Phase phase_ = Phase::Run;
    int gate_ = 0;
    float lowCoef_ = 1.0f, highCoef_ = 1.0f;
    float lowState_ = 0.0f, highState_ = 0.0f;
    float wetTarget_ = 0.0f;
    Ramp wetGain_, dryGain_, inputGain_;
};

}  // namespace tarvo
