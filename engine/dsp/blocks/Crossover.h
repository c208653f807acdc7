#pragma once
// Splits one channel into low, mid and high bands at two corner frequencies,
// with 6, 12 or 24 dB/oct slopes.
//
// The bands carry an internal gain: at 6 and 12 dB/oct the low and mid bands
// come out 4 times, the high band 2 times too loud, so
// low/4 + mid/4 + high/2 is the recombined signal: exactly the input at
// 6 dB/oct, and within -0.36 dB (12 dB/oct) or +1.01 dB (24 dB/oct) of it
// for corners at 200 Hz and 2 kHz at 44.1 kHz. At 24 dB/oct each split is a
// pair of all-pass branches A and B (low part A + B, high part A - B): the
// parts of one split sum to twice an all-pass.
//
// Corners are normalised frequencies (Hz times seconds per sample).
//
// Threads: owned by one effect, audio thread; setCorners is cheap and
// allocation-free, so modulators may call it every block.

namespace tarvo {

// A second-order all-pass y = c1*(y2 - x) + c0*(y1 - x1) + x2.
struct SecondOrderAllPass {
    float c0 = 0.0f, c1 = 0.0f;
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;

    float process(float x) {
        float const y = c1 * (y2 - x) + c0 * (y1 - x1) + x2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// A first-order all-pass y = p*(y1 - u) + u1.
struct FirstOrderAllPass {
    float p = 0.0f;
    float u1 = 0.0f, y1 = 0.0f;

    float process(float u) {
        float const y = p * (y1 - u) + u1;
        u1 = u;
        y1 = y;
        return y;
    }
};

// One 24 dB/oct split: two all-pass branches whose sum and difference are the
// low and high parts.
struct AllPassSplit {
    SecondOrderAllPass a;
    SecondOrderAllPass b;
    FirstOrderAllPass bTail;

    void setFrequency(float normalized);
    void split(float x, float& low, float& high) {
        float const branchA = a.process(x);
        float const branchB = bTail.process(b.process(x));
        low = branchA + branchB;
        high = branchA - branchB;
    }
    void reset();
};

class ThreeBandCrossover {
public:
    enum Slope { Slope6, Slope12, Slope24 };

    void setCorners(float lowNormalized, float highNormalized);
    void setSlope(Slope slope);
    Slope slope() const { return slope_; }
    // Clears every state (a slope change does this before the next sample).
    void reset();
    void process(float x, float& low, float& mid, float& high);

private:
    Slope slope_ = Slope6;
    float kLow_ = 0.0f;
    float kHigh_ = 0.0f;
    // One-pole states of the 6 and 12 dB/oct forms.
    float h_ = 0.0f, h2_ = 0.0f, l_ = 0.0f, l2_ = 0.0f, t_ = 0.0f, m2_ = 0.0f;
    AllPassSplit highSplit_;
    AllPassSplit lowSplit_;
};

}  // namespace tarvo
