#pragma once
// Measuring helpers for the utility processors' tests.
//
// Amplitude and phase of one frequency in a stretch of signal (a single DFT
// bin over a whole number of periods, so neighbours leak little).

#include <cmath>
#include <complex>
#include <vector>

#include "tests/support/AllocationCounter.h"
#include "tests/support/FilterHarness.h"

namespace filterutils {

// Complex amplitude of `hz` in x[from, from + count): |value| is the sine's
// amplitude, arg its phase against cos.
inline std::complex<double> tone(std::vector<float> const& x, size_t from, size_t count, double hz, double rate) {
    std::complex<double> sum = 0.0;
    double const w = 2.0 * 3.14159265358979323846 * hz / rate;
    for (size_t i = 0; i < count; ++i)
        sum += double(x[from + i]) * std::polar(1.0, -w * double(from + i));
    return sum * (2.0 / double(count));
}

// Windowed (Hann) amplitude of `hz`, for measuring images far below a strong tone.
inline double hannLevel(std::vector<float> const& x, size_t from, size_t count, double hz, double rate) {
    std::complex<double> sum = 0.0;
    double const w = 2.0 * 3.14159265358979323846 * hz / rate;
    for (size_t i = 0; i < count; ++i) {
        double const h = 0.5 - 0.5 * std::cos(2.0 * 3.14159265358979323846 * double(i) / double(count));
        sum += h * double(x[from + i]) * std::polar(1.0, -w * double(i));
    }
    return std::abs(sum) * 4.0 / double(count);
}

// Renders like FilterRig::render (blocks of 64) and returns the allocations
// the filter made while rendering.
inline int64_t allocationsWhileRendering(filter_harness::FilterRig& rig, std::vector<std::vector<float>>& channels,
                                         int& channelCount) {
    std::vector<float*> pointers(channels.size());
    size_t const n = channels[0].size();
    int64_t total = 0;
    for (size_t at = 0; at < n; at += 64) {
        int const len = int(std::min<size_t>(64, n - at));
        for (size_t c = 0; c < channels.size(); ++c)
            pointers[c] = channels[c].data() + at;
        allocation_counter::start();
        rig.filter->render(&rig.state, pointers.data(), len, channelCount);
        total += allocation_counter::stop();
    }
    return total;
}

inline double db(double x) { return 20.0 * std::log10(std::max(x, 1e-30)); }

}  // namespace filterutils
