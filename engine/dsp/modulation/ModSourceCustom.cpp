#include "engine/dsp/modulation/ModSourceCustom.h"

#include <algorithm>
#include <cmath>

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

constexpr uint32_t ListFlags = 0xC0000000u;

// Columns: name, unit, min, default, max, flags, count, type, style, options, formatter.
// "Curve": segment count, loop start, loop end, then 17 segments of
// (level, time, curve). The drawn default shape is filled in by the class.
constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "ModSourceCustom", nullptr},
    {"Name", nullptr, 0, 0, 0, 0, 1, String, StylePlain, nullptr, nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Curve", nullptr, -1000, 0, 1000, 0, ModSourceCustom::CurveValues, Real, StyleCurve, nullptr, nullptr},
    {"Sync", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "sec|beats", nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == ModSourceCustom::kCount + 1);

// A rise to 1, a fall to a sustain of 0.5 that holds, and a release to 0.
constexpr double kDefaultShape[] = {3, 1, 2, 0, 0.25, 0.01, 1, 0.5, -5, 0.5, 0.5, -5, 0, 0.5, -5};

double finiteOr0(double value) { return std::isfinite(value) ? value : 0.0; }

}  // namespace

ModSourceCustom::ModSourceCustom(Module* parent) : ModSource(parent) {
    segments = table_;
    // Inputs: "Level 1" ... "Level 4" move points 0-3, "Time 1" ... "Time 4" scale segments 0-3.
    for (int i = 0; i < 4; ++i) {
        inputMap[i] = 1 + 2 * i;
        inputMap[5 + i] = 2 + 2 * i;
    }
    void* const storage[] = {nullptr, &name, nullptr, curve, &sync};
    static_assert(sizeof(storage) / sizeof(storage[0]) == kCount);
    initParams(kParams, storage, false);
    fillSegments();
}

void ModSourceCustom::setParameter(int index, ParamValue& value) {
    if (index == kSync)
        storeClamped(index, value);
    else
        ModSource::setParameter(index, value);
    if (index == kCurve) {
        fillSegments();
    } else if (index == kSync) {
        syncMode = sync ? 1 : 0;
        ++changeCounter;
    }
}

void ModSourceCustom::fillSegments() {
    // A count below 1 means nothing is drawn yet (every stored value is at
    // its table default): the source plays the default shape.
    double const* values = curve;
    if (!(finiteOr0(curve[0]) >= 0.5))
        values = kDefaultShape;
    fillFrom(values, values == kDefaultShape ? int(std::size(kDefaultShape)) : CurveValues);
}

void ModSourceCustom::fillFrom(double const* values, int valueCount) {
    auto at = [&](int i) { return i < valueCount ? finiteOr0(values[i]) : 0.0; };
    int const count = int(std::clamp(std::round(at(0)), 1.0, double(MaxCount)));
    int const start = int(std::clamp(std::round(at(1)), 0.0, double(count)));
    int const end = int(std::clamp(std::round(at(2)), 0.0, double(count)));
    for (int i = 0; i < StoredSegments; ++i) {
        int const first = 3 + 3 * i;
        table_[i] = {at(first), std::fmax(at(first + 1), 0.0), ModCurve::sanitize(at(first + 2))};
    }
    // The segment engine clamps the loop points to the count it reads, so a
    // voice reading between these stores stays inside the table.
    segmentCount = count;
    loopStart = std::min(start, count);
    loopEnd = end;
    holdAtSustain = start < end && end < count;
}

}  // namespace tarvo
