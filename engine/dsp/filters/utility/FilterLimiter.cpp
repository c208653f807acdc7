/*
 * Limits peaks per voice. For each sample, the largest magnitude across the channels drives a
 * one-pole envelope, and while the envelope is above 1 that sample is divided by it on every
 * channel. The attack and release coefficients come from the parameters plus their inputs through
 * coef. They are cached in state memory and rebuilt only when either setting changes. The envelope
 * also lives in that memory, so it carries on across blocks.
 */
#include "engine/dsp/filters/utility/FilterLimiter.h"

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
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterLimiter", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Attack", "s", 0.01, 0.5, 1, 0, 1, Normalized, StyleLogTime, nullptr, nullptr},
    {"Release", "s", 0.1, 0.5, 10, 0, 1, Normalized, StyleLogTime, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == FilterLimiter::kCount + 1);

struct Memory {
    float envelope;
    float attackSetting, releaseSetting;  // parameter plus input the coefficients were made for
    float attackCoef, releaseCoef;
    int32_t haveCoefs;
};
static_assert(fitsState<Memory>(FilterLimiter::InputCount));

}  // namespace

FilterLimiter::FilterLimiter(Module* parent) : Filter(parent) {
    void* const storage[] = {nullptr, &bypass, nullptr, &attack, &release};
    initParams(kParams, storage, true);
}

void FilterLimiter::init(FilterState* state, VoiceInfo*, float samplePeriod) {
    samplePeriod_ = samplePeriod;
    resetInputs(state);
    initMemory<Memory>(state, InputCount);
}

void FilterLimiter::render(FilterState* state, float** channels, int n, int& channelCount) {
    // The inputs are read before resetInputs clears them, which happens even on a bypassed block.
    float const a = float(attack) + state->values[InAttack];
    float const r = float(release) + state->values[InRelease];
    resetInputs(state);
    if (bypass != 0 || n <= 0 || channelCount <= 0)
        return;
    Memory& m = stateMemory<Memory>(state, InputCount);
    // The exact float comparison rebuilds the coefficients on any change of the setting, including
    // modulation, and otherwise reuses them.
    if (m.haveCoefs == 0 || a != m.attackSetting || r != m.releaseSetting) {
        // Example rates per second: Attack 0.5 gives e^4.45 ≈ 85.6, Attack 0 gives e^7.8 ≈ 2440.
        // Release 0.5 gives e^2.15 ≈ 8.6. coef combines each rate with the sample period.
        m.attackCoef = coef(std::exp(7.8 - 6.7 * a), samplePeriod_);
        m.releaseCoef = coef(std::exp(5.5 - 6.7 * r), samplePeriod_);
        m.attackSetting = a;
        m.releaseSetting = r;
        m.haveCoefs = 1;
    }
    float e = m.envelope;
    for (int i = 0; i < n; ++i) {
        float peak = 0.0f;
        for (int c = 0; c < channelCount; ++c)
            peak = std::max(peak, std::fabs(channels[c][i]));
        // Adding 10⁻⁸ keeps the target above zero, so silence leaves the envelope at a tiny
        // positive level instead of zero.
        peak += 1e-8f;
        // A rising peak moves the envelope with the attack coefficient and a falling one with the
        // release coefficient.
        e += (peak - e) * (e < peak ? m.attackCoef : m.releaseCoef);
        // Example: an envelope of 2 halves every channel of that sample. Below 1 the audio passes
        // unchanged.
        if (e > 1.0f) {
            float const g = 1.0f / e;
            for (int c = 0; c < channelCount; ++c)
                channels[c][i] *= g;
        }
    }
    flush(e);
    // The envelope is stored so the next block continues from it.
    m.envelope = e;
}

}  // namespace tarvo
