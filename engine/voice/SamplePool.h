#pragma once
// The sample pool as a module: the parent of every instrument, with its
// preload length, purge command and status values. Sample loading and
// streaming grow here.

#include <cstdint>

#include "engine/model/Module.h"

namespace tarvo {

class SamplePool : public Module {
public:
    enum Index { kModule, kPreload, kPurge, kSamples, kMB, kCount };

    SamplePool();
    void setParameter(int index, ParamValue& value) override;

    double preloadSeconds = 0.5;
    int32_t purge = 0;
    int32_t sampleCount = 0;
    int32_t megabytes = 0;
};

}  // namespace tarvo
