/*
 * Measures each voice's block level and smooths it into a one-pole envelope with separate attack
 * and release coefficients. It scales the envelope by the multiplicative input, optionally maps it
 * through a dB range, and writes the result to an event-parameter mod source. Per-voice Memory
 * holds the envelope and cached coefficients. The module-wide ccBlock_ and ccValue_ are shared by
 * every voice of the module, so within one engine block only the first write, or a larger value,
 * reaches the controller.
 */
#include "engine/dsp/filters/utility/FilterEnvFollower.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/blocks/Coefficients.h"
#include "engine/dsp/filters/utility/UtilityCommon.h"
#include "engine/model/Context.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

constexpr uint32_t ListFlags = 0xC0000000u;
constexpr uint32_t Multiplies = 1;
constexpr uint32_t Modulatable = 2;

// "Mode" also carries the multiplicative input that scales the level (and
// that "Mod Input" passes straight through).
constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterEnvFollower", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Attack", "s", 0.01, 0.5, 1, 0, 1, Normalized, StyleLogTime, nullptr, nullptr},
    {"Release", "s", 0.1, 0.5, 10, 0, 1, Normalized, StyleLogTime, nullptr, nullptr},
    {"Mode", nullptr, 0, 0, 2, Modulatable | Multiplies, 1, Integer, StylePlain, "Peak|RMS|Mod Input", nullptr},
    {"Range", "dB", 0, 0, 100, 0, 1, Integer, StylePlain, "Linear", nullptr},
    {"Dest", nullptr, 0, 0, 3, 0, 1, Integer, StylePlain, "Event Param 0|Event Param 1|Event Param 2|Event Param 3", nullptr},
    {"Output CC", nullptr, 0, 0, 127, 0, 1, Integer, StylePlain, "-", nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == FilterEnvFollower::kCount + 1);

// attackSetting and releaseSetting record the settings that the cached coefficients were computed
// for; haveCoefs forces the first computation.
struct Memory {
    VoiceInfo* voice;
    float envelope;
    float attackSetting, releaseSetting;
    float attackCoef, releaseCoef;
    int32_t haveCoefs;
};
static_assert(fitsState<Memory>(FilterEnvFollower::InputCount));

}  // namespace

FilterEnvFollower::FilterEnvFollower(Module* parent) : Filter(parent) {
    void* const storage[] = {nullptr, &bypass, nullptr, &attack, &release, &mode, &range, &dest, &outputCC};
    initParams(kParams, storage, true);
}

void FilterEnvFollower::initAudio(Context* context, int) {
    context_ = context;
    // -1 differs from any block number that `render` compares it with, so the first write always
    // goes through.
    ccBlock_ = -1;
}

void FilterEnvFollower::init(FilterState* state, VoiceInfo* voice, float samplePeriod) {
    samplePeriod_ = samplePeriod;
    resetInputs(state);
    initMemory<Memory>(state, InputCount).voice = voice;
}

float FilterEnvFollower::valueFor(float v, int rangeDb) {
    if (rangeDb <= 0)
        return v;
    if (!(v > 1e-8f))  // silence, a negative scale, NaN
        return 0.0f;
    return std::max(0.0f, 1.0f + std::log(v) / (float(rangeDb) * 0.11513f));
}

void FilterEnvFollower::render(FilterState* state, float** channels, int n, int& channelCount) {
    // The inputs are read before resetInputs clears them.
    float const a = float(attack) + state->values[InAttack];
    float const r = float(release) + state->values[InRelease];
    float const scale = state->values[InScale];
    resetInputs(state);
    if (bypass != 0 || n <= 0)
        return;
    Memory& m = stateMemory<Memory>(state, InputCount);
    float value = scale;
    if (mode != ModInput) {
        // The coefficients are recomputed only when the summed setting changes, so a steady
        // setting costs no exp calls.
        if (m.haveCoefs == 0 || a != m.attackSetting || r != m.releaseSetting) {
            // The rate passed to coef falls as the setting rises: a = 0 gives e^7.8 and a = 1
            // gives e^1.1.
            m.attackCoef = coef(std::exp(7.8 - 6.7 * a), samplePeriod_);
            m.releaseCoef = coef(std::exp(5.5 - 6.7 * r), samplePeriod_);
            m.attackSetting = a;
            m.releaseSetting = r;
            m.haveCoefs = 1;
        }
        float level = 0.0f;
        if (mode == Rms) {
            double sum = 0.0;
            for (int c = 0; c < channelCount; ++c)
                for (int i = 0; i < n; ++i)
                    sum += double(channels[c][i]) * channels[c][i];
            // The factor 1.414 (√2) makes a full-scale sine read the same as its peak.
            level = channelCount > 0 ? float(std::sqrt(sum / double(n * channelCount))) * 1.414f : 0.0f;
        } else {
            level = 1e-8f;
            for (int c = 0; c < channelCount; ++c)
                for (int i = 0; i < n; ++i)
                    level = std::max(level, std::fabs(channels[c][i]));
        }
        // A single update per block, scaled by its length, stands in for n per-sample steps; the
        // cap at 1 lets the envelope land on the level but never pass it.
        float const k = std::min(1.0f, (level > m.envelope ? m.attackCoef : m.releaseCoef) * float(n));
        m.envelope += (level - m.envelope) * k;
        flush(m.envelope);
        value = valueFor(m.envelope * scale, range);
    }
    if (m.voice == nullptr)
        return;
    // dest 0…3 selects mod source −1…−4.
    m.voice->setModSource(-1 - std::clamp(dest, 0, 3), value);
    if (outputCC > 0) {
        float const cc = std::clamp(value, -1.0f, 1.0f);
        int64_t const block = context_ != nullptr ? context_->sampleCounter : -2;
        // A new block resets the maximum; within a block, later voices write only a larger value.
        if (block != ccBlock_ || cc > ccValue_) {
            ccBlock_ = block;
            ccValue_ = cc;
            m.voice->setModSource(outputCC, cc);
        }
    }
}

}  // namespace tarvo
