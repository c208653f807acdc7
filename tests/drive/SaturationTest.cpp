// The saturator: at Drive 0 and Thresh 0 dB small signals pass linearly with
// the small-signal gain 0.5·2·2d = 1.5 (the emphasis shelves cancel, so the
// response is flat); loud signals are bounded by the clip; the High Bypass
// split stays stable at a 22.05 kHz host rate.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/dsp/blocks/Coefficients.h"
#include "engine/dsp/effects/drive/EffectSaturation.h"
#include "tests/drive/DriveSignals.h"

namespace tarvo {
namespace {

using namespace drive_test;

TEST(Saturation, FlatAndLinearAtLowLevels) {
    struct Case {
        double rate, hz;
    };
    for (Case c : {Case{44100, 100}, Case{44100, 1000}, Case{44100, 5000}, Case{96000, 1000}, Case{48000, 12000}}) {
        SoloEffect s("EffectSaturation", float(c.rate));
        s.set(EffectSaturation::kDrive, 0.0);
        s.set(EffectSaturation::kThresh, 1.0);  // 0 dB
        s.set(EffectSaturation::kHighBypass, 1.0);
        s.start();
        size_t const n = size_t(c.rate / 2);
        std::vector<float> left = sine(c.hz, 0.01, c.rate, n), right = left;
        s.run(left, right);
        size_t const from = n / 2;
        double const gain = amplitudeAt(left, from, c.hz, c.rate) / 0.01;
        EXPECT_NEAR(dB(gain), dB(1.5), 0.3) << c.rate << " Hz rate, " << c.hz << " Hz";
        if (3 * c.hz < c.rate / 2) {
            EXPECT_LT(amplitudeAt(left, from, 3 * c.hz, c.rate), 1e-3 * 0.015) << c.hz;
        }
    }
}

TEST(Saturation, LoudInputIsBoundedAndLowRatesStayStable) {
    for (double rate : {22050.0, 44100.0, 192000.0}) {
        SoloEffect s("EffectSaturation", float(rate));
        s.set(EffectSaturation::kDrive, 1.0);
        s.set(EffectSaturation::kHighBypass, 1.0);  // 16 kHz: above Nyquist at 22.05 kHz
        s.set(EffectSaturation::kLowDrive, 1.0);
        s.set(EffectSaturation::kHighDrive, 0.0);
        s.start();
        std::vector<float> left = sine(440, 0.9, rate, size_t(rate)), right = left;
        s.run(left, right, 17);
        float peak = 0.0f;
        for (float v : left) {
            ASSERT_TRUE(std::isfinite(v));
            peak = std::max(peak, std::fabs(v));
        }
        EXPECT_LT(peak, 4.0f) << rate;
    }
}

TEST(Saturation, MuIsClampedAtNyquist) {
    EXPECT_NEAR(mu(0.001), 2.0 * 3.141592653589793 * 0.001, 1e-4);
    EXPECT_LT(mu(0.66), 2.0f);
    EXPECT_FLOAT_EQ(mu(0.9), mu(0.5));
    EXPECT_LT(mu(16000.0 / 22050.0), 1.5f);
    for (double w = 0.0; w < 0.5; w += 0.01)
        EXPECT_LT(mu(w), mu(w + 0.01)) << w;
}

}  // namespace
}  // namespace tarvo
