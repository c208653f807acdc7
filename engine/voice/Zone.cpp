#include "engine/voice/Zone.h"

#include <algorithm>

namespace tarvo {
namespace {

constexpr uint32_t SampleFlags = 0xC8000000u;
constexpr uint32_t Range = Param::FlagKeyVelRange;
constexpr uint32_t Position = Param::FlagSamplePosition;
constexpr double Big = 1000000000;

constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, Param::String, Param::StyleFixed, "Zone", nullptr},
    {"Sample", nullptr, 0, 0, 0, SampleFlags, 1, Param::String, Param::StylePlain, nullptr, nullptr},
    {"Status", nullptr, 0, 0, 2, 0, 1, Param::Integer, Param::StyleFixed, "Not Found|Not Loaded|Loaded", nullptr},
    {"Volume", "dB", -36, 0, 36, 0, 1, Param::Real, Param::StyleDecimals1, nullptr, nullptr},
    {"Pan", nullptr, -100, 0.5, 100, 0, 1, Param::Normalized, Param::StylePan, nullptr, nullptr},
    {"Tune", nullptr, -36, 0, 36, 0, 1, Param::Real, Param::StyleDecimals2, nullptr, nullptr},
    {"Root Key", nullptr, 0, 60, 127, 0, 1, Param::Integer, Param::StyleNote, nullptr, nullptr},
    {"Low Key", nullptr, 0, 0, 127, Range, 1, Param::Integer, Param::StyleNote, nullptr, nullptr},
    {"High Key", nullptr, 0, 127, 127, Range, 1, Param::Integer, Param::StyleNote, nullptr, nullptr},
    {"Low Vel", nullptr, 1, 1, 127, Range, 1, Param::Integer, Param::StylePlain, nullptr, nullptr},
    {"High Vel", nullptr, 1, 127, 127, Range, 1, Param::Integer, Param::StylePlain, nullptr, nullptr},
    {"Low Key Fade", nullptr, 0, 0, 127, 0, 1, Param::Integer, Param::StylePlain, "-", nullptr},
    {"High Key Fade", nullptr, 0, 0, 127, 0, 1, Param::Integer, Param::StylePlain, "-", nullptr},
    {"Low Vel Fade", nullptr, 0, 0, 127, 0, 1, Param::Integer, Param::StylePlain, "-", nullptr},
    {"High Vel Fade", nullptr, 0, 0, 127, 0, 1, Param::Integer, Param::StylePlain, "-", nullptr},
    {"Fade Curve", nullptr, -100, 0, 100, 0, 1, Param::Real, Param::StyleDecimals0, nullptr, nullptr},
    {"Start", nullptr, 0, 0, Big, Position, 1, Param::Integer, Param::StylePlain, nullptr, nullptr},
    {"Start Mod Range", nullptr, 0, 0, Big, Position, 1, Param::Integer, Param::StylePlain, nullptr, nullptr},
    {"End", nullptr, 0, 0, Big, Position, 1, Param::Integer, Param::StylePlain, nullptr, nullptr},
    {"Length", nullptr, 0, 0, Big, Position, 1, Param::Integer, Param::StyleFixed, nullptr, nullptr},
    {"Reverse", nullptr, 0, 0, 1, Position, 1, Param::Integer, Param::StyleSwitch, "Off|On", nullptr},
    {"Loop", nullptr, 0, 0, 1, Position, 1, Param::Integer, Param::StyleSwitch, "Off|On", nullptr},
    {"Loop Start", nullptr, 0, 0, Big, Position, 1, Param::Integer, Param::StylePlain, nullptr, nullptr},
    {"Loop End", nullptr, 0, 0, Big, Position, 1, Param::Integer, Param::StylePlain, nullptr, nullptr},
    {"Slice Length", "beats", 0, 0, 99, 0, 1, Param::Real, Param::StyleDecimals4, nullptr, nullptr},
    {"Zone Param 1", nullptr, -1, 0.5, 1, 0, 1, Param::Normalized, Param::StyleMix, nullptr, nullptr},
    {"Zone Param 2", nullptr, -1, 0.5, 1, 0, 1, Param::Normalized, Param::StyleMix, nullptr, nullptr},
    {"Orig Tempo", "bpm", 0, 0, 999, 0, 1, Param::Real, Param::StyleDecimals4, nullptr, nullptr},
    {"Slices", nullptr, 0, 0, Big, 0, 0, Param::Integer, Param::StylePlain, nullptr, nullptr},
    {"Set From Sample", nullptr, 0, 0, 9999, 0, 1, Param::Integer, Param::StyleInternal, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Param::Integer, 0, nullptr, nullptr},
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == Zone::kCount + 1);

}  // namespace

Zone::Zone(Module* parent) : Module(parent) {
    void* const storage[] = {nullptr, &sample, &status, &volume, &pan, &tune, &rootKey, &lowKey, &highKey,
                             &lowVel, &highVel, &lowKeyFade, &highKeyFade, &lowVelFade, &highVelFade,
                             &fadeCurve, &start, &startModRange, &end, &length, &reverse, &loop, &loopStart,
                             &loopEnd, &sliceLength, &zoneParam1, &zoneParam2, &origTempo, nullptr,
                             &setFromSample};
    static_assert(sizeof(storage) / sizeof(storage[0]) == kCount);
    initParams(kParams, storage, false);
}

void Zone::setParameter(int index, ParamValue& value) {
    if (index == kSlices) {
        // A growable integer list: storing element i extends the list to i + 1.
        int const element = value.count;
        if (element < 0 || element >= MaxSlices || value.data == nullptr)
            return;
        if (element >= int(slices.size()))
            slices.resize(element + 1, 0);
        slices[element] = std::clamp(*static_cast<int32_t*>(value.data), 0, 1000000000);
        ParamValue& descriptor = getParameterValues()[kSlices];
        descriptor.data = slices.data();
        descriptor.count = int32_t(slices.size());
        return;
    }
    storeClamped(index, value);
}

}  // namespace tarvo
