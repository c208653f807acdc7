/*
 * Each wave is one cycle of four segments plus a closing level in kWaves. fillSegments copies the
 * chosen row into the table, remapping levels when unipolar, and updateRate turns the rate knob
 * into segment-time units per second or per beat. setParameter stores the value, then reruns
 * whichever of the two the changed index feeds.
 */
#include "engine/dsp/modulation/ModSourceLFO.h"

#include <algorithm>
#include <cmath>

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

constexpr uint32_t ListFlags = 0xC0000000u;

// Columns: name, unit, min, default, max, flags, count, type, style, options, formatter.
constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "ModSourceLFO", nullptr},
    {"Name", nullptr, 0, 0, 0, 0, 1, String, StylePlain, nullptr, nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Wave", nullptr, 0, 0, 7, 0, 1, Integer, StylePlain, "Sine|Triangle|Square|Saw|Random|Drift|Saw Up|Saw Exp", nullptr},
    {"Rate", "Hz", 0.01, 0.5, 100, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Sync", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Hz|beats", nullptr},
    {"Retrigger", nullptr, 0, 1, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Start Phase", "deg", 0, 0, 360, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Unipolar", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == ModSourceLFO::kCount + 1);

// One cycle of each wave: four segments and the closing level, (level, time, curve).
constexpr ModSegment kWaves[ModSourceLFO::WaveCount][5] = {
    {{0, 0.25, -2.3}, {1, 0.25, 2.3}, {0, 0.25, -2.3}, {-1, 0.25, 2.3}, {0, 0, 0}},              // Sine
    {{0, 0.25, 0.001}, {1, 0.25, 0.001}, {0, 0.25, 0.001}, {-1, 0.25, 0.001}, {0, 0, 0}},       // Triangle
    {{1, 0.5, 0}, {1, 0, 0.001}, {-1, 0.5, 0.001}, {-1, 0, 0.001}, {1, 0, 0}},                  // Square
    {{1, 1, 0.001}, {-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}, {1, 0, 0}},                             // Saw
    {{0, 1, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},                                    // Random
    {{0, 1, 2}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},                                    // Drift
    {{-1, 1, 0.001}, {1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}, {1, 0, 0}},                             // Saw Up
    {{1, 1, -3}, {-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}, {1, 0, 0}},                                // Saw Exp
};

}  // namespace

ModSourceLFO::ModSourceLFO(Module* parent) : ModSource(parent) {
    segments = table_;
    segmentCount = 4;
    loopStart = 0;
    // A loopEnd equal to the count leaves no release part: the cycle loops from segment 4 back to
    // 0 and note-off is ignored.
    loopEnd = 4;
    // Every wave row's times sum to 1, so one cycle is one unit and rate counts cycles per second,
    // or per beat when synced.
    cycleLength = 1.0;
    void* const storage[] = {nullptr, &name, nullptr, &wave, &rateKnob, &sync, &retrigger, &startPhaseKnob, &unipolar};
    static_assert(sizeof(storage) / sizeof(storage[0]) == kCount);
    initParams(kParams, storage, false);
    fillSegments();
    updateRate();
}

void ModSourceLFO::setParameter(int index, ParamValue& value) {
    if (index == kWave || index == kSync || index == kRetrigger || index == kUnipolar)
        storeClamped(index, value);
    else
        ModSource::setParameter(index, value);
    switch (index) {
    case kWave:
    case kUnipolar: fillSegments(); break;
    case kSync:
        ++changeCounter;  // running copies restart in the new time base
        updateRate();
        break;
    case kRate: updateRate(); break;
    // The engine reads startPhase as a fraction of the cycle, hence the clamp; changeCounter is
    // not bumped, so only copies started later through preInit see the new phase.
    case kStartPhase: startPhase = std::clamp(startPhaseKnob, 0.0, 1.0); break;
    default: break;
    }
}

void ModSourceLFO::fillSegments() {
    // Keeps a wave value from outside data inside the rows of kWaves.
    int const w = std::clamp(int(wave), 0, WaveCount - 1);
    for (int i = 0; i < 5; ++i) {
        ModSegment segment = kWaves[w][i];
        if (unipolar)
            segment.level = segment.level * 0.5 + 0.5;
        table_[i] = segment;
    }
    // randomLevel gives 1 - amount * u with u in 0..2, so amount 1 spans -1..1 and the unipolar
    // 0.5 spans 0..1.
    randomAmount = (w == Random || w == Drift) ? (unipolar ? 0.5 : 1.0) : 0.0;
}

void ModSourceLFO::updateRate() {
    // x = 0 gives 0.01, 0.5 gives 1 and 1 gives 100, matching the table's Hz range.
    double const hz = 0.01 * std::pow(10000.0, std::clamp(rateKnob, 0.0, 1.0));
    syncMode = sync ? 1 : 0;
    if (syncMode == 0) {
        rate = hz;
        return;
    }
    // Synced, the same number is a period in beats.
    double const period = musicalRatio(hz);
    // A non-positive snapped period falls back to one cycle per beat; a 0.5-beat period gives 2
    // cycles per beat.
    rate = period > 0.0 ? 1.0 / period : 1.0;
}

}  // namespace tarvo
