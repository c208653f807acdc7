// The phaser's all-pass chain: each pair of poles adds one notch at Mix 0.5,
// measured from the impulse response on a log grid of frequencies.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "engine/dsp/effects/delay/EffectPhaser.h"
#include "tests/effects/SoloEffect.h"

namespace tarvo {
namespace {

double magnitudeDb(std::vector<float> const& impulse, double hz, double rate) {
    std::complex<double> sum = 0.0;
    double const w = -2.0 * 3.141592653589793 * hz / rate;
    for (size_t n = 0; n < impulse.size(); ++n)
        sum += double(impulse[n]) * std::polar(1.0, w * double(n));
    return 20.0 * std::log10(std::abs(sum) + 1e-12);
}

TEST(Phaser, NotchesByPoleCount) {
    struct Case {
        int poles;  // option index of "2|4|6|8"
        int notches;
    };
    for (Case const c : {Case{0, 1}, Case{1, 2}, Case{3, 4}}) {
        for (double rate : {44100.0, 96000.0}) {
            SCOPED_TRACE("poles " + std::to_string(2 * (c.poles + 1)) + " at " + std::to_string(rate));
            SoloEffect s("EffectPhaser", float(rate));
            s.set(EffectPhaser::kDepth, 0.0);
            s.set(EffectPhaser::kFeedback, 0.0);
            s.set(EffectPhaser::kSpread, 0.0);
            s.set(EffectPhaser::kMix, 0.5);
            s.set(EffectPhaser::kPoles, c.poles);
            s.start();
            std::vector<float> left(8192, 0.0f), right = left;
            left[0] = right[0] = 1.0f;
            s.run(left, right);
            std::vector<double> db;
            for (int k = 0; k <= 300; ++k)
                db.push_back(magnitudeDb(left, 20.0 * std::pow(1000.0, k / 300.0), rate));
            int notches = 0;
            for (size_t k = 1; k + 1 < db.size(); ++k)
                if (db[k] < db[k - 1] && db[k] <= db[k + 1] && db[k] < -15.0)
                    ++notches;
            EXPECT_EQ(notches, c.notches);
            // Far from the notches the two halves add up: 0 dB at 20 Hz.
            EXPECT_NEAR(db.front(), 0.0, 0.5);
            // Both channels alike without Spread.
            EXPECT_NEAR(magnitudeDb(right, 1000.0, rate), magnitudeDb(left, 1000.0, rate), 1e-3);
        }
    }
}

}  // namespace
}  // namespace tarvo
