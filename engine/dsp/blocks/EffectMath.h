#pragma once
// Small formulas the delay, modulation, reverb and rhythm effects share:
// random numbers from the instrument's generator, analysis windows, the
// equal-power dry/wet split and the exact integrator gain of a resonator.
//
// Threads: pure functions (the random ones use the host's generator, audio
// thread).

#include <cmath>
#include <numbers>

#include "engine/dsp/EffectHost.h"
#include "engine/dsp/blocks/Coefficients.h"

namespace tarvo {

// 0 <= r < 1 from the host's 31 random bits.
inline float randomUnipolar(IEffectHost& host) { return float(double(host.nextRandom()) * (1.0 / 2147483648.0)); }
// -1 <= r < 1.
inline float randomBipolar(IEffectHost& host) {
    return float(double(host.nextRandom()) * (1.0 / 1073741824.0) - 1.0);
}

// w[0] = 0, w[i] = w[n - i] = scale * (1 - cos(2 pi i / n)) / 2 (periodic).
inline void hannWindow(float* window, int n, double scale) {
    if (n <= 0)
        return;
    window[0] = 0.0f;
    for (int i = 1; i <= n / 2; ++i) {
        float const w = float(scale * (1.0 - std::cos(2.0 * std::numbers::pi * i / n)) * 0.5);
        window[i] = w;
        window[n - i] = w;
    }
}

// Four-term Blackman-Harris, symmetric over n points.
inline void blackmanHarrisWindow(float* window, int n, double scale) {
    if (n <= 0)
        return;
    if (n == 1) {
        window[0] = float(scale);
        return;
    }
    for (int i = 0; i < n; ++i) {
        double const a = 2.0 * std::numbers::pi * i / (n - 1);
        window[i] = float(scale * (0.35875 - 0.48829 * std::cos(a) + 0.14128 * std::cos(2.0 * a) -
                                   0.01168 * std::cos(3.0 * a)));
    }
}

// Splits a 0..1 mix into a wet gain (out) and the dry gain (returned); both
// are 1 at 0.5 and the sum of their powers stays near 2.
inline float equalPowerMix(float& wet, double mix) {
    if (mix <= 0.5) {
        wet = float(2.0 * mix);
        return float(1.414 - 1.656 * mix * mix);
    }
    double const r = 1.0 - mix;
    wet = float(1.414 - 1.656 * r * r);
    return float(2.0 * r);
}

// The same above 0.5; below it the wet side rises with the square of the mix.
inline float equalPowerMixSquareLaw(float& wet, double mix) {
    if (mix <= 0.5) {
        double const m2 = mix * mix;
        wet = float(4.0 * m2);
        return float(1.414 - 6.624 * m2 * m2);
    }
    return equalPowerMix(wet, mix);
}

// Integrator gain of a state-variable resonator at normalised frequency f
// (cycles per sample) with damping q that puts its peak exactly at f.
inline float svfExactFreq(float f, float q) {
    double const k = std::cos(2.0 * std::numbers::pi * f);
    double const u = q * (1.0 - k) * 0.5;
    return float(std::sqrt(2.0 * (1.0 - k) + u * u) - u);
}

}  // namespace tarvo
