// The 0.208/0.682 all-pass pair as a decimator by two: flat passband,
// 40 dB of alias rejection, and the doubled DC sum that callers halve.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "engine/dsp/blocks/Coefficients.h"

namespace {

// Gain in dB of the halved pair for a cosine at `f` (a fraction of the input
// rate), measured by projecting the settled output onto its aliased frequency.
double halvedGainDb(double f) {
    constexpr int Out = 40000;
    constexpr int Settle = 2000;
    tarvo::HalfBandPair pair;
    double const w = 2.0 * std::numbers::pi * f;
    double const outW = 2.0 * w;  // the output frequency in radians per output sample
    double re = 0.0, im = 0.0;
    for (int k = 0; k < Out + Settle; ++k) {
        float const even = float(std::cos(w * double(2 * k)));
        float const odd = float(std::cos(w * double(2 * k + 1)));
        double const y = 0.5 * double(pair.decimate(even, odd));
        if (k >= Settle) {
            re += y * std::cos(outW * k);
            im += y * std::sin(outW * k);
        }
    }
    double const amplitude = 2.0 * std::hypot(re, im) / Out;
    return 20.0 * std::log10(amplitude + 1e-30);
}

TEST(HalfBandPair, PassbandWithinOneHundredthOfADecibelUpToPointTwo) {
    for (double f : {0.01, 0.05, 0.1, 0.15, 0.18, 0.2})
        EXPECT_NEAR(halvedGainDb(f), 0.0, 0.01) << "f = " << f;
}

TEST(HalfBandPair, StopbandAtLeastFortyDecibelsDownFromPointThreeFour) {
    for (double f : {0.34, 0.36, 0.4, 0.43, 0.46, 0.49})
        EXPECT_LT(halvedGainDb(f), -40.0) << "f = " << f;
}

TEST(HalfBandPair, BranchesSumToTwiceTheSignalAtDc) {
    tarvo::HalfBandPair pair;
    float y = 0.0f;
    for (int k = 0; k < 200; ++k)
        y = pair.decimate(0.25f, 0.25f);
    EXPECT_NEAR(y, 0.5f, 1e-6f);
}

}  // namespace
