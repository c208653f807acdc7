// The delay and modulation effects against their formulas: echo times from
// the time rule, feedback routing, cross-fades without glide, modulated taps
// inside their lines.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "engine/dsp/effects/delay/EffectChorus.h"
#include "engine/dsp/effects/delay/EffectDelay.h"
#include "engine/dsp/effects/delay/EffectFlanger.h"
#include <random>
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


// Extreme Rate, Depth and Delay at the lowest and highest rates, random
// blocks: every moving tap stays between one sample and the end of its line.
TEST(ModulatedDelays, TapsStayInsideTheirLines) {
    std::mt19937 generator(7);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (float rate : {44100.0f, 192000.0f}) {
        for (int setting = 0; setting < 16; ++setting) {
            double const r = setting & 1, depth = (setting >> 1) & 1, delay = (setting >> 2) & 1;
            bool const sine = (setting >> 3) & 1;
            SCOPED_TRACE(std::to_string(rate) + " setting " + std::to_string(setting));
            SoloEffect flanger("EffectFlanger", rate);
            SoloEffect chorus("EffectChorus", rate);
            for (SoloEffect* s : {&flanger, &chorus}) {
                s->set(EffectFlanger::kRate, r);
                s->set(EffectFlanger::kDepth, depth);
                s->set(EffectFlanger::kDelay, delay);
            }
            chorus.set(EffectChorus::kVoices, 4);
            chorus.set(EffectChorus::kModulation, sine ? EffectChorus::Sine : EffectChorus::Square);
            flanger.set(EffectFlanger::kPhase, sine ? 1.0 : 0.3);
            flanger.start();
            chorus.start();
            auto* f = static_cast<EffectFlanger*>(flanger.effect.get());
            auto* c = static_cast<EffectChorus*>(chorus.effect.get());
            std::vector<float> left(size_t(rate), 0.0f), right = left;
            for (float& x : left)
                x = noise(generator);
            float lowest = 1e9f, highest = 0.0f;
            auto check = [&](int) {
                for (int ch = 0; ch < 2; ++ch) {
                    lowest = std::min(lowest, f->tapDistance(ch));
                    highest = std::max(highest, f->tapDistance(ch) / float(f->lineLength() - 1));
                }
                for (int v = 0; v < EffectChorus::MaxVoices; ++v) {
                    lowest = std::min(lowest, c->tapDistance(v));
                    highest = std::max(highest, c->tapDistance(v) / float(c->lineLength() - 1));
                }
            };
            std::vector<float> l2 = left, r2 = right;
            flanger.run(left, right, 17, check);
            chorus.run(l2, r2, 17, check);
            EXPECT_GE(lowest, 1.0f);
            EXPECT_LE(highest, 1.0f);
            EXPECT_TRUE(std::isfinite(left.back()) && std::isfinite(l2.back()));
        }
    }
}

TEST(Flanger, InvertedEchoAtDelayAndPhaseSpreadsTheChannels) {
    double const rate = 44100.0;
    SoloEffect s("EffectFlanger");
    s.set(EffectFlanger::kRate, 0.0);  // 0.1 Hz: the LFO barely moves in 0.2 s
    s.set(EffectFlanger::kDepth, 0.5);
    s.set(EffectFlanger::kDelay, 0.5);
    s.set(EffectFlanger::kFeedback, 0.0);
    s.set(EffectFlanger::kMix, 1.0);
    s.set(EffectFlanger::kPhase, 1.0);  // right channel half a cycle away
    s.start();
    std::vector<float> left(8820, 0.0f), right = left;
    s.run(left, right);
    auto* f = static_cast<EffectFlanger*>(s.effect.get());
    double const e = 0.25 * 0.025 * rate + 1.0;  // Delay 0.5: 6.25 ms + 1 sample
    double const d = 0.25 * 0.025 * rate;        // Depth 0.5
    // Phase 0.02 after 0.2 s: s(0.02) ~ 0.0012 of the depth on the left, s(0.98) on the right.
    EXPECT_NEAR(f->tapDistance(0), e, 0.01 * d);
    EXPECT_NEAR(f->tapDistance(1), e + d, 0.01 * d);

    // Now an impulse: it returns inverted after the left tap's delay.
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    left[0] = 1.0f;
    float const at = f->tapDistance(0);
    s.run(left, right);
    int const first = firstAbove(left, 1e-3f);
    EXPECT_GE(first, int(at) - 1);
    EXPECT_LE(first, int(at) + 1);
    EXPECT_LT(left[size_t(first)], 0.0f);
    EXPECT_LT(firstAbove(right, 1e-3f), 0);
}

TEST(Chorus, VoicesPanToTheirSides) {
    double const rate = 44100.0;
    SoloEffect s("EffectChorus");
    s.set(EffectChorus::kRate, 0.0);
    s.set(EffectChorus::kDepth, 1.0);
    s.set(EffectChorus::kDelay, 0.3);
    s.set(EffectChorus::kVoices, 2);
    s.set(EffectChorus::kMix, 1.0);
    s.set(EffectChorus::kWet, 1.0);
    s.start();
    std::vector<float> left(8820, 0.0f), right = left;
    s.run(left, right);
    auto* c = static_cast<EffectChorus*>(s.effect.get());
    float const dl = c->tapDistance(0), dr = c->tapDistance(1);
    // Voice 2 runs a quarter cycle ahead: s(0.5) = half the depth further back.
    EXPECT_GT(dr - dl, 0.4 * 0.025 * rate);

    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    right[0] = 1.0f;  // the line takes L + R: either side feeds every voice
    s.run(left, right);
    int const l = firstAbove(left, 1e-4f), r = firstAbove(right, 1e-4f);
    // The taps keep sweeping (about 0.006 sample per sample for voice 2 here).
    EXPECT_NEAR(l, dl, 2.0);
    EXPECT_NEAR(r, dr, 6.0);
    // Two voices: wet gain 0.13 of the mix's 1.414, all of voice 1 on the left.
    double peak = 0.0;
    for (float x : left)
        peak = std::max(peak, double(std::fabs(x)));
    EXPECT_LT(peak, 0.13 * 1.414 * 1.34 + 1e-3);
    EXPECT_GT(peak, 0.13 * 1.414 * 0.5);
}

}  // namespace
}  // namespace tarvo
