#pragma once
// A stereo delay whose repeats are smeared by eight all-pass diffusers per
// channel ("Blur") and can cross between the channels ("Cross": 0 keeps the
// sides, 0.5 makes the feedback mono, 1 swaps them every repeat).
//
// The buffer and time rule are the plain delay's (four seconds, Time^2 of
// four seconds or of a bar, halved until it fits, at least 10 samples), but a
// new time glides, t += (target - t) * 6.4 T per sample, and the read is
// interpolated between frames, so a time change bends the pitch.
//
// Diffuser k (1..8) has gain 0.8 Blur1 F^(k-1), F = (Ratio / Blur1)^(1/7),
// and length l, then times m = Blur2 / 2 + 0.5 per stage (the right side
// starts at 0.9317 l and grows another 1.0733069 per stage), with
// l = max(9, Blur^2 * 0.05 s). The right side's last stage reaches about
// 1.53 l, beyond the 50 ms the blur range names, so every diffuser is sized in
// initAudio for the longest length its formula gives at that rate: Blur
// changes, from modulators too, never overrun or reallocate. The lengths are
// recomputed on the audio thread at the next block after a change.
//
// Tail: four seconds, restarted whenever an output sample exceeds 1e-6.
//
// Threads: renderAudio on the audio thread; parameterChanged from any thread;
// initAudio allocates.

#include <atomic>
#include <vector>

#include "engine/dsp/blocks/DelayLine.h"
#include "engine/dsp/blocks/Ramp.h"
#include "engine/dsp/effects/Effect.h"

namespace tarvo {

class EffectMultiTapDelay : public Effect {
public:
    enum Index {
        kTime = kFirstOwn,
        kSync,
        kFeedback,
        kCross,
        kBlur,
        kLowCut,
        kHighCut,
        kDry,
        kWet,
        kMix,
        kBlur1,
        kBlur2,
        kRatio,
        kCount
    };
    static constexpr int Stages = 8;
    static constexpr double BufferSeconds = 4.0;
    static constexpr int MinDelay = 10;
    static constexpr float Threshold = 1e-6f;
    static constexpr double RightSpread = 0.9317;
    static constexpr double RightGrowth = 1.0733069;

    explicit EffectMultiTapDelay(Module* parent);
    void initAudio(Context* context) override;
    void renderAudio(Bus* bus, int n) override;
    void setLowCut();
    void setHighCut();

    // Delay in samples the settings ask for.
    double targetDelay() const;
    // The delay the read uses now (gliding towards the target).
    double currentDelay() const { return delay_; }
    // Diffuser lengths from the blur settings (unclamped), channel 0/1, stage 0..7.
    void diffuserLengths(double lengths[2][Stages]) const;
    int diffuserDelay(int channel, int stage) const { return diffusers_[channel][stage].delay(); }
    int diffuserCapacity(int channel, int stage) const { return diffusers_[channel][stage].capacity(); }

    double time = 0.5;
    int32_t sync = 0;
    double feedback = 0.5;
    double cross = 0.0;
    double blur = 0.0;
    double lowCut = 0.0;
    double highCut = 1.0;
    double dry = 1.0;
    double wet = 0.629960525;
    double mix = 0.5;
    double blur1 = 0.4;
    double blur2 = 0.6;
    double ratio = 0.6331;

protected:
    void parameterChanged(int index) override;

private:
    void setTargets();
    void setDiffusers();
    float read(int channel, double delay) const;

    std::vector<float> buffer_;
    int size_ = 0;
    int frames_ = 0;
    int write_ = 0;
    double delay_ = MinDelay;
    double glide_ = 0.0;
    AllpassDelay diffusers_[2][Stages];
    std::atomic<bool> blurChanged_{true};
    float highPassCoef_ = 0.0f;
    float lowPassCoef_ = 1.0f;
    bool lowPassOn_ = false;
    float highPassState_[2] = {};
    float lowPassState_[2] = {};
    float denormal_ = 1e-8f;
    Ramp feedbackGain_, crossGain_, wetGain_, dryGain_;
};

}  // namespace tarvo
