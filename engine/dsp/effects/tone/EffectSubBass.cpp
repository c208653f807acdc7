/*
 * Each block recomputes both split frequencies, ramps the dry and wet gains, and runs every sample
 * through the octave divider. The low part of the mono sum from input_ drives the sign flip, tone_
 * keeps the low part of the flipped wet signal, and that result is added to both channels after
 * the dry gain.
 */
#include "engine/dsp/effects/tone/EffectSubBass.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/Bus.h"
#include "engine/dsp/blocks/EffectMath.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "EffectSubBass", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"EffectMods", nullptr, 0, 0, 0, Effect::ModulatorListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Max Freq", "Hz", 35, 0.5, 560, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Tone", "%", 0, 0.5, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Dry", "dB", -100, 1, 0, 0, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"Wet", "dB", -100, 0.7937, 0, 0, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"Mix", "%", 0, 0.5, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == EffectSubBass::kCount + 1);

}  // namespace

EffectSubBass::EffectSubBass(Module* parent) : Effect(parent) {
    void* const storage[] = {nullptr, &bypass, nullptr, &maxFreq, &tone, &dry, &wet, &mix};
    initEffectParams(kParams, storage);
}

void EffectSubBass::setCutoff() {
    double const T = samplePeriod();
    input_.setFrequency(float(35.0 * std::pow(16.0, maxFreq) * T));
    tone_.setFrequency(float(std::min(35.0 * T * std::exp(8.0 * tone * tone * tone + 0.25), 0.5)));
}

void EffectSubBass::initAudio(Context* newContext) {
    Effect::initAudio(newContext);
    tailLength = int(sampleRate() / 2);
    input_.reset();
    tone_.reset();
    setCutoff();
    previous_ = 0.0f;
    sign_ = 1.0f;
}

void EffectSubBass::renderAudio(Bus* bus, int n) {
    Block const block = openBlock(bus, n);
    if (block == Block::Idle)
        return;
    setCutoff();
    float wetFactor = 0.0f;
    float const dryFactor = equalPowerMix(wetFactor, mix);
    dryGain_.target = float(dry * dry * dry) * dryFactor;
    wetGain_.target = float(wet * wet * wet) * wetFactor;
    bool const snap = firstBlock();
    if (snap)
        sign_ = 1.0f;
    dryGain_.beginBlock(rampRate, snap);
    wetGain_.beginBlock(rampRate, snap);
    float* left = bus->channels[0];
    float* right = bus->channels[1];
    for (int i = 0; i < n; ++i) {
        float const d = dryGain_.next();
        float const w = wetGain_.next();
        float low = 0.0f, high = 0.0f;
        input_.split(left[i] + right[i] + 1e-8f, low, high);
        // Only upward crossings flip the sign, so the flipped signal repeats every two cycles. For
        // example, a 100 Hz low part becomes a pattern that repeats every 20 ms, which is 50 Hz.
        if (low > 0.0f && previous_ <= 0.0f)
            sign_ = -sign_;
        previous_ = low;
        float z = 0.0f;
        // The high outputs of both splits are discarded.
        tone_.split(w * low * sign_, z, high);
        left[i] = d * left[i] + z;
        right[i] = d * right[i] + z;
    }
    // Both channels are marked active, because z is written into each of them.
    bus->setActive(0);
    bus->setActive(1);
}

}  // namespace tarvo
