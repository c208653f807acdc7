// The ladder, multimode, MS12 and state-variable filters: responses against
// their formulas, the decided channel handling, seeding from the instrument's
// generator, and no allocation while rendering.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/dsp/EffectHost.h"
#include "engine/dsp/filters/FilterComb.h"
#include "engine/dsp/filters/FilterLadder.h"
#include "engine/dsp/filters/FilterMS12.h"
#include "engine/dsp/filters/FilterMultiMode.h"
#include "engine/dsp/filters/FilterStateVariable.h"
#include "tests/filterfamily/FilterTestSupport.h"
#include "tests/support/AllocationCounter.h"

namespace {

using filter_family::cutoffPosition;
using filter_family::noise;
using filter_family::sineGainDb;
using filter_harness::FilterRig;
using tarvo::FilterLadder;
using tarvo::FilterMS12;
using tarvo::FilterMultiMode;
using tarvo::FilterStateVariable;

// Four one-poles at resonance 0: -3 dB each at the cutoff, and between four
// and eight times the cutoff 4·10·log10(65/17) = 23.3 dB (24 dB per octave
// asymptotically).
TEST(FilterLadder, Lp24AtResonanceZeroIsFourOnePoles) {
    double const slope = 40.0 * std::log10(65.0 / 17.0);
    for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
        for (double fc : {200.0, 1000.0}) {
            FilterRig rig("FilterLadder", rate);
            rig.set(FilterLadder::kCutoff, cutoffPosition(fc));
            EXPECT_NEAR(sineGainDb(rig, fc), -12.04, 1.0) << rate << " Hz, fc " << fc;
            double const octave = sineGainDb(rig, 4.0 * fc) - sineGainDb(rig, 8.0 * fc);
            EXPECT_NEAR(octave, slope, 1.5) << rate << " Hz, fc " << fc;
        }
    }
}

TEST(FilterLadder, PassesDcAtResonanceZero) {
    FilterRig rig("FilterLadder");
    rig.start();
    std::vector<std::vector<float>> io{std::vector<float>(8192, 0.5f)};
    rig.render(io, 1);
    EXPECT_NEAR(io[0].back(), 0.5f, 1e-3f);
}

// A stand-in instrument: a module whose generator counts its draws.
struct CountingHost : tarvo::Module, tarvo::IEffectHost {
    explicit CountingHost(uint32_t seed) : Module(nullptr), state(seed) {}
    tarvo::Bus* getBus(int, float&) const override { return nullptr; }
    uint32_t nextRandom() override {
        ++draws;
        state = state * 1664525u + 1013904223u;
        return state >> 1;
    }
    float const* controllerSlot(int) const override { return &zero; }
    void writeController(int, float) override {}
    void forgetSubtree(tarvo::Module*) override {}

    uint32_t state;
    int draws = 0;
    float zero = 0.0f;
};

// Above 85 % resonance a silent voice starts ringing from states seeded by
// the instrument's generator; the ring depends on that generator only.
TEST(FilterLadder, SelfOscillationSeededFromTheInstrumentsGenerator) {
    auto ring = [](uint32_t seed, int& draws) {
        CountingHost host(seed);
        FilterRig rig("FilterLadder");
        rig.filter->setParent(&host);
        rig.set(FilterLadder::kResonance, 1.0);
        rig.start();
        std::vector<std::vector<float>> io{std::vector<float>(44100, 0.0f), std::vector<float>(44100, 0.0f)};
        rig.render(io, 2);
        rig.filter->setParent(nullptr);
        draws = host.draws;
        return io;
    };
    int drawsA = 0, drawsB = 0, drawsC = 0;
    auto const a = ring(1, drawsA);
    auto const b = ring(1, drawsB);
    auto const c = ring(99, drawsC);
    EXPECT_EQ(drawsA, 2);  // one seed per filtered channel
    EXPECT_GT(filter_harness::settledRms(a[0]), 0.01);
    EXPECT_EQ(a, b);
    EXPECT_NE(a[0], c[0]);
}

// Ladder and state-variable keep ten and six floats of state per channel:
// channels 0 and 1 are filtered, further ones pass unfiltered.
TEST(FilterFamily, LadderAndStateVariableFilterTwoChannelsAndPassTheRest) {
    for (char const* type : {"FilterLadder", "FilterStateVariable"}) {
        FilterRig rig(type);
        rig.set(3, cutoffPosition(200.0));  // Cutoff
        rig.start();
        auto const x = filter_harness::sine(5000.0, 44100.0, 4096);
        std::vector<std::vector<float>> io{x, x, x};
        EXPECT_EQ(rig.render(io, 3), 3) << type;
        EXPECT_LT(filter_harness::settledRms(io[0]), 0.05) << type;
        EXPECT_EQ(io[0], io[1]) << type;
        EXPECT_EQ(io[2], x) << type;
    }
}

// The limiter's cubic stays monotone up to the clip point ±2h at every
// Peak Limit, and is the unit clipper scaled by h below h = 1.
TEST(FilterMultiMode, PeakLimitCurveIsMonotoneAtEverySetting) {
    for (int p = 1; p <= 18; ++p) {
        float h = 0.0f, l = 0.0f;
        FilterMultiMode::limiterShape(p, h, l);
        float const root = 2.0f - 0.072f * float(p);
        EXPECT_FLOAT_EQ(h, root * root);
        float previous = 0.0f;
        for (int i = 1; i <= 200; ++i) {
            float const d = 2.0f * h * float(i) / 200.0f;
            float const y = (0.5f - d * d * l) * d;
            EXPECT_GE(y, previous - 1e-6f * h) << "p = " << p << ", D = " << d;
            previous = y;
        }
        if (h < 1.0f) {
            EXPECT_NEAR(l * h * h, 0.04175f, 1e-6f) << "p = " << p;
            EXPECT_GT(previous, 0.0f);
        }
    }
}

// Without the limiter, the LP12 output is the trapezoidal SVF: at the cutoff
// its gain is 1/k with k = 2 - 3.9r + 1.95r².
TEST(FilterMultiMode, Lp12GainAtCutoffFollowsTheDamping) {
    for (double r : {0.0, 0.3, 0.6}) {
        FilterRig rig("FilterMultiMode");
        rig.set(FilterMultiMode::kMode, FilterMultiMode::ModeLP12);
        rig.set(FilterMultiMode::kCutoff, cutoffPosition(1000.0));
        rig.set(FilterMultiMode::kResonance, r);
        double const k = 2.0 - 3.9 * r + 1.95 * r * r;
        EXPECT_NEAR(sineGainDb(rig, 1000.0, 0.5, 0.1), -20.0 * std::log10(k), 0.1) << "r = " << r;
    }
}

// Every channel of a voice gets the same filter: a tone far into the stop band
// is cut and DC settles on the saturator's curve, on every channel alike.
TEST(FilterMS12, FiltersEveryChannelAlike) {
    for (int mode : {FilterMS12::ModeLP, FilterMS12::ModeHP}) {
        FilterRig rig("FilterMS12");
        rig.set(FilterMS12::kMode, mode);
        rig.set(FilterMS12::kCutoff, cutoffPosition(mode == FilterMS12::ModeLP ? 300.0 : 3000.0));
        rig.start();
        double const stopHz = mode == FilterMS12::ModeLP ? 5000.0 : 100.0;
        auto const x = filter_harness::sine(stopHz, 44100.0, 8192, 0.5);
        std::vector<std::vector<float>> io{x, x, x};
        EXPECT_EQ(rig.render(io, 3), 3);
        for (int c = 0; c < 3; ++c)
            EXPECT_LT(filter_harness::settledRms(io[c]), 0.2 * filter_harness::settledRms(x)) << "channel " << c;
        EXPECT_EQ(io[0], io[1]);
        EXPECT_EQ(io[0], io[2]);
    }
    FilterRig rig("FilterMS12");
    rig.start();
    std::vector<std::vector<float>> dc{std::vector<float>(8192, 0.25f), std::vector<float>(8192, 0.25f)};
    rig.render(dc, 2);
    // At DC the loop settles on the saturator's value (0.5 - 0.04175 (2x)²) 2x.
    float const settled = (0.5f - 0.04175f * 0.25f) * 0.5f;
    EXPECT_NEAR(dc[0].back(), settled, 1e-5f);
    EXPECT_NEAR(dc[1].back(), settled, 1e-5f);
}

// Low/High at -100 % is the low-pass output; the halved half-band pair
// passes DC at exactly 0 dB (unhalved it would be +6 dB).
TEST(FilterStateVariable, LowPassEndPassesDcAtUnity) {
    for (float rate : {44100.0f, 96000.0f, 192000.0f}) {
        FilterRig rig("FilterStateVariable", rate);
        rig.set(FilterStateVariable::kLowHigh, 0.0);
        rig.start();
        std::vector<std::vector<float>> io{std::vector<float>(size_t(rate / 2), 0.5f)};
        rig.render(io, 1);
        EXPECT_NEAR(20.0 * std::log10(io[0].back() / 0.5), 0.0, 0.01) << rate;
    }
}

// Low/High at +100 % is the high-pass output: DC is removed, a tone far above
// the cutoff passes at about 0 dB.
TEST(FilterStateVariable, HighPassEndBlocksDc) {
    FilterRig rig("FilterStateVariable");
    rig.set(FilterStateVariable::kLowHigh, 1.0);
    rig.set(FilterStateVariable::kCutoff, cutoffPosition(200.0));
    EXPECT_NEAR(sineGainDb(rig, 5000.0), 0.0, 0.5);
    rig.start();
    std::vector<std::vector<float>> io{std::vector<float>(22050, 0.5f)};
    rig.render(io, 1);
    EXPECT_NEAR(io[0].back(), 0.0f, 1e-3f);
}

// Bypass leaves the audio untouched and clears the modulation inputs.
TEST(FilterFamily, BypassPassesAudioAndClearsInputs) {
    for (char const* type :
         {"FilterLadder", "FilterMultiMode", "FilterMS12", "FilterStateVariable", "FilterComb", "FilterPhaseMod"}) {
        FilterRig rig(type);
        rig.set(1, 1);  // Bypass
        rig.start();
        for (int i = 0; i < rig.filter->modInputCount(); ++i)
            rig.input(i) = 0.3f;
        auto const x = noise(256, 0.5f);
        std::vector<std::vector<float>> io{x, x, x};
        EXPECT_EQ(rig.render(io, 3), 3) << type;
        EXPECT_EQ(io[0], x) << type;
        EXPECT_EQ(io[2], x) << type;
        for (int i = 0; i < rig.filter->modInputCount(); ++i)
            EXPECT_EQ(rig.input(i), 0.0f) << type << " input " << i;
    }
}

// A Cutoff input of one octave (ln 2/7.1309) applied every block moves a
// 500 Hz low-pass to 1 kHz, where the undamped LP12 is 1/k = 1/2 (-6 dB).
TEST(FilterMultiMode, CutoffInputMovesTheCutoff) {
    FilterRig rig("FilterMultiMode");
    rig.set(FilterMultiMode::kMode, FilterMultiMode::ModeLP12);
    rig.set(FilterMultiMode::kCutoff, cutoffPosition(500.0));
    rig.start();
    auto const x = filter_harness::sine(1000.0, 44100.0, 22016, 0.1);
    std::vector<float> y = x;
    for (size_t at = 0; at < y.size(); at += 64) {
        rig.input(FilterMultiMode::InputCutoff) = float(std::log(2.0) / 7.1309);
        float* p[1] = {y.data() + at};
        int count = 1;
        rig.filter->render(&rig.state, p, 64, count);
        EXPECT_EQ(rig.input(FilterMultiMode::InputCutoff), 0.0f);
    }
    double const gain = 20.0 * std::log10(filter_harness::settledRms(y) / filter_harness::settledRms(x));
    EXPECT_NEAR(gain, -6.02, 0.1);
}

// The render path of every filter of this family allocates nothing.
TEST(FilterFamily, RenderAllocatesNothing) {
    for (char const* type :
         {"FilterLadder", "FilterMultiMode", "FilterMS12", "FilterStateVariable", "FilterComb", "FilterPhaseMod"}) {
        FilterRig rig(type);
        rig.set(4, 0.9);  // Resonance, or Keytrack (clamped) for the comb
        rig.start();
        std::vector<std::vector<float>> io{noise(64, 0.5f), noise(64, 0.5f, 7)};
        float* pointers[2] = {io[0].data(), io[1].data()};
        allocation_counter::start();
        for (int block = 0; block < 20; ++block) {
            int count = 2;
            rig.filter->render(&rig.state, pointers, 64, count);
        }
        EXPECT_EQ(allocation_counter::stop(), 0) << type;
    }
}

}  // namespace
