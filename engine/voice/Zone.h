#pragma once
// One sample mapped to a key and velocity range, with its tuning, positions,
// loop and slices.

#include <cstdint>
#include <vector>

#include "engine/model/Module.h"

namespace tarvo {

class Zone : public Module {
public:
    enum Index {
        kModule, kSample, kStatus, kVolume, kPan, kTune, kRootKey, kLowKey, kHighKey, kLowVel, kHighVel,
        kLowKeyFade, kHighKeyFade, kLowVelFade, kHighVelFade, kFadeCurve, kStart, kStartModRange, kEnd,
        kLength, kReverse, kLoop, kLoopStart, kLoopEnd, kSliceLength, kZoneParam1, kZoneParam2, kOrigTempo,
        kSlices, kSetFromSample, kCount
    };
    // Slice positions a zone keeps at most; a description asking for more is cut.
    static constexpr int MaxSlices = 4096;

    explicit Zone(Module* parent);
    void setParameter(int index, ParamValue& value) override;

    int sliceCount() const { return int(slices.size()); }

    TextValue sample;
    int32_t status = 0;
    double volume = 0.0;
    double pan = 0.5;
    double tune = 0.0;
    int32_t rootKey = 60;
    int32_t lowKey = 0;
    int32_t highKey = 127;
    int32_t lowVel = 1;
    int32_t highVel = 127;
    int32_t lowKeyFade = 0;
    int32_t highKeyFade = 0;
    int32_t lowVelFade = 0;
    int32_t highVelFade = 0;
    double fadeCurve = 0.0;
    int32_t start = 0;
    int32_t startModRange = 0;
    int32_t end = 0;
    int32_t length = 0;
    int32_t reverse = 0;
    int32_t loop = 0;
    int32_t loopStart = 0;
    int32_t loopEnd = 0;
    double sliceLength = 0.0;
    double zoneParam1 = 0.5;
    double zoneParam2 = 0.5;
    double origTempo = 0.0;
    std::vector<int32_t> slices;
    int32_t setFromSample = 0;
};

}  // namespace tarvo
