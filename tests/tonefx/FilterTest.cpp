// The multimode filter (also under the vocoder's name): the state-variable
// modes at Resonance 0 are -6 dB at the cutoff; "LP+" and "HP+" ignore
// Resonance and stop at 0.49 of the rate.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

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

namespace tarvo {
namespace {

using namespace tonefx;

std::vector<float> noiseBlock(size_t n, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> x(n);
    for (float& v : x)
        v = dist(generator);
    return x;
}

// Renders noise in segments, each with its own mode and cutoff.
std::vector<float> renderSegments(char const* type, std::vector<std::pair<int, double>> const& segments) {
    SoloEffect s(type);
    s.set(EffectFilter::kResonance, 0.4);
    s.start();
    std::vector<float> out;
    unsigned seed = 1;
    for (auto [mode, cutoff] : segments) {
        s.set(EffectFilter::kMode, mode);
        s.set(EffectFilter::kCutoff, cutoff);
        std::vector<float> left = noiseBlock(3000, seed++), right = noiseBlock(3000, seed++);
        s.run(left, right, 17);
        out.insert(out.end(), left.begin(), left.end());
        out.insert(out.end(), right.begin(), right.end());
    }
    return out;
}

TEST(Filter, VocoderIsTheSameFilter) {
    std::vector<std::pair<int, double>> const segments = {
        {EffectFilter::LP12, 0.4}, {EffectFilter::HP12, 0.7}, {EffectFilter::LPPlus, 0.5},
        {EffectFilter::LP24, 0.6}, {EffectFilter::HPPlus, 0.3}, {EffectFilter::BP6, 0.8}};
    EXPECT_EQ(renderSegments("EffectFilter", segments), renderSegments("EffectVocoder", segments));
    SoloEffect filter("EffectFilter"), vocoder("EffectVocoder");
    Param const* a = filter.effect->getParameterList();
    Param const* b = vocoder.effect->getParameterList();
    for (int i = 1; a[i].name != nullptr || b[i].name != nullptr; ++i) {
        ASSERT_TRUE(a[i].name != nullptr && b[i].name != nullptr) << i;
        EXPECT_STREQ(a[i].name, b[i].name);
        EXPECT_EQ(a[i].def, b[i].def) << a[i].name;
    }
}

// Between state-variable modes the filter keeps its states (a switch from
// the low to the band output does not restart the filter); from the
// all-pass modes it starts clean, like a filter started in that mode.
TEST(Filter, ModeChangesKeepOrClearStates) {
    std::vector<float> const first = noiseBlock(2000, 11), second = noiseBlock(2000, 12);
    auto tail = [&](int from, int to) {
        SoloEffect s("EffectFilter");
        s.set(EffectFilter::kMode, from);
        s.start();
        std::vector<float> left = first, right = first;
        s.run(left, right);
        s.set(EffectFilter::kMode, to);
        s.run(left = second, right = second);
        return left;
    };
    auto fresh = [&](int mode) {
        SoloEffect s("EffectFilter");
        s.set(EffectFilter::kMode, mode);
        s.start();
        std::vector<float> left = second, right = second;
        s.run(left, right);
        return left;
    };
    EXPECT_EQ(tail(EffectFilter::LPPlus, EffectFilter::BP6), fresh(EffectFilter::BP6));
    EXPECT_EQ(tail(EffectFilter::HPPlus, EffectFilter::LP12), fresh(EffectFilter::LP12));
    EXPECT_EQ(tail(EffectFilter::LP12, EffectFilter::HPPlus), fresh(EffectFilter::HPPlus));

    // Carried over: the band output continues the running filter's states.
    std::vector<float> const carried = tail(EffectFilter::LP12, EffectFilter::BP6);
    EXPECT_NE(carried, fresh(EffectFilter::BP6));
    SvfState state;
    SvfCoefficients c;
    c.set(svfG(std::numbers::pi * cutoffHz(0.549) / 44100.0), dampingFromResonance(0.0f));
    for (float x : first)
        state.step(x, c);
    for (size_t i = 0; i < second.size(); ++i)
        ASSERT_NEAR(carried[i], state.step(second[i], c).band, 1e-6f) << i;
}

}  // namespace
}  // namespace tarvo
