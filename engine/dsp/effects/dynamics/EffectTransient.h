#pragma once
// A transient shaper: a fast envelope of the high-passed mono sum runs ahead
// of a slow one; while it does, both channels get e^((1 - slow/fast) * k),
// boosting (Attack above 0.5) or softening (below) each onset by up to 15 dB.
// Hold slows the slow envelope. Works on channels 0 and 1; it has no tail.
//
// Threads: renderAudio on the audio thread; parameterChanged from any thread
// (single stores, no allocation).

#include "engine/dsp/effects/Effect.h"

namespace tarvo {

class EffectTransient : public Effect {
public:
    enum Index { kAttack = kFirstOwn, kHold, kCount };
    static constexpr float EnvelopeStart = 0.001f;

    explicit EffectTransient(Module* parent);
    void initAudio(Context* context) override;
    void renderAudio(Bus* bus, int n) override;

    double attack = 0.5;
    double hold = 0.5;

protected:
    void parameterChanged(int index) override;

private:
    void setCoefficients();

    float amount_ = 0.0f;
    float slowCoef_ = 0.0f;
    float riseCoef_ = 0.0f;
    float fallCoef_ = 0.0f;
    float lowPassCoef_ = 1.0f;
    float lowPass_ = 0.0f;
    float fast_ = EnvelopeStart;
    float slow_ = EnvelopeStart;
};

}  // namespace tarvo
