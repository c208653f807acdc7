#pragma once
// Copies two channels of the effect bus to another bus (an effect bus, or an
// output bus at the instrument's master gain) at 4 * Send Level^3, mixing into
// destination channels that hold signal and copying into the others. Gain
// changes glide over 640 samples. With Mute Source the source channels are
// cleared and unmarked, so the signal leaves only through the send. Sending
// into its own bus is ignored. No tail: a silent bus makes it idle at once.
//
// Threads: renderAudio on the audio thread; parameterChanged from any thread.

#include "engine/dsp/effects/Effect.h"

namespace tarvo {

class EffectSend : public Effect {
public:
    enum Index { kOutput = kFirstOwn, kSendLevel, kSourceChanL, kSourceChanR, kMuteSource, kCount };
    static constexpr float GlideSamples = 640.0f;

    explicit EffectSend(Module* parent);
    void initAudio(Context* context) override;
    void renderAudio(Bus* bus, int n) override;

    int32_t output = 0;
    double sendLevel = 0.629960525;
    int32_t sourceChanL = 1;
    int32_t sourceChanR = 2;
    int32_t muteSource = 0;

protected:
    void parameterChanged(int) override {}

private:
    float gain_ = 0.0f;
};

}  // namespace tarvo
