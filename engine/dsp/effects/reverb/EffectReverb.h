#pragma once
// An algorithmic reverb: a pre-delay, two input all-pass diffusers and a
// four-line feedback delay network.
//
// The loops are 0.2 s, 0.2 * 0.8409 s, ... (each 2^(-1/4) of the previous)
// long and each embeds an all-pass: its tap sits 0.2175 L behind the write
// index (0.2742 L for loop 1), and what the all-pass returns is written back
// at the tap, so it keeps travelling down the loop. The loops feed back
// through a scaled Householder matrix: every loop receives
// S - g y_k with S = (g (y0 + y1 + y2 + y3) + input) / 2, which is g times an
// orthogonal matrix, so g alone sets the decay: T60 = 3 L / (-log10 g) with L
// the mean loop length.
//
// Time t gives d = (2 - t) t and the loop gain g = 1.1111 (d - 0.1); below
// d = 0.1 the loops stop feeding back. Bypassed, the loops are open so the
// tail dies at once.
//
// A Pre Delay change mutes the input path first: the high cut closes
// exponentially, the new length takes effect once it is nearly shut, and it
// opens again, so the jump in the delay line is never heard.
//
// Tail: 0.25 s after the input stops, restarted while an output sample
// exceeds 1e-6.
//
// Threads: renderAudio on the audio thread; parameterChanged from any thread
// (single stores, no allocation); initAudio allocates.

#include <vector>

#include "engine/dsp/blocks/DelayLine.h"
#include "engine/dsp/blocks/Ramp.h"
#include "engine/dsp/effects/Effect.h"

namespace tarvo {

class EffectReverb : public Effect {
public:
    enum Index { kTime = kFirstOwn, kPreDelay, kLowCut, kHighCut, kDamping, kDry, kWet, kLowDamping, kMix, kCount };
    static constexpr int Loops = 4;
    static constexpr double LongestLoopSeconds = 0.2;
    static constexpr double LoopRatio = 0.8409;  // 2^(-1/4)
    static constexpr double PreDelaySeconds = 0.201;
    static constexpr double TailSeconds = 0.25;
    static constexpr float Threshold = 1e-6f;

    explicit EffectReverb(Module* parent);
    void initAudio(Context* context) override;
    void renderAudio(Bus* bus, int n) override;

    // Loop gain g and all-pass coefficients for a time t (0..1).
    struct Network {
        float gain = 0.0f;
        float loopAllpass = 0.0f;  // loops 2 and 3; loops 0 and 1 use 0.8409 of it
        float diffuser = 0.2f;     // the first diffuser; the second uses 1.2 times it
    };
    static Network networkFor(double time);
    int loopLength(int k) const { return loops_[k].length; }
    int preDelaySamples() const { return preLength_; }

    double time = 0.5;
    double preDelay = 0.283;
    double lowCut = 0.5;
    double highCut = 0.7;
    double damping = 0.7;
    double dry = 1.0;
    double wet = 0.629960525;
    double lowDamping = 0.0;
    double mix = 0.5;

protected:
    void parameterChanged(int) override { dirty_ = true; }

private:
    // A loop buffer with the all-pass embedded at `tap` behind the write index.
    struct Loop {
        std::vector<float> buffer;
        int length = 1;
        int tap = 0;
        int write = 0;
        float coefficient = 0.0f;
        float feed = 0.0f;   // damping state v
        float lows = 0.0f;   // low-damping state b
    };
    void setCoefficients();
    int preDelayTarget() const;

    DelayLine pre_;
    AllpassDelay diffuser_[2];
    Loop loops_[Loops];
    int preLength_ = 0;
    float lowCutCoef_ = 1.0f, highCutTarget_ = 1.0f, highCut_ = 1.0f, dampingCoef_ = 1.0f, lowDampingCoef_ = 0.0f;
    bool restoring_ = false;
    float lowState_ = 0.0f, highState_ = 0.0f;
    bool dirty_ = true;
    Ramp wetGain_, dryGain_;
};

}  // namespace tarvo
