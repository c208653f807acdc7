// The bus frequency shifter: the same shift as the per-voice one, and its
// smallest shift of 0.05 Hz.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/dsp/effects/pitch/EffectFreqShifter.h"
#include "tests/effects/SoloEffect.h"
#include "tests/filterutils/ToneMeasure.h"

namespace tarvo {
namespace {

using filterutils::db;
using filterutils::hannLevel;
using filterutils::tone;

TEST(EffectFreqShifter, DefaultsShiftOneKilohertzUpByFifty) {
    for (float rate : {22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f}) {
        SCOPED_TRACE(std::to_string(int(rate)));
        SoloEffect solo("EffectFreqShifter", rate);
        solo.start();
        size_t const n = size_t(rate);
        std::vector<float> left = filter_harness::sine(1000.0, rate, n, 0.5), right = left;
        solo.run(left, right, 17);
        for (std::vector<float> const* x : {&left, &right}) {
            double const wanted = hannLevel(*x, n / 2, n / 2, 1050.0, rate);
            EXPECT_NEAR(wanted, 0.5, 0.01);
            EXPECT_LT(db(hannLevel(*x, n / 2, n / 2, 950.0, rate) / wanted), -40.0);
        }
    }
}

// Range 0 and Depth 100 %: 0.05 Hz, so the 1 kHz tone's phase drifts 72
// degrees in 4 s. "Up/Down" drifts the right channel the other way.
TEST(EffectFreqShifter, RangeZeroShiftsByAFiftiethOfAHertz) {
    double const rate = 44100.0;
    SoloEffect solo("EffectFreqShifter", float(rate));
    solo.set(EffectFreqShifter::kRange, 0.0);
    solo.set(EffectFreqShifter::kMode, EffectFreqShifter::UpDown);
    solo.start();
    size_t const n = size_t(6 * rate), window = 4410;  // 100 periods
    std::vector<float> const dry = filter_harness::sine(1000.0, rate, n);
    std::vector<float> left = dry, right = dry;
    solo.run(left, right);
    for (int channel = 0; channel < 2; ++channel) {
        std::vector<float> const& x = channel == 0 ? left : right;
        auto phaseAt = [&](size_t from) {
            return std::arg(tone(x, from, window, 1000.0, rate) / tone(dry, from, window, 1000.0, rate));
        };
        double drift = (phaseAt(size_t(5 * rate)) - phaseAt(size_t(rate))) * 180.0 / 3.14159265358979323846;
        drift = std::remainder(drift, 360.0);
        EXPECT_NEAR(drift, channel == 0 ? 72.0 : -72.0, 1.0) << "channel " << channel;
    }
}

// Mix 0 is the dry signal; the tail rings out and then the bus is left alone.
TEST(EffectFreqShifter, MixZeroIsDryAndTheTailEnds) {
    SoloEffect solo("EffectFreqShifter");
    solo.set(EffectFreqShifter::kMix, 0.0);
    solo.start();
    std::vector<float> const dry = filter_harness::sine(300.0, 44100.0, 4096);
    std::vector<float> left = dry, right = dry;
    solo.run(left, right);
    for (size_t i = 0; i < dry.size(); ++i)
        ASSERT_EQ(left[i], dry[i]);
    int blocks = 0;
    solo.bus.activeMask = 0;
    while (!solo.effect->isIdle() && blocks < 1000) {
        solo.bus.activeMask = 0;
        solo.effect->renderAudio(&solo.bus, 64);
        ++blocks;
    }
    EXPECT_NEAR(blocks * 64, 0.25 * 44100.0, 64.0);
}

}  // namespace
}  // namespace tarvo
