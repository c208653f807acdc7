// The four-band equaliser and the isolator, measured from impulse responses
// against their formulas at 44.1 and 96 kHz.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine/dsp/effects/tone/EffectEQ.h"
#include "engine/dsp/effects/tone/EffectIsolatorEQ.h"
#include "tests/tonefx/Response.h"

namespace tarvo {
namespace {

using namespace tonefx;

// G(1): the full boost, e^2.3 (19.98 dB).
double const FullBoostDb = 20.0 * std::log10(std::exp(2.3));

struct Peak {
    int gain, freq;
    double x;
};

TEST(EQ, BandsPeakAtTheirFrequencyWithTheirGain) {
    Peak const cases[] = {
        {EffectEQ::kMid1Gain, EffectEQ::kMid1Freq, 0.5},   // 800 Hz
        {EffectEQ::kMid1Gain, EffectEQ::kMid1Freq, 0.25},  // 179 Hz
        {EffectEQ::kMid2Gain, EffectEQ::kMid2Freq, 0.75},  // 3.58 kHz
        {EffectEQ::kMid2Gain, EffectEQ::kMid2Freq, 0.9},   // 8.8 kHz
    };
    for (double rate : {44100.0, 96000.0})
        for (Peak const& c : cases) {
            SCOPED_TRACE("rate " + std::to_string(rate) + " band freq " + std::to_string(c.x));
            SoloEffect s("EffectEQ", float(rate));
            s.set(c.gain, 1.0);
            s.set(c.freq, c.x);
            s.start();
            std::vector<float> const h = impulseResponse(s, size_t(rate));
            double const centre = 40.0 * std::pow(400.0, c.x);
            EXPECT_NEAR(dB(std::abs(responseAt(h, centre, rate))), FullBoostDb, 0.1);
            // The largest magnitude on a fine grid of +/-10 % lies within 2 %.
            double best = 0.0, bestHz = 0.0;
            for (double r = 0.9; r <= 1.1; r += 0.0025) {
                double const m = std::abs(responseAt(h, centre * r, rate));
                if (m > best) {
                    best = m;
                    bestHz = centre * r;
                }
            }
            EXPECT_NEAR(bestHz / centre, 1.0, 0.02);
            // Far from the band the signal passes.
            EXPECT_NEAR(dB(std::abs(responseAt(h, centre / 16.0, rate))), 0.0, 0.5);
        }
}

TEST(EQ, ShelvesReachHalfTheirGainAtTheirFrequency) {
    struct Shelf {
        int gain, freq;
        double x, hz;
    };
    Shelf const shelves[] = {
        {EffectEQ::kLowGain, EffectEQ::kLowFreq, 0.25, 100.0},
        {EffectEQ::kHighGain, EffectEQ::kHighFreq, 0.75, 8000.0},
    };
    for (double rate : {44100.0, 96000.0})
        for (Shelf const& shelf : shelves)
            for (double g : {0.0, 1.0}) {
                SCOPED_TRACE("rate " + std::to_string(rate) + " shelf at " + std::to_string(shelf.hz) + " gain " +
                             std::to_string(g));
                SoloEffect s("EffectEQ", float(rate));
                s.set(shelf.gain, g);
                s.set(shelf.freq, shelf.x);
                s.start();
                std::vector<float> const h = impulseResponse(s, size_t(rate));
                double const full = g > 0.5 ? FullBoostDb : -FullBoostDb;
                EXPECT_NEAR(dB(std::abs(responseAt(h, shelf.hz, rate))), full / 2.0, 0.3);
                // The far end holds the whole gain: the low shelf well below its
                // corner, the high shelf at Nyquist (where the band input, the
                // sum of two neighbouring samples, is zero).
                double const far = shelf.gain == EffectEQ::kLowGain ? 3.0 : rate / 2.0;
                EXPECT_NEAR(dB(std::abs(responseAt(h, far, rate))), full, shelf.gain == EffectEQ::kLowGain ? 0.5 : 0.05);
            }
}

// Every gain back at its centre: after the values settle no stage runs and
// the output is the input, bit for bit, in any block length.
TEST(EQ, CentredGainsAreTheExactIdentity) {
    std::mt19937 generator(7);
    std::uniform_real_distribution<float> noise(-0.9f, 0.9f);
    for (int block : {17, 64}) {
        SoloEffect s("EffectEQ", 48000.0f);
        s.set(EffectEQ::kLowContour, 0.7);
        s.set(EffectEQ::kHighContour, 0.4);
        s.start();
        std::vector<float> left(48000), right(48000);
        for (float& x : left)
            x = noise(generator);
        for (float& x : right)
            x = noise(generator);
        // Untouched: the bands settle in the first block, then nothing runs.
        std::vector<float> outLeft = left, outRight = right;
        s.run(outLeft, outRight, block);
        for (size_t i = size_t(block); i < left.size(); ++i)
            ASSERT_EQ(outLeft[i], left[i]) << i;

        // Moved away and back: once everything has glided home, identity again.
        for (int index : {EffectEQ::kLowGain, EffectEQ::kMid1Gain, EffectEQ::kMid2Gain, EffectEQ::kHighGain,
                          EffectEQ::kOutput})
            s.set(index, 0.85);
        s.set(EffectEQ::kMid1Freq, 0.2);
        std::vector<float> a = left, b = right;
        s.run(a, b, block);
        EXPECT_GT(std::fabs(a[40000] - left[40000]), 1e-3f);
        for (int index : {EffectEQ::kLowGain, EffectEQ::kMid1Gain, EffectEQ::kMid2Gain, EffectEQ::kHighGain,
                          EffectEQ::kOutput})
            s.set(index, 0.5004);  // inside the dead zone of the centre
        for (int settle = 0; settle < 3; ++settle) {
            a = left;
            b = right;
            s.run(a, b, block);
        }
        a = left;
        b = right;
        s.run(a, b, block);
        EXPECT_EQ(a, left);
        EXPECT_EQ(b, right);
    }
}

TEST(IsolatorEQ, PassesWholeAtFullAndKillsEachBand) {
    for (double rate : {44100.0, 96000.0}) {
        SCOPED_TRACE("rate " + std::to_string(rate));
        SoloEffect whole("EffectIsolatorEQ", float(rate));
        whole.start();
        std::vector<float> const h = impulseResponse(whole, size_t(rate / 2));
        // The all-pass pair's ripple: at most +1.01 dB, at 2.44 kHz just below
        // the upper split; within 0.05 dB an octave away from it.
        double worst = 0.0, far = 0.0;
        for (double hz = 20.0; hz < 20000.0; hz *= 1.02) {
            double const d = std::fabs(dB(std::abs(responseAt(h, hz, rate))));
            worst = std::max(worst, d);
            if (hz < 1000.0 || hz > 5000.0)
                far = std::max(far, d);
        }
        EXPECT_LT(worst, 1.05);
        EXPECT_NEAR(dB(std::abs(responseAt(h, 2443.8, rate))), 1.008, 0.03);
        EXPECT_LT(far, 0.06);

        // Splits at 250 Hz and 2.5 kHz; each band at 0 measured an octave
        // inside its edges.
        struct Kill {
            int band;
            std::vector<double> hz;
        };
        Kill const kills[] = {
            {EffectIsolatorEQ::kLow, {125.0}},
            {EffectIsolatorEQ::kMid, {500.0, 1250.0}},
            {EffectIsolatorEQ::kHigh, {5000.0}},
        };
        for (Kill const& kill : kills) {
            SoloEffect s("EffectIsolatorEQ", float(rate));
            s.set(kill.band, 0.0);
            s.start();
            std::vector<float> const k = impulseResponse(s, size_t(rate / 2));
            for (double hz : kill.hz)
                EXPECT_LT(dB(std::abs(responseAt(k, hz, rate))), -35.0) << "band " << kill.band << " at " << hz;
            // The other bands still pass.
            double const elsewhere = kill.band == EffectIsolatorEQ::kLow ? 1000.0 : 60.0;
            EXPECT_NEAR(dB(std::abs(responseAt(k, elsewhere, rate))), 0.0, 1.0);
        }
    }
}

}  // namespace
}  // namespace tarvo

namespace tarvo {
namespace {

using namespace tonefx;

// Type "II" widens a band (2.8 W - 1.2 against W); a boost narrows it. The
// response half an octave off the centre shows both.
TEST(EQ, TypeTwoWidensAndBoostsNarrow) {
    auto offCentre = [](int type, double gain) {
        SoloEffect s("EffectEQ");
        s.set(EffectEQ::kType, type);
        s.set(EffectEQ::kMid1Gain, gain);
        s.start();
        std::vector<float> const h = impulseResponse(s, 44100);
        return dB(std::abs(responseAt(h, 800.0 * std::sqrt(2.0), 44100.0))) / dB(EffectEQ::gain(gain));
    };
    EXPECT_GT(offCentre(EffectEQ::TypeII, 0.8), offCentre(EffectEQ::TypeI, 0.8) + 0.05);
    // Relative to its own peak a cut reaches further out than a boost.
    EXPECT_GT(offCentre(EffectEQ::TypeI, 0.2), offCentre(EffectEQ::TypeI, 0.8) + 0.05);
}

}  // namespace
}  // namespace tarvo
