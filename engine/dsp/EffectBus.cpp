#include "engine/dsp/EffectBus.h"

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
}

EffectBus::~EffectBus() { destroyChildren(); }

void EffectBus::setParameter(int index, ParamValue& value) { storeClamped(index, value); }

}  // namespace tarvo
