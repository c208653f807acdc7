#pragma once
// A stereo delay with five feedback modes, damping in the loop and an
// equal-power dry/wet split.
//
// One interleaved buffer of four seconds per channel; the write index runs
// backwards two floats per sample and a tap d samples back reads write + 2d.
// The delay time is Time^2 of four seconds, or of one bar of four beats with
// Sync "beats"; it is halved until it fits the buffer and never below 10
// samples. Ratio shortens one channel: int((1 - |Ratio - 0.5|) * w) for the
// left channel above the centre, the right one below. "Ping Pong" stretches w
// by 2 / (2 - |Ratio - 0.5|) so a round trip keeps the bar.
//
// A time change never glides: the old and new taps cross-fade over 50 ms, and
// the time is looked at again only once a cross-fade has finished.
//
// The loop adds 1e-8 of alternating sign at every write so filters never run
// into denormals, without a DC offset building up at Feedback 100 %.
//
// Tail: four seconds, restarted whenever an output sample exceeds 1e-6.
//
// Threads: renderAudio on the audio thread; parameterChanged from any thread
// (single stores, no allocation); initAudio allocates.

#include <vector>

#include "engine/dsp/blocks/Ramp.h"
#include "engine/dsp/effects/Effect.h"

namespace tarvo {

class EffectDelay : public Effect {
public:
    enum Index { kTime = kFirstOwn, kSync, kFeedback, kFeedbackMode, kRatio, kDry, kWet, kDamping, kMix, kCount };
    enum Mode { Stereo, Cross, Left, Right, PingPong };
    static constexpr double BufferSeconds = 4.0;
    static constexpr int MinDelay = 10;
    static constexpr float Threshold = 1e-6f;

    explicit EffectDelay(Module* parent);
    void initAudio(Context* context) override;
    void renderAudio(Bus* bus, int n) override;

    // Left and right delays in samples that the settings ask for now.
    void targetDelays(int& left, int& right) const;
    // Delays the taps read now (the new ones while a cross-fade runs).
    int leftDelay() const { return newDelay_[0]; }
    int rightDelay() const { return newDelay_[1]; }

    double time = 0.5;
    int32_t sync = 0;
    double feedback = 0.5;
    int32_t feedbackMode = Stereo;
    double ratio = 0.5;
    double dry = 1.0;
    double wet = 0.629960525;
    double damping = 1.0;
    double mix = 0.5;

protected:
    void parameterChanged(int index) override;

private:
    void setTargets();
    void setTaps(int left, int right);
    float read(int offset) const {
        int index = write_ + offset;
        if (index >= size_)
            index -= size_;
        return buffer_[size_t(index)];
    }

    std::vector<float> buffer_;
    int size_ = 0;    // floats: two per frame
    int frames_ = 0;  // longest delay in samples
    int write_ = 0;
    int newDelay_[2] = {MinDelay, MinDelay};
    int oldTap_[2] = {};
    int newTap_[2] = {};
    float fade_ = 1.0f;
    float fadeStep_ = 0.0f;
    float state_[2] = {};
    float denormal_ = 1e-8f;
    Ramp feedbackGain_, dampingCoef_, wetGain_, dryGain_;
};

}  // namespace tarvo
