#pragma once
// A peak limiter with three modes: Soft (output peaks settle at 0.5), Hard
// (peaks settle at 2/3, quieter signal passes unchanged, anything the
// envelope misses is clipped at +-1) and Clip (a soft clipper approaching 1),
// and an optional level maximiser in front whose knee follows Drive. Works on
// channels 0 and 1.
//
// The tail ends once the envelopes have fallen to v + w <= 0.01, where the
// gain is within 0.002 % of its resting value.
//
// Threads: renderAudio on the audio thread; parameterChanged from any thread
// (single stores, no allocation).

#include "engine/dsp/blocks/AllPass.h"
#include "engine/dsp/effects/Effect.h"

namespace tarvo {

class EffectLimiter : public Effect {
public:
    enum Index { kRelease = kFirstOwn, kMode, kMaximize, kDrive, kCount };
    enum Mode { Soft, Hard, Clip };
    static constexpr float ReturnedLevel = 0.01f;

    explicit EffectLimiter(Module* parent);
    void initAudio(Context* context) override;
    void renderAudio(Bus* bus, int n) override;
    void setRelease();

    double release = 0.5;
    int32_t mode = Soft;
    int32_t maximize = 0;
    double drive = 0.0;

protected:
    void parameterChanged(int index) override;

private:
    void setCoefficients();
    void maximise(float* left, float* right, int n);

    float fastAttack_ = 0.0f;
    float slowAttack_ = 0.0f;
    float releaseCoef_ = 0.0f;
    float maximiserRate_ = 0.0f;
    float kneeTarget_ = 1.0f;
    float knee_ = 1.0f;
    DetectorAllPass allPass_;
    float envelope_ = 0.0f;   // v
    float maxPeak_ = 0.0f;    // u
    float maxLevel_ = 0.0f;   // w
    float lastGain_ = 1.0f;
};

}  // namespace tarvo
