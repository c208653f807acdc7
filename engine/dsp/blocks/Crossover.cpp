/*
 * setCorners derives one-pole gains for the 6 and 12 dB/oct forms and pole positions for both
 * all-pass splits. setSlope picks the form and clears every state on a change. process then runs
 * one sample through the chosen form.
 */
#include "engine/dsp/blocks/Crossover.h"

#include <algorithm>
#include <numbers>

namespace tarvo {

void AllPassSplit::setFrequency(float f) {
    // The pole position warped towards the corner, kept inside the unit circle.
    float p = 1.0f - 4.0f * f;
    // Example: f = 0.01 gives p = 0.96, which the warp moves to about 0.942.
    p = std::clamp(p + 0.24f * (p * p * p - p), -0.9f, 0.9992f);
    float const p2 = p * p;
    a.c0 = 2.37f * p / (1.0f + 0.185f * p2);
    a.c1 = -(0.185f + p2) / (1.0f + 0.185f * p2);
    b.c0 = 3.306f * p / (1.0f + 0.653f * p2);
    b.c1 = -(p2 + 0.653f) / (1.0f + 0.653f * p2);
    bTail.p = p;
}

void AllPassSplit::reset() {
    // Rebuilding the sections from their own coefficients zeroes their histories but keeps their
    // tuning.
    SecondOrderAllPass const keepA{a.c0, a.c1};
    SecondOrderAllPass const keepB{b.c0, b.c1};
    a = keepA;
    b = keepB;
    bTail = FirstOrderAllPass{bTail.p};
}

void ThreeBandCrossover::setCorners(float lowNormalized, float highNormalized) {
    constexpr float twoPi = 2.0f * std::numbers::pi_v<float>;
    kLow_ = twoPi * lowNormalized;
    // Example: 2 kHz at 44.1 kHz (0.04535) gives kHigh_ ≈ 0.254, and 200 Hz gives kLow_ ≈ 0.0285.
    kHigh_ = twoPi * highNormalized / (2.7f * highNormalized + 1.0f);
    lowSplit_.setFrequency(lowNormalized);
    highSplit_.setFrequency(highNormalized);
}

void ThreeBandCrossover::setSlope(Slope slope) {
    if (slope != slope_) {
        slope_ = slope;
        reset();
    }
}

void ThreeBandCrossover::reset() {
    h_ = h2_ = l_ = l2_ = t_ = m2_ = 0.0f;
    highSplit_.reset();
    lowSplit_.reset();
}

void ThreeBandCrossover::process(float x, float& low, float& mid, float& high) {
    switch (slope_) {
    case Slope6: {
        float const hOld = h_;
        h_ += kHigh_ * (x - h_);
        // low/4 + mid/4 + high/2 equals s/4 + x - (h_ + hOld)/2, which is exactly x.
        float const s = 2.0f * (h_ + hOld);
        l_ += kLow_ * (s - l_);
        low = l_;
        mid = s - l_;
        high = 2.0f * x - hOld - h_;
        return;
    }
    case Slope12: {
        float const hOld = h_;
        h_ += kHigh_ * (x - h_);
        h2_ += kHigh_ * (2.0f * (h_ + hOld) - h2_);
        l_ += kLow_ * (h2_ - l_);
        float const m = h2_ - l_;
        float const p = h_ + hOld - 2.0f * x;
        float const tOld = t_;
        t_ += kHigh_ * (p - t_);
        high = 0.5f * (t_ + tOld) - p;
        l2_ += kLow_ * (l_ - l2_);
        low = l2_;
        m2_ += kLow_ * (m - m2_);
        mid = m2_ - m;
        return;
    }
    case Slope24: {
        float lowPart = 0.0f;
        // The high split's low part feeds the low split, so the low and mid bands pass through
        // both splits.
        highSplit_.split(x, lowPart, high);
        lowSplit_.split(lowPart, low, mid);
        return;
    }
    }
}

}  // namespace tarvo
