// The comb (and its twin, the phase-mod filter): delay memory sized from the
// sample rate, pass-through without memory, the loop period, a click-free
// tune change, and the channel count it leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "engine/dsp/filters/FilterComb.h"
#include "tests/filterfamily/FilterTestSupport.h"

namespace {

using filter_family::noise;
using filter_harness::FilterRig;
using tarvo::FilterComb;

double tunePosition(double hz) { return std::log(hz / 30.0) / std::log(10000.0 / 30.0); }

// The longest loop (Tune at 30 Hz) is 1.017·rate/30 frames: the memory the
// filter asks for holds it at every rate, also above the 6401 frames that
// would end near 188.8 kHz, and a 10 s render of that loop with exactly the
// requested memory reads and writes inside it (the sanitizer build checks).
TEST(FilterComb, MemorySizedFromTheRateHoldsTheLongestLoop) {
    for (char const* type : {"FilterComb", "FilterPhaseMod"}) {
        for (float rate : {44100.0f, 48000.0f, 96000.0f, 192000.0f}) {
            FilterRig rig(type, rate);
            rig.filter->initAudio(&rig.context, 64);
            int const bytes = rig.filter->getRequiredMemoryBufferBytes();
            double const longest = 1.017 * rate / 30.0;
            EXPECT_GE(bytes, int(std::ceil(longest + 2.0)) * 2 * 4) << type << " " << rate;
            EXPECT_LE(bytes, int(std::ceil(longest + 16.0)) * 2 * 4) << type << " " << rate;
            rig.voice.memoryBytes = bytes;
            rig.set(FilterComb::kTune, 0.0);
            rig.set(FilterComb::kFeedback, 1.0);
            rig.set(FilterComb::kDamping, 0.5);
            rig.set(FilterComb::kStiffness, 100.0);
            rig.start();
            EXPECT_EQ(rig.voice.memory.size() * sizeof(float), size_t(bytes));
            std::vector<std::vector<float>> io{noise(size_t(rate), 0.5f), noise(size_t(rate), 0.5f, 3)};
            rig.render(io, 2);
            EXPECT_TRUE(std::all_of(io[0].begin(), io[0].end(), [](float x) { return std::isfinite(x); }));
        }
    }
    FilterRig rig("FilterComb", 192000.0f);
    rig.filter->initAudio(&rig.context, 64);
    EXPECT_GT(rig.filter->getRequiredMemoryBufferBytes(), 51208);
}

TEST(FilterComb, WithoutMemoryBufferPassesAudioUnchanged) {
    FilterRig rig("FilterComb");
    rig.voice.memoryBytes = 0;
    rig.set(FilterComb::kFeedback, 0.9);
    rig.start();
    auto const x = noise(4096, 0.5f);
    std::vector<std::vector<float>> io{x, x, x};
    EXPECT_EQ(rig.render(io, 3), 3);
    EXPECT_EQ(io[0], x);
    EXPECT_EQ(io[2], x);
}

// An impulse comes back after the loop delay h = (g + 0.017g²)·rate/30,
// g = 30 Hz/Tune, within a sample (the all-pass supplies the fraction).
TEST(FilterComb, EchoArrivesAfterTheLoopDelay) {
    for (float rate : {44100.0f, 96000.0f}) {
        for (double hz : {100.0, 441.0, 2000.0}) {
            FilterRig rig("FilterComb", rate);
            rig.set(FilterComb::kTune, tunePosition(hz));
            rig.start();
            std::vector<std::vector<float>> io{std::vector<float>(4096, 0.0f)};
            io[0][0] = 1.0f;
            rig.render(io, 1);
            double const g = 30.0 / hz;
            double const h = (g + 0.017 * g * g) * rate / 30.0;
            auto const peak = std::max_element(io[0].begin() + 1, io[0].end());
            EXPECT_NEAR(double(peak - io[0].begin()), h, 1.0) << rate << " Hz, tune " << hz;
        }
    }
}

// Keytrack moves the loop with the voice's pitch (octaves from key 60): key
// 60 plays Tune as set, an octave up halves the delay, and without Keytrack
// the pitch does not matter.
TEST(FilterComb, KeytrackFollowsThePitchFromKeySixty) {
    struct Case {
        float pitch;
        int keytrack;
        double hz;  // the loop's expected tuning
    };
    for (Case const c : {Case{0.0f, 1, 441.0}, Case{1.0f, 1, 882.0}, Case{-1.0f, 1, 220.5}, Case{1.0f, 0, 441.0}}) {
        FilterRig rig("FilterComb");
        rig.voice.pitch = c.pitch;
        rig.set(FilterComb::kKeytrack, c.keytrack);
        rig.set(FilterComb::kTune, tunePosition(441.0));
        rig.start();
        std::vector<std::vector<float>> io{std::vector<float>(4096, 0.0f)};
        io[0][0] = 1.0f;
        rig.render(io, 1);
        double const g = 30.0 / c.hz;
        double const h = (g + 0.017 * g * g) * 44100.0 / 30.0;
        auto const peak = std::max_element(io[0].begin() + 1, io[0].end());
        EXPECT_NEAR(double(peak - io[0].begin()), h, 1.0) << "pitch " << c.pitch << ", keytrack " << c.keytrack;
    }
}

// A tune change mid-note cross-fades the read over 64 samples: a 100 Hz sine
// (steps of at most 0.015 per sample) plus its echo never jumps, and once the
// fade is over the echo has the new delay.
TEST(FilterComb, TuneChangeGlidesWithoutClick) {
    constexpr double Rate = 44100.0;
    FilterRig rig("FilterComb");
    rig.set(FilterComb::kTune, tunePosition(250.0));
    rig.start();
    auto const x = filter_harness::sine(100.0, Rate, 8192, 0.5);
    std::vector<float> y = x;
    float* p[1];
    for (int at = 0; at < 8192; at += 64) {
        if (at == 4096)
            rig.set(FilterComb::kTune, tunePosition(1000.0));
        p[0] = y.data() + at;
        int count = 1;
        rig.filter->render(&rig.state, p, 64, count);
    }
    float largestStep = 0.0f;
    for (size_t i = 1; i < y.size(); ++i)
        largestStep = std::max(largestStep, std::fabs(y[i] - y[i - 1]));
    EXPECT_LT(largestStep, 0.06f);
    double const g = 30.0 / 1000.0;
    double const h = (g + 0.017 * g * g) * Rate / 30.0;
    double error = 0.0;
    for (size_t i = 4096 + 256; i < y.size(); ++i) {
        double const expected = x[i] + 0.5 * std::sin(2.0 * std::numbers::pi * 100.0 * (double(i) - h) / Rate);
        error = std::max(error, std::fabs(y[i] - expected));
    }
    EXPECT_LT(error, 0.01);
}

TEST(FilterComb, LeavesAtMostTwoChannels) {
    FilterRig rig("FilterComb");
    rig.start();
    auto const x = noise(256, 0.5f);
    std::vector<std::vector<float>> io{x, x, x};
    EXPECT_EQ(rig.render(io, 3), 2);
    std::vector<std::vector<float>> mono{x};
    rig.start();
    EXPECT_EQ(rig.render(mono, 1), 1);
}

}  // namespace
