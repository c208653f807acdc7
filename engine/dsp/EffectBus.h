#pragma once
// An effect bus: an input bus, a chain of effects and a destination with its
// own smoothed volume. Effects whose classes are not built in yet pass the
// signal unchanged.
//
// Threads: renderAudio on the audio thread; list changes on the message
// thread before audio or under the render lock.

#include <cstdint>
#include <memory>

#include "engine/dsp/Bus.h"
#include "engine/model/Module.h"

namespace tarvo {

class Context;

class EffectBus : public Module {
public:
    enum Index { kModule, kName, kVolume, kOutput, kEffects, kCount };
    static constexpr int BlockFrames = 64;

    explicit EffectBus(Module* parent);
    ~EffectBus() override;
    void setParameter(int index, ParamValue& value) override;

    void initAudio(Context* context);
    void renderAudio(int length);
    Bus& input() { return input_; }

    TextValue name;
    double volume = 0.629960525;
    int32_t output = 0;
    int32_t busCode = -1;  // how outputs name this bus: -(list position) - 1

private:
    Bus input_{nullptr, Bus::MaxChannels, BlockFrames};
    Context* context_ = nullptr;
    float gain_ = 1.0f;
    float targetGain_ = 1.0f;
};

}  // namespace tarvo
