#pragma once
// An effect bus: an input bus, a chain of effects and a destination with its
// own smoothed volume. Each engine block it runs its effects over whatever
// reached its input (bypassed effects fade in and out over 1/30 s), meters the
// result, mixes it into its Output and clears the input. A bus with no input
// and no effect tail goes to sleep and then costs one counter addition.
//
// Effects whose classes are not built in yet (placeholders) pass the signal
// unchanged.
//
// Threads: renderAudio on the audio thread; list changes on the message
// thread before audio or under the render lock. The effect list may change
// only there; Volume and Output are single stores from any thread.

#include <cstdint>

#include "engine/dsp/Bus.h"
#include "engine/model/Module.h"

namespace tarvo {

class Context;
class Effect;
class IEffectHost;

class EffectBus : public Module {
public:
    enum Index { kModule, kName, kVolume, kOutput, kEffects, kCount };
    static constexpr int BlockFrames = 64;
    // The silence counter stops here: it only has to tell "more than a second".
    static constexpr int32_t SilenceCounterLimit = 1 << 30;
    static constexpr float BypassFadesPerSecond = 30.0f;

    explicit EffectBus(Module* parent);
    ~EffectBus() override;
    void setParameter(int index, ParamValue& value) override;

    void initAudio(Context* context);
    void renderAudio(int length);
    void wakeUp() { asleep_ = false; }
    void initEffectAndMods(Effect* effect);
    // Counts the effects that key from the next bus; called whenever the list
    // or one of their Sidechain values changes.
    void recountSidechain();

    Bus& input() { return input_; }
    // The instrument this bus belongs to, or null (a bus on its own).
    IEffectHost* host() const;
    // The bus that follows this one (the default output after the last).
    Bus* nextBus() const;
    Context* context() const { return context_; }

    bool isAsleep() const { return asleep_; }
    int sidechainListeners() const { return sidechainListeners_; }
    int32_t silenceCounter() const { return silence_; }
    uint32_t renderCount() const { return renderCount_; }
    float currentGain() const { return gain_; }
    float targetGain() const { return targetGain_; }
    float meterValue(int channel) const { return channel >= 0 && channel < Bus::MaxChannels ? meter_[channel] : 0.0f; }

    TextValue name;
    double volume = 0.629960525;
    int32_t output = 0;
    int32_t busCode = -1;             // how outputs name this bus: -(list position) - 1
    float envelopeFollower = 0.0f;    // written by EffectEnvelopeFollower
    float previousModulator = 0.0f;   // the "Prev Mod" source, 0 at each block start
    int lastTriggers = 0;             // trigger flags of the last block (bit 0 silence, bit 1 bar jump)

private:
    void runEffect(Effect* effect, int n, int triggers);
    void updateMeter(int n);

    Bus input_{nullptr, Bus::MaxChannels, BlockFrames};
    Bus fade_{nullptr, Bus::MaxChannels, BlockFrames};  // the crossfade's own scratch
    Context* context_ = nullptr;
    float gain_ = 1.0f;
    float targetGain_ = 1.0f;
    float fadeStep_ = BypassFadesPerSecond / 44100.0f;
    double lastBarPosition_ = -1.0;
    int32_t silence_ = 1000000;
    bool asleep_ = true;
    int sidechainListeners_ = 0;
    uint32_t renderCount_ = 0;
    float meter_[Bus::MaxChannels] = {};
};

}  // namespace tarvo
