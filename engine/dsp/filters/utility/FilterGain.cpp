/*
 * Scales each channel of a voice by a gain made from the cubed Level and its multiplicative input,
 * negated when Invert Phase is on. render reads and clears the input, works out the target gain,
 * and keeps it in per-voice state memory. Each block then ramps linearly from the previous block's
 * gain to the new one. A steady gain within 0.001 of unity leaves the samples untouched.
 */
#include "engine/dsp/filters/utility/FilterGain.h"

#include <cmath>

#include "engine/dsp/filters/utility/UtilityCommon.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

constexpr uint32_t ListFlags = 0xC0000000u;
constexpr uint32_t Multiplies = 1;

constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterGain", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Level", "dB", -100, 0.629960525, 12.04, Multiplies, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"Invert Phase", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == FilterGain::kCount + 1);

struct Memory {
    float gain;
    int32_t started;
};
static_assert(fitsState<Memory>(FilterGain::InputCount));

}  // namespace

FilterGain::FilterGain(Module* parent) : Filter(parent) {
    void* const storage[] = {nullptr, &bypass, nullptr, &level, &invertPhase};
    initParams(kParams, storage, true);
}

void FilterGain::init(FilterState* state, VoiceInfo*, float) {
    resetInputs(state);
    initMemory<Memory>(state, InputCount);
}

void FilterGain::render(FilterState* state, float** channels, int n, int& channelCount) {
    // The input is read before resetInputs clears it, so a bypassed or empty block still uses up
    // its modulation.
    float const input = state->values[InLevel];
    resetInputs(state);
    if (bypass != 0 || n <= 0)
        return;
    Memory& memory = stateMemory<Memory>(state, InputCount);
    float const l = float(level);
    // Example: Level 0.629960525 cubed is 0.25, and times 4 gives 1.0 (0 dB) for an input of 1. An
    // input of zero or below mutes the voice.
    float gain = input > 0.0f ? l * l * l * 4.0f * input : 0.0f;
    if (invertPhase != 0)
        gain = -gain;
    // The first block that gets here takes its own gain as the starting point, so it jumps to the
    // target instead of ramping from the stored value.
    if (memory.started == 0) {
        memory.gain = gain;
        memory.started = 1;
    }
    float const from = memory.gain;
    memory.gain = gain;
    if (from == gain) {
        if (std::fabs(gain - 1.0f) < 0.001f)
            return;
        for (int c = 0; c < channelCount; ++c)
            for (int i = 0; i < n; ++i)
                channels[c][i] *= gain;
        return;
    }
    // Sample i gets from + step·(i+1), so the last sample reaches the target exactly: from 0 to 1
    // over n = 4 gives 0.25, 0.5, 0.75, 1.
    float const step = (gain - from) / float(n);
    for (int c = 0; c < channelCount; ++c)
        for (int i = 0; i < n; ++i)
            channels[c][i] *= from + step * float(i + 1);
}

}  // namespace tarvo
