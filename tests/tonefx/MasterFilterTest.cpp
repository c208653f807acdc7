// The one-knob master filter: where its mix fades in, its responses against
// the state-variable prototype, the jump across the centre, the boosts, and
// the high boost at a low host rate.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

#include "engine/dsp/blocks/Coefficients.h"
#include "engine/dsp/effects/tone/EffectMasterFilter.h"
#include "tests/tonefx/Response.h"

namespace tarvo {
namespace {

using namespace tonefx;
using Complex = std::complex<double>;

std::vector<float> noise(size_t n, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> x(n);
    for (float& v : x)
        v = dist(generator);
    return x;
}

// The trapezoidal state-variable filter's low and high outputs at `hz`: the
// analog prototype at the prewarped frequency tan(pi f T) / tan(pi fc T).
Complex prototypeLow(double hz, double fc, double k, double rate) {
    Complex const s(0.0, std::tan(M_PI * hz / rate) / std::tan(M_PI * fc / rate));
    return 1.0 / (s * s + k * s + 1.0);
}
Complex prototypeHigh(double hz, double fc, double k, double rate) {
    Complex const s(0.0, std::tan(M_PI * hz / rate) / std::tan(M_PI * fc / rate));
    return s * s / (s * s + k * s + 1.0);
}

TEST(MasterFilter, MixFadesInNextToTheCentre) {
    struct Case {
        double cutoff, mix;
        bool highPass;
    };
    Case const cases[] = {{0.5, 0.0, false}, {0.45, 0.5, false}, {0.4, 1.0, false}, {0.1, 1.0, false},
                          {0.55, 0.5, true}, {0.6, 1.0, true},   {0.9, 1.0, true}};
    for (Case const& c : cases) {
        SoloEffect s("EffectMasterFilter");
        s.set(EffectMasterFilter::kCutoff, c.cutoff);
        s.start();
        auto const* filter = static_cast<EffectMasterFilter const*>(s.effect.get());
        EXPECT_NEAR(filter->mixTarget(), c.mix, 1e-6) << c.cutoff;
        EXPECT_EQ(filter->highPassTarget(), c.highPass) << c.cutoff;
    }
}

// Left channel (the right one's integrator is detuned on purpose).
TEST(MasterFilter, ResponsesFollowThePrototype) {
    struct Case {
        double cutoff, reso, track;
        bool highPass;
        double mix, b;
    };
    Case const cases[] = {
        {0.45, 0.0, 0.5, false, 0.5, 0.9},  // half mixed low-pass
        {0.55, 0.0, 0.5, true, 0.5, 0.1},   // half mixed high-pass
        {0.3, 0.6, 1.0, false, 1.0, 0.6},   // resonance tracked up: r = 1.2 * 0.6
        {0.8, 0.5, 0.0, true, 1.0, 0.6},    // tracked down: r = 0.6 * 0.5
    };
    for (double rate : {44100.0, 96000.0})
        for (Case const& c : cases) {
            SCOPED_TRACE("rate " + std::to_string(rate) + " cutoff " + std::to_string(c.cutoff));
            SoloEffect s("EffectMasterFilter", float(rate));
            s.set(EffectMasterFilter::kCutoff, c.cutoff);
            s.set(c.highPass ? EffectMasterFilter::kHighReso : EffectMasterFilter::kLowReso, c.reso);
            s.set(c.highPass ? EffectMasterFilter::kHighResoTrack : EffectMasterFilter::kLowResoTrack, c.track);
            s.start();
            std::vector<float> const h = impulseResponse(s, size_t(rate));
            double const fc = 20.0 * std::exp(7.1309 * c.b);
            double const r = std::clamp(((c.b - 0.5) * 4.0 * (c.track - 0.5) + 1.0) * c.reso, 0.0, 1.0);
            double const k = r >= 1.0 ? 0.05 : 1.95 * (1.0 - r) * (1.0 - r) + 0.05;
            for (double hz : {fc / 3.0, fc, fc * 1.5, std::min(fc * 3.0, rate * 0.45)}) {
                Complex const filtered = c.highPass ? prototypeHigh(hz, fc, k, rate) : prototypeLow(hz, fc, k, rate);
                double const expected = dB(std::abs(1.0 + c.mix * (filtered - 1.0)));
                EXPECT_NEAR(dB(std::abs(responseAt(h, hz, rate))), expected, 0.05) << hz;
            }
        }
}

// At the centre the filter stage stops once the mix has ramped out: the
// signal passes bit for bit.
TEST(MasterFilter, CentreIsTheExactIdentity) {
    SoloEffect s("EffectMasterFilter");
    s.set(EffectMasterFilter::kCutoff, 0.3);
    s.start();
    std::vector<float> const in = noise(44100, 3);
    std::vector<float> left = in, right = in;
    s.run(left, right);
    s.set(EffectMasterFilter::kCutoff, 0.5);
    s.run(left = in, right = in);
    EXPECT_NE(left, in);  // still fading out
    s.run(left = in, right = in);
    s.run(left = in, right = in, 17);
    EXPECT_EQ(left, in);
    EXPECT_EQ(right, in);
}

// Crossing the centre: the cutoff jumps and the states start clean, so the
// output from then on is that of a filter started there. A move that stays
// on one side glides instead.
TEST(MasterFilter, CrossingTheCentreJumpsAndClears) {
    std::vector<float> const before = noise(10000, 4), after = noise(10000, 5);
    for (auto [from, to, crosses] : {std::tuple{0.3, 0.7, true}, std::tuple{0.8, 0.2, true},
                                     std::tuple{0.3, 0.2, false}}) {
        SoloEffect moved("EffectMasterFilter");
        moved.set(EffectMasterFilter::kCutoff, from);
        moved.start();
        std::vector<float> left = before, right = before;
        moved.run(left, right);
        moved.set(EffectMasterFilter::kCutoff, to);
        moved.run(left = after, right = after);

        SoloEffect fresh("EffectMasterFilter");
        fresh.set(EffectMasterFilter::kCutoff, to);
        fresh.start();
        std::vector<float> freshLeft = after, freshRight = after;
        fresh.run(freshLeft, freshRight);
        if (crosses) {
            EXPECT_EQ(left, freshLeft) << from << " -> " << to;
            EXPECT_EQ(right, freshRight) << from << " -> " << to;
        } else {
            EXPECT_GT(std::fabs(left[200] - freshLeft[200]), 1e-4f);
        }
    }
}

TEST(MasterFilter, BoostsReachTheirGains) {
    for (double rate : {44100.0, 96000.0}) {
        SoloEffect s("EffectMasterFilter", float(rate));
        s.set(EffectMasterFilter::kLowBoost, 0.5);   // BL = 3: 1 + 0.8 BL at DC
        s.set(EffectMasterFilter::kHighBoost, 0.5);  // BH = 0.75: 1 + 2 BH at Nyquist
        s.start();
        std::vector<float> const h = impulseResponse(s, size_t(rate));
        EXPECT_NEAR(dB(std::abs(responseAt(h, 2.0, rate))), dB(3.4), 0.05) << rate;
        // (the low boost's slow pole still leaks a trace at Nyquist)
        EXPECT_NEAR(dB(std::abs(responseAt(h, rate / 2.0, rate))), dB(2.5), 0.03) << rate;
    }
}

// At 22.05 kHz an 8 kHz corner puts the high boost's first coefficient past 2
// unless its frequency is held at the rate's Nyquist frequency.
TEST(MasterFilter, HighBoostStaysStableAtLowRates) {
    for (double rate : {8000.0, 22050.0}) {
        SoloEffect s("EffectMasterFilter", float(rate));
        s.set(EffectMasterFilter::kHighBoost, 1.0);
        s.set(EffectMasterFilter::kHighFreq, 1.0);
        s.start();
        EXPECT_LT(static_cast<EffectMasterFilter const*>(s.effect.get())->highCoefficient(), 2.0f);
        std::vector<float> left = noise(size_t(rate) * 4, 6), right = left;
        s.run(left, right);
        float peak = 0.0f;
        for (size_t i = left.size() / 2; i < left.size(); ++i)
            peak = std::isfinite(left[i]) ? std::max(peak, std::fabs(left[i])) : INFINITY;
        EXPECT_LT(peak, 5.0f) << rate;
    }
}

}  // namespace
}  // namespace tarvo
