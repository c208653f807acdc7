// The rotary cabinet: rotor speeds approach their settings at the
// acceleration rate (Stop brakes exponentially), the horn's amplitude and
// pitch follow its rotation at Slow and Fast, and the Doppler read stays
// inside its line at every Horn Freq Mod.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/dsp/effects/delay/EffectRotary.h"
#include "tests/effects/SoloEffect.h"

namespace tarvo {
namespace {

EffectRotary* rotary(SoloEffect& s) { return static_cast<EffectRotary*>(s.effect.get()); }

void runSilence(SoloEffect& s, double seconds) {
    std::vector<float> left(size_t(seconds * s.context.sampleRate), 0.0f), right = left;
    s.run(left, right);
}

TEST(Rotary, SpeedsFollowTheirAcceleration) {
    SoloEffect s("EffectRotary");
    s.start();
    double const hornSlow = EffectRotary::rotorRate(0.4644), hornFast = EffectRotary::rotorRate(0.9376);
    double const bassSlow = EffectRotary::rotorRate(0.5733), bassFast = EffectRotary::rotorRate(0.9117);
    EXPECT_NEAR(rotary(s)->hornSpeed(), hornSlow, 1e-9);
    // Fast for one second: each rotor covers 1 - e^(-rate) of the way.
    s.set(EffectRotary::kSpeed, EffectRotary::Fast);
    runSilence(s, 1.0);
    double const hornRate = 0.1 * std::exp(0.046052 * 60.0), bassRate = 0.1 * std::exp(0.046052 * 25.0);
    EXPECT_NEAR(rotary(s)->hornSpeed(), hornFast + (hornSlow - hornFast) * std::exp(-hornRate), 0.01);
    EXPECT_NEAR(rotary(s)->bassSpeed(), bassFast + (bassSlow - bassFast) * std::exp(-bassRate), 0.01);
    // Stop: braking, never reversing.
    double const horn = rotary(s)->hornSpeed(), bass = rotary(s)->bassSpeed();
    s.set(EffectRotary::kSpeed, EffectRotary::Stop);
    runSilence(s, 2.0);
    EXPECT_NEAR(rotary(s)->hornSpeed(), horn * std::exp(-2.0 * hornRate), 0.01);
    EXPECT_NEAR(rotary(s)->bassSpeed(), bass * std::exp(-2.0 * bassRate), 0.01);
    runSilence(s, 20.0);
    EXPECT_GE(rotary(s)->hornSpeed(), 0.0);
    EXPECT_LT(rotary(s)->hornSpeed(), 1e-3);
}

// A 5 kHz tone through the horn alone (Balance 100 %) for two rotations.
struct HornRun {
    std::vector<float> left;
    double rotation;  // rotations per second
};

HornRun hornTone(int speed, double ampMod, double freqMod, float rate = 44100.0f) {
    SoloEffect s("EffectRotary", rate);
    s.set(EffectRotary::kSpeed, speed);
    s.set(EffectRotary::kBalance, 1.0);
    s.set(EffectRotary::kCrossover, 0.05);  // 102 Hz: the tone is all horn
    s.set(EffectRotary::kHornAmpMod, ampMod);
    s.set(EffectRotary::kHornFreqMod, freqMod);
    s.start();
    HornRun r;
    r.rotation = rotary(s)->hornSpeed();
    size_t const n = size_t(2.0 / r.rotation * rate);
    r.left.resize(n);
    std::vector<float> right(n);
    for (size_t i = 0; i < n; ++i)
        r.left[i] = right[i] = float(std::sin(2.0 * 3.141592653589793 * 5000.0 * double(i) / rate));
    s.run(r.left, right);
    return r;
}

TEST(Rotary, HornAmplitudeAndPitchFollowTheRotation) {
    double const rate = 44100.0;
    for (int speed : {EffectRotary::Slow, EffectRotary::Fast}) {
        SCOPED_TRACE(speed == EffectRotary::Slow ? "slow" : "fast");
        // Amplitude: down by Amp Mod when the horn points away.
        HornRun am = hornTone(speed, 0.5, 0.0);
        float loudest = 0.0f, softest = 1e9f;
        size_t const window = 441;  // 10 ms peaks
        for (size_t at = 2000; at + window < am.left.size(); at += window) {
            float peak = 0.0f;
            for (size_t i = at; i < at + window; ++i)
                peak = std::max(peak, std::fabs(am.left[i]));
            loudest = std::max(loudest, peak);
            softest = std::min(softest, peak);
        }
        EXPECT_NEAR(softest / loudest, 0.5, 0.03);

        // Pitch: the read moves by 0.0035 h s * sin, so the pitch swings by
        // 0.0035 h * 2 pi * rotations per second around the tone.
        HornRun fm = hornTone(speed, 0.0, 0.5);
        double const swing = 0.0035 * 0.5 * 2.0 * 3.141592653589793 * fm.rotation;
        std::vector<double> crossings;
        for (size_t i = 2000; i + 1 < fm.left.size(); ++i)
            if (fm.left[i] <= 0.0f && fm.left[i + 1] > 0.0f)
                crossings.push_back(double(i) + fm.left[i] / (fm.left[i] - fm.left[i + 1]));
        double highest = 0.0, lowest = 1e9;
        for (size_t k = 8; k < crossings.size(); k += 8) {
            double const hz = 8.0 * rate / (crossings[k] - crossings[k - 8]);
            highest = std::max(highest, hz);
            lowest = std::min(lowest, hz);
        }
        EXPECT_NEAR(highest / 5000.0, 1.0 + swing, 0.25 * swing);
        EXPECT_NEAR(lowest / 5000.0, 1.0 - swing, 0.25 * swing);
    }
}

TEST(Rotary, DopplerReadStaysInsideTheLine) {
    for (double h : {0.0, 0.5, 0.625, 1.0}) {
        for (float rate : {44100.0f, 192000.0f}) {
            SCOPED_TRACE(std::to_string(h) + " at " + std::to_string(rate));
            SoloEffect s("EffectRotary", rate);
            s.set(EffectRotary::kSpeed, EffectRotary::Fast);
            s.set(EffectRotary::kHornFreqMod, h);
            s.start();
            std::vector<float> left(size_t(rate * 0.3), 0.25f), right = left;
            s.run(left, right);
            EXPECT_GE(rotary(s)->lowestHornDelay(), 1.0);
            EXPECT_LE(rotary(s)->highestHornDelay(), 0.01 * rate);
            for (float x : left)
                ASSERT_TRUE(std::isfinite(x));
        }
    }
}

}  // namespace
}  // namespace tarvo
