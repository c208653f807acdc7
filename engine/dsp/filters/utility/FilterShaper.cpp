/*
 * Builds the shaper's parameter table and per-voice memory, turns the Curve points into cubic
 * segments, and renders each sample through them. setParameter rebuilds the segments whenever
 * Curve changes, so shape() always reads coefficients that match `curve`. Per voice, render scales
 * each sample by a drive gain ramped from the previous block's, shapes it at the normal or doubled
 * rate, and removes DC with a one-pole blocker. The ramp, blocker, history and half-band state
 * live in the FilterState after the modulation inputs, and init lays them down fresh for each
 * note.
 */
#include "engine/dsp/filters/utility/FilterShaper.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/blocks/Coefficients.h"
#include "engine/dsp/filters/utility/UtilityCommon.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

constexpr uint32_t ListFlags = 0xC0000000u;

constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterShaper", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Drive", "dB", -20, 0.3334, 40, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"Curve", nullptr, -1, 0, 1, 0, FilterShaper::CurvePoints, Real, StyleDecimals2, nullptr, nullptr},
    {"Oversample", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
// The table needs one row per Index value plus the all-null terminator row.
static_assert(sizeof(kParams) / sizeof(kParams[0]) == FilterShaper::kCount + 1);

constexpr int MaxChannels = 8;

// history and pair hold two channels only, which is why oversampling is limited to voices of at
// most two channels; blocker covers all MaxChannels.
struct Memory {
    BlockRamp drive;
    float blocker[MaxChannels];
    float history[2][3];  // x[n-3], x[n-2], x[n-1] per channel (oversampling)
    HalfBandPair pair[2];
};
static_assert(fitsState<Memory>(FilterShaper::InputCount));

}  // namespace

FilterShaper::FilterShaper(Module* parent) : Filter(parent) {
    // Entries follow the kParams rows; Module and ModRoutings have no field here.
    void* const storage[] = {nullptr, &bypass, nullptr, &drive, curve, &oversample};
    initParams(kParams, storage, true);
    // Point i sits at −1 + 0.02·i, so i = 0 gives −1, i = 50 gives 0 and i = 100 gives 1.
    for (int i = 0; i < CurvePoints; ++i)
        curve[i] = -1.0 + 0.02 * i;
    buildSegments();
}

void FilterShaper::setParameter(int index, ParamValue& value) {
    Filter::setParameter(index, value);
    if (index == kCurve)
        buildSegments();
}

void FilterShaper::buildSegments() {
    for (int i = 0; i < CurvePoints - 1; ++i) {
        // At the ends the neighbour is repeated: segment 0 uses curve[0] as p0, and segment 99
        // uses curve[100] as p3.
        float const p0 = float(curve[std::max(i - 1, 0)]);
        float const p1 = float(curve[i]);
        float const p2 = float(curve[i + 1]);
        float const p3 = float(curve[std::min(i + 2, CurvePoints - 1)]);
        segments_[i][0] = p1;
        segments_[i][1] = 0.5f * (p2 - p0);
        // For evenly spaced points a−d, a, a+d, a+2d this gives c1 = d and c2 = c3 = 0, so the
        // segment is the straight line a + t·d.
        segments_[i][2] = 0.5f * (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3);
        segments_[i][3] = 0.5f * (3.0f * (p1 - p2) + p3 - p0);
    }
}

void FilterShaper::init(FilterState* state, VoiceInfo*, float samplePeriod) {
    // At 44100 Hz this is about 0.00363 per sample.
    blockerCoef_ = 160.0f * samplePeriod;
    resetInputs(state);
    initMemory<Memory>(state, InputCount);
}

float FilterShaper::shape(float u) const {
    // Maps −1…1 onto 0…100: u = −1 gives 0, u = 0 gives 50, u = 1 gives 100.
    float const position = (std::clamp(u, -1.0f, 1.0f) + 1.0f) * 50.0f;
    // The min keeps position 100 in the last segment (i = 99, t = 1), since there is no segment
    // 100.
    int const i = std::min(int(position), CurvePoints - 2);
    float const t = position - float(i);
    float const* c = segments_[i];
    return c[0] + t * (c[1] + t * (c[2] + t * c[3]));
}

void FilterShaper::render(FilterState* state, float** channels, int n, int& channelCount) {
    // The drive modulation is read before resetInputs(state) runs.
    float const driveInput = state->values[InDrive];
    resetInputs(state);
    // Bypass leaves the channels and the per-voice memory untouched.
    if (bypass != 0 || n <= 0)
        return;
    Memory& m = stateMemory<Memory>(state, InputCount);
    // Drive 0 gives 0.1 (−20 dB), 1 gives 100 (+40 dB), and the default 0.3334 gives about 1 (0
    // dB).
    float const gain = 0.1f * std::pow(1000.0f, float(drive) + driveInput);
    // Channels beyond MaxChannels pass through unshaped.
    int const count = std::min(channelCount, MaxChannels);
    bool const twice = oversample != 0 && count <= 2;
    float const from = m.drive.fresh ? gain : m.drive.value;
    m.drive.begin(gain, n);
    for (int c = 0; c < count; ++c) {
        float* x = channels[c];
        float z = m.blocker[c];
        // g is advanced before each sample, so sample i is scaled by from + step·(i + 1).
        float g = from;
        float const step = m.drive.step;
        if (twice) {
            float* h = m.history[c];
            HalfBandPair& pair = m.pair[c];
            for (int i = 0; i < n; ++i) {
                g += step;
                float const now = x[i];
                // The four taps sum to 1, so a constant input gives the same constant at the
                // midpoint.
                float const middle = -0.0625f * (now + h[0]) + 0.5625f * (h[2] + h[1]);
                float const y = 0.5f * pair.decimate(shape(middle * g), shape(h[2] * g));
                h[0] = h[1];
                h[1] = h[2];
                h[2] = now;
                // z follows the output's DC level, and y − z removes it: a constant y decays
                // towards 0 at the output.
                z += (y - z) * blockerCoef_;
                x[i] = y - z;
            }
        } else {
            for (int i = 0; i < n; ++i) {
                g += step;
                float const y = shape(x[i] * g);
                z += (y - z) * blockerCoef_;
                x[i] = y - z;
            }
        }
        flush(z);
        m.blocker[c] = z;
    }
    // The end gain becomes the next block's ramp start.
    m.drive.value = gain;
    for (HalfBandPair& pair : m.pair) {
        flush(pair.a.s);
        flush(pair.b.s);
    }
}

}  // namespace tarvo
