#pragma once
// Frequency responses of an effect measured from its impulse response, plus
// the small signal helpers the tone effect tests share.

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "tests/effects/SoloEffect.h"

namespace tonefx {

inline double dB(double magnitude) { return 20.0 * std::log10(magnitude); }

// The complex response at `hz` of an impulse response at `rate`.
inline std::complex<double> responseAt(std::vector<float> const& h, double hz, double rate) {
    std::complex<double> sum = 0.0;
    double const w = 2.0 * std::numbers::pi * hz / rate;
    for (size_t n = 0; n < h.size(); ++n)
        sum += double(h[n]) * std::polar(1.0, -w * double(n));
    return sum;
}

// The left channel's impulse response of a started effect: a unit impulse,
// then silence that the bus marks as signal (so every block is a signal
// block and nothing idles).
inline std::vector<float> impulseResponse(SoloEffect& s, size_t length, int block = 64) {
    std::vector<float> left(length, 0.0f), right(length, 0.0f);
    left[0] = right[0] = 1.0f;
    s.run(left, right, block);
    return left;
}

inline std::vector<float> sine(double hz, double rate, size_t n, double amplitude = 0.5) {
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = float(amplitude * std::sin(2.0 * std::numbers::pi * hz * double(i) / rate));
    return x;
}

}  // namespace tonefx
