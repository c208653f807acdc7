// The delay and modulation effects against their formulas: echo times from
// the time rule, feedback routing, cross-fades without glide, modulated taps
// inside their lines.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "engine/dsp/effects/delay/EffectDelay.h"
#include "tests/effects/SoloEffect.h"

namespace tarvo {
namespace {

// The one-pole damping coefficient at Damping 100 %: lambda(20 kHz * T).
double dampingAtFull(double rate) {
    double const w = 20000.0 / rate;
    return w > 0.548 ? 1.0 : ((w * w - w) * 18.0 + 2.0 * std::numbers::pi) * w;
}

int firstAbove(std::vector<float> const& x, float level) {
    for (size_t i = 0; i < x.size(); ++i)
        if (std::fabs(x[i]) > level)
            return int(i);
    return -1;
}

// Wet only at full wet gain, no feedback unless asked.
void wetOnly(SoloEffect& s) {
    s.set(EffectDelay::kMix, 1.0);
    s.set(EffectDelay::kWet, 1.0);
    s.set(EffectDelay::kDamping, 1.0);
    s.set(EffectDelay::kFeedback, 0.0);
}

TEST(Delay, EchoTimesFollowTimeSyncAndRatio) {
    struct Case {
        char const* name;
        double time;
        int sync;
        double tempo;
        double ratio;
        float rate;
        int left, right;
    };
    Case const cases[] = {
        {"half time, seconds", 0.5, 0, 120, 0.5, 44100, 44100, 44100},
        {"time 0 still delays", 0.0, 0, 120, 0.5, 44100, 10, 10},
        {"full time fits four seconds", 1.0, 0, 120, 0.5, 48000, 192000, 192000},
        {"96 kHz", 0.5, 0, 120, 0.5, 96000, 96000, 96000},
        {"one bar at 120 bpm", 1.0, 1, 120, 0.5, 44100, 88200, 88200},
        {"bar of 8 s halved at 30 bpm", 1.0, 1, 30, 0.5, 44100, 176400, 176400},
        {"bar of 16 s halved twice at 15 bpm", 1.0, 1, 15, 0.5, 44100, 176400, 176400},
        {"ratio right of centre shortens left", 0.5, 0, 120, 0.75, 44100, 33075, 44100},
        {"ratio left of centre shortens right", 0.5, 0, 120, 0.0, 44100, 44100, 22050},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        SoloEffect s("EffectDelay", c.rate);
        s.context.setTempo(c.tempo);
        wetOnly(s);
        s.set(EffectDelay::kTime, c.time);
        s.set(EffectDelay::kSync, c.sync);
        s.set(EffectDelay::kRatio, c.ratio);
        s.start();
        std::vector<float> left(size_t(std::max(c.left, c.right) + 200), 0.0f), right = left;
        left[0] = right[0] = 1.0f;
        s.run(left, right);
        EXPECT_EQ(firstAbove(left, 1e-4f), c.left);
        EXPECT_EQ(firstAbove(right, 1e-4f), c.right);
        // The echo's first sample: wet gain 1.414 (mix 1) times the damping step.
        EXPECT_NEAR(left[size_t(c.left)], 1.414 * dampingAtFull(c.rate), 1e-4);
    }
}

TEST(Delay, FeedbackModesRouteTheRepeats) {
    // Impulse on the left only, Feedback 100 % (fb = 1), 1000-sample echoes.
    double const time = std::sqrt(1000.0 / (4.0 * 44100.0));
    auto energyNear = [](std::vector<float> const& x, int at) {
        double sum = 0.0;
        for (int i = at - 5; i < at + 100; ++i)
            sum += std::fabs(x[size_t(i)]);
        return sum;
    };
    struct Case {
        char const* name;
        int mode;
        // Which side each of the first four repeats reaches: 'L', 'R' or 'B'oth.
        char const* sides;
    };
    Case const cases[] = {
        {"stereo keeps sides", EffectDelay::Stereo, "LLLL"},
        {"cross swaps every repeat", EffectDelay::Cross, "RLRL"},
        {"left feeds both from the left", EffectDelay::Left, "LBBB"},
        {"ping pong alternates", EffectDelay::PingPong, "LRLR"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        SoloEffect s("EffectDelay");
        wetOnly(s);
        s.set(EffectDelay::kFeedback, 1.0);
        s.set(EffectDelay::kFeedbackMode, c.mode);
        s.set(EffectDelay::kTime, time);
        s.start();
        std::vector<float> left(6000, 0.0f), right = left;
        left[0] = 1.0f;
        s.run(left, right);
        int const d = static_cast<EffectDelay*>(s.effect.get())->leftDelay();
        ASSERT_EQ(d, 1000);
        for (int k = 1; k <= 4; ++k) {
            char const side = c.sides[k - 1];
            double const l = energyNear(left, k * d);
            double const r = energyNear(right, k * d);
            EXPECT_EQ(l > 0.1, side == 'L' || side == 'B') << "repeat " << k << " left " << l;
            EXPECT_EQ(r > 0.1, side == 'R' || side == 'B') << "repeat " << k << " right " << r;
            EXPECT_LT(std::min(l, r), side == 'B' ? 1e9 : 1e-5) << "repeat " << k;
        }
    }
}

TEST(Delay, TimeChangeCrossFadesWithoutGlide) {
    double const rate = 44100.0;
    SoloEffect s("EffectDelay");
    wetOnly(s);
    s.set(EffectDelay::kTime, std::sqrt(4410.0 / (4.0 * rate)));
    s.start();
    std::vector<float> left(6000, 0.0f), right = left;
    left[0] = 1.0f;
    // At sample 1024 the time halves: the new tap fades in over 50 ms from there.
    s.run(left, right, 64, [&](int at) {
        if (at == 1024)
            s.set(EffectDelay::kTime, std::sqrt(2205.0 / (4.0 * rate)));
    });
    double const fade = (2205 - 1024) * 20.0 / rate;
    EXPECT_NEAR(left[2205], 1.414 * dampingAtFull(rate) * fade, 1e-4);
    EXPECT_EQ(left[2204], 0.0f);
    // The echo sits on its sample (no pitch glide smears it), and the old tap has faded out.
    EXPECT_NEAR(left[2206] / left[2205], 1.0 - dampingAtFull(rate), 1e-3);
    double late = 0.0;
    for (int i = 4400; i < 4600; ++i)
        late += std::fabs(left[size_t(i)]);
    EXPECT_LT(late, 1e-5);
}

TEST(Delay, FullFeedbackBuildsNoOffset) {
    // 30 s of a 10-sample loop at unity feedback fed with silence: the
    // denormal guard must not pile up.
    SoloEffect s("EffectDelay");
    wetOnly(s);
    s.set(EffectDelay::kFeedback, 1.0);
    s.set(EffectDelay::kTime, 0.0);
    s.start();
    std::vector<float> left(30 * 44100, 0.0f), right = left;
    s.run(left, right);
    EXPECT_LT(std::fabs(left.back()), 1e-6f);
    EXPECT_LT(std::fabs(right.back()), 1e-6f);
}

}  // namespace
}  // namespace tarvo
