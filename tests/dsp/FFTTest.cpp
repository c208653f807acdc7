// The real FFT's packing and scaling, and transient detection built on it.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/dsp/FFT.h"
#include "engine/voice/Transients.h"

namespace {

TEST(FFT, PackingAndScalingMatchThePlainDft) {
    for (int n : {8, 64, 2048}) {
        tarvo::FFT fft(n);
        ASSERT_EQ(fft.size(), n);
        // A fixed seed makes the noise input, and so any failing bin, repeatable.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
        std::vector<float> x(static_cast<size_t>(n)), packed(static_cast<size_t>(n));
        for (float& v : x)
            v = noise(random);
        packed = x;
        // The transform works in place with packed output. Element 0 holds the real DC value and
        // element 1 the real Nyquist value, since both are purely real for real input. Bin k then
        // sits at 2k (real) and 2k+1 (imaginary).
        fft.realForward(packed.data());
        for (int k : {0, 1, n / 4, n / 2}) {
            double re = 0.0, im = 0.0;
            for (int i = 0; i < n; ++i) {
                // The reference is the plain DFT with an e^(-i...) kernel: real part sums cosines,
                // imaginary part subtracts sines.
                re += x[size_t(i)] * std::cos(2.0 * M_PI * k * i / n);
                im -= x[size_t(i)] * std::sin(2.0 * M_PI * k * i / n);
            }
            // The forward sums are unnormalised and grow with n, so the tolerance does too: 0.0008
            // at n = 8, 0.2048 at n = 2048.
            double const tolerance = 1e-4 * n;
            if (k == 0) {
                EXPECT_NEAR(packed[0], re, tolerance);
            } else if (k == n / 2) {
                EXPECT_NEAR(packed[1], re, tolerance) << "the Nyquist value sits in element 1";
            } else {
                EXPECT_NEAR(packed[size_t(2 * k)], re, tolerance) << n << " bin " << k;
                EXPECT_NEAR(packed[size_t(2 * k + 1)], im, tolerance) << n << " bin " << k;
            }
        }
        // The forward output matched the unscaled DFT, so getting x back within 1e-5 means the
        // inverse applies the 1/n factor.
        fft.realInverse(packed.data());
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR(packed[size_t(i)], x[size_t(i)], 1e-5) << "inverse(forward(x)) == x";
    }
    // 1000 rounds up to 1024.
    EXPECT_EQ(tarvo::FFT(1000).size(), 1024) << "sizes round up to a power of two";
}

TEST(Transients, FindsTheAttacksOfAClickTrack) {
    int const rate = 44100;
    int const frames = rate * 2;
    std::vector<float> x(size_t(frames), 0.0f);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    // Hits fall at 0.25 s and then every 0.5 s. Each burst decays as e^(-i/600), down to about
    // e^-5 (0.0067) by its 3000th sample, well before the next hit.
    std::vector<int> const hits = {11025, 33075, 55125, 77175};
    for (int hit : hits)
        for (int i = 0; i < 3000; ++i)
            x[size_t(hit + i)] = noise(random) * float(std::exp(-i / 600.0));
    // The result is flat: slices[0] holds the count n, then n start frames beginning at 0, then
    // the total frame count, then -1. Four hits give {5, 0, h0..h3, 88200, -1}.
    std::vector<int> const slices = tarvo::findTransients(x.data(), frames, float(rate));
    ASSERT_FALSE(slices.empty());
    int const n = slices[0];
    ASSERT_EQ(n, int(hits.size()) + 1) << "a slice before the first hit, then one per hit";
    EXPECT_EQ(slices[1], 0);
    for (size_t h = 0; h < hits.size(); ++h)
        EXPECT_NEAR(slices[h + 2], hits[h], 64) << "hit " << h;
    EXPECT_EQ(slices[size_t(n + 1)], frames);
    EXPECT_EQ(slices.back(), -1);

    std::vector<float> silence(size_t(frames), 0.0f);
    // Silent input and input too short to analyse both give an empty vector, not a one-slice
    // result.
    EXPECT_TRUE(tarvo::findTransients(silence.data(), frames, float(rate)).empty());
    EXPECT_TRUE(tarvo::findTransients(x.data(), 100, float(rate)).empty()) << "shorter than one frame";
}

}  // namespace
