// The pan matrix against hand-worked positions and pan law, and a one-sided
// signal moved to the silent side reaching the output.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/dsp/effects/tone/EffectPan.h"
#include "tests/effects/SoloEffect.h"

namespace tarvo {
namespace {

TEST(Pan, MatrixFromWidthPanSwapInvertAndGain) {
    float const centre = 0.5f + 0.8284f * 0.25f;  // the pan law at t = 0.5
    struct Case {
        char const* name;
        double width, pan;
        int swap, invert;
        double gain;
        float ll, lr, rl, rr;
    };
    Case const cases[] = {
        {"defaults are the identity", 0.6666667, 0.5, 0, 0, 0.629960525, 1, 0, 0, 1},
        {"width 0 is mono at -3 dB", 0.0, 0.5, 0, 0, 0.629960525, centre, centre, centre, centre},
        {"hard left", 0.6666667, 0.0, 0, 0, 0.629960525, 1, 0, 1, 0},
        {"hard right", 0.6666667, 1.0, 0, 0, 0.629960525, 0, 1, 0, 1},
        {"swap", 0.6666667, 0.5, 1, 0, 0.629960525, 0, 1, 1, 0},
        {"invert left only", 0.6666667, 0.5, 0, EffectPan::InvertLeft, 0.629960525, -1, 0, 0, 1},
        {"invert both", 0.6666667, 0.5, 0, EffectPan::InvertBoth, 0.629960525, -1, 0, 0, -1},
        {"gain at the top: x4", 0.6666667, 0.5, 0, 0, 1.0, 4, 0, 0, 4},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        SoloEffect s("EffectPan");
        s.set(EffectPan::kWidth, c.width);
        s.set(EffectPan::kPan, c.pan);
        s.set(EffectPan::kSwapChannels, c.swap);
        s.set(EffectPan::kInvertPhase, c.invert);
        s.set(EffectPan::kGain, c.gain);
        s.start();
        // Impulse on the left, then one on the right, in the first block: the gains jump.
        std::vector<float> left(64, 0.0f), right(64, 0.0f);
        left[0] = 1.0f;
        right[1] = 1.0f;
        s.run(left, right);
        EXPECT_NEAR(left[0], c.ll, 1e-4f);
        EXPECT_NEAR(right[0], c.lr, 1e-4f);
        EXPECT_NEAR(left[1], c.rl, 1e-4f);
        EXPECT_NEAR(right[1], c.rr, 1e-4f);
    }
}

TEST(Pan, SwappedOneSidedSignalReachesTheOtherSide) {
    SoloEffect s("EffectPan");
    s.set(EffectPan::kSwapChannels, 1);
    s.start();
    for (int c = 0; c < 2; ++c)
        std::fill(s.bus.channels[c], s.bus.channels[c] + 64, 0.0f);
    s.bus.channels[0][5] = 0.5f;
    s.bus.activeMask = 1;  // left only
    s.effect->renderAudio(&s.bus, 64);
    EXPECT_TRUE(s.bus.isActive(1));
    EXPECT_NEAR(s.bus.channels[1][5], 0.5f, 1e-6f);
    EXPECT_NEAR(s.bus.channels[0][5], 0.0f, 1e-6f);
}

}  // namespace
}  // namespace tarvo
