// Gain, matrix and limiter against their formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/dsp/filters/utility/FilterGain.h"
#include "engine/dsp/filters/utility/FilterLimiter.h"
#include "engine/dsp/filters/utility/FilterMatrix.h"
#include "tests/support/FilterHarness.h"

namespace tarvo {
namespace {

using filter_harness::FilterRig;
using Channels = std::vector<std::vector<float>>;

// Two channels of different frequency and level show that neither is touched; EXPECT_EQ compares
// whole vectors exactly, so any rounding in the gain path fails.
TEST(FilterGain, DefaultChangesNothing) {
    FilterRig rig("FilterGain");
    rig.start();
    Channels channels{filter_harness::sine(100.0, 44100.0, 1000, 0.8), filter_harness::sine(77.0, 44100.0, 1000, 0.3)};
    Channels const dry = channels;
    rig.render(channels, 2);
    EXPECT_EQ(channels, dry);  // bit for bit: 4·0.62996³ is within 0.001 of 1
}

// gain = Level³·4·input (0 for an input that is not positive), negated by Invert Phase.
TEST(FilterGain, LevelInputAndInvert) {
    // Expected gains from the formula above: Level 0.5 with input 1 gives 0.125·4 = 0.5; Level 1
    // inverted gives −4; input 0.5 halves 0.5 to 0.25; input −1 gives 0.
    struct Case {
        double level;
        float input;
        int invert;
        float gain;
    };
    Case const cases[] = {{0.5, 1.0f, 0, 0.5f}, {1.0, 1.0f, 1, -4.0f}, {0.5, 0.5f, 0, 0.25f}, {0.5, -1.0f, 0, 0.0f}};
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.level) + " " + std::to_string(c.input));
        FilterRig rig("FilterGain");
        rig.set(FilterGain::kLevel, c.level);
        rig.set(FilterGain::kInvertPhase, c.invert);
        rig.start();
        // The InLevel input is set after start but before the first render, so the block that
        // jumps already uses it.
        rig.input(FilterGain::InLevel) = c.input;
        // A block of ones makes every output sample equal to the gain itself.
        Channels channels{std::vector<float>(64, 1.0f)};
        rig.render(channels, 1);
        for (float x : channels[0])
            ASSERT_FLOAT_EQ(x, c.gain);  // the first block jumps
    }
}

// The first block fixes the gain at 0.5³·4 = 0.5; after Level 1 (gain 4), sample i of the next
// block is 0.5 + 3.5·(i+1)/64, reaching exactly 4 on sample 63.
TEST(FilterGain, LaterChangesRampAcrossTheBlock) {
    FilterRig rig("FilterGain");
    rig.set(FilterGain::kLevel, 0.5);  // 0.5
    rig.start();
    Channels channels{std::vector<float>(64, 1.0f)};
    rig.render(channels, 1);
    rig.set(FilterGain::kLevel, 1.0);  // 4
    // Render wrote the gained values back into the buffer, so it is refilled with ones.
    channels[0].assign(64, 1.0f);
    rig.render(channels, 1);
    for (int i = 0; i < 64; ++i)
        EXPECT_NEAR(channels[0][size_t(i)], 0.5f + 3.5f * float(i + 1) / 64.0f, 1e-5f);
}

// Expected outputs at sample 10 for constant inputs, plus the channel count render must return.
struct MatrixCase {
    int mode;
    double left, right;
    float outL, outR;  // for input L = 1, R = 0.5
    int channels;
};

TEST(FilterMatrix, ModesFromTheirCoefficients) {
    // Pan mode's extra term at Left and Right 0.25: 0.8318·0.1875, about 0.156.
    float const pan25 = 0.8318f * (0.25f - 0.0625f);
    MatrixCase const cases[] = {
        {FilterMatrix::Mix, 0.0, 1.0, 1.0f, 0.5f, 2},                  // identity
        {FilterMatrix::Mix, 0.5, 0.5, 0.75f, 0.75f, 2},
        {FilterMatrix::Pan, 0.25, 0.25, 0.75f + pan25 + 0.5f * (0.75f + pan25), 0.25f + pan25 + 0.5f * (0.25f + pan25), 2},
        {FilterMatrix::MidSide, 1.0, 1.0, 1.5f, 0.5f, 2},
        {FilterMatrix::Sum, 1.0, 1.0, 1.5f, 0.0f, 1},
        {FilterMatrix::Difference, 0.5, 1.0, 0.0f, 0.0f, 1},
    };
    for (MatrixCase const& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        FilterRig rig("FilterMatrix");
        rig.set(FilterMatrix::kMode, c.mode);
        rig.set(FilterMatrix::kLeft, c.left);
        rig.set(FilterMatrix::kRight, c.right);
        rig.start();
        // With L = 1 and R = 0.5, Mix 0.5/0.5 gives 0.5 + 0.25 = 0.75, MidSide gives 1.5 and 0.5,
        // Sum gives 1.5, and Difference 0.5/1 gives 0.5 − 0.5 = 0.
        Channels channels{std::vector<float>(64, 1.0f), std::vector<float>(64, 0.5f)};
        // Sum and Difference collapse the voice to one channel.
        EXPECT_EQ(rig.render(channels, 2), c.channels);
        EXPECT_FLOAT_EQ(channels[0][10], c.outL);
        if (c.channels == 2) {
            EXPECT_FLOAT_EQ(channels[1][10], c.outR);
        }
    }
}

// L+R makes the voice mono; the matrix is fixed on the voice's first block.
TEST(FilterMatrix, SumMakesTheVoiceMonoAndIsSetOncePerVoice) {
    FilterRig rig("FilterMatrix");
    rig.set(FilterMatrix::kMode, FilterMatrix::Sum);
    rig.set(FilterMatrix::kLeft, 0.5);
    rig.set(FilterMatrix::kRight, 0.5);
    rig.start();
    Channels channels{filter_harness::sine(300.0, 44100.0, 128), filter_harness::sine(500.0, 44100.0, 128)};
    Channels const dry = channels;
    EXPECT_EQ(rig.render(channels, 2, 64), 1);
    for (size_t i = 0; i < 64; ++i)
        ASSERT_FLOAT_EQ(channels[0][i], 0.5f * dry[0][i] + 0.5f * dry[1][i]);
    rig.set(FilterMatrix::kLeft, 1.0);  // ignored until the next voice
    Channels next{std::vector<float>(64, 1.0f), std::vector<float>(64, 1.0f)};
    // Ones in both channels still give 0.5 + 0.5 = 1; had the new Left of 1 been applied, sample 0
    // would read 1.5.
    EXPECT_EQ(rig.render(next, 2), 1);
    EXPECT_FLOAT_EQ(next[0][0], 1.0f);
}

// A constant level above 1 is brought down to 1 once the envelope has caught up.
TEST(FilterLimiter, HoldsPeaksAtOne) {
    // Level 0.5 must pass unchanged, while 2 and 8 must end at 1.
    for (float level : {0.5f, 2.0f, 8.0f}) {
        SCOPED_TRACE(level);
        FilterRig rig("FilterLimiter");
        rig.start();
        // The negated right channel checks that negative peaks are held at −1 as well; one second
        // gives the envelope time to settle.
        Channels channels{std::vector<float>(44100, level), std::vector<float>(44100, -level)};
        rig.render(channels, 2);
        EXPECT_NEAR(channels[0].back(), std::min(level, 1.0f), 1e-3f);
        EXPECT_NEAR(channels[1].back(), -std::min(level, 1.0f), 1e-3f);
    }
}

}  // namespace
}  // namespace tarvo
