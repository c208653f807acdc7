// The three-band crossover and its 24 dB/oct all-pass split, measured from
// impulse responses: 6 dB/oct recombines exactly, the two parts of an all-pass
// split sum to an all-pass, and the recombined 12 and 24 dB/oct bands stay
// within the tolerance the header documents (-0.36 dB at 12 dB/oct, +1.01 dB
// at 24 dB/oct for the default corners, 44.1 kHz).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "engine/dsp/blocks/Crossover.h"

namespace tarvo {
namespace {

constexpr double Rate = 44100.0;
constexpr float LowCorner = float(200.0 / Rate);    // 50 * 16^0.5 Hz
constexpr float HighCorner = float(2000.0 / Rate);  // 500 * 16^0.5 Hz

double magnitudeDb(std::vector<double> const& impulse, double hz) {
    std::complex<double> sum = 0.0;
    double const w = -2.0 * 3.141592653589793 * hz / Rate;
    for (size_t n = 0; n < impulse.size(); ++n)
        sum += impulse[n] * std::polar(1.0, w * double(n));
    return 20.0 * std::log10(std::abs(sum));
}

std::vector<double> logFrequencies() {
    std::vector<double> f;
    for (int i = 0; i <= 120; ++i)
        f.push_back(20.0 * std::pow(1000.0, i / 120.0));
    return f;
}

// Impulse response of low/4 + mid/4 + high/2.
std::vector<double> recombined(ThreeBandCrossover::Slope slope) {
    ThreeBandCrossover x;
    x.setCorners(LowCorner, HighCorner);
    x.setSlope(slope);
    x.reset();
    std::vector<double> h(16384);
    for (size_t n = 0; n < h.size(); ++n) {
        float low, mid, high;
        x.process(n == 0 ? 1.0f : 0.0f, low, mid, high);
        h[n] = 0.25 * low + 0.25 * mid + 0.5 * high;
    }
    return h;
}

TEST(Crossover, SixDbRecombinesTheInput) {
    ThreeBandCrossover x;
    x.setCorners(LowCorner, HighCorner);
    std::mt19937 generator(11);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (int n = 0; n < 20000; ++n) {
        float const in = dist(generator);
        float low, mid, high;
        x.process(in, low, mid, high);
        ASSERT_NEAR(0.25f * low + 0.25f * mid + 0.5f * high, in, 2e-6f) << n;
    }
}

TEST(Crossover, AllPassSplitPartsSumToAnAllPass) {
    for (float corner : {LowCorner, HighCorner}) {
        AllPassSplit split;
        split.setFrequency(corner);
        std::vector<double> h(16384);
        for (size_t n = 0; n < h.size(); ++n) {
            float low, high;
            split.split(n == 0 ? 1.0f : 0.0f, low, high);
            h[n] = 0.5 * (low + high);
        }
        for (double f : logFrequencies())
            EXPECT_NEAR(magnitudeDb(h, f), 0.0, 0.01) << f << " Hz";
    }
}

TEST(Crossover, RecombinedBandsStayWithinTolerance) {
    struct Case {
        ThreeBandCrossover::Slope slope;
        double lowest, highest;  // dB
    };
    for (Case c : {Case{ThreeBandCrossover::Slope12, -0.4, 0.05}, Case{ThreeBandCrossover::Slope24, -0.05, 1.02}}) {
        SCOPED_TRACE(int(c.slope));
        std::vector<double> const h = recombined(c.slope);
        double lowest = 0.0, highest = 0.0;
        for (double f : logFrequencies()) {
            double const db = magnitudeDb(h, f);
            lowest = std::min(lowest, db);
            highest = std::max(highest, db);
        }
        EXPECT_GE(lowest, c.lowest);
        EXPECT_LE(highest, c.highest);
        // The deviation is real (the bands do not simply pass everything).
        EXPECT_GT(highest - lowest, 0.1);
    }
}

TEST(Crossover, SlopeChangeClearsTheState) {
    ThreeBandCrossover x;
    x.setCorners(LowCorner, HighCorner);
    float low, mid, high;
    for (int n = 0; n < 100; ++n)
        x.process(1.0f, low, mid, high);
    x.setSlope(ThreeBandCrossover::Slope12);
    x.process(0.0f, low, mid, high);
    EXPECT_EQ(low, 0.0f);
    EXPECT_EQ(mid, 0.0f);
    EXPECT_EQ(high, 0.0f);
}

}  // namespace
}  // namespace tarvo
