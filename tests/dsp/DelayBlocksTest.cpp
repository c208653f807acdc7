// The shared delay blocks and small formulas: taps read what was written the
// right number of samples ago, a moving tap lands on its target at the block
// end, the all-pass keeps energy, and the windows, mix laws, random ranges and
// resonator gain match their closed forms.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "engine/dsp/blocks/DelayLine.h"
#include "engine/dsp/blocks/EffectMath.h"

namespace tarvo {
namespace {

TEST(DelayBlocks, DelayLineTapAndMovingTap) {
    DelayLine line;
    line.init(100, 1);
    ASSERT_EQ(line.buffer.size(), 101u);
    DelayMod mod;
    mod.init(line, 10.5f);
    EXPECT_FLOAT_EQ(mod.distance(), 10.5f);
    // An impulse, then a fixed 10.5-sample tap (two half-steps of 0.5 per sample).
    std::vector<float> out;
    for (int i = 0; i < 30; ++i) {
        line.advance();
        float a = mod.halfStep();
        float b = mod.halfStep();
        out.push_back(0.5f * (a + b));
        line.store(i == 0 ? 1.0f : 0.0f);
        if (i == 0) {
            EXPECT_FLOAT_EQ(line.tap(0), 1.0f);
        }
    }
    EXPECT_FLOAT_EQ(mod.distance(), 10.5f);
    // The write index moves first, so the two reads of a sample sit 11 and
    // 10.5 samples back: (0 + 0.5) / 2 at sample 10, (1 + 0.5) / 2 at 11.
    for (int i = 0; i < 30; ++i) {
        float const expected = i == 10 ? 0.25f : i == 11 ? 0.75f : 0.0f;
        EXPECT_NEAR(out[size_t(i)], expected, 1e-6f) << i;
    }
    EXPECT_FLOAT_EQ(line.tap(29), 1.0f);

    // A target reached at the end of a 64-sample block, both ways, across the wrap.
    for (float target : {40.0f, 3.0f, 25.25f}) {
        mod.setTarget(target, 64);
        for (int i = 0; i < 64; ++i) {
            line.advance();
            mod.halfStep();
            mod.halfStep();
            line.store(0.0f);
        }
        EXPECT_NEAR(mod.distance(), target, 1e-3f);
    }
    // Too far for one block: the speed clamps, the delay grows 0.5 sample per sample.
    mod.setTarget(99.0f, 16);
    EXPECT_FLOAT_EQ(mod.speed, DelayMod::MinSpeed);

    // Same total keeps the buffer; always clears.
    float const* before = line.buffer.data();
    line.buffer[5] = 1.0f;
    line.init(100, 1);
    EXPECT_EQ(line.buffer.data(), before);
    EXPECT_EQ(line.buffer[5], 0.0f);
}

TEST(DelayBlocks, AllpassDelayImpulseResponse) {
    AllpassDelay ap;
    ap.init(50, 0.6f);
    ap.setDelay(7);
    std::vector<double> h;
    double energy = 0.0;
    for (int i = 0; i < 4000; ++i) {
        double const y = ap.process(i == 0 ? 1.0f : 0.0f);
        h.push_back(y);
        energy += y * y;
    }
    // (g + z^-D) / (1 + g z^-D): g, then 1 - g^2 at D, then -g(1 - g^2) at 2D.
    EXPECT_NEAR(h[0], 0.6, 1e-6);
    EXPECT_NEAR(h[7], 0.64, 1e-6);
    EXPECT_NEAR(h[14], -0.6 * 0.64, 1e-6);
    EXPECT_NEAR(h[3], 0.0, 1e-9);
    EXPECT_NEAR(energy, 1.0, 1e-5);
    ap.setDelay(500);  // beyond the ring: kept inside
    EXPECT_EQ(ap.delay(), 49);
}

TEST(DelayBlocks, WindowsMixLawsAndResonatorGain) {
    std::vector<float> w(16);
    hannWindow(w.data(), 16, 2.0);
    EXPECT_EQ(w[0], 0.0f);
    EXPECT_FLOAT_EQ(w[8], 2.0f);
    EXPECT_FLOAT_EQ(w[4], 1.0f);
    EXPECT_FLOAT_EQ(w[3], w[13]);
    blackmanHarrisWindow(w.data(), 15, 1.0);
    EXPECT_NEAR(w[0], 0.00006, 1e-6);
    EXPECT_NEAR(w[14], 0.00006, 1e-6);
    EXPECT_NEAR(w[7], 1.0, 1e-6);

    struct MixCase {
        double mix;
        float wet, dry, wetSquare, drySquare;
    };
    MixCase const cases[] = {
        {0.0, 0.0f, 1.414f, 0.0f, 1.414f},
        {0.25, 0.5f, 1.3105f, 0.25f, 1.38813f},
        {0.5, 1.0f, 1.0f, 1.0f, 1.0f},
        {0.75, 1.3105f, 0.5f, 1.3105f, 0.5f},
        {1.0, 1.414f, 0.0f, 1.414f, 0.0f},
    };
    for (MixCase const& c : cases) {
        float wet = -1.0f;
        EXPECT_NEAR(equalPowerMix(wet, c.mix), c.dry, 1e-5f) << c.mix;
        EXPECT_NEAR(wet, c.wet, 1e-5f) << c.mix;
        EXPECT_NEAR(equalPowerMixSquareLaw(wet, c.mix), c.drySquare, 1e-5f) << c.mix;
        EXPECT_NEAR(wet, c.wetSquare, 1e-5f) << c.mix;
    }

    // Undamped: the classic 2 sin(pi f); damped: the root of g^2 + q(1 - cos)g = 2(1 - cos).
    for (float f : {0.001f, 0.05f, 0.2f, 0.45f}) {
        EXPECT_NEAR(svfExactFreq(f, 0.0f), 2.0 * std::sin(std::numbers::pi * f), 1e-5) << f;
        double const k = 1.0 - std::cos(2.0 * std::numbers::pi * f);
        double const g = svfExactFreq(f, 1.0f);
        EXPECT_NEAR(g * g + k * g, 2.0 * k, 1e-5) << f;
    }
}

struct FixedHost : IEffectHost {
    uint32_t value = 0;
    Bus* getBus(int, float&) const override { return nullptr; }
    uint32_t nextRandom() override { return value; }
    float const* controllerSlot(int) const override { return nullptr; }
    void writeController(int, float) override {}
    void forgetSubtree(Module*) override {}
};

TEST(DelayBlocks, RandomRangesFromTheHostGenerator) {
    FixedHost host;
    host.value = 0;
    EXPECT_EQ(randomUnipolar(host), 0.0f);
    EXPECT_EQ(randomBipolar(host), -1.0f);
    host.value = 0x40000000u;
    EXPECT_EQ(randomUnipolar(host), 0.5f);
    EXPECT_EQ(randomBipolar(host), 0.0f);
    host.value = 0x7fffffffu;
    EXPECT_LT(double(randomUnipolar(host)), 1.0 + 1e-7);
    EXPECT_GT(randomBipolar(host), 0.999f);
}

}  // namespace
}  // namespace tarvo
