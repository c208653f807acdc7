// The tremolo/pan cycle against its segment rules, including the zero-length
// segments, and the per-beat phase locked to the song position.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/dsp/effects/delay/EffectTremoloPan.h"
#include "tests/effects/SoloEffect.h"

namespace tarvo {
namespace {

TEST(TremoloPan, CycleSegmentsAndCurves) {
    constexpr double Linear = 1.0 / 2.999;  // Curve on the second row: u
    struct Case {
        char const* name;
        double symmetry, attack, release, curve;
        float phase, expected;
    };
    Case const cases[] = {
        // s = 0.5, A = R = 0.25: high to 0.25, release to 0.5, low to 0.75, attack to 1.
        {"held high", 0.5, 0.5, 0.5, 0.667, 0.1f, 1.0f},
        {"mid release, default curve", 0.5, 0.5, 0.5, 0.667, 0.375f, 0.125f},  // 1 - (1 - 0.125)
        {"held low", 0.5, 0.5, 0.5, 0.667, 0.6f, 0.0f},
        {"mid attack, default curve", 0.5, 0.5, 0.5, 0.667, 0.875f, 0.875f},  // 1 - 0.5^3
        {"mid attack, cubic", 0.5, 0.5, 0.5, 0.0, 0.875f, 0.125f},
        {"mid attack, linear", 0.5, 0.5, 0.5, Linear, 0.875f, 0.5f},
        {"mid attack, smooth step", 0.5, 0.5, 0.5, 1.0, 0.875f, 0.5f},
        {"attack 0: low to the end", 0.5, 0.0, 0.5, 0.667, 0.99f, 0.0f},
        {"release 0: straight down", 0.5, 0.5, 0.0, 0.667, 0.2501f, 0.0f},
        {"symmetry 0: release from the start", 0.0, 0.5, 0.5, Linear, 0.25f, 0.5f},
        {"symmetry 0: no attack", 0.0, 1.0, 0.5, Linear, 0.999f, 0.0f},
        {"symmetry 1: no release", 1.0, 0.5, 1.0, Linear, 0.25f, 1.0f},
        {"symmetry 1: attack", 1.0, 0.5, 1.0, Linear, 0.75f, 0.5f},
        {"square", 0.5, 0.0, 0.0, 0.667, 0.5f, 0.0f},
        {"wraps", 0.5, 0.0, 0.0, 0.667, 1.25f, 1.0f},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        SoloEffect s("EffectTremoloPan");
        s.set(EffectTremoloPan::kSymmetry, c.symmetry);
        s.set(EffectTremoloPan::kAttack, c.attack);
        s.set(EffectTremoloPan::kRelease, c.release);
        s.set(EffectTremoloPan::kAttackCurve, c.curve);
        s.set(EffectTremoloPan::kReleaseCurve, c.curve);
        float const g = static_cast<EffectTremoloPan*>(s.effect.get())->getCurve(c.phase);
        EXPECT_NEAR(g, c.expected, 2e-3f);
    }
}

// One cycle per beat (Rate 0.5: 0.05 * 400^0.5 = 1 Hz, rounded to 24/24),
// square at full depth: high for the first half of each beat after the bar
// start; Phase moves it, Spread 180 degrees puts the right side opposite.
TEST(TremoloPan, PerBeatFollowsTheSongPosition) {
    struct Case {
        double songPosition, barStart, phase, spread;
        float left, right;
    };
    Case const cases[] = {
        {10.25, 8.0, 0.0, 0.0, 1.0f, 1.0f},
        {10.75, 8.0, 0.0, 0.0, 0.0f, 0.0f},
        {10.75, 8.5, 0.0, 0.0, 1.0f, 1.0f},   // a bar starting half a beat later
        {10.25, 8.0, 0.5, 0.0, 0.0f, 0.0f},   // Phase 180 degrees
        {10.25, 8.0, 0.0, 0.5, 1.0f, 0.0f},   // auto-pan
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.songPosition) + " bar " + std::to_string(c.barStart) + " phase " +
                     std::to_string(c.phase) + " spread " + std::to_string(c.spread));
        SoloEffect s("EffectTremoloPan");
        s.set(EffectTremoloPan::kRate, 0.5);
        s.set(EffectTremoloPan::kSync, EffectTremoloPan::PerBeat);
        s.set(EffectTremoloPan::kAttack, 0.0);
        s.set(EffectTremoloPan::kRelease, 0.0);
        s.set(EffectTremoloPan::kPhase, c.phase);
        s.set(EffectTremoloPan::kSpread, c.spread);
        s.start();
        // The clock stands still here: a few blocks let the smoother settle.
        s.context.songPosition = c.songPosition;
        s.context.barStart = c.barStart;
        s.context.beatsPerSample = 0.0;
        std::vector<float> left(640, 1.0f), right = left;
        s.run(left, right);
        EXPECT_NEAR(left.back(), c.left, 1e-4f);
        EXPECT_NEAR(right.back(), c.right, 1e-4f);
    }
}

TEST(TremoloPan, HertzModeCyclesAtTheRate) {
    // 2 Hz square (Rate x with 0.05 * 400^x = 2), Depth 50 %: 1 then 0.5, changes at 0.25, 0.5 and 0.75 s.
    SoloEffect s("EffectTremoloPan");
    s.set(EffectTremoloPan::kRate, std::log(40.0) / std::log(400.0));
    s.set(EffectTremoloPan::kSync, EffectTremoloPan::Hertz);
    s.set(EffectTremoloPan::kDepth, 0.5);
    s.set(EffectTremoloPan::kAttack, 0.0);
    s.set(EffectTremoloPan::kRelease, 0.0);
    s.start();
    std::vector<float> left(44100, 1.0f), right = left;
    s.run(left, right);
    int changes = 0;
    for (size_t i = 1; i < left.size(); ++i)
        if ((left[i] > 0.75f) != (left[i - 1] > 0.75f))
            ++changes;
    EXPECT_EQ(changes, 3);
    EXPECT_NEAR(left[5000], 1.0f, 1e-3f);   // first quarter second: high
    EXPECT_NEAR(left[16000], 0.5f, 1e-3f);  // second: low
}

}  // namespace
}  // namespace tarvo
