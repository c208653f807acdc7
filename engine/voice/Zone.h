#pragma once
// One sample mapped to a key and velocity range, with its tuning, positions,
// loop and slices.

#include <cstdint>
#include <memory>

#include "engine/model/Module.h"
#include "engine/voice/Sample.h"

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
    ~Zone() override;
    ParamValue* getParameterValues() override;
    void setParameter(int index, ParamValue& value) override;

    // Takes settings from the attached sample; `flags` selects which (bits 1..0x100).
    void setParametersFromSample(int flags);
    void setTransientsFromSample();
    // A slice's start in microseconds, or with a tempo its length scaled to it.
    int getSliceMicrosec(int slice, double const* tempo) const;

    // Values of the attached sample (0 when none is attached).
    Sample* sample() const { return sampleRef.sample; }
    int64_t sampleFrames() const { return sampleRef.sample ? sampleRef.sample->frames : 0; }
    int sampleChannels() const { return sampleRef.sample ? sampleRef.sample->channels : 0; }
    double sampleRate() const { return sampleRef.sample ? sampleRef.sample->sampleRate : 0.0; }
    // "End", or the sample's length while "End" is still 0 (the description
    // may be read before the sample index tells the frame count).
    int effectiveEnd() const;
    float fadeCurveFactor() const { return float(-fadeCurve / 100.0); }

    // The slice list: element 0 the count n, 1..n the starts, n+1 the frame count.
    int sliceCount() const { return slicesLength_; }
    int32_t const* sliceData() const { return slices_; }

    Zone* nextInChain = nullptr;  // the parent's zone chain, for the key lookup
    SampleRef sampleRef{this};
    float gain = 1.0f;
    float panOffset = 0.0f;
    double tuneOctaves = 0.0;
    double param1 = 0.0;
    double param2 = 0.0;

    TextValue sampleName;  // the name while no sample pool is reachable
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
    int32_t setFromSample = 0;

private:
    void attachSample(char const* name);
    void redirectSampleValues();
    void setSlice(int element, int32_t value);
    void copySlicesFromSample();
    SamplePool* pool() const;

    // A grown slice array replaces the current one; the one before is freed
    // only at the next replacement, so a voice still reading it stays safe.
    int32_t* slices_ = nullptr;
    int32_t* previousSlices_ = nullptr;
    int slicesCapacity_ = 0;
    int slicesLength_ = 0;
};

}  // namespace tarvo
