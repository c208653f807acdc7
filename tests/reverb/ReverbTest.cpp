// The algorithmic and the gated reverb against their formulas: decay times
// from the loop gain, pre-delay, the integer gate network's exact sums and
// silence, the Time reset.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine/dsp/effects/reverb/EffectNonLinearReverb.h"
#include "engine/dsp/effects/reverb/EffectReverb.h"
#include "engine/dsp/effects/reverb/GateRing.h"
#include "tests/effects/EffectRig.h"
#include "tests/effects/SoloEffect.h"
#include "tests/support/AllocationCounter.h"

namespace tarvo {
namespace {

// T60 by Schroeder backward integration, fitted from -5 to -35 dB.
double reverbTime(std::vector<double> const& energy, double rate) {
    // Backward sums make curve[i] the energy still to come from i on; the fit then uses only
    // points between -5 and -35 dB of the total.
    std::vector<double> curve(energy.size());
    double sum = 0.0;
    for (size_t i = energy.size(); i-- > 0;) {
        sum += energy[i];
        curve[i] = sum;
    }
    double const total = curve[0];
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int count = 0;
    for (size_t i = 0; i < curve.size(); ++i) {
        double const db = 10.0 * std::log10(curve[i] / total);
        if (db > -5.0 || db < -35.0)
            continue;
        double const t = double(i) / rate;
        sx += t;
        sy += db;
        sxx += t * t;
        sxy += t * db;
        ++count;
    }
    // A slope of -20 dB per second gives 3 s.
    double const slope = (count * sxy - sx * sy) / (count * sxx - sx * sx);
    return -60.0 / slope;
}

// Returns the index of the first sample above level in magnitude, or -1.
int firstAbove(std::vector<float> const& x, float level) {
    for (size_t i = 0; i < x.size(); ++i)
        if (std::fabs(x[i]) > level)
            return int(i);
    return -1;
}

TEST(Reverb, DecayTimeFollowsTheLoopGain) {
    for (double time : {0.25, 0.5}) {
        for (float rate : {44100.0f, 96000.0f}) {
            SCOPED_TRACE("time " + std::to_string(time) + " at " + std::to_string(int(rate)));
            SoloEffect s("EffectReverb", rate);
            s.set(EffectReverb::kTime, time);
            s.set(EffectReverb::kDry, 0.0);
            s.set(EffectReverb::kWet, 1.0);
            s.set(EffectReverb::kMix, 1.0);
            s.set(EffectReverb::kPreDelay, 0.0);
            s.set(EffectReverb::kLowCut, 0.0);
            s.set(EffectReverb::kHighCut, 1.0);
            s.set(EffectReverb::kDamping, 1.0);
            s.start();
            auto const* reverb = static_cast<EffectReverb*>(s.effect.get());
            double meanLoop = 0.0;
            // Each loop length is divided by 4 * rate and summed. The result must be 0.157 s at
            // both rates, so the lengths scale with the sample rate.
            for (int k = 0; k < EffectReverb::Loops; ++k)
                meanLoop += reverb->loopLength(k) / (4.0 * rate);
            EXPECT_NEAR(meanLoop, 0.157, 0.001);
            // Each pass around a loop of meanLoop seconds scales by g, so 60 dB take 3 / -log10(g)
            // passes. Time 0.5 gives d = 0.75 and g = 0.722, about 3.33 s; time 0.25 gives d =
            // 0.4375 and g = 0.375, about 1.11 s.
            double const d = (2.0 - time) * time;
            double const g = 1.1111 * (d - 0.1);
            double const expected = 3.0 * meanLoop / -std::log10(g);

            std::vector<float> left(size_t(rate * expected * 1.2), 0.0f), right = left;
            left[0] = right[0] = 1.0f;
            s.run(left, right);
            std::vector<double> energy(left.size());
            for (size_t i = 0; i < left.size(); ++i)
                energy[i] = double(left[i]) * left[i] + double(right[i]) * right[i];
            EXPECT_NEAR(reverbTime(energy, rate), expected, 0.2 * expected);
        }
    }
}

TEST(Reverb, PreDelayHoldsBackTheWetSignal) {
    // The pre-delay is 0.2 x^2 seconds. So 0.283 gives int(0.2 * 0.0801 * 44100) = 706 samples,
    // and 1.0 gives 8820.
    for (double x : {0.0, 0.283, 1.0}) {
        SoloEffect s("EffectReverb");
        s.set(EffectReverb::kDry, 0.0);
        s.set(EffectReverb::kPreDelay, x);
        s.start();
        std::vector<float> left(10000, 0.0f), right = left;
        left[0] = 1.0f;
        s.run(left, right);
        // The diffusers and loop all-passes pass part of the input at once.
        EXPECT_EQ(firstAbove(left, 1e-6f), int(0.2 * x * x * 44100.0)) << x;
    }
}

TEST(Reverb, PreDelayChangeWaitsForTheMutedInput) {
    SoloEffect s("EffectReverb");
    s.set(EffectReverb::kPreDelay, 0.5);
    s.start();
    std::vector<float> left(64, 0.1f), right = left;
    s.run(left, right);
    auto const* reverb = static_cast<EffectReverb*>(s.effect.get());
    // 0.5 maps to 0.2 * 0.25 s, 2205 samples, once the first block has run.
    ASSERT_EQ(reverb->preDelaySamples(), int(0.2 * 0.25 * 44100));
    s.set(EffectReverb::kPreDelay, 1.0);
    // The high cut (0.7: 11.7 kHz, coefficient near 0.9) falls by 60 T of
    // itself per sample until it is below 60 T: ln(60 T / 0.9) / ln(1 - 60 T).
    double const rate = 60.0 / 44100.0;
    // ln(0.00151) / ln(1 - 0.00136) is about 4771 samples, roughly 75 blocks of 64, which the
    // measured count must match within 400.
    int const samples = int(std::ceil(std::log(rate / 0.9) / std::log(1.0 - rate)));
    int blocks = 0;
    // Runs 64-sample blocks until the pre-delay reaches 8820 samples, the value for 1.0, capped at
    // 100 blocks.
    while (reverb->preDelaySamples() != int(0.2 * 44100) && blocks < 100) {
        std::vector<float> l(64, 0.1f), r = l;
        s.run(l, r);
        ++blocks;
    }
    EXPECT_NEAR(blocks * 64, samples, 400);
}

// The gate network alone: F = 1 once, then 0.
TEST(GateRing, OneImpulseSumsEveryStageOnceAndStopsAfterTheGate) {
    struct Case {
        double rate;
        int gate;
    };
    // 1543 is 0.035 * 44100 rounded down; the other gates are half a second at each rate.
    for (Case c : {Case{44100, 1543}, Case{44100, 22050}, Case{22050, 11025}, Case{96000, 48000}, Case{192000, 96000}}) {
        SCOPED_TRACE(std::to_string(c.rate) + " gate " + std::to_string(c.gate));
        GateRing ring;
        ring.init(c.rate, int(0.5 * c.rate));
        ring.setTaps(c.gate);
        // Tap positions grow with the rate in steps: 1 up to 64 kHz, 2 up to 128 kHz, 4 above.
        int const scale = c.rate <= 64000 ? 1 : c.rate <= 128000 ? 2 : 4;
        int64_t copies = 0;
        // Each stage contributes one copy per whole stage length inside the gate, so copies is the
        // exact integer sum that an input of 1 must produce on each side.
        for (int k = 0; k < GateRing::Stages; ++k)
            copies += c.gate / ring.stageLength(k);
        int64_t sumL = 0, sumR = 0;
        int firstL = -1, firstR = -1, lastNonZero = -1;
        // Runs 5000 scaled samples past the gate to show nothing arrives after it.
        for (int t = 0; t < c.gate + 5000 * scale; ++t) {
            int64_t l = 0, r = 0;
            ring.step(t == 0 ? 1 : 0, l, r);
            if (l != 0 && firstL < 0)
                firstL = t;
            if (r != 0 && firstR < 0)
                firstR = t;
            if (l != 0 || r != 0)
                lastNonZero = t;
            sumL += l;
            sumR += r;
        }
        EXPECT_EQ(firstR, (959 - 99) * scale);
        EXPECT_EQ(firstL, 959 * scale);
        EXPECT_LE(lastNonZero, c.gate);
        EXPECT_EQ(sumL, copies);
        EXPECT_EQ(sumR, copies);
    }
}

TEST(GateRing, LargestInputSumsWithoutOverflow) {
    // A steady full-scale input: every tap holds m_k copies of it.
    for (double rate : {22050.0, 44100.0, 96000.0, 192000.0}) {
        // Uses both signs of the largest input; the int64 sums must equal copies * f exactly.
        for (int32_t f : {GateRing::MaxInput, -GateRing::MaxInput}) {
            GateRing ring;
            int const gate = int(0.5 * rate);
            ring.init(rate, gate);
            ring.setTaps(gate);
            int64_t copies = 0;
            for (int k = 0; k < GateRing::Stages; ++k)
                copies += gate / ring.stageLength(k);
            int64_t l = 0, r = 0;
            // Two ring lengths of steady input fill every tap before the sums are read.
            for (int t = 0; t < 2 * ring.size(); ++t)
                ring.step(f, l, r);
            EXPECT_EQ(l, copies * f) << rate;
            EXPECT_EQ(r, copies * f) << rate;
            // Cleared, it answers silence with silence.
            ring.startClearing();
            // clearSome is called with 1000 until it reports true.
            while (!ring.clearSome(1000)) {
            }
            bool silent = true;
            // One full ring length of zeros in must give exact zeros out on both sides.
            for (int t = 0; t < ring.size(); ++t) {
                ring.step(0, l, r);
                silent = silent && l == 0 && r == 0;
            }
            EXPECT_TRUE(silent) << rate;
        }
    }
}

TEST(NonLinearReverb, WetFallsToExactZeroAfterTheGate) {
    for (float rate : {22050.0f, 44100.0f, 96000.0f}) {
        SoloEffect s("EffectNonLinearReverb", rate);
        s.set(EffectNonLinearReverb::kDry, 0.0);
        // Time 1 sets a half-second gate, as the formula in the reset test gives.
        s.set(EffectNonLinearReverb::kTime, 1.0);
        s.start();
        // Renders 1.2 s of output; the last sample that is not exactly zero must fall between 0.5
        // s and 0.8 s.
        std::vector<float> left(size_t(rate * 1.2f), 0.0f), right = left;
        left[0] = right[0] = 1.0f;
        s.run(left, right);
        int last = -1;
        for (size_t i = 0; i < left.size(); ++i)
            if (left[i] != 0.0f || right[i] != 0.0f)
                last = int(i);
        EXPECT_GT(last, int(0.5f * rate)) << rate;
        // The input path (diffusers, low cut) dies below 2^-24 well within 0.3 s.
        EXPECT_LT(last, int(0.8f * rate)) << rate;
    }
}

TEST(NonLinearReverb, TimeChangeResetsToTheNewGate) {
    for (double time : {0.1, 1.0}) {
        SoloEffect s("EffectNonLinearReverb");
        s.set(EffectNonLinearReverb::kDry, 0.0);
        s.start();
        auto const* reverb = static_cast<EffectNonLinearReverb*>(s.effect.get());
        // 0.1 s of noise at up to ±0.5 loads the network before Time changes.
        std::vector<float> noise(4410), quiet(64, 0.0f);
        std::mt19937 generator(7);
        std::uniform_real_distribution<float> u(-0.5f, 0.5f);
        for (float& x : noise)
            x = u(generator);
        std::vector<float> l = noise, r = noise;
        s.run(l, r);
        s.set(EffectNonLinearReverb::kTime, time);
        // Setting Time starts the reset at once, before any further block.
        EXPECT_TRUE(reverb->isResetting());
        int blocks = 0;
        bool dryOnly = false;
        // Quiet blocks run until the reset ends, at most 1000. dryOnly records whether any block
        // came out exactly silent, which with Dry 0 means the wet path was muted.
        while (reverb->isResetting() && blocks < 1000) {
            std::vector<float> a = quiet, b = quiet;
            s.run(a, b);
            ++blocks;
            dryOnly = dryOnly || (a == quiet && b == quiet);
        }
        ASSERT_FALSE(reverb->isResetting());
        EXPECT_TRUE(dryOnly);
        // A second of silence drains whatever remains before the impulse.
        std::vector<float> a(44100, 0.0f), b = a;
        s.run(a, b);
        // An impulse now rings for the new gate (35 ms floor) plus the input path.
        int const gate = std::max(int(44100 * 0.5 * time), int(44100 * 0.035));
        // Time 0.1 gives a gate of max(2205, 1543) = 2205 samples, and time 1.0 gives 22050.
        std::vector<float> x(44100, 0.0f), y = x;
        x[0] = 1.0f;
        s.run(x, y);
        int last = -1;
        for (size_t i = 0; i < x.size(); ++i)
            if (x[i] != 0.0f)
                last = int(i);
        // The input path's own ring-out allows up to 13000 samples after the gate.
        EXPECT_GE(last, gate - 2000) << time;
        EXPECT_LT(last, gate + 13000) << time;
    }
}

// The buses' rig covers 44.1 to 192 kHz; the gate ring is tightest below.
TEST(ReverbRig, LowRateRunsFiniteWithoutAllocatingAndSleeps) {
    for (char const* type : {"EffectReverb", "EffectNonLinearReverb"}) {
        SCOPED_TRACE(type);
        float const rate = 22050.0f;
        EffectRig rig(instrumentWith(std::string("{ 'Module':'EffectBus', 'Output':2, 'Effects':[ { 'Module':'") +
                                     type + "', 'Time':0.7 } ] }"),
                      rate);
        ASSERT_NE(rig.instrument, nullptr);
        std::mt19937 generator(3);
        // Inputs reach ±3, three times full scale, for 344 blocks: one second at 22050 Hz.
        std::uniform_real_distribution<float> u(-3.0f, 3.0f);
        std::vector<float> l(64), r(64);
        bool finite = true;
        // Counting spans the whole noisy second; no block may allocate, and every output sample
        // must be finite.
        allocation_counter::start();
        for (int b = 0; b < int(rate) / 64; ++b) {
            for (int i = 0; i < 64; ++i) {
                l[size_t(i)] = u(generator);
                r[size_t(i)] = u(generator);
            }
            EffectRig::feed(rig.bus(0)->input(), l.data(), r.data(), 64);
            rig.render();
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 64; ++i)
                    finite = finite && std::isfinite(rig.output(1).channels[c][i]);
        }
        EXPECT_EQ(allocation_counter::stop(), 0);
        EXPECT_TRUE(finite);
        int blocks = 0;
        // Without new input the bus must fall asleep within 300 s worth of blocks, about 103359.
        while (!rig.bus(0)->isAsleep() && blocks < int(300 * rate / 64)) {
            rig.render();
            ++blocks;
        }
        EXPECT_TRUE(rig.bus(0)->isAsleep());
    }
}

}  // namespace
}  // namespace tarvo
