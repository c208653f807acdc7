#pragma once
// A bus compressor: a filtered peak detector with three characters (Punch,
// Fast, Smooth), ratio up to 20:1 with Slam pushing loud input below the
// threshold, makeup gain, parallel mix, and a sidechain from the next effect
// bus. Works on channels 0 and 1.
//
// Threads: renderAudio on the audio thread; parameterChanged from any thread
// (single stores, no allocation).

#include "engine/dsp/blocks/AllPass.h"
#include "engine/dsp/blocks/Ramp.h"
#include "engine/dsp/effects/Effect.h"

namespace tarvo {

class EffectBusCompressor : public Effect {
public:
    enum Index {
        kDetectorLF = kFirstOwn, kDetectorHF, kDetectorAtt, kDetectorRel, kDetectorMode, kThreshold, kRatio, kSlam,
        kAttack, kRelease, kOutput, kParallelMix, kSidechain, kCount
    };
    enum Mode { Punch, Fast, Smooth };
    // The reduction is over once the smoothed log level is below this: the
    // gain is then within 0.02 dB of unity even at the steepest exponent.
    static constexpr float ReturnedLevel = 1e-4f;

    explicit EffectBusCompressor(Module* parent);
    void initAudio(Context* context) override;
    void renderAudio(Bus* bus, int n) override;
    bool listensToNextBus() const override { return sidechain != 0; }

    void setEmphasis();
    void setDetector();
    void setAttackRelease();

    double detectorLF = 0.0;
    double detectorHF = 0.0;
    double detectorAtt = 0.0;
    double detectorRel = 0.0;
    int32_t detectorMode = Fast;
    double threshold = 0.5;
    double ratio = 1.0;
    int32_t slam = 0;
    double attack = 0.25;
    double release = 0.5;
    double makeup = 0.5;
    double parallelMix = 0.0;
    int32_t sidechain = 0;

protected:
    void parameterChanged(int index) override;

private:
    void setThresholdAndRatio();

    float inverseThreshold_ = 1.0f;
    float attackCoef_ = 0.0f;
    float releaseCoef_ = 0.0f;
    float detectorAttackCoef_ = 1.0f;
    float detectorReleaseCoef_ = 1.0f;
    bool emphasis_ = false;
    float highPassCoef_ = 0.0f;
    float lowPassCoef_ = 0.0f;
    float highWeight_ = 0.0f;
    float lowPassState_[2] = {};
    float highPassState_[2] = {};
    DetectorAllPass allPass_;
    float envelope_ = 0.0f;
    float logLevel_ = 0.0f;
    Ramp exponent_;
    Ramp makeupGain_;
    Ramp mix_;
    float lastGain_ = 1.0f;
};

}  // namespace tarvo
