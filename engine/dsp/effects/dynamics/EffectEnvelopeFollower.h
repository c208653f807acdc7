#pragma once
// Turns the level of its bus into a modulation value: the owning bus's
// envelope-follower value (the "Env Follower" source of effect modulators)
// and, with Output CC set, a MIDI controller that scripts and routings see.
// It leaves the audio unchanged.
//
// Modes: "Lin" level/threshold, "Log" 0 at the threshold rising to 1 at full
// scale, "Gate" 1 above the threshold. In "Log" the threshold stays at or
// below LogThresholdCeiling (-0.009 dB): at 0 dB the scale -1/ln(theta)
// would divide by zero.
//
// Threads: renderAudio on the audio thread; parameterChanged from any thread
// (single stores, no allocation).

#include "engine/dsp/blocks/AllPass.h"
#include "engine/dsp/effects/Effect.h"

namespace tarvo {

class EffectEnvelopeFollower : public Effect {
public:
    enum Index { kMode = kFirstOwn, kThresh, kAttack, kRelease, kOutputCC, kCount };
    enum Mode { Lin, Log, Gate };
    static constexpr double LogThresholdCeiling = 0.999;
    // Below this the output has died away and the follower goes idle.
    static constexpr float Silent = 0.001f;

    explicit EffectEnvelopeFollower(Module* parent);
    void initAudio(Context* context) override;
    void renderAudio(Bus* bus, int n) override;
    void setTimes();

    float output() const { return output_; }

    int32_t mode = Lin;
    double thresh = 0.5;
    double attack = 0.25;
    double release = 0.25;
    int32_t outputCC = 0;

protected:
    void parameterChanged(int index) override;

private:
    void setScale();
    void publish();

    float theta_ = 0.125f;
    float scale_ = 8.0f;
    float attackRate_ = 0.0f;
    float releaseRate_ = 0.0f;
    DetectorAllPass allPass_;
    float output_ = 0.0f;
};

}  // namespace tarvo
