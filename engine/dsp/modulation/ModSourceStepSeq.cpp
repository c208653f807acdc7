/*
 * Each step is a one-unit hold segment; updateSteps sets how many steps loop, updateRate how many
 * pass per beat, and a Sequence write rewrites just one step's level.
 */
#include "engine/dsp/modulation/ModSourceStepSeq.h"

#include <algorithm>
#include <cmath>

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

constexpr uint32_t ListFlags = 0xC0000000u;

// Columns: name, unit, min, default, max, flags, count, type, style, options, formatter.
// "Sequence" value k sets the step's level to k/12.
constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "ModSourceStepSeq", nullptr},
    {"Name", nullptr, 0, 0, 0, 0, 1, String, StylePlain, nullptr, nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Rate", "beats", 0.125, 0.25, 32, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Steps", nullptr, 1, 16, 32, 0, 1, Integer, StylePlain, nullptr, nullptr},
    {"Sequence", nullptr, -12, 0, 12, 0, 32, Real, StyleDecimals0, nullptr, nullptr},
    {"Retrigger", nullptr, 0, 1, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == ModSourceStepSeq::kCount + 1);

}  // namespace

ModSourceStepSeq::ModSourceStepSeq(Module* parent) : ModSource(parent) {
    segments = table_;
    syncMode = 1;  // always counts beats
    // Every step, the closing entry too, lasts one unit and holds (curve 0), so only levels change
    // later.
    for (ModSegment& step : table_)
        step = {0.0, 1.0, 0.0};
    void* const storage[] = {nullptr, &name, nullptr, &rateKnob, &steps, sequence, &retrigger};
    static_assert(sizeof(storage) / sizeof(storage[0]) == kCount);
    initParams(kParams, storage, false);
    updateSteps();
    updateRate();
}

void ModSourceStepSeq::setParameter(int index, ParamValue& value) {
    if (index == kSteps || index == kRetrigger)
        storeClamped(index, value);
    else
        ModSource::setParameter(index, value);
    switch (index) {
    case kRate: updateRate(); break;
    case kSteps: updateSteps(); break;
    case kSequence: {
        // value.count is used as the step index; an index outside 0..31 leaves the table
        // untouched.
        int const step = value.count;
        if (step >= 0 && step < MaxSteps) {
            // Non-finite values give 0, others are clamped: k = 6 gives level 0.5, k = 30 gives 1.
            double const k = std::isfinite(sequence[step]) ? std::clamp(sequence[step], -12.0, 12.0) : 0.0;
            table_[step].level = k / 12.0;
        }
        break;
    }
    default: break;
    }
}

void ModSourceStepSeq::updateRate() {
    // Before snapping, x = 0 gives 0.125 beats, the default 0.25 gives 0.5 and 1 gives 32.
    double const beats = musicalRatio(0.125 * std::pow(256.0, std::clamp(rateKnob, 0.0, 1.0)));
    // rate is steps per beat: a 0.5-beat step gives 2; a non-positive result falls back to 1.
    rate = beats > 0.0 ? 1.0 / beats : 1.0;
}

void ModSourceStepSeq::updateSteps() {
    int const n = std::clamp(int(steps), 1, MaxSteps);
    segmentCount = n;
    loopStart = 0;
    loopEnd = n;
    // Each step is one unit, so n steps make a cycle of n units; preInit wraps a free-running
    // phase by it.
    cycleLength = n;
}

}  // namespace tarvo
