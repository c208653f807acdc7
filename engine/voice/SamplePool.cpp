#include "engine/voice/SamplePool.h"

namespace tarvo {
namespace {

constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, Param::String, Param::StyleFixed, "SamplePool", nullptr},
    {"Preload", "s", 0.1, 0.5, 999, 0, 1, Param::Real, Param::StyleDecimals2, nullptr, nullptr},
    {"Purge", nullptr, 0, 0, 2, 0, 1, Param::Integer, Param::StylePlain, "Load All|Unload All", nullptr},
    {"Samples", nullptr, 0, 0, 1000000000, 0, 1, Param::Integer, Param::StyleStatus, nullptr, nullptr},
    {"MB", nullptr, 0, 0, 1000000000, 0, 1, Param::Integer, Param::StyleStatus, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Param::Integer, 0, nullptr, nullptr},
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == SamplePool::kCount + 1);

}  // namespace

SamplePool::SamplePool() : Module(nullptr) {
    void* const storage[] = {nullptr, &preloadSeconds, &purge, &sampleCount, &megabytes};
    initParams(kParams, storage, false);
}

void SamplePool::setParameter(int index, ParamValue& value) { storeClamped(index, value); }

}  // namespace tarvo
