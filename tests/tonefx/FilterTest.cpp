// The multimode filter (also under the vocoder's name): the state-variable
// modes at Resonance 0 are -6 dB at the cutoff; "LP+" and "HP+" ignore
// Resonance and stop at 0.49 of the rate.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/dsp/effects/tone/EffectFilter.h"
#include "engine/dsp/blocks/Coefficients.h"
#include "tests/tonefx/Response.h"

namespace tarvo {
namespace {

using namespace tonefx;

TEST(Filter, StateVariableModesAreSixDecibelsDownAtTheCutoff) {
    for (char const* type : {"EffectFilter", "EffectVocoder"})
        for (double rate : {44100.0, 96000.0})
            for (int mode : {EffectFilter::LP12, EffectFilter::HP12, EffectFilter::BP6})
                for (double x : {0.3, 0.549, 0.8}) {
                    SCOPED_TRACE(std::string(type) + " rate " + std::to_string(rate) + " mode " +
                                 std::to_string(mode) + " cutoff " + std::to_string(x));
                    SoloEffect s(type, float(rate));
                    s.set(EffectFilter::kMode, mode);
                    s.set(EffectFilter::kCutoff, x);
                    ASSERT_STREQ(s.effect->getTypeName(), type);
                    s.start();
                    std::vector<float> const h = impulseResponse(s, size_t(rate));
                    double const fc = cutoffHz(x);
                    EXPECT_NEAR(dB(std::abs(responseAt(h, fc, rate))), -6.02, 0.05);
                    // An octave past the cutoff in the stop band: 12 dB/oct
                    // (low/high) or 6 dB/oct (band) further down, roughly.
                    double const away = mode == EffectFilter::HP12 ? fc / 4.0 : std::min(fc * 4.0, rate * 0.45);
                    EXPECT_LT(dB(std::abs(responseAt(h, away, rate))), -10.0);
                }
}

TEST(Filter, AllPassModesIgnoreResonanceAndStopAtTheirLimit) {
    double const rate = 44100.0;
    // The cutoff value whose frequency is exactly 0.49 of the rate.
    double const atLimit = std::log(EffectFilter::AllPassLimit * rate / 20.0) / CutoffLogRange;
    for (int mode : {EffectFilter::LPPlus, EffectFilter::HPPlus}) {
        auto render = [&](double cutoff, double resonance) {
            SoloEffect s("EffectFilter", float(rate));
            s.set(EffectFilter::kMode, mode);
            s.set(EffectFilter::kCutoff, cutoff);
            s.set(EffectFilter::kResonance, resonance);
            s.start();
            std::vector<float> left = sine(3000.0, rate, 4096), right = sine(500.0, rate, 4096);
            s.run(left, right, 17);
            left.insert(left.end(), right.begin(), right.end());
            return left;
        };
        EXPECT_EQ(render(0.549, 0.0), render(0.549, 1.0)) << mode;
        EXPECT_EQ(render(atLimit, 0.3), render(1.0, 0.7)) << mode;
        EXPECT_NE(render(0.549, 0.0), render(0.6, 0.0)) << mode;
    }
}

}  // namespace
}  // namespace tarvo
