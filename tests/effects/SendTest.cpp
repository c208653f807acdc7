// The send copies two channels of its bus into the next effect bus in the
// same block; Mute Source unmarks its sources so only the send is heard.
#include <gtest/gtest.h>

#include <string>

#include "engine/dsp/effects/tone/EffectSend.h"
#include "tests/effects/EffectRig.h"

namespace tarvo {
namespace {

TEST(Send, ReachesTheOtherBusAndMutesItsSource) {
    for (int mute : {0, 1}) {
        SCOPED_TRACE(mute ? "mute source" : "keep source");
        // Bus 1 sends at +6 dB (Send Level 0.7937: 4 * 0.5 = 2) into effect bus 2.
        EffectRig rig(instrumentWith("{ 'Module':'EffectBus', 'Output':1, 'Effects':[ { 'Module':'EffectSend', "
                                     "'Output':-2, 'Send Level':0.79370053, 'Mute Source':" +
                                     std::to_string(mute) + " } ] }, { 'Module':'EffectBus', 'Output':2 }"));
        ASSERT_NE(rig.instrument, nullptr);
        for (int b = 0; b < 3; ++b) {
            float left[EffectRig::Frames], right[EffectRig::Frames];
            for (int i = 0; i < EffectRig::Frames; ++i) {
                left[i] = 0.25f;
                right[i] = -0.125f;
            }
            EffectRig::feed(rig.bus(0)->input(), left, right, EffectRig::Frames);
            rig.render();
        }
        Bus const& direct = rig.output(0);
        Bus const& sent = rig.output(1);
        ASSERT_TRUE(sent.isActive(0) && sent.isActive(1));
        EXPECT_NEAR(sent.channels[0][10], 0.5f, 1e-4f);
        EXPECT_NEAR(sent.channels[1][10], -0.25f, 1e-4f);
        if (mute) {
            EXPECT_EQ(direct.activeMask, 0);
        } else {
            ASSERT_TRUE(direct.isActive(0));
            EXPECT_NEAR(direct.channels[0][10], 0.25f, 1e-4f);
        }
    }
}

}  // namespace
}  // namespace tarvo
