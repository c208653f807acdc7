// Shaper and lo-fi against their formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "engine/dsp/filters/utility/FilterLoFi.h"
#include "engine/dsp/filters/utility/FilterShaper.h"
#include "tests/filterutils/FakeInstrument.h"
#include "tests/filterutils/ToneMeasure.h"
#include "tests/support/FilterHarness.h"

namespace tarvo {
namespace {

using filter_harness::FilterRig;
using Channels = std::vector<std::vector<float>>;

// The identity curve at 0 dB passes signals within ±1 (the ends included)
// unchanged but for the DC blocker z ← z + (x − z)·160/rate, y = x − z.
TEST(FilterShaper, IdentityPassesAllButTheDcBlocker) {
    for (float rate : {44100.0f, 96000.0f}) {
        FilterRig rig("FilterShaper", rate);
        rig.set(FilterShaper::kDrive, 1.0 / 3.0);  // exactly 0 dB (the default 0.3334 is +0.004 dB)
        rig.start();
        std::vector<float> x = filter_harness::sine(150.0, rate, 4096, 0.9);
        x[100] = 1.0f;
        x[200] = -1.0f;
        x[300] = 0.97f;
        Channels channels{x};
        rig.render(channels, 1);
        float z = 0.0f;
        float const k = 160.0f / rate;
        for (size_t i = 0; i < x.size(); ++i) {
            z += (x[i] - z) * k;
            ASSERT_NEAR(channels[0][i], x[i] - z, 1e-5f) << i;
        }
    }
}

TEST(FilterShaper, DriveAndCurveShape) {
    FilterRig rig("FilterShaper");
    rig.set(FilterShaper::kDrive, 2.0 / 3.0);  // 0.1·1000^(2/3) = 10, +20 dB
    for (int i = 0; i < FilterShaper::CurvePoints; ++i)
        rig.filter->setNumber(FilterShaper::kCurve, i < 50 ? -0.5 : i == 50 ? 0.0 : 0.5, i);  // a soft square
    rig.start();
    auto const& shaper = static_cast<FilterShaper&>(*rig.filter);
    EXPECT_FLOAT_EQ(shaper.shape(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(shaper.shape(0.6f), 0.5f);
    EXPECT_FLOAT_EQ(shaper.shape(-3.0f), -0.5f);  // clamped to the first point
    Channels channels{std::vector<float>(32, 0.06f)};  // 0.6 after the drive
    rig.render(channels, 1);
    EXPECT_NEAR(channels[0][0], 0.5f * (1.0f - 160.0f / 44100.0f), 1e-5f);
}

// Oversampled, the half-band pair's doubled sum is halved and the midpoint
// sits between the two samples it came from, so a 10 kHz tone comes out at
// its level times the midpoint interpolator's average gain (1 + H)/2, with
// H = 2·(0.5625·cos(πf/rate) − 0.0625·cos(3πf/rate)). Pairing the midpoint
// with the newer sample would drop it to about half of that.
TEST(FilterShaper, OversampleKeepsLevelAndTiming) {
    double const rate = 44100.0, pi = 3.14159265358979323846;
    for (double hz : {1000.0, 5000.0, 10000.0}) {
        SCOPED_TRACE(hz);
        FilterRig rig("FilterShaper");
        rig.set(FilterShaper::kOversample, 1);
        rig.start();
        size_t const n = 44100;
        Channels channels{filter_harness::sine(hz, rate, n, 0.5), filter_harness::sine(hz, rate, n, 0.5)};
        rig.render(channels, 2);
        double const w = pi * hz / rate;
        double const h = 2.0 * (0.5625 * std::cos(w) - 0.0625 * std::cos(3.0 * w));
        double const level = std::abs(filterutils::tone(channels[0], n / 2, size_t(rate / 10), hz, rate));
        EXPECT_NEAR(level, 0.5 * (1.0 + h) / 2.0, 0.004);
    }
}

// 16 bits and full slew rate: no quantisation, so taking every sample passes
// the input exactly; 8 bits puts every value on the 1/256 grid.
TEST(FilterLoFi, QuantisesOnlyBelowSixteenBits) {
    struct Case {
        double bitDepth;
        float levels;  // 0: untouched
    };
    for (Case c : {Case{1.0, 0.0f}, Case{0.5, 256.0f}, Case{0.0, 2.0f}}) {
        SCOPED_TRACE(c.bitDepth);
        FilterRig rig("FilterLoFi");
        rig.set(FilterLoFi::kSampleRate, 1.0);
        rig.set(FilterLoFi::kBitDepth, c.bitDepth);
        rig.start();
        std::vector<float> const x = filter_harness::sine(440.0, 44100.0, 2048, 0.7);
        Channels channels{x};
        rig.render(channels, 1);
        for (size_t i = 0; i < x.size(); ++i) {
            if (c.levels == 0.0f) {
                ASSERT_EQ(channels[0][i], x[i]);
            } else {
                float const steps = channels[0][i] * c.levels;
                ASSERT_NEAR(steps, std::round(steps), 1e-3f);
                ASSERT_LE(std::fabs(channels[0][i] - x[i]), 1.0f / c.levels + 1e-6f);
            }
        }
    }
}

// Hold d = 0.004·rate·e^(−4.6051702·x − ln 2·pitch): at x = 0.5 and 44.1 kHz
// 17.64 samples, so a ramp of 17640 samples takes about 1000 values; an octave
// up with Keytrack twice as many; jitter draws from the instrument.
TEST(FilterLoFi, HoldFollowsRatePitchAndJitter) {
    struct Case {
        float pitch;
        int keytrack;
        double jitter;
        double holds;
    };
    for (Case c : {Case{0.0f, 1, 0.0, 1000.0}, Case{1.0f, 1, 0.0, 2000.0}, Case{1.0f, 0, 0.0, 1000.0}}) {
        SCOPED_TRACE(std::to_string(c.pitch) + " " + std::to_string(c.keytrack));
        filterutils::FakeInstrument instrument;
        FilterRig rig("FilterLoFi");
        rig.filter->setParent(&instrument);
        rig.set(FilterLoFi::kKeytrack, c.keytrack);
        rig.voice.pitch = c.pitch;
        rig.start();
        std::vector<float> ramp(17640);
        for (size_t i = 0; i < ramp.size(); ++i)
            ramp[i] = float(i) / 17640.0f;
        Channels channels{ramp};
        rig.render(channels, 1);
        // A new hold moves the ramp by about 1/holds; the anti-aliasing
        // correction moves its neighbours by at most a sixteenth of that.
        int steps = 0;
        for (size_t i = 1; i < ramp.size(); ++i)
            steps += std::fabs(channels[0][i] - channels[0][i - 1]) > 0.3 / c.holds ? 1 : 0;
        EXPECT_NEAR(double(steps), c.holds, c.holds * 0.02);
    }
    filterutils::FakeInstrument instrument;
    FilterRig rig("FilterLoFi");
    rig.filter->setParent(&instrument);
    rig.set(FilterLoFi::kJitter, 1.0);
    rig.start();
    Channels channels{std::vector<float>(640, 0.5f)};
    rig.render(channels, 1);
    EXPECT_EQ(instrument.randomCalls, 10);  // one draw per block
}

}  // namespace
}  // namespace tarvo
