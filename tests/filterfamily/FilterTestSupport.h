#pragma once
// Small measurements shared by the filter family's tests.

#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/support/FilterHarness.h"

namespace filter_family {

inline double cutoffPosition(double hz) { return std::log(hz / 20.0) / 7.1309; }

// Settled gain in dB of a mono sine through the rig's filter (fresh state).
inline double sineGainDb(filter_harness::FilterRig& rig, double hz, double seconds = 0.5, double amplitude = 0.5) {
    rig.start();
    size_t const n = size_t(seconds * rig.context.sampleRate);
    std::vector<std::vector<float>> io{filter_harness::sine(hz, rig.context.sampleRate, n, amplitude)};
    double const in = filter_harness::settledRms(io[0]);
    rig.render(io, 1);
    return 20.0 * std::log10(filter_harness::settledRms(io[0]) / in);
}

// White noise in -amplitude..amplitude from a fixed xorshift seed.
inline std::vector<float> noise(size_t n, float amplitude, uint32_t seed = 0x12345678u) {
    std::vector<float> out(n);
    for (float& x : out) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        x = amplitude * (float(double(seed) / 2147483648.0) - 1.0f);
    }
    return out;
}

}  // namespace filter_family
