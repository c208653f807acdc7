#include "engine/dsp/modulation/ModSourceADSR.h"

#include <cmath>

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

// Child lists whose change re-runs the instrument's audio initialisation.
constexpr uint32_t ListFlags = 0xC0000000u;

// Columns: name, unit, min, default, max, flags, count, type, style, options, formatter.
// Segment times share one logarithmic range: 0.01 s at 0.01, 16 s at 1.
constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "ModSourceADSR", nullptr},
    {"Name", nullptr, 0, 0, 0, 0, 1, String, StylePlain, nullptr, nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Attack", "s", 0.01, 0, 16, 0, 1, Normalized, StyleLogTime, nullptr, nullptr},
    {"Attack Curve", "%", -100, 0, 100, 0, 1, Real, StyleDecimals0, nullptr, nullptr},
    {"Hold", "s", 0.01, 0, 16, 0, 1, Normalized, StyleLogTime, nullptr, nullptr},
    {"Decay", "s", 0.01, 0.5, 16, 0, 1, Normalized, StyleLogTime, nullptr, nullptr},
    {"Decay Curve", "%", -100, 50, 100, 0, 1, Real, StyleDecimals0, nullptr, nullptr},
    {"Sustain", "dB", -100, 0, 0, 0, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"Release", "s", 0.01, 0.25, 16, 0, 1, Normalized, StyleLogTime, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == ModSourceADSR::kCount + 1);

// Hold, sustain and release segments settle quickly onto their target.
constexpr double SettleCurve = -11.0;
// The sustain segment's own length: it loops, so only its shape matters.
constexpr double SustainLoopTime = 0.1;

}  // namespace

ModSourceADSR::ModSourceADSR(Module* parent) : ModSource(parent) {
    segments = table_;
    segmentCount = 5;
    loopStart = 3;
    loopEnd = 4;
    holdAtSustain = true;
    // Inputs (destinations after "Intensity" and "Rate"): Attack, Hold, Decay,
    // Sustain (both sustain points), Release.
    inputMap[3] = 4;
    inputMap[4] = 4;
    inputMap[5 + 0] = 1;
    inputMap[5 + 1] = 2;
    inputMap[5 + 2] = 3;
    inputMap[5 + 4] = 5;
    void* const storage[] = {nullptr, &name, nullptr, &attack, &attackCurve, &hold, &decay, &decayCurve, &sustain,
                             &release};
    static_assert(sizeof(storage) / sizeof(storage[0]) == kCount);
    initParams(kParams, storage, false);
    fillSegments();
}

double ModSourceADSR::knobSeconds(double x) { return x <= 0.01 ? std::fmax(x, 0.0) : std::exp(7.45228 * x - 4.67969); }

void ModSourceADSR::setParameter(int index, ParamValue& value) {
    ModSource::setParameter(index, value);
    if (index >= kAttack)
        fillSegments();
}

void ModSourceADSR::fillSegments() {
    double const level = sustain * sustain * sustain;
    table_[0] = {0.0, knobSeconds(attack), ModCurve::setShape(attackCurve / 100.0)};
    table_[1] = {1.0, knobSeconds(hold), SettleCurve};
    table_[2] = {1.0, knobSeconds(decay), ModCurve::setShape(decayCurve / 100.0)};
    table_[3] = {level, SustainLoopTime, SettleCurve};
    table_[4] = {level, 2.0 * knobSeconds(release), SettleCurve};
    table_[5] = {0.0, 0.0, 0.0};
    endsSilent = level == 0.0;
}

}  // namespace tarvo
