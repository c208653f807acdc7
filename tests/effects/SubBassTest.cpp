// The sub bass: a 100 Hz tone comes out an octave down; Mix 0 passes the dry
// signal at 1.414 * Dry^3 and no sub.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "engine/dsp/effects/tone/EffectSubBass.h"
#include "tests/effects/SoloEffect.h"

namespace tarvo {
namespace {

// Estimates the amplitude at one frequency by correlating the samples from `from` to the end with
// a complex exponential, a single DFT bin. It scales the result by 2/N, so a 0.25-amplitude sine
// at exactly `hz` reads about 0.25.
double amplitudeAt(std::vector<float> const& x, size_t from, double hz, double rate) {
    std::complex<double> sum = 0.0;
    for (size_t n = from; n < x.size(); ++n)
        sum += double(x[n]) * std::polar(1.0, -2.0 * 3.141592653589793 * hz * double(n) / rate);
    return 2.0 * std::abs(sum) / double(x.size() - from);
}

// Returns n samples of a sine at amplitude 0.25, starting at phase zero.
std::vector<float> tone(double hz, double rate, size_t n) {
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = float(0.25 * std::sin(2.0 * 3.141592653589793 * hz * double(i) / rate));
    return x;
}

TEST(SubBass, OctaveDownAndDryAtMixZero) {
    for (double rate : {44100.0, 96000.0}) {
        SoloEffect s("EffectSubBass", float(rate));
        s.set(EffectSubBass::kMix, 1.0);  // sub only
        s.start();
        std::vector<float> left = tone(100.0, rate, size_t(rate)), right = left;
        s.run(left, right);
        size_t const settled = size_t(rate / 4);  // whole 50 Hz cycles from here
        double const sub = amplitudeAt(left, settled, 50.0, rate);
        double const through = amplitudeAt(left, settled, 100.0, rate);
        EXPECT_GT(sub, 0.05) << rate;
        // The 50 Hz sub must be more than three times whatever is left at the input's 100 Hz.
        EXPECT_GT(sub, 3.0 * through) << rate;
        // One sample near the end must match exactly, so both channels get the same processing.
        EXPECT_EQ(left[size_t(rate) - 7], right[size_t(rate) - 7]);
    }
    SoloEffect s("EffectSubBass");
    s.set(EffectSubBass::kMix, 0.0);
    s.set(EffectSubBass::kDry, 0.8);
    s.start();
    std::vector<float> const in = tone(100.0, 44100.0, 4410);
    std::vector<float> left = in, right = in;
    s.run(left, right);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR(left[i], 1.414 * 0.512 * in[i], 1e-6) << i;
}

}  // namespace
}  // namespace tarvo
