#pragma once
// Test signals and measurements shared by the drive effect tests: sines,
// the amplitude of one frequency by correlation, and a lone effect on its
// own bus (tests/effects/SoloEffect.h).

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "tests/effects/SoloEffect.h"

namespace drive_test {

inline std::vector<float> sine(double hz, double amplitude, double rate, size_t n) {
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = float(amplitude * std::sin(2.0 * std::numbers::pi * hz * double(i) / rate));
    return x;
}

// Amplitude of `hz` in x[from…], over whole cycles when the span holds them.
inline double amplitudeAt(std::vector<float> const& x, size_t from, double hz, double rate) {
    std::complex<double> sum = 0.0;
    for (size_t n = from; n < x.size(); ++n)
        sum += double(x[n]) * std::polar(1.0, -2.0 * std::numbers::pi * hz * double(n) / rate);
    return 2.0 * std::abs(sum) / double(x.size() - from);
}

inline double dB(double ratio) { return 20.0 * std::log10(ratio); }

}  // namespace drive_test
