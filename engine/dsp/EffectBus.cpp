#include "engine/dsp/EffectBus.h"

#include <cmath>

#include "engine/voice/Instrument.h"

namespace tarvo {
namespace {

constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, Param::String, Param::StyleFixed, "EffectBus", nullptr},
    {"Name", nullptr, 0, 0, 0, 0, 1, Param::String, Param::StylePlain, nullptr, nullptr},
    {"Volume", "dB", -100, 0.629960525, 12.04, 0, 1, Param::Normalized, Param::StyleCubeDb, nullptr, nullptr},
    {"Output", nullptr, -999, 0, 999, 0, 1, Param::Integer, Param::StyleOutput, nullptr, nullptr},
    {"Effects", nullptr, 0, 0, 0, 0x20000000u, 0, Param::Modules, Param::StylePlain, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Param::Integer, 0, nullptr, nullptr},
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == EffectBus::kCount + 1);

}  // namespace

EffectBus::EffectBus(Module* parent) : Module(parent) {
    void* const storage[] = {nullptr, &name, &volume, &output, nullptr};
    initParams(kParams, storage, false);
    input_.activeMask = 0;
}

EffectBus::~EffectBus() { destroyChildren(); }

void EffectBus::setParameter(int index, ParamValue& value) {
    if (index == kEffects) {
        ModuleList* effects = getList(kEffects);
        Module* child = static_cast<Module*>(value.data);
        if (child != nullptr) {
            if (acceptsChild(index, *child)) {
                child->setParent(this);
                effects->insertDelete(value.count, child);
            } else {
                Module::destruct(child);
            }
            return;
        }
        if (Module* removed = effects->insertDelete(value.count, nullptr)) {
            if (Instrument* owner = Instrument::of(this))
                owner->forgetSubtree(removed);
            Module::destruct(removed);
        }
        return;
    }
    storeClamped(index, value);
    if (index == kVolume)
        targetGain_ = std::fabs(volume - 0.63) < 0.001 ? 1.0f : float(4.0 * volume * volume * volume);
}

void EffectBus::initAudio(Context* context) {
    context_ = context;
    gain_ = targetGain_;
    input_.clear(BlockFrames);
}

void EffectBus::renderAudio(int length) {
    if (input_.activeMask == 0)
        return;
    Instrument* owner = Instrument::of(this);
    float target = targetGain_;
    Bus* destination = owner ? owner->getBus(output, target) : nullptr;
    if (destination != nullptr && destination != &input_)
        input_.mix(destination, 0, length, gain_, target);
    input_.clear(length);
}

}  // namespace tarvo
