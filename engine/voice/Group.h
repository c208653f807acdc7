#pragma once
// A group of zones that share volume, pan, tuning, output, voice group,
// conditions, modulation and per-voice filters.

#include <cstdint>

#include "engine/model/Module.h"

namespace tarvo {

class Group : public Module {
public:
    enum Index {
        kModule, kName, kActive, kVolume, kPan, kTune, kTracking, kOutput, kVoiceGroup, kVoices, kQuality,
        kReleaseTrigger, kReleaseTimer, kSampleStart, kLoopFollowsStart, kMappingShift, kAlternateMapping,
        kDeglitchStart, kConditions, kModSources, kModRoutings, kFilters, kZones, kCount
    };

    explicit Group(Module* parent);
    ~Group() override;
    void setParameter(int index, ParamValue& value) override;

    TextValue name;
    int32_t active = 1;
    double volume = 0.5;
    double pan = 0.5;
    double tune = 0.0;
    double tracking = 100.0;
    int32_t output = 0;
    int32_t voiceGroup = 0;
    int32_t voices = 0;
    int32_t quality = 3;
    int32_t releaseTrigger = 0;
    double releaseTimer = 0.0;
    double sampleStart = 0.0;
    int32_t loopFollowsStart = 0;
    int32_t mappingShift = 0;
    int32_t alternateMapping = 0;
    int32_t deglitchStart = 0;
};

// A named set of zones that groups can use in place of their own.
class Mapping : public Module {
public:
    enum Index { kModule, kName, kActive, kZones, kCount };

    explicit Mapping(Module* parent);
    ~Mapping() override;
    void setParameter(int index, ParamValue& value) override;

    TextValue name;
    int32_t active = 1;
};

}  // namespace tarvo
