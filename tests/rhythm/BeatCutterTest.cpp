// SPDX-License-Identifier: GPL-3.0-or-later
// The beat cutter on a simulated host that plays at 120 bpm from bar 1 (or
// other tempos): Beat Mask 0 leaves the signal alone, a certain gate closes at
// the first render block past Gate Length of every step, every step gets one
// slice however short, no read reaches audio older than the recording, and a
// bypassed cutter keeps the pattern in time.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine/dsp/effects/rhythm/EffectBeatCutter.h"
#include "tests/effects/EffectRig.h"
#include "tests/effects/SoloEffect.h"

namespace tarvo {
namespace {

// Grid "16" = index 6, "2" = 0, "32" = 8.
struct Host {
    SoloEffect solo;
    explicit Host(double bpm, float rate = 44100.0f) : solo("EffectBeatCutter", rate) {
        solo.context.setTempo(bpm);
        solo.context.playing = true;
        solo.context.barStart = 0.0;
    }
    EffectBeatCutter& cutter() { return *static_cast<EffectBeatCutter*>(solo.effect.get()); }
    void run(std::vector<float>& left, std::vector<float>& right, int block) {
        solo.run(left, right, block, [this](int at) {
            solo.context.songPosition = double(at) * solo.context.beatsPerSample;
            solo.context.barStart = std::floor(solo.context.songPosition / 4.0) * 4.0;
        });
    }
};

std::vector<float> noise(size_t n, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> dist(-0.8f, 0.8f);
    std::vector<float> x(n);
    for (float& v : x)
        v = dist(generator);
    return x;
}

TEST(BeatCutter, BeatMaskZeroNeverActs) {
    for (int block : {1, 17, 64}) {
        Host host(120.0);
        host.solo.set(EffectBeatCutter::kBeatMask, 0);
        for (int i : {EffectBeatCutter::kCanGate, EffectBeatCutter::kCanRepeat, EffectBeatCutter::kCanReverse,
                      EffectBeatCutter::kCanRepitch})
            host.solo.set(i, 1.0);
        host.solo.start();
        size_t const total = 44100 * 4;  // two bars
        std::vector<float> left = noise(total, 1), right = noise(total, 2);
        std::vector<float> const inL = left, inR = right;
        host.run(left, right, block);
        EXPECT_GT(host.cutter().sliceCount(), 30);
        for (size_t i = 0; i < total; ++i) {
            ASSERT_EQ(left[i], inL[i]) << "block " << block << " sample " << i;
            ASSERT_EQ(right[i], inR[i]) << "block " << block << " sample " << i;
        }
    }
}

// Can Gate 100 %, Gate Length 70 %, Smooth 0 (F = 1), nothing else: from the
// second step on each step sounds until the first block start past 70 % of
// it and is silent from there until one sample before the next step line.
TEST(BeatCutter, CertainGateClosesAtTheFirstBlockPastGateLength) {
    for (int block : {1, 17, 48, 64}) {
        Host host(120.0);
        host.solo.set(EffectBeatCutter::kCanRepeat, 0.0);
        host.solo.set(EffectBeatCutter::kSmooth, 0.0);
        host.solo.start();
        ASSERT_EQ(host.cutter().fadeLength(), 1);
        size_t const total = 44100 * 2;  // one bar: 16 steps of 5512.5 samples
        std::vector<float> left(total, 1.0f), right(total, 1.0f);
        host.run(left, right, block);
        double const step = 5512.5;
        for (int j = 1; j < 15; ++j) {
            double const start = j * step, end = (j + 1) * step;
            // The first block start more than 70 % into the step.
            size_t close = size_t(std::ceil(start / block)) * size_t(block);
            while ((double(close) - start) / step <= 0.7)
                close += size_t(block);
            size_t const reopen = size_t(std::ceil(end - 1.0));
            for (size_t i = size_t(std::ceil(start)); i < size_t(end); ++i) {
                bool const silent = i >= close && i < reopen;
                ASSERT_NEAR(left[i], silent ? 0.0f : 1.0f, 1e-5f)
                    << "block " << block << " step " << j << " sample " << i << " closes at " << close;
            }
        }
    }
}

// Swing 0 puts a third of the step first: Grid "32" at 300 bpm gives steps of
// 367.5 and 2572.5 samples, the short one shorter than F = 442 (Smooth 10 ms).
TEST(BeatCutter, EveryStepGetsOneSliceEvenShorterThanTheFade) {
    for (int block : {1, 64}) {
        Host host(300.0);
        host.solo.set(EffectBeatCutter::kGrid, 8);
        host.solo.set(EffectBeatCutter::kSwing, 0.0);
        host.solo.set(EffectBeatCutter::kSmooth, 1.0);
        host.solo.start();
        ASSERT_EQ(host.cutter().fadeLength(), 442);
        size_t const total = 44100 * 4 * 60 / 300 * 2;  // two bars: 64 steps
        std::vector<float> left = noise(total, 3), right = noise(total, 4);
        host.run(left, right, block);
        // The slice of step k starts F samples before step k begins: step 0 has none.
        EXPECT_EQ(host.cutter().sliceCount(), 64) << "block " << block;
    }
}

// A ramp input names the sample each output value came from. Grid "2" at
// 40 bpm makes 3 s slices: a repeat (back one slice) or a reverse (one beat
// plus twice the slice into the past) would reach beyond the 3 s recording,
// so each is skipped and the input passes. At Grid "4" and 120 bpm a
// reversed, re-pitched slice plays forward at double speed from 0.1 beat
// behind the newest frame and overtakes it: it goes on from the newest frame
// instead of wrapping round to audio 3 s old (every legitimate read here is
// younger than 1.1 s).
TEST(BeatCutter, ReadsStayInsideTheRecording) {
    struct Case {
        char const* name;
        double bpm;
        int grid;
        double repeat, reverse, repitch, offset;
        bool passes;
    };
    for (Case const& c : {Case{"repeat 3 s", 40, 0, 1, 0, 0, 0, true}, Case{"reverse 3 s", 40, 0, 0, 1, 0, 1, true},
                          Case{"double speed", 120, 2, 0, 1, 1, 0.1, false}}) {
        float const rate = 22050.0f;
        Host host(c.bpm, rate);
        host.solo.set(EffectBeatCutter::kGrid, c.grid);
        host.solo.set(EffectBeatCutter::kGridPerBeat, 1);
        host.solo.set(EffectBeatCutter::kCanGate, 0.0);
        host.solo.set(EffectBeatCutter::kCanRepeat, c.repeat);
        host.solo.set(EffectBeatCutter::kCanReverse, c.reverse);
        host.solo.set(EffectBeatCutter::kCanRepitch, c.repitch);
        host.solo.set(EffectBeatCutter::kReverseOffset, c.offset);
        host.solo.set(EffectBeatCutter::kSmooth, 0.0);
        host.solo.start();
        size_t const total = size_t(rate) * 20;
        std::vector<float> left(total), right(total);
        for (size_t i = 0; i < total; ++i)
            left[i] = right[i] = float(double(i + 1) / 1048576.0);
        host.run(left, right, 64);
        size_t moved = 0;
        for (size_t i = 0; i < total; ++i) {
            double const from = std::round(double(left[i]) * 1048576.0) - 1.0;
            ASSERT_LE(from, double(i)) << c.name << " at " << i;
            if (c.passes) {
                ASSERT_EQ(from, double(i)) << c.name << " at " << i;
            } else {
                ASSERT_LT(double(i) - from, 1.1 * rate) << c.name << " at " << i;
            }
            moved += from != double(i) ? 1 : 0;
        }
        if (!c.passes) {
            EXPECT_GT(moved, total / 4) << c.name;
        }
    }
}

// The cutter in an effect bus, bypassed for most of a second while the host
// plays: once its bypass fade is over its gates fall exactly where those of a
// cutter that never was bypassed fall.
TEST(BeatCutter, BypassedItStaysOnTheGrid) {
    auto render = [](bool bypassMidway) {
        EffectRig rig(instrumentWith("{ 'Module':'EffectBus', 'Output':2, 'Effects':[ "
                                     "{ 'Module':'EffectBeatCutter', 'Can Repeat':0, 'Smooth':0.5 } ] }"));
        rig.context.setTempo(120.0);
        rig.context.playing = true;
        std::vector<float> out;
        for (int b = 0; b < 44100 * 3 / 64; ++b) {
            if (bypassMidway && b == 400)
                rig.effect(0, 0)->setNumber(Effect::kBypass, 1);
            if (bypassMidway && b == 1100)
                rig.effect(0, 0)->setNumber(Effect::kBypass, 0);
            rig.context.barStart = std::floor(rig.context.songPosition / 4.0) * 4.0;
            EffectRig::feedConstant(rig.bus(0)->input(), 0.5f, 64);
            rig.render(64);
            for (int i = 0; i < 64; ++i)
                out.push_back(rig.output(1).isActive(0) ? rig.output(1).channels[0][i] : 0.0f);
        }
        return out;
    };
    std::vector<float> const straight = render(false);
    std::vector<float> const bypassed = render(true);
    size_t const settled = (1100 + 40) * 64;  // the 1/30 s fade is 23 blocks
    int gatedSamples = 0;
    for (size_t i = settled; i < straight.size(); ++i) {
        ASSERT_NEAR(bypassed[i], straight[i], 1e-6f) << "sample " << i;
        gatedSamples += std::fabs(straight[i]) < 1e-4f ? 1 : 0;
    }
    EXPECT_GT(gatedSamples, 5000);
}

}  // namespace
}  // namespace tarvo
