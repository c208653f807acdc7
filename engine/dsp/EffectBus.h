#pragma once
// An effect bus: a chain of effects with its own volume and output.
// Rendering grows here with the effect family.

#include <cstdint>

#include "engine/model/Module.h"

namespace tarvo {

class EffectBus : public Module {
public:
    enum Index { kModule, kName, kVolume, kOutput, kEffects, kCount };

    explicit EffectBus(Module* parent);
    ~EffectBus() override;
    void setParameter(int index, ParamValue& value) override;

    TextValue name;
    double volume = 0.629960525;
    int32_t output = 0;
};

}  // namespace tarvo
