// Guitar amplifiers: the oversampling factor per rate, the quarter-band
// filter's gain and its independence from block lengths (odd ones carry half
// a pair into the next block), the designed tube tables, the same level and
// harmonic balance at 44.1, 96 and 192 kHz for every model, and a model
// change mid-note that goes on without a gap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/dsp/effects/drive/EffectGuitarAmps.h"
#include "engine/dsp/effects/drive/QuarterBandFilter.h"
#include "engine/dsp/effects/drive/TubeAmp.h"
#include "tests/drive/DriveSignals.h"

namespace tarvo {
namespace {

using namespace drive_test;
using GA = EffectGuitarAmps;

// The cases put the step from 4 to 2 exactly at 64 kHz, and the step to 1 above 96 kHz and by 128
// kHz. The factor is checked both from the static function and on a started effect.
TEST(GuitarAmps, OversamplingFactorPerRate) {
    struct Case {
        float rate;
        int factor;
    };
    for (Case c : {Case{22050, 4}, Case{44100, 4}, Case{48000, 4}, Case{63999, 4}, Case{64000, 2}, Case{88200, 2},
                   Case{96000, 2}, Case{128000, 1}, Case{176400, 1}, Case{192000, 1}}) {
        EXPECT_EQ(GA::oversampling(c.rate), c.factor) << c.rate;
        SoloEffect s("EffectGuitarAmps", c.rate);
        s.start();
        EXPECT_EQ(static_cast<GA&>(*s.effect).factor(), c.factor) << c.rate;
    }
}

// A constant 1 settles at 2, so the gain at zero frequency is 2. The split runs compare with
// ASSERT_EQ, so the state carried between blocks must reproduce the single-run arithmetic exactly.
TEST(GuitarAmps, QuarterBandFilterGainTwoAndAnyBlockSplit) {
    QuarterBandFilter dc;
    dc.init();
    std::vector<float> ones(4000, 1.0f);
    dc.process(ones.data(), int(ones.size()));
    EXPECT_NEAR(ones.back(), 2.0f, 1e-4f);

    std::vector<float> const in = sine(3000, 0.5, 44100, 3000);
    std::vector<float> whole = in;
    QuarterBandFilter reference;
    reference.init();
    reference.process(whole.data(), int(whole.size()));
    for (int block : {1, 17, 63, 64}) {
        QuarterBandFilter f;
        f.init();
        std::vector<float> pieces = in;
        for (size_t at = 0; at < pieces.size(); at += size_t(block))
            f.process(pieces.data() + at, int(std::min(size_t(block), pieces.size() - at)));
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ(pieces[i], whole[i]) << "blocks of " << block << ", sample " << i;
    }
}

TEST(GuitarAmps, TubeTablesAreSmoothMonotonicAndSaturating) {
    std::unique_ptr<GuitarAmp> const amps[] = {newFender(), newVox(), newMarshall(), newMarshallHotRod()};
    for (auto const& amp : amps) {
        auto const* tube = dynamic_cast<TubeAmp const*>(amp.get());
        ASSERT_NE(tube, nullptr);
        for (int which = 0; which < 2; ++which) {
            float const* t = tube->table(which);
            int const n = TubeAmp::TablePoints;
            // Each table crosses zero a third of the way from entry 333 to entry 334, found by
            // linear interpolation.
            EXPECT_NEAR(t[333] + (t[334] - t[333]) * 0.333f, 0.0f, 1e-3f);
            float steepest = 0.0f;
            for (int i = 1; i < n; ++i) {
                ASSERT_GE(t[i], t[i - 1]) << which << " at " << i;
                steepest = std::max(steepest, t[i] - t[i - 1]);
            }
            // No step may change by more than 5% of the steepest step, so the curve has no kinks.
            for (int i = 2; i < n; ++i)
                ASSERT_LT(std::fabs((t[i] - t[i - 1]) - (t[i - 1] - t[i - 2])), 0.05f * steepest) << which << " at " << i;
            // The first step under 2% and the last under 5% of the steepest show both ends
            // flattening out.
            EXPECT_LT(t[1] - t[0], 0.02f * steepest) << which;
            EXPECT_LT(t[n - 1] - t[n - 2], 0.05f * steepest) << which;
        }
    }
}

struct Spectrum {
    double h[4];  // amplitudes of 1…4 kHz
};

// Runs 0.6 s of 1 kHz at amplitude 0.3 and measures the last 0.2 s. At 44100 that is n = 26460 and
// from = 17640; the first 0.4 s lets the amplifier settle.
Spectrum amplify(int model, double rate) {
    SoloEffect s("EffectGuitarAmps", float(rate));
    s.set(GA::kModel, model);
    s.start();
    size_t const n = size_t(rate * 0.6);
    std::vector<float> left = sine(1000, 0.3, rate, n), right = left;
    s.run(left, right);
    Spectrum out{};
    size_t const from = n - size_t(rate * 0.2);  // 200 whole cycles
    for (int k = 0; k < 4; ++k)
        out.h[k] = amplitudeAt(left, from, 1000.0 * (k + 1), rate);
    return out;
}

TEST(GuitarAmps, SameLevelAndHarmonicsAtEveryRate) {
    for (int model = 0; model < GA::Models; ++model) {
        Spectrum const reference = amplify(model, 44100);
        ASSERT_GT(reference.h[0], 1e-3) << model;
        for (double rate : {96000.0, 192000.0}) {
            Spectrum const other = amplify(model, rate);
            std::string const where = "model " + std::to_string(model) + " at " + std::to_string(int(rate));
            EXPECT_NEAR(dB(other.h[0] / reference.h[0]), 0.0, 1.0) << where;
            for (int k = 1; k < 4; ++k) {
                double const balance = dB(reference.h[k] / reference.h[0]);
                // Only harmonics within 50 dB of the fundamental are compared, within 1.5 dB of
                // the 44.1 kHz balance.
                if (balance > -50.0) {
                    EXPECT_NEAR(dB(other.h[k] / other.h[0]), balance, 1.5) << where << ", harmonic " << k + 1;
                }
            }
        }
    }
}

TEST(GuitarAmps, ModelChangeMidNoteHasNoGap) {
    SoloEffect s("EffectGuitarAmps");
    s.set(GA::kModel, GA::ModelM);
    s.start();
    size_t const n = 44100;
    // The model change happens at sample 12800, the start of block 200 of 64 samples, where the
    // callback's position matches.
    size_t const change = 64 * 200;
    std::vector<float> left = sine(220, 0.3, 44100, n), right = left;
    s.run(left, right, 64, [&](int at) {
        if (size_t(at) == change)
            s.set(GA::kModel, GA::ModelF);
    });
    auto rms = [&](size_t from, size_t count) {
        double sum = 0.0;
        for (size_t i = from; i < from + count; ++i)
            sum += double(left[i]) * left[i];
        return std::sqrt(sum / double(count));
    };
    // Levels are measured over the 0.1 s before the change and over the last 0.1 s. Every
    // 64-sample block from the change on must stay above a tenth of the quieter level.
    double const before = rms(change - 4410, 4410);
    double const after = rms(n - 4410, 4410);
    ASSERT_GT(before, 1e-3);
    ASSERT_GT(after, 1e-3);
    double const quieter = std::min(before, after);
    for (size_t at = change; at + 64 <= n; at += 64)
        ASSERT_GT(rms(at, 64), 0.1 * quieter) << "block at " << at;
}

}  // namespace
}  // namespace tarvo
