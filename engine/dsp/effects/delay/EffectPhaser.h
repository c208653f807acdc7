#pragma once
// A stereo phaser: 2 to 8 first-order all-passes per channel,
// y = a (y' - x) + x', with feedback around the chain and the result mixed
// with the dry signal, so each pair of poles adds one notch at Mix 0.5.
//
// The corners sweep around Center (100 Hz * 100^x) by e^(sin(angle) * D),
// D = 3.5 Depth^2, and Spread puts the two channels up to an octave apart.
// a = ((16 - 29 f) f - 6.1) f + 1 for f = corner * T (falls monotonically,
// kept at -0.99 or above) and moves linearly across each block.
//
// Tail: half a second, restarted while the output exceeds 1e-6.
//
// Threads: renderAudio on the audio thread; parameterChanged from any thread.

#include "engine/dsp/blocks/Ramp.h"
#include "engine/dsp/effects/Effect.h"

namespace tarvo {

class EffectPhaser : public Effect {
public:
    enum Index { kRate = kFirstOwn, kDepth, kFeedback, kCenter, kSpread, kMix, kPoles, kInvertFeedback, kCount };
    static constexpr int MaxPoles = 8;
    static constexpr float Threshold = 1e-6f;

    explicit EffectPhaser(Module* parent);
    void initAudio(Context* context) override;
    void renderAudio(Bus* bus, int n) override;

    // The all-pass coefficient for a corner at f cycles per sample.
    static float allPassCoefficient(double f);

    double rate = 0.5;
    double depth = 0.5;
    double feedback = 0.5;
    double center = 0.5;
    double spread = 0.0;
    double mix = 0.5;
    int32_t poles = 1;  // "2|4|6|8"
    int32_t invertFeedback = 0;

protected:
    void parameterChanged(int index) override;

private:
    void setTargets();

    double angle_ = 0.0;
    float sweepDepth_ = 0.0f;
    float coefficient_[2] = {};
    float x_[2][MaxPoles] = {};
    float y_[2][MaxPoles] = {};
    float out_[2] = {};
    Ramp feedbackGain_, mixGain_;
};

}  // namespace tarvo
