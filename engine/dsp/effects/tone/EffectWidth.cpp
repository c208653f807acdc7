/*
 * Each block reads Delay and Trim once. It then pushes every right-channel sample into the delay
 * line and replaces it with the tap d samples back, scaled by the trim gain. delaySamples clamps d
 * to the line, so the tap stays inside it.
 */
#include "engine/dsp/effects/tone/EffectWidth.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/Bus.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

// Delays and trims the right channel only.
constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "EffectWidth", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"EffectMods", nullptr, 0, 0, 0, Effect::ModulatorListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Delay", "ms", 0, 0.5, 100, 0, 1, Normalized, StyleSquared, nullptr, nullptr},
    {"Trim", "dB", -6, 0.5, 6, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == EffectWidth::kCount + 1);

}  // namespace

EffectWidth::EffectWidth(Module* parent) : Effect(parent) {
    void* const storage[] = {nullptr, &bypass, nullptr, &delay, &trim};
    initEffectParams(kParams, storage);
}

// Example at 48 kHz: Delay 0.5 gives 0.25 * 0.1 * 48000 = 1200 samples (25 ms), and Delay 1 gives
// 4800 samples, which fits within the 5280-sample line.
int EffectWidth::delaySamples() const {
    double const x = std::clamp(delay, 0.0, 1.0);
    return std::clamp(int(x * x * 0.1 * sampleRate()), 0, std::max(0, line_.length - 1));
}

void EffectWidth::initAudio(Context* newContext) {
    Effect::initAudio(newContext);
    int const length = int(LineSeconds * sampleRate());
    line_.init(length, 0);
    tailLength = length;
}

void EffectWidth::renderAudio(Bus* bus, int n) {
    if (openBlock(bus, n) == Block::Idle)
        return;
    int const d = delaySamples();
    // Example: Trim 0.75 gives e^0.3466 = 1.41, about +3 dB.
    float const gain = float(std::exp((std::clamp(trim, 0.0, 1.0) - 0.5) * 1.38629));
    float* right = bus->channels[1];
    for (int i = 0; i < n; ++i) {
        line_.advance();
        line_.store(right[i]);
        right[i] = line_.tap(d) * gain;
    }
    // Both sides are marked active even once the input has stopped, since the line can still hold
    // delayed signal for the right channel.
    bus->setActive(0);
    bus->setActive(1);
}

}  // namespace tarvo
