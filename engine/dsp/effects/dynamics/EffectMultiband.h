#pragma once
// A three-band peak limiter behind a selectable crossover (6, 12 or 24
// dB/oct): each band is driven by up to 24 dB, held under a ceiling of 1
// (Soft Knee lowers it; Overshoot lets peaks pass up to four times it) by a
// smoothed gain, and mixed back with its own output level. With every drive
// and output at 0 dB, 6 dB/oct and no peak above the ceiling, the input comes
// back unchanged. Works on channels 0 and 1.
//
// Threads: renderAudio on the audio thread; parameterChanged from any thread
// (single stores, no allocation).

#include "engine/dsp/blocks/Crossover.h"
#include "engine/dsp/blocks/Ramp.h"
#include "engine/dsp/effects/Effect.h"

namespace tarvo {

class EffectMultiband : public Effect {
public:
    enum Index {
        kLowDrive = kFirstOwn, kMidDrive, kHighDrive, kLowOut, kMidOut, kHighOut, kLowAttack, kMidAttack,
        kHighAttack, kLowRelease, kMidRelease, kHighRelease, kLowFreq, kHighFreq, kSlope, kSoftKnee, kOvershoot,
        kCount
    };
    static constexpr int Bands = 3;

    explicit EffectMultiband(Module* parent);
    void initAudio(Context* context) override;
    void renderAudio(Bus* bus, int n) override;

    double drive[Bands] = {0.5, 0.5, 0.5};
    double out[Bands] = {0.79, 0.79, 0.79};
    double attack[Bands] = {0.5, 0.5, 0.5};
    double release[Bands] = {0.5, 0.5, 0.5};
    double lowFreq = 0.5;
    double highFreq = 0.5;
    int32_t slope = 0;
    double softKnee = 0.0;
    int32_t overshoot = 0;

    float bandGain(int band) const { return gain_[band]; }

protected:
    void parameterChanged(int index) override;

private:
    void setBand(int band);
    void setCorners();
    void setKnee();

    ThreeBandCrossover crossover_[2];
    Ramp driveGain_[Bands];
    Ramp outGain_[Bands];
    float attackCoef_[Bands] = {};
    float releaseCoef_[Bands] = {};
    float gain_[Bands] = {1.0f, 1.0f, 1.0f};
    float knee_ = 0.0f;
    float preparedRate_ = 0.0f;
};

}  // namespace tarvo
