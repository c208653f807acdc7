#pragma once
// The coefficient kit: one place for the small formulas that turn musical
// settings into filter and smoother coefficients, so every filter and effect
// computes them the same way.
//
//  - cutoffHz(x): a normalised cutoff (plus modulation) to Hz, 20·e^(7.1309·x)
//    (7.1309 = ln 1250: 0…1 spans 20 Hz…25 kHz, one octave is 0.0972).
//  - lambda(w): one-pole low-pass coefficient for w = f·T, a polynomial fit of
//    1 − e^(−2πw) that reaches 1 (no smoothing) from w = 0.548 on.
//  - mu(w): the trapezoidal one-pole's coefficient, y += (x_prev + x − y)·μ
//    (DC gain 2), a fit ((w² − w)·14.5 + 2π)·w of 2·tan(πw)/(1 + tan(πw)).
//    The fit keeps rising past the Nyquist frequency and passes 2, where the
//    filters it drives turn unstable, at w ≈ 0.660 (a 16 kHz corner at a
//    24.2 kHz rate). w is therefore clamped to 0.5: no corner lies above
//    Nyquist, and μ(0.5) = 1.33 keeps every such filter stable.
//  - highPassCoef(w): the high-pass style one-pole coefficient h(w) =
//    2πw/(2.7w + 1), 2 from w = 2.26 on.
//  - Svf: the trapezoidal state-variable step with g = tan(πf/rate), g held at
//    32.46114 once πf/rate reaches 1.54 (the tangent's pole is near), and
//    damping k from resonance (dampingFromResonance: 0.05 … 2).
//  - HalfBandPair: the polyphase pair of first-order all-passes (0.208 and
//    0.682) that halves or doubles the rate. Its two branches summed are twice
//    the signal at DC; callers without a gain of their own halve the sum.
//  - BlockRamp: a coefficient that moves linearly across a block from the value
//    it used last; the first block after a reset jumps.
//  - flush(): states at or below 10⁻⁸ in magnitude become 0 at block ends, so
//    decaying filters never sink into denormal numbers.
//
// Threads: pure functions and plain state owned by one filter, audio thread.

#include <cmath>
#include <numbers>

namespace tarvo {

// One-pole smoothing coefficient for a rate r per second at T seconds per
// sample: 1 - e^(-r*T). A state following y += (x - y) * coef reaches 1 - 1/e
// of a step after 1/r seconds.
inline float coef(double ratePerSecond, double samplePeriod) {
    return float(1.0 - std::exp(-ratePerSecond * samplePeriod));
}

// The same smoother after n samples of no input: what is left of a state is
// (1 - coef)^n. Used when a silent block is skipped in one go.
inline float decayOver(float coefficient, int n) {
    return std::pow(1.0f - coefficient, float(n));
}

inline constexpr double CutoffLogRange = 7.1309;  // ln 1250

inline double cutoffHz(double normalised) {
    return 20.0 * std::exp(CutoffLogRange * normalised);
}

inline float lambda(double w) {
    return w > 0.548 ? 1.0f : float(((w * w - w) * 18.0 + 2.0 * std::numbers::pi) * w);
}

inline constexpr double MuMaxW = 0.5;

inline float mu(double w) {
    if (w > MuMaxW)
        w = MuMaxW;
    return float(((w * w - w) * 14.5 + 2.0 * std::numbers::pi) * w);
}

inline float highPassCoef(double w) {
    return w >= 2.26 ? 2.0f : float(2.0 * std::numbers::pi * w / (2.7 * w + 1.0));
}

// Damping of a state-variable filter from resonance r plus its modulation m:
// d = 1 - r - m, k = 0.05 + 1.95·d² within 0.05 … 2.
inline float dampingFromResonance(float resonance, float modulation = 0.0f) {
    float const d = 1.0f - resonance - modulation;
    if (d < 0.0f)
        return 0.05f;
    if (d > 1.0f)
        return 2.0f;
    return 0.05f + 1.95f * d * d;
}

// g = tan(π·f/rate) for the trapezoidal SVF; `piFT` is π·f·T.
inline float svfG(double piFT) {
    return piFT >= 1.54 ? 32.46114f : float(std::tan(piFT));
}

struct SvfCoefficients {
    float g = 0.0f;
    float k = 2.0f;
    float a1 = 1.0f;

    void set(float gain, float damping) {
        g = gain;
        k = damping;
        a1 = 1.0f / (1.0f + g * (g + k));
    }
};

struct SvfOutputs {
    float low;
    float band;
    float high;
};

// One channel's trapezoidal SVF memory.
struct SvfState {
    float s1 = 0.0f;
    float s2 = 0.0f;

    SvfOutputs step(float x, SvfCoefficients const& c) {
        float const bp = c.a1 * s1 + c.g * c.a1 * (x - s2);
        float const lp = s2 + c.g * bp;
        s1 = 2.0f * bp - s1;
        s2 = 2.0f * lp - s2;
        return {lp, bp, x - c.k * bp - lp};
    }
    void reset() { s1 = s2 = 0.0f; }
};

// A first-order all-pass branch y = a·x + s, s <- x - a·y.
struct AllPassBranch {
    float s = 0.0f;

    float process(float x, float a) {
        float const y = a * x + s;
        s = x - a * y;
        return y;
    }
};

// The 0.208/0.682 half-band pair. decimate() takes two input samples (older
// first) and returns one output at the lower rate; the sum is twice the input
// level at DC.
struct HalfBandPair {
    static constexpr float A = 0.208f;
    static constexpr float B = 0.682f;

    AllPassBranch a;
    AllPassBranch b;

    float decimate(float even, float odd) { return a.process(odd, A) + b.process(even, B); }
    void reset() { a.s = b.s = 0.0f; }
};

inline void flush(float& state) {
    if (std::fabs(state) <= 1e-8f)
        state = 0.0f;
}

// A coefficient ramped linearly across a block from the value it used last.
struct BlockRamp {
    float value = 0.0f;
    float step = 0.0f;
    bool fresh = true;

    // next() then gives one value per sample, the last one on the target.
    void begin(float target, int n) {
        if (fresh || n <= 0) {
            value = target;
            step = 0.0f;
            fresh = false;
        } else {
            step = (target - value) / float(n);
        }
    }
    float next() {
        value += step;
        return value;
    }
    void reset() { fresh = true; }
};

}  // namespace tarvo
