#pragma once
// A plain stereo compressor with a soft knee: the detector follows the peak
// level relative to the threshold, and the gain is (knee + level)^exponent
// with exponent 1/ratio - 1 (Slam pushes one more step down). Works on
// channels 0 and 1.
//
// Threads: renderAudio on the audio thread; parameterChanged from any thread
// (single stores, no allocation).

#include "engine/dsp/blocks/Ramp.h"
#include "engine/dsp/effects/Effect.h"

namespace tarvo {

class EffectCompressor : public Effect {
public:
    enum Index { kThreshold = kFirstOwn, kRatio, kSoftKnee, kSlam, kAttack, kRelease, kOutput, kCount };

    explicit EffectCompressor(Module* parent);
    void initAudio(Context* context) override;
    void renderAudio(Bus* bus, int n) override;
    void setAttackRelease();

    double threshold = 0.5;
    double ratio = 0.4;
    double softKnee = 0.0;
    int32_t slam = 0;
    double attack = 0.5;
    double release = 0.5;
    double makeup = 0.0;

protected:
    void parameterChanged(int index) override;

private:
    void setTargets();

    float inverseThreshold_ = 1.0f;
    float attackCoef_ = 0.0f;
    float releaseCoef_ = 0.0f;
    float envelope_ = 0.0f;
    Ramp exponent_;
    Ramp knee_;
    Ramp makeupGain_;
    float lastGain_ = 1.0f;
};

}  // namespace tarvo
