// The sample oscillator's resampler alone: DC and sines pass at every ratio,
// a high tone folds back far less than with plain linear interpolation,
// increments beyond the cap read no further than the cap, and the output does
// not depend on how the stream is cut into blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

#include "engine/dsp/filters/osc/SampleOscInterp.h"
#include "tests/osc/OscMeasure.h"

namespace {

using tarvo::SampleOscInterp;

constexpr double Rate = 48000.0;

// Streams `source` (interleaved, `channels` per frame) through a resampler
// in blocks of the given sizes (repeated) until `n` outputs are made.
struct Stream {
    std::vector<float> left, right;
    bool inBounds = true;
};
Stream resample(std::vector<float> const& source, int channels, float increment, size_t n,
                std::vector<int> const& blocks = {64}) {
    SampleOscInterp interp;
    interp.prime(source.data(), source.data() + channels, channels, 0.0f);
    Stream out;
    out.left.resize(n);
    out.right.resize(n);
    size_t frame = 2, done = 0;
    for (size_t b = 0; done < n; ++b) {
        int const len = int(std::min(n - done, size_t(blocks[b % blocks.size()])));
        int const need = interp.framesNeeded(len, increment);
        if ((frame + size_t(need)) * size_t(channels) > source.size()) {
            out.inBounds = false;
            break;
        }
        int const taken = interp.render(out.left.data() + done, out.right.data() + done, len,
                                        source.data() + frame * size_t(channels), channels, increment);
        out.inBounds = out.inBounds && taken == need;
        frame += size_t(taken);
        done += size_t(len);
    }
    return out;
}

// A source tone of `cycles` per source frame, amplitude 1, long enough for
// `outputs` at `increment`.
std::vector<float> tone(double cycles, float increment, size_t outputs) {
    size_t const frames = size_t(double(increment) * double(outputs)) + 64;
    std::vector<float> x(frames);
    for (size_t i = 0; i < frames; ++i)
        x[i] = float(std::sin(2.0 * std::numbers::pi * cycles * double(i)));
    return x;
}

double db(double x) { return 20.0 * std::log10(x); }

TEST(SampleOscInterp, DcStaysDcAtEveryRatio) {
    for (float increment : {0.25f, 0.5f, 1.0f, 2.3f, 7.9f, 16.0f, 40.0f}) {
        std::vector<float> const dc(size_t(16.0f * 2000.0f) + 64, 0.6f);
        Stream const s = resample(dc, 1, increment, 2000, {64, 7});
        ASSERT_TRUE(s.inBounds) << increment;
        for (size_t i = 0; i < s.left.size(); ++i)
            ASSERT_FLOAT_EQ(s.left[i], 0.6f) << "ratio " << increment << " output " << i;
    }
}

// A 1 kHz output tone made from a source tone at 1 kHz/ratio keeps its
// frequency (set by the ratio alone) and its level.
TEST(SampleOscInterp, ASineKeepsItsFrequencyAndLevel) {
    size_t const n = 16384, from = 1024;
    for (float increment : {0.5f, 1.0f, 2.3f, 16.0f}) {
        double const cycles = 1000.0 / Rate / double(increment);
        Stream const s = resample(tone(cycles, increment, n), 1, increment, n);
        ASSERT_TRUE(s.inBounds) << increment;
        double const expected = cycles * double(increment) * Rate;
        double const hz = osc_test::peakHz(s.left, from, Rate, expected);
        EXPECT_NEAR(osc_test::cents(hz, expected), 0.0, 0.01) << "ratio " << increment;
        double const level = osc_test::amplitudeAt(s.left, from, n - from, expected, Rate);
        EXPECT_NEAR(db(level), 0.0, 0.1) << "ratio " << increment;
    }
}

// At ratio 1 and a fixed fraction l every output is linear interpolation,
// l·x_k + (1 − l)·x_(k−1), plus (l² − l)/4·(Δ_(k+1) − Δ_(k−1)) from the
// corrections of its neighbours (Δ_j = x_j − x_(j−1)). For a tone of ω
// radians per frame that is the gain
//   |l + (1 − l)·e^(−iω) + (l² − l)/4·(1 − e^(−iω))·2i·sin ω|,
// which lifts the plain interpolation's droop (to second order in ω).
TEST(SampleOscInterp, TheCorrectionLiftsLinearInterpolationsDroop) {
    size_t const n = 8192, from = 512;
    for (float l : {0.25f, 0.5f, 0.75f}) {
        for (double cycles : {0.05, 0.15, 0.3}) {
            std::vector<float> const x = tone(cycles, 1.0f, n);
            SampleOscInterp interp;
            interp.prime(x.data(), x.data() + 1, 1, l);
            std::vector<float> y(n);
            ASSERT_EQ(interp.render(y.data(), nullptr, int(n), x.data() + 2, 1, 1.0f), int(n));
            double const w = 2.0 * std::numbers::pi * cycles, q = (double(l) * l - l) / 4.0;
            std::complex<double> const back = std::polar(1.0, -w);
            double const gain =
                std::abs(double(l) + (1.0 - l) * back + q * (1.0 - back) * std::complex<double>(0.0, 2.0 * std::sin(w)));
            double const linear = std::abs(double(l) + (1.0 - l) * back);
            double const measured = osc_test::amplitudeAt(y, from, n - from, cycles * Rate, Rate);
            EXPECT_NEAR(db(measured), db(gain), 0.05) << "l " << l << ", " << cycles << " cycles";
            if (l == 0.5f) {
                EXPECT_GT(measured, linear) << cycles << " cycles";
            }
        }
    }
}

// Ratio 4, a source tone at 0.3 cycles per frame: 1.2 cycles per output,
// which folds to 0.2 (9.6 kHz). Plain linear interpolation at a whole ratio
// keeps every fourth frame and the fold at full level; averaging the four
// held frames of a step leaves |sin(4π·0.3)/(4·sin(π·0.3))| = 0.18 (−14.8 dB).
TEST(SampleOscInterp, AHighToneFoldsBackLessThanWithLinearInterpolation) {
    float const increment = 4.0f;
    double const cycles = 0.3, alias = 0.2 * Rate;
    size_t const n = 8192, from = 512;
    std::vector<float> const x = tone(cycles, increment, n);
    Stream const s = resample(x, 1, increment, n);
    ASSERT_TRUE(s.inBounds);
    std::vector<float> linear(n);
    for (size_t i = 0; i < n; ++i) {
        double const at = double(i) * double(increment);
        size_t const k = size_t(at);
        double const f = at - double(k);
        linear[i] = float(x[k] + f * (x[k + 1] - x[k]));
    }
    double const ours = db(osc_test::amplitudeAt(s.left, from, n - from, alias, Rate));
    double const plain = db(osc_test::amplitudeAt(linear, from, n - from, alias, Rate));
    RecordProperty("alias_db", std::to_string(ours));
    RecordProperty("linear_alias_db", std::to_string(plain));
    EXPECT_LT(ours, -12.0);
    EXPECT_LT(ours, plain - 10.0) << "ours " << ours << " dB, linear " << plain << " dB";
}

// Any increment beyond the cap, or none at all, reads within what
// framesNeeded promised and stays finite.
TEST(SampleOscInterp, IncrementsAreCappedAndBadOnesStopTheHead) {
    struct Case {
        float increment;
        int frames;  // for 64 outputs from a whole position
    };
    float const inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    Case const cases[] = {{16.0f, 1024}, {100.0f, 1024}, {1e30f, 1024}, {inf, 1024}, {nan, 0}, {-3.0f, 0}, {0.0f, 0}};
    for (Case const& c : cases) {
        SampleOscInterp interp;
        float const first[2] = {0.1f, -0.1f}, second[2] = {0.2f, -0.2f};
        interp.prime(first, second, 2, 0.0f);
        ASSERT_EQ(interp.framesNeeded(64, c.increment), c.frames) << c.increment;
        // Exactly as many frames as promised, on the heap: ASan sees any read past them.
        std::vector<float> source(size_t(std::max(c.frames, 1)) * 2, 0.5f);
        float left[64], right[64];
        EXPECT_EQ(interp.render(left, right, 64, source.data(), 2, c.increment), c.frames) << c.increment;
        for (int i = 0; i < 64; ++i)
            ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << c.increment;
    }
}

TEST(SampleOscInterp, BlockSplitsGiveTheSameOutput) {
    size_t const n = 3000;
    for (float increment : {0.7f, 2.3f, 13.1f}) {
        std::vector<float> source(size_t(double(increment) * double(n) + 64) * 2);
        for (size_t i = 0; i < source.size(); ++i)
            source[i] = float(std::sin(0.37 * double(i)) + 0.5 * std::sin(0.011 * double(i * i % 1000)));
        Stream const whole = resample(source, 2, increment, n, {int(n)});
        Stream const split = resample(source, 2, increment, n, {1, 63, 5, 64, 17, 2});
        ASSERT_TRUE(whole.inBounds && split.inBounds) << increment;
        EXPECT_EQ(whole.left, split.left) << increment;
        EXPECT_EQ(whole.right, split.right) << increment;
        EXPECT_NE(whole.left, whole.right) << "the channels are resampled apart";
    }
}

}  // namespace
