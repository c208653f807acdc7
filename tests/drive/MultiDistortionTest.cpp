// The multi-distortion's stored curves are smooth, monotonic and saturating;
// a band removes its curve's value at zero (silence in, silence out, even
// for biased and mirrored curves); Mix 0 leaves the input untouched; the
// band filter stays stable at a 22.05 kHz rate with its top cutoff.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/dsp/effects/drive/EffectMultiDistortion.h"
#include "engine/dsp/effects/drive/TableLookup.h"
#include "tests/drive/DriveSignals.h"

namespace tarvo {
namespace {

using namespace drive_test;
using MD = EffectMultiDistortion;

// The shared table reader: the top of the range reads the last point itself,
// never the one past it (ASan would see it), and NaN reads the first.
TEST(MultiDistortion, TableLookupStopsAtTheLastPoint) {
    float const table[4] = {1.0f, 2.0f, 4.0f, 8.0f};
    struct Case {
        float position, expected;
    };
    for (Case c : {Case{0.0f, 1.0f}, Case{0.5f, 1.5f}, Case{2.25f, 5.0f}, Case{3.0f, 8.0f}, Case{3.5f, 8.0f},
                   Case{1e30f, 8.0f}, Case{-2.0f, 1.0f}, Case{std::nanf(""), 1.0f}})
        EXPECT_FLOAT_EQ(lookupLinear(table, 4, c.position), c.expected) << c.position;
}

TEST(MultiDistortion, StoredCurvesAreSmoothMonotonicAndSaturating) {
    for (int j = 0; j < MD::StoredCurves; ++j) {
        float const* c = MD::storedCurve(j);
        float steepest = 0.0f;
        for (int i = 1; i < MD::TablePoints; ++i) {
            ASSERT_GE(c[i], c[i - 1]) << "curve " << j << " at " << i;
            steepest = std::max(steepest, c[i] - c[i - 1]);
        }
        // No kinks: neighbouring slopes differ by a fraction of the steepest.
        for (int i = 2; i < MD::TablePoints; ++i)
            EXPECT_LT(std::fabs((c[i] - c[i - 1]) - (c[i - 1] - c[i - 2])), 0.25f * steepest) << j << " at " << i;
        EXPECT_GE(c[0], -1.0f);
        EXPECT_LE(c[MD::TablePoints - 1], 1.0f);
        // Saturating: both ends are far flatter than the steepest part.
        EXPECT_LT(c[1] - c[0], 0.1f * steepest) << j;
        EXPECT_LT(c[MD::TablePoints - 1] - c[MD::TablePoints - 2], 0.1f * steepest) << j;
    }
}

TEST(MultiDistortion, BandsRemoveTheirValueAtZero) {
    for (int curveValue : {0, 37, 100, -100, -55}) {
        SoloEffect s("EffectMultiDistortion");
        for (int b = 0; b < MD::Bands; ++b) {
            s.set(MD::kBand + b, 1);
            s.set(MD::kCurve + b, curveValue);
        }
        s.set(MD::kMix, 1.0);
        s.start();
        auto const& effect = static_cast<MD const&>(*s.effect);
        if (curveValue == 100) {
            EXPECT_GT(std::fabs(MD::storedCurve(10)[63] + MD::storedCurve(10)[64]) / 2.0f, 0.3f);
        }
        for (int b = 0; b < MD::Bands; ++b) {
            EXPECT_NEAR(effect.shape(b, 0.0f), 0.0f, 1e-7f) << curveValue;
            EXPECT_LT(effect.shape(b, -5.0f), effect.shape(b, 5.0f)) << curveValue;
        }
        std::vector<float> left(2048, 0.0f), right = left;
        s.run(left, right);
        float peak = 0.0f;
        for (size_t i = 0; i < left.size(); ++i)
            peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
        EXPECT_LT(peak, 1e-5f) << curveValue;
    }
}

TEST(MultiDistortion, MixZeroIsDryAndLowRatesStayStable) {
    {
        SoloEffect s("EffectMultiDistortion");
        s.set(MD::kMix, 0.0);
        s.start();
        std::vector<float> const in = sine(300, 0.7, 44100, 4096);
        std::vector<float> left = in, right = in;
        s.run(left, right, 17);
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ(left[i], in[i]) << i;
    }
    for (double rate : {22050.0, 44100.0}) {
        SoloEffect s("EffectMultiDistortion", float(rate));
        for (int b = 0; b < MD::Bands; ++b) {
            s.set(MD::kBand + b, 1);
            s.set(MD::kCutoff + b, 1.0);
            s.set(MD::kResonance + b, 1.0);
            s.set(MD::kTilt + b, b * 0.33);
            s.set(MD::kDrive + b, 1.0);
        }
        s.set(MD::kMix, 1.0);
        s.set(MD::kLowBypass, 0.5);  // 44 Hz: the bypass filters settle quickly
        s.start();
        // Half a second of tone, then half a second of silence that must
        // ring out: a diverging filter would leave the band stuck at a table end.
        std::vector<float> left = sine(5000, 0.5, rate, size_t(rate)), right = left;
        std::fill(left.begin() + long(rate / 2), left.end(), 0.0f);
        right = left;
        s.run(left, right);
        for (float v : left) {
            ASSERT_TRUE(std::isfinite(v)) << rate;
            ASSERT_LT(std::fabs(v), 10.0f) << rate;
        }
        EXPECT_LT(std::fabs(left.back()), 1e-4f) << rate;
        // A diverged filter sticks each band at a table end: the tone is gone.
        std::vector<float> const toneHalf(left.begin(), left.begin() + long(rate / 2));
        EXPECT_GT(amplitudeAt(toneHalf, size_t(rate / 4), 5000, rate), 0.01) << rate;
    }
}

}  // namespace
}  // namespace tarvo
