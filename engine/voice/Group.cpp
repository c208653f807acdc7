#include "engine/voice/Group.h"

namespace tarvo {
namespace {

constexpr uint32_t Reinit = 0xC0000000u;

constexpr Param kGroupParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, Param::String, Param::StyleFixed, "Group", nullptr},
    {"Name", nullptr, 0, 0, 0, 0, 1, Param::String, Param::StylePlain, nullptr, nullptr},
    {"Active", nullptr, 0, 1, 1, 0, 1, Param::Integer, Param::StyleSwitch, "Off|On", nullptr},
    {"Volume", "dB", -100, 0.5, 12.04, 0, 1, Param::Normalized, Param::StyleCubeDb, nullptr, nullptr},
    {"Pan", nullptr, -100, 0.5, 100, 0, 1, Param::Normalized, Param::StylePan, nullptr, nullptr},
    {"Tune", nullptr, -36, 0, 36, 0, 1, Param::Real, Param::StyleDecimals2, nullptr, nullptr},
    {"Tracking", "%", -200, 100, 200, 0, 1, Param::Real, Param::StyleDecimals1, nullptr, nullptr},
    {"Output", nullptr, -999, 0, 999, 0, 1, Param::Integer, Param::StyleOutput, nullptr, nullptr},
    {"Voice Group", nullptr, 0, 0, 999, 0, 1, Param::Integer, Param::StyleVoiceGroupMenu, "-", nullptr},
    {"Voices", nullptr, 0, 0, 999, 0, 1, Param::Integer, Param::StyleStatus, nullptr, nullptr},
    {"Quality", nullptr, 0, 3, 6, 0, 1, Param::Integer, Param::StylePlain,
     "Eco|Mid|High|Lagrange|Hermite|Sinc 8|Vintage", nullptr},
    {"Release Trigger", nullptr, 0, 0, 1, 0, 1, Param::Integer, Param::StyleSwitch, "Off|On", nullptr},
    {"Release Timer", "s", 0, 0, 999, 0, 1, Param::Real, Param::StyleDecimals2, nullptr, nullptr},
    {"Sample Start", "%", 0, 0, 100, 0, 1, Param::Normalized, Param::StyleDecimals0, nullptr, nullptr},
    {"Loop Follows Start", nullptr, 0, 0, 3, 0, 1, Param::Integer, Param::StylePlain,
     "Off|On|Quantized|Quant+Phase", nullptr},
    {"Mapping Shift", nullptr, -128, 0, 128, 0, 1, Param::Integer, Param::StylePlain, nullptr, nullptr},
    {"Alternate Mapping", nullptr, 0, 0, 9999, 0, 1, Param::Integer, Param::StylePlain, "-", nullptr},
    {"De-glitch Start", nullptr, 0, 0, 1, 0, 1, Param::Integer, Param::StyleSwitch, "Off|On", nullptr},
    {"Conditions", nullptr, 0, 0, 0, Reinit, 0, Param::Modules, Param::StylePlain, nullptr, nullptr},
    {"ModSources", nullptr, 0, 0, 0, Reinit, 0, Param::Modules, Param::StylePlain, nullptr, nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, Reinit, 0, Param::Modules, Param::StylePlain, nullptr, nullptr},
    {"Filters", nullptr, 0, 0, 0, Reinit, 0, Param::Modules, Param::StylePlain, nullptr, nullptr},
    {"Zones", nullptr, 0, 0, 0, Reinit, 0, Param::Modules, Param::StylePlain, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Param::Integer, 0, nullptr, nullptr},
};
static_assert(sizeof(kGroupParams) / sizeof(kGroupParams[0]) == Group::kCount + 1);

constexpr Param kMappingParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, Param::String, Param::StyleFixed, "Mapping", nullptr},
    {"Name", nullptr, 0, 0, 0, 0, 1, Param::String, Param::StylePlain, nullptr, nullptr},
    {"Active", nullptr, 0, 1, 1, 0, 1, Param::Integer, Param::StyleSwitch, "Off|On", nullptr},
    {"Zones", nullptr, 0, 0, 0, Reinit, 0, Param::Modules, Param::StylePlain, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Param::Integer, 0, nullptr, nullptr},
};
static_assert(sizeof(kMappingParams) / sizeof(kMappingParams[0]) == Mapping::kCount + 1);

}  // namespace

Group::Group(Module* parent) : Module(parent) {
    void* const storage[] = {nullptr, &name, &active, &volume, &pan, &tune, &tracking, &output, &voiceGroup,
                             &voices, &quality, &releaseTrigger, &releaseTimer, &sampleStart,
                             &loopFollowsStart, &mappingShift, &alternateMapping, &deglitchStart,
                             nullptr, nullptr, nullptr, nullptr, nullptr};
    static_assert(sizeof(storage) / sizeof(storage[0]) == kCount);
    initParams(kGroupParams, storage, false);
}

Group::~Group() { destroyChildren(); }

void Group::setParameter(int index, ParamValue& value) { storeClamped(index, value); }

Mapping::Mapping(Module* parent) : Module(parent) {
    void* const storage[] = {nullptr, &name, &active, nullptr};
    initParams(kMappingParams, storage, false);
}

Mapping::~Mapping() { destroyChildren(); }

void Mapping::setParameter(int index, ParamValue& value) { storeClamped(index, value); }

}  // namespace tarvo
