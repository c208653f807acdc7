// The width effect: the right channel arrives int(Delay^2 * 0.1 s) later,
// trimmed; the left passes untouched.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/dsp/effects/tone/EffectWidth.h"
#include "tests/effects/SoloEffect.h"

namespace tarvo {
namespace {

TEST(Width, DelaysAndTrimsTheRightChannel) {
    struct Case {
        // Trim 0, 0.5 and 1 give gains 0.5, 1 and 2 in the cases below, which is -6, 0 and +6 dB.
        double delay, trim;
        float rate;
        int samples;
        float gain;
    };
    Case const cases[] = {
        {0.5, 0.5, 44100, 1102, 1.0f},    // 25 ms
        {1.0, 1.0, 48000, 4800, 2.0f},    // 100 ms, +6 dB
        {0.0, 0.0, 96000, 0, 0.5f},       // no delay, -6 dB
        {0.3, 0.5, 192000, 1727, 1.0f},   // int(0.09 * 0.1 * 192000) = int(1727.99...)
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.delay) + " at " + std::to_string(c.rate));
        SoloEffect s("EffectWidth", c.rate);
        s.set(EffectWidth::kDelay, c.delay);
        s.set(EffectWidth::kTrim, c.trim);
        s.start();
        // The buffers run 100 samples past the delay so that the delayed impulse falls inside
        // them.
        std::vector<float> left(size_t(c.samples + 100), 0.0f), right = left;
        left[3] = 0.7f;
        right[3] = 1.0f;
        s.run(left, right, 17);
        for (size_t i = 0; i < right.size(); ++i) {
            // The right impulse must appear only at 3 + samples, scaled by gain. For example,
            // Delay 0.5 at 44100 gives int(1102.5) = 1102, so index 1105.
            float const expected = int(i) == 3 + c.samples ? c.gain : 0.0f;
            ASSERT_NEAR(right[i], expected, 1e-4f) << i;
            // An exact comparison, because the left channel must pass bit for bit.
            ASSERT_EQ(left[i], i == 3 ? 0.7f : 0.0f) << i;
        }
    }
}

}  // namespace
}  // namespace tarvo
