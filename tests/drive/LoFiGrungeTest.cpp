// Lo-fi: exact pass-through from 50 kHz up at 16 bits and full slew, and
// reduced bit depths land on their levels. Grunge: the crackle's reach into
// the Noise list stops at the last value, and a minute of full-bandwidth
// crackle at every Noise value 100 % stays finite and audible.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/dsp/effects/drive/EffectGrunge.h"
#include "engine/dsp/effects/drive/EffectLoFi.h"
#include "engine/model/ModuleFactory.h"
#include "tests/drive/DriveSignals.h"
#include "tests/effects/EffectRig.h"

namespace tarvo {
namespace {

using namespace drive_test;

// Builds n samples of uniform noise in [-amplitude, amplitude]. The fixed seed gives every run the
// same samples, so exact comparisons and the failing index reported are repeatable.
std::vector<float> noiseSignal(size_t n, float amplitude, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    std::vector<float> x(n);
    for (float& v : x)
        v = dist(generator);
    return x;
}

TEST(LoFi, FiftyKilohertzSixteenBitsFullSlewIsTransparent) {
    for (double rate : {44100.0, 48000.0}) {
        SoloEffect s("EffectLoFi", float(rate));
        s.set(EffectLoFi::kSampleRate, 1.0);
        s.set(EffectLoFi::kBitDepth, 1.0);
        s.set(EffectLoFi::kSlewRate, 1.0);
        s.start();
        std::vector<float> const in = noiseSignal(4800, 0.9f, 3);
        std::vector<float> left = in, right = in;
        s.run(left, right, 17);
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ(left[i], in[i]) << rate << " Hz, sample " << i;
    }
}

// Each case pairs a BitDepth value with its level count: x = 0 gives 2^1 = 2, x = 0.5 gives 2^8 =
// 256 and x = 1/14 gives 2^2 = 4. Each output sample times its level count must lie within 1e-3 of
// an integer.
TEST(LoFi, BitDepthQuantisesToItsLevels) {
    struct Case {
        double bitDepth;
        float levels;  // 2^(14·x + 1)
    };
    for (Case c : {Case{0.0, 2.0f}, Case{0.5, 256.0f}, Case{1.0 / 14.0, 4.0f}}) {
        SoloEffect s("EffectLoFi");
        s.set(EffectLoFi::kBitDepth, c.bitDepth);
        s.start();
        std::vector<float> left = noiseSignal(2000, 0.9f, 4), right = left;
        s.run(left, right);
        for (size_t i = 0; i < left.size(); ++i) {
            float const scaled = left[i] * c.levels;
            ASSERT_NEAR(scaled, std::round(scaled), 1e-3f) << c.levels << ": " << i;
        }
    }
}

// q7 and q6 are 0.25^7 and 0.25^6. An input 0.9 times below q7 still expects reach 7, while 0.9·q6
// expects 6. Zero and 1e-9 also expect 7, and NaN expects 0. Negative inputs follow their
// magnitude, so ±0.3 both expect 0.
TEST(Grunge, NoiseReachStopsAtTheLastValue) {
    struct Case {
        float g;
        int k;
    };
    float const q7 = std::pow(0.25f, 7.0f), q6 = std::pow(0.25f, 6.0f);
    for (Case c : {Case{0.0f, 7}, Case{1e-9f, 7}, Case{0.9f * q7, 7}, Case{0.9f * q6, 6}, Case{0.3f, 0},
                   Case{-0.3f, 0}, Case{0.2f, 1}, Case{-0.05f, 2}, Case{std::nanf(""), 0}})
        EXPECT_EQ(EffectGrunge::noiseReach(c.g), c.k) << c.g;
}

// Builds a one-bus instrument, inserts a grunge effect with full bandwidth and hum, Noise 100 on
// every band and no dry signal, then renders a minute in 64-sample blocks.
TEST(Grunge, AMinuteOfFullCrackleStaysFinite) {
    EffectRig rig(instrumentWith("{ 'Module':'EffectBus', 'Output':2 }"));
    ASSERT_NE(rig.instrument, nullptr);
    EffectBus* bus = rig.bus(0);
    auto* grunge = static_cast<EffectGrunge*>(ModuleFactory::create("EffectGrunge", bus, EffectBus::kEffects));
    ASSERT_NE(grunge, nullptr);
    grunge->setNumber(EffectGrunge::kBandwidth, 1.0);
    for (int k = 0; k < EffectGrunge::NoiseBands; ++k)
        grunge->setNumber(EffectGrunge::kNoise, 100.0, k);
    grunge->setNumber(EffectGrunge::kHum, 1.0);
    grunge->setNumber(EffectGrunge::kDry, 0.0);
    std::vector<float> const quiet(64, 0.001f);
    // 60 · 44100 / 64 = 41343 blocks, because integer division drops the 0.75 remainder.
    int const blocks = 60 * 44100 / 64;
    double energy = 0.0;
    float peak = 0.0f;
    for (int b = 0; b < blocks; ++b) {
        EffectRig::feed(bus->input(), quiet.data(), quiet.data(), 64);
        rig.render();
        for (int c = 0; c < 2; ++c) {
            // A channel switched off would fail here instead of passing as silence.
            ASSERT_TRUE(rig.output(1).isActive(c));
            for (int i = 0; i < 64; ++i) {
                float const v = rig.output(1).channels[c][i];
                ASSERT_TRUE(std::isfinite(v)) << "block " << b;
                peak = std::max(peak, std::fabs(v));
                energy += double(v) * v;
            }
        }
    }
    // D·(crackle·A + hum) with D = 0.1, A ≤ 8 and the hum's 0.25: at most 0.825.
    EXPECT_LE(peak, 0.83f);
    // Mean square over both channels and every sample must exceed 1e-4, which is an RMS above
    // 0.01.
    EXPECT_GT(energy / (2.0 * blocks * 64), 1e-4);
}

// Outside an instrument there is no generator: no crackle, and no offset
// from the right channel's crackle value either.
TEST(Grunge, WithoutAnInstrumentOnlyTheHumPlays) {
    // A bare SoloEffect with Noise 100 on every band, Dry 0 and Hum left at its default.
    SoloEffect s("EffectGrunge");
    for (int k = 0; k < EffectGrunge::NoiseBands; ++k)
        s.effect->setNumber(EffectGrunge::kNoise, 100.0, k);
    s.set(EffectGrunge::kDry, 0.0);
    s.start();
    // A constant 0.5 input on both sides must come out as exactly 0.0 at every sample.
    std::vector<float> left(4410, 0.5f), right = left;
    s.run(left, right);
    for (size_t i = 0; i < left.size(); ++i) {
        ASSERT_EQ(left[i], 0.0f) << i;
        ASSERT_EQ(right[i], 0.0f) << i;
    }
}

}  // namespace
}  // namespace tarvo
