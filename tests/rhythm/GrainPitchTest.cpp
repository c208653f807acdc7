// SPDX-License-Identifier: GPL-3.0-or-later
// The grain pitch shifter at Pitch 0.5 without randomness: its windows sum to
// a steady level, so the wet signal is the input delayed by the base delay at
// half level (each grain's channel amplitude), pointwise and in its envelope.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "engine/dsp/effects/rhythm/EffectGrainPitch.h"
#include "tests/effects/EffectRig.h"
#include "tests/effects/SoloEffect.h"

namespace tarvo {
namespace {

struct SteadyCase {
    float rate;
    double grainSize;  // position
    double delay;      // position: base delay = delay² · 4 s
    int block;
};

class GrainPitchSteady : public testing::TestWithParam<SteadyCase> {};

TEST_P(GrainPitchSteady, WindowsSumToTheDelayedInputAtHalfLevel) {
    SteadyCase const c = GetParam();
    SoloEffect solo("EffectGrainPitch", c.rate);
    solo.set(EffectGrainPitch::kDelay, c.delay);
    solo.set(EffectGrainPitch::kGrainSize, c.grainSize);
    solo.set(EffectGrainPitch::kDry, 0.0);  // wet only: Wet and Mix at their defaults give gain 1
    solo.start();
    auto* effect = static_cast<EffectGrainPitch*>(solo.effect.get());
    long const delay = std::lround(c.delay * c.delay * 4.0 * c.rate);
    ASSERT_NEAR(effect->baseDelay(), double(delay), 1e-6);

    size_t const total = size_t(1.5 * c.rate) + size_t(delay);
    std::vector<float> left(total), right(total);
    for (size_t i = 0; i < total; ++i) {
        left[i] = float(0.8 * std::sin(2.0 * std::numbers::pi * 441.0 * double(i) / c.rate));
        right[i] = float(0.6 * std::cos(2.0 * std::numbers::pi * 300.0 * double(i) / c.rate));
    }
    std::vector<float> const inL = left, inR = right;
    solo.run(left, right, c.block);

    // From one grain length past the delay on, every sample is half the delayed input.
    double const grain = 0.008 * c.rate * std::exp(4.60517 * c.grainSize);
    size_t const from = size_t(delay) + size_t(grain) + 1;
    double worst = 0.0;
    for (size_t i = from; i < total; ++i) {
        worst = std::max(worst, std::fabs(left[i] - 0.5 * inL[i - size_t(delay)]));
        worst = std::max(worst, std::fabs(right[i] - 0.5 * inR[i - size_t(delay)]));
    }
    EXPECT_LT(worst, 1e-4);

    // Envelope: RMS over 10 ms windows against the same windows of the input.
    size_t const window = size_t(0.01 * c.rate);
    double lo = 1e9, hi = -1e9;
    for (size_t at = from; at + window <= total; at += window) {
        double out = 0.0, in = 0.0;
        for (size_t i = at; i < at + window; ++i) {
            out += double(left[i]) * left[i];
            in += 0.25 * double(inL[i - size_t(delay)]) * inL[i - size_t(delay)];
        }
        double const dB = 10.0 * std::log10(out / in);
        lo = std::min(lo, dB);
        hi = std::max(hi, dB);
    }
    EXPECT_LT(hi - lo, 0.1);
    EXPECT_LT(std::fabs(hi), 0.05);
}

INSTANTIATE_TEST_SUITE_P(Rates, GrainPitchSteady,
                         testing::Values(SteadyCase{44100.0f, 0.6, 0.25, 64}, SteadyCase{48000.0f, 0.3, 0.5, 17},
                                         SteadyCase{96000.0f, 0.8, 0.1, 64}, SteadyCase{22050.0f, 0.0, 0.2, 1}));

// Ratios from 1/16 to 16 forwards and backwards with 0.8 s grains at a 4 s
// base delay: no read may leave the ring's 5 s (4 s plus the drift margin).
// A burst of 0.5 s that ends at 1 s must therefore be gone from the output
// 5 s later; a grain drifting past the write head would wrap round and find
// it again.
TEST(GrainPitch, ReadsStayWithinFiveSecondsAtEveryRatio) {
    float const rate = 22050.0f;
    for (double pitch : {0.0, 1.0}) {
        for (int direction : {0, 1, 2}) {
            SoloEffect solo("EffectGrainPitch", rate);
            solo.set(EffectGrainPitch::kPitch, pitch);
            solo.set(EffectGrainPitch::kAltPitch, 1.0);
            solo.set(EffectGrainPitch::kDirection, direction);
            solo.set(EffectGrainPitch::kGrainSize, 1.0);
            solo.set(EffectGrainPitch::kDelay, 1.0);
            solo.set(EffectGrainPitch::kDry, 0.0);
            solo.start();
            size_t const total = size_t(rate * 9.0f);
            std::vector<float> left(total, 0.0f), right(total, 0.0f);
            float heard = 0.0f;
            for (size_t i = size_t(rate * 0.5f); i < size_t(rate); ++i)
                left[i] = right[i] = 0.5f;
            solo.run(left, right, 64);
            for (size_t i = 0; i < total; ++i)
                heard = std::max(heard, std::fabs(left[i]));
            EXPECT_GT(heard, 0.1f) << "pitch " << pitch << " direction " << direction;
            for (size_t i = size_t(rate * 6.0f) + 1; i < total; ++i)
                ASSERT_EQ(left[i], 0.0f) << "pitch " << pitch << " direction " << direction << " at " << i;
        }
    }
}

// Random Delay 100 % starts every grain at its own delay, so overlapping
// grains of a low sine meet in any phase and partly cancel. De-Glitch moves
// each start (in steps of 32 samples) to where it continues the waveform of
// the grain before it: the level stays steady (within 1 dB over windows of
// one period), and without it the level swings by more.
TEST(GrainPitch, DeGlitchContinuesTheWaveform) {
    for (int deGlitch : {1, 0}) {
        EffectRig rig(instrumentWith("{ 'Module':'EffectBus', 'Output':2, 'Effects':[ { 'Module':'EffectGrainPitch', "
                                     "'Delay':0.5, 'Random Delay':1, 'Dry':0, 'De-Glitch':" +
                                     std::to_string(deGlitch) + " } ] }"));
        ASSERT_NE(rig.instrument, nullptr);
        int const period = 1024;
        std::vector<float> out;
        std::vector<float> block(64);
        for (int b = 0; b < 44100 * 5 / 64; ++b) {
            for (int i = 0; i < 64; ++i)
                block[size_t(i)] = float(0.5 * std::sin(2.0 * std::numbers::pi * double(b * 64 + i) / period));
            EffectRig::feed(rig.bus(0)->input(), block.data(), block.data(), 64);
            rig.render(64);
            if (b * 64 >= 44100 * 2)
                out.insert(out.end(), rig.output(1).channels[0], rig.output(1).channels[0] + 64);
        }
        double lo = 1e9, hi = -1e9;
        for (size_t at = 0; at + period <= out.size(); at += period) {
            double sum = 0.0;
            for (size_t i = at; i < at + period; ++i)
                sum += double(out[i]) * out[i];
            double const dB = 10.0 * std::log10(sum / period + 1e-30);
            lo = std::min(lo, dB);
            hi = std::max(hi, dB);
        }
        if (deGlitch != 0) {
            EXPECT_LT(hi - lo, 1.0);
        } else {
            EXPECT_GT(hi - lo, 1.0);
        }
    }
}

// At Density 4 x eight grains of amplitude 0.275 overlap with windows that
// sum to 4: the loop gain at Feedback 100 % is 1.1 and would grow without
// bound. The limiter holds what is fed back within 1, so the ring never holds
// more than input + 1 and the wet output stays below 0.275·4·(0.9 + 1).
TEST(GrainPitch, FeedbackLimiterHoldsARisingLoop) {
    SoloEffect solo("EffectGrainPitch", 44100.0f);
    solo.set(EffectGrainPitch::kDensity, 1.0);
    solo.set(EffectGrainPitch::kFeedback, 1.0);
    solo.set(EffectGrainPitch::kDelay, 0.2);
    solo.set(EffectGrainPitch::kDry, 0.0);
    solo.start();
    size_t const total = 44100 * 12;
    std::vector<float> left(total, 0.0f), right(total, 0.0f);
    for (size_t i = 0; i < 44100; ++i)
        left[i] = right[i] = float(0.9 * std::sin(2.0 * std::numbers::pi * 220.0 * double(i) / 44100.0));
    solo.run(left, right, 64);
    float peak = 0.0f, late = 0.0f;
    for (size_t i = 0; i < total; ++i) {
        ASSERT_TRUE(std::isfinite(left[i])) << i;
        peak = std::max(peak, std::fabs(left[i]));
        if (i > total - 44100)
            late = std::max(late, std::fabs(left[i]));
    }
    EXPECT_LT(peak, 0.275f * 4.0f * 1.9f);
    EXPECT_GT(late, 0.05f);  // the loop rings on: it is limited, not cut
}

// The same held-up loop in a bus: once the input stops the feedback fades
// out and the ring plays out before the bus sleeps, so the loop ends quietly
// instead of being cut off at full level.
TEST(GrainPitch, HeldLoopFadesBeforeTheBusSleeps) {
    EffectRig rig(instrumentWith("{ 'Module':'EffectBus', 'Output':2, 'Effects':[ { 'Module':'EffectGrainPitch', "
                                 "'Density':1, 'Feedback':1, 'Delay':0.2, 'Dry':0 } ] }"));
    ASSERT_NE(rig.instrument, nullptr);
    std::vector<float> block(64), out;
    for (int b = 0; b < 44100 / 64; ++b) {
        for (int i = 0; i < 64; ++i)
            block[size_t(i)] = float(0.9 * std::sin(2.0 * std::numbers::pi * 220.0 * double(b * 64 + i) / 44100.0));
        EffectRig::feed(rig.bus(0)->input(), block.data(), block.data(), 64);
        rig.render(64);
    }
    int blocks = 0;
    while (!rig.bus(0)->isAsleep() && blocks < 44100 * 30 / 64) {
        rig.render(64);
        for (int i = 0; i < 64; ++i)
            out.push_back(rig.output(1).isActive(0) ? rig.output(1).channels[0][i] : 0.0f);
        ++blocks;
    }
    ASSERT_TRUE(rig.bus(0)->isAsleep());
    ASSERT_GT(out.size(), size_t(44100 * 10));  // it rang on for the 8 s that Feedback 100 % allows
    float ringing = 0.0f, last = 0.0f;
    for (size_t i = 0; i < out.size(); ++i) {
        float& peak = i + 44100 < out.size() ? ringing : last;
        peak = std::max(peak, std::fabs(out[i]));
    }
    EXPECT_GT(ringing, 0.1f);
    EXPECT_LT(last, 1e-3f);
}

// Snap To Grid moves every grain after the first to the next grid line
// counted from the bar start: short grains (8 ms) far apart (Density 0.3 x)
// over a steady input sound only from those lines on.
TEST(GrainPitch, SnapToGridStartsGrainsOnTheLines) {
    struct Case {
        int snap;
        double quarters;
    };
    for (Case const& c : {Case{5, 0.25}, Case{4, 1.0 / 3.0}, Case{1, 1.0}}) {
        SoloEffect solo("EffectGrainPitch", 44100.0f);
        solo.context.setTempo(120.0);
        solo.context.playing = true;
        solo.set(EffectGrainPitch::kSnapToGrid, c.snap);
        solo.set(EffectGrainPitch::kGrainSize, 0.0);
        solo.set(EffectGrainPitch::kDensity, 0.3);
        solo.set(EffectGrainPitch::kDry, 0.0);
        solo.start();
        size_t const total = 44100 * 4;
        std::vector<float> left(total, 0.5f), right(total, 0.5f);
        solo.run(left, right, 64, [&](int at) { solo.context.songPosition = at * solo.context.beatsPerSample; });
        double const line = c.quarters * 22050.0;  // samples between grid lines
        int onsets = 0;
        for (size_t i = 400; i < total; ++i) {
            if (left[i - 1] == 0.0f && left[i] != 0.0f) {
                double const k = std::round(double(i) / line);
                EXPECT_NEAR(double(i), k * line, 2.0) << "snap " << c.snap << " onset at " << i;
                ++onsets;
            }
        }
        EXPECT_GE(onsets, int(double(total) / line) - 2) << "snap " << c.snap;
    }
}

}  // namespace
}  // namespace tarvo
