// The partitioned convolution against direct convolution in double: every
// impulse length around the head/tail seam, both engine block sizes, all
// channel layouts, and the bandwidth limit.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "engine/dsp/convolution/Convolution.h"
#include "engine/dsp/convolution/ConvolutionCore.h"

namespace tarvo {
namespace {

// Seeded, so each seed always yields the same uniform noise in [-1, 1) and a failure reproduces.
std::vector<float> noise(size_t n, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (float& v : x)
        v = u(generator);
    return x;
}

// y[t] = sum x[t - j] h[j], for t < length, in double; x is zero outside
// [offset, offset + burst).
std::vector<double> direct(std::vector<float> const& x, size_t offset, size_t burst, std::vector<float> const& h,
                           size_t length) {
    // Only samples inside the burst are nonzero, so only those are visited. Each adds a scaled
    // copy of h, cut off at length. Summing in double gives the reference that the float engine is
    // judged against.
    std::vector<double> y(length, 0.0);
    for (size_t s = offset; s < offset + burst; ++s)
        for (size_t j = 0; j < h.size() && s + j < length; ++j)
            y[s + j] += double(x[s]) * double(h[j]);
    return y;
}

// Runs whole signals through in engine blocks.
void run(Convolution& conv, std::vector<float>& left, std::vector<float>& right) {
    // Processes whole blocks in place and leaves any partial last block untouched, so callers size
    // signals to a multiple of the block.
    int const n = conv.blockSize();
    for (size_t at = 0; at + size_t(n) <= left.size(); at += size_t(n))
        conv.process(left.data() + at, right.data() + at, left.data() + at, right.data() + at);
}

// Returns the largest error relative to the reference peak, in dB: -90 means every sample is
// within about 3.2e-5 of the peak.
double worstError(std::vector<float> const& got, std::vector<double> const& want) {
    double peak = 0.0, error = 0.0;
    for (size_t i = 0; i < want.size(); ++i) {
        peak = std::max(peak, std::fabs(want[i]));
        error = std::max(error, std::fabs(want[i] - double(got[i])));
    }
    return 20.0 * std::log10(error / peak);
}

TEST(Convolution, MatchesDirectConvolutionAcrossTheSeam) {
    // For block 64 the head is 4032 samples. So 4032 fills it exactly, 4033 spills one sample into
    // the tail, 6080 reaches 2048 past it and 50000 runs deep into the tail.
    for (int block : {64, 32}) {
        for (int length : {100, 4032, 4033, 6080, 50000}) {
            SCOPED_TRACE("block " + std::to_string(block) + ", impulse " + std::to_string(length));
            std::vector<float> hl = noise(size_t(length), 1), hr = noise(size_t(length), 2);
            for (int i = 0; i < length; ++i) {
                float const fade = std::exp(-3.0f * float(i) / float(length));
                hl[size_t(i)] *= fade;
                hr[size_t(i)] *= fade;
            }
            float const* channels[2] = {hl.data(), hr.data()};
            Convolution conv;
            conv.prepare(channels, 2, length, block);
            EXPECT_EQ(conv.headLength(), block == 64 ? 4032 : 4064);
            // A noise burst across the first tail block boundary.
            size_t const offset = 1500, burst = 1200;
            // Rounds length + 9000 down to a multiple of 2048 and adds one more 2048. Length 50000
            // gives 29 * 2048 = 59392, enough for offset + burst + length = 52700, and the result
            // divides into both block sizes.
            size_t const total = size_t(((length + 9000) / 2048 + 1) * 2048);
            std::vector<float> xl = noise(total, 3), xr = noise(total, 4);
            for (size_t i = 0; i < total; ++i)
                if (i < offset || i >= offset + burst)
                    xl[i] = xr[i] = 0.0f;
            std::vector<float> left = xl, right = xr;
            run(conv, left, right);
            EXPECT_LT(worstError(left, direct(xl, offset, burst, hl, total)), -90.0);
            EXPECT_LT(worstError(right, direct(xr, offset, burst, hr, total)), -90.0);
        }
    }
}

TEST(Convolution, OneAtTheFirstTailSampleDelaysAClickByExactlyThat) {
    for (int block : {64, 32}) {
        int const at = 2 * Convolution::TailBlock - block;
        std::vector<float> h(size_t(at + 1), 0.0f);
        // A single 1 makes the impulse a pure delay by at, so the output must be the click moved
        // exactly that far and zero elsewhere.
        h[size_t(at)] = 1.0f;
        float const* channels[1] = {h.data()};
        Convolution conv;
        conv.prepare(channels, 1, int(h.size()), block);
        std::vector<float> left(size_t(3 * 4096), 0.0f), right = left;
        left[100] = right[100] = 1.0f;
        run(conv, left, right);
        for (size_t i = 0; i < left.size(); ++i) {
            float const want = i == size_t(100 + at) ? 1.0f : 0.0f;
            ASSERT_NEAR(left[i], want, 1e-5f) << "block " << block << " sample " << i;
            ASSERT_NEAR(right[i], want, 1e-5f) << "block " << block << " sample " << i;
        }
    }
}

TEST(Convolution, TrueStereoCrossesChannels) {
    // Four channels: left to left, left to right, right to left, right to right.
    std::vector<std::vector<float>> h(4, std::vector<float>(6000, 0.0f));
    // Each path gets one spike at its own delay and gain, so each checked sample can come from
    // only one path; 5000 and 4500 lie past the 4032-sample head.
    h[0][10] = 1.0f;
    h[1][5000] = 0.5f;
    h[2][20] = 0.25f;
    h[3][4500] = 2.0f;
    float const* channels[4] = {h[0].data(), h[1].data(), h[2].data(), h[3].data()};
    Convolution conv;
    conv.prepare(channels, 4, 6000, 64);
    EXPECT_EQ(conv.layout(), Convolution::Layout::TrueStereo);
    std::vector<float> left(16384, 0.0f), right(16384, 0.0f);
    left[0] = 1.0f;
    right[1000] = 1.0f;
    run(conv, left, right);
    // The left click at 0 reaches left[10] through path 0 and right[5000] through path 1. The
    // right click at 1000 reaches left[1020] through path 2 and right[5500] through path 3.
    EXPECT_NEAR(left[10], 1.0f, 1e-5f);
    EXPECT_NEAR(right[5000], 0.5f, 1e-5f);
    EXPECT_NEAR(left[1020], 0.25f, 1e-5f);
    EXPECT_NEAR(right[5500], 2.0f, 1e-5f);
}

TEST(ConvolutionCore, BandwidthLimitDropsHighBins) {
    // A unit impulse: the output is the input with the bins above the limit
    // removed from every block.
    FFT fft(128);
    ConvolutionCore core;
    float const one = 1.0f;
    auto level = [&](double hertz, int bins, bool nyquist) {
        // The core is set up again on each call. With a one-sample impulse of 1 the ideal output
        // is the input itself, so any loss comes from the bin limit.
        core.init(64, 1, &fft, 1);
        core.setImpulse(&one, 1, 1.0f);
        core.setBins(bins, nyquist);
        double energyIn = 0.0, energyOut = 0.0;
        float in[64], out[64];
        // Runs 400 blocks of 64; the first 10 are skipped so startup does not count.
        for (int b = 0; b < 400; ++b) {
            for (int i = 0; i < 64; ++i)
                in[i] = float(std::sin(2.0 * std::numbers::pi * hertz * (b * 64 + i) / 44100.0));
            core.process(in, out);
            if (b < 10)
                continue;
            for (int i = 0; i < 64; ++i) {
                energyIn += double(in[i]) * in[i];
                energyOut += double(out[i]) * out[i];
            }
        }
        return 10.0 * std::log10(energyOut / energyIn);
    };
    EXPECT_NEAR(level(15000.0, 64, true), 0.0, 0.01);
    EXPECT_NEAR(level(300.0, 64, true), 0.0, 0.01);
    // 2 kHz limit: bins = 64 * 2 * 2000 / 44100 + 1 = 6.
    EXPECT_LT(level(15000.0, 6, false), -20.0);
    // Bins lie 44100 / 128, about 345 Hz, apart, so six bins end far below 15 kHz yet well above
    // the 300 Hz tone.
    EXPECT_GT(level(300.0, 6, false), -1.0);
}

}  // namespace
}  // namespace tarvo
