// The frequency shifter's Hilbert pair, its shift and image rejection as a
// per-voice filter.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/dsp/blocks/FrequencyShifter.h"
#include "engine/dsp/filters/utility/FilterFreqShifter.h"
#include "tests/filterutils/ToneMeasure.h"
#include "tests/support/FilterHarness.h"

namespace tarvo {
namespace {

using filter_harness::FilterRig;
using filterutils::db;
using filterutils::hannLevel;
using filterutils::tone;

// The two branches stay 90 degrees apart (±1) over the band the pair is built for.
TEST(HilbertPair, QuadratureFrom20HzTo12kHz) {
    double const rate = 44100.0;
    for (double hz : {20.0, 30.0, 100.0, 440.0, 1000.0, 5000.0, 10000.0, 12300.0}) {
        SCOPED_TRACE(std::to_string(hz) + " Hz");
        HilbertPair pair;
        size_t const settle = 44100, periods = size_t(std::ceil(hz * 0.5));
        size_t const count = size_t(std::round(double(periods) * rate / hz));
        std::vector<float> a(settle + count), b(settle + count);
        for (size_t i = 0; i < a.size(); ++i)
            pair.process(float(std::sin(2.0 * 3.14159265358979323846 * hz * double(i) / rate)), a[i], b[i]);
        auto const ta = tone(a, settle, count, hz, rate), tb = tone(b, settle, count, hz, rate);
        double difference = std::arg(ta / tb) * 180.0 / 3.14159265358979323846;
        EXPECT_NEAR(std::fabs(difference), 90.0, 1.0);
        EXPECT_NEAR(std::abs(ta), 1.0, 0.01);  // all-passes: unit gain
        EXPECT_NEAR(std::abs(tb), 1.0, 0.01);
    }
}

struct ShiftCase {
    int mode;
    double depth;
    double hz;      // where the shifted tone lands
    double image;   // the mirrored side that must be gone
};

// 1 kHz at key 60 with the default 50 Hz: 1050 Hz out, 950 Hz at least 40 dB down.
TEST(FilterFreqShifter, ShiftsOneSideband) {
    ShiftCase const cases[] = {
        {FilterFreqShifter::Up, 1.0, 1050.0, 950.0},
        {FilterFreqShifter::Down, 1.0, 950.0, 1050.0},
        {FilterFreqShifter::Up, 0.0, 950.0, 1050.0},  // Depth -100 % turns the shift round
    };
    for (float rate : {44100.0f, 48000.0f, 96000.0f, 192000.0f})
        for (ShiftCase const& c : cases) {
            SCOPED_TRACE("mode " + std::to_string(c.mode) + " depth " + std::to_string(c.depth) + " at " +
                         std::to_string(int(rate)));
            FilterRig rig("FilterFreqShifter", rate);
            rig.set(FilterFreqShifter::kMode, c.mode);
            rig.set(FilterFreqShifter::kDepth, c.depth);
            rig.start();
            size_t const n = size_t(rate);  // one second
            std::vector<std::vector<float>> ch{filter_harness::sine(1000.0, rate, n, 0.5)};
            EXPECT_EQ(rig.render(ch, 1), 1);
            size_t const from = n / 2, count = n / 2;
            double const wanted = hannLevel(ch[0], from, count, c.hz, rate);
            double const image = hannLevel(ch[0], from, count, c.image, rate);
            double const source = hannLevel(ch[0], from, count, 1000.0, rate);
            EXPECT_NEAR(wanted, 0.5, 0.01);
            EXPECT_LT(db(image / wanted), -40.0);
            EXPECT_LT(db(source / wanted), -40.0);
        }
}

// "Up/Down" shifts the two channels apart and makes a mono voice stereo.
TEST(FilterFreqShifter, UpDownSplitsAMonoVoice) {
    FilterRig rig("FilterFreqShifter");
    rig.set(FilterFreqShifter::kMode, FilterFreqShifter::UpDown);
    rig.start();
    size_t const n = 44100;
    std::vector<std::vector<float>> ch{filter_harness::sine(1000.0, 44100.0, n, 0.5), std::vector<float>(n, 9.0f)};
    EXPECT_EQ(rig.render(ch, 1), 2);
    EXPECT_NEAR(hannLevel(ch[0], n / 2, n / 2, 1050.0, 44100.0), 0.5, 0.01);
    EXPECT_NEAR(hannLevel(ch[1], n / 2, n / 2, 950.0, 44100.0), 0.5, 0.01);
}

// Keytrack adds 0.0602 per octave of pitch to Range: an octave up doubles the shift.
TEST(FilterFreqShifter, KeytrackDoublesTheShiftPerOctave) {
    EXPECT_NEAR(FilterFreqShifter::shiftHz(0.6), 50.0, 0.01);
    EXPECT_NEAR(FilterFreqShifter::shiftHz(0.0), 0.05, 1e-6);
    EXPECT_DOUBLE_EQ(FilterFreqShifter::shiftHz(1.2), 5000.0);
    FilterRig rig("FilterFreqShifter");
    rig.voice.pitch = 1.0f;
    rig.start();
    size_t const n = 44100;
    std::vector<std::vector<float>> ch{filter_harness::sine(1000.0, 44100.0, n, 0.5)};
    rig.render(ch, 1);
    EXPECT_NEAR(hannLevel(ch[0], n / 2, n / 2, 1000.0 + 50.0 * std::exp(11.512925 * 0.0602), 44100.0), 0.5, 0.02);
}

// Mix 0 passes the voice; Bypass leaves it alone; feedback stays finite; no allocation.
TEST(FilterFreqShifter, MixBypassFeedbackAndNoAllocation) {
    for (int variant = 0; variant < 3; ++variant) {
        FilterRig rig("FilterFreqShifter");
        if (variant == 0)
            rig.set(FilterFreqShifter::kMix, 0.0);
        if (variant == 1)
            rig.set(FilterFreqShifter::kBypass, 1);
        if (variant == 2)
            rig.set(FilterFreqShifter::kFeedback, 1.0);
        rig.start();
        std::vector<float> const dry = filter_harness::sine(440.0, 44100.0, 44100, 0.9);
        std::vector<std::vector<float>> ch{dry, dry};
        int count = 2;
        EXPECT_EQ(filterutils::allocationsWhileRendering(rig, ch, count), 0);
        for (size_t i = 0; i < dry.size(); ++i) {
            ASSERT_TRUE(std::isfinite(ch[0][i]));
            if (variant < 2) {
                ASSERT_FLOAT_EQ(ch[1][i], dry[i]);
            }
        }
        if (variant == 2) {
            EXPECT_LT(filter_harness::settledRms(ch[0]), 2.0);
        }
    }
}

}  // namespace
}  // namespace tarvo
