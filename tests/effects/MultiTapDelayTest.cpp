// The multi-tap delay: echo time, gliding time changes, the cross-feed's
// side swapping and diffusers sized for the longest blur at every rate.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/dsp/effects/delay/EffectMultiTapDelay.h"
#include "tests/effects/SoloEffect.h"

namespace tarvo {
namespace {

using Multi = EffectMultiTapDelay;

void wetOnly(SoloEffect& s) {
    s.set(Multi::kMix, 1.0);
    s.set(Multi::kWet, 1.0);
    s.set(Multi::kFeedback, 0.0);
    s.set(Multi::kBlur, 0.0);
}

int firstAbove(std::vector<float> const& x, float level) {
    for (size_t i = 0; i < x.size(); ++i)
        if (std::fabs(x[i]) > level)
            return int(i);
    return -1;
}

TEST(MultiTapDelay, EchoAfterTheTimeAndGlidingChanges) {
    double const rate = 48000.0;
    SoloEffect s("EffectMultiTapDelay", float(rate));
    wetOnly(s);
    s.set(Multi::kTime, 0.5);  // a quarter of four seconds
    s.start();
    std::vector<float> left(48200, 0.0f), right = left;
    left[0] = right[0] = 1.0f;
    s.run(left, right);
    EXPECT_EQ(firstAbove(left, 1e-3f), 48000);
    // 1.414 (mix 1) less the 2 Hz high-pass's first step.
    EXPECT_NEAR(left[48000], 1.414, 0.01);

    // A new time glides: t += (target - t) * 6.4 T per sample.
    auto* m = static_cast<Multi*>(s.effect.get());
    s.set(Multi::kTime, std::sqrt(0.125));  // target 24000
    std::vector<float> more(4800, 0.0f), more2 = more;
    s.run(more, more2);
    double const expected = 24000.0 + 24000.0 * std::pow(1.0 - 6.4 / rate, 4800.0);
    EXPECT_NEAR(m->currentDelay(), expected, 1.0);
}

TEST(MultiTapDelay, CrossFeedRoutesTheRepeats) {
    double const time = std::sqrt(1000.0 / (4.0 * 44100.0));
    struct Case {
        double cross;
        char const* sides;  // first four repeats: L, R or B (both, equal)
    };
    for (Case const c : {Case{0.0, "LLLL"}, Case{1.0, "RLRL"}, Case{0.5, "BBBB"}}) {
        SCOPED_TRACE("cross " + std::to_string(c.cross));
        SoloEffect s("EffectMultiTapDelay");
        wetOnly(s);
        s.set(Multi::kFeedback, 1.0);
        s.set(Multi::kCross, c.cross);
        s.set(Multi::kTime, time);
        s.start();
        std::vector<float> left(4500, 0.0f), right = left;
        left[0] = 1.0f;
        s.run(left, right);
        for (int k = 1; k <= 4; ++k) {
            float const l = std::fabs(left[size_t(k * 1000)]);
            float const r = std::fabs(right[size_t(k * 1000)]);
            char const side = c.sides[k - 1];
            if (side == 'B') {
                EXPECT_NEAR(l, r, 1e-3f) << "repeat " << k;
                EXPECT_GT(l, 0.1f) << "repeat " << k;
            } else {
                EXPECT_GT(side == 'L' ? l : r, 0.5f) << "repeat " << k;
                // The 2 Hz high-pass leaves about 2.8e-4 of the previous echo.
                EXPECT_LT(side == 'L' ? r : l, 1e-3f) << "repeat " << k;
            }
        }
    }
}

TEST(MultiTapDelay, DiffusersHoldTheLongestBlurAtEveryRate) {
    for (float rate : {44100.0f, 192000.0f}) {
        SCOPED_TRACE(std::to_string(rate));
        SoloEffect s("EffectMultiTapDelay", rate);
        s.set(Multi::kBlur, 0.1);
        s.start();
        auto* m = static_cast<Multi*>(s.effect.get());
        // Blur and Blur 2 at full while audio runs: the right side's last stage
        // reaches 0.9317 * 1.0733069^7 of 50 ms.
        s.set(Multi::kBlur, 1.0);
        s.set(Multi::kBlur2, 1.0);
        std::vector<float> left(640, 0.1f), right = left;
        s.run(left, right);
        double const l = 0.05 * rate;
        double const last = 0.9317 * std::pow(1.0733069, 7.0) * l;
        EXPECT_NEAR(m->diffuserDelay(1, 7), last, 1.0);
        EXPECT_NEAR(m->diffuserDelay(0, 7), l, 1.0);
        EXPECT_LT(m->diffuserDelay(1, 7), m->diffuserCapacity(1, 7));
        for (float x : left)
            ASSERT_TRUE(std::isfinite(x));
    }
}

}  // namespace
}  // namespace tarvo
