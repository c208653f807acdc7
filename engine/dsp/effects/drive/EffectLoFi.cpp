/*
 * Each rendered sample counts phase_ down by step_; whenever it drops below zero, both channels
 * capture the current input, quantised and slew-limited against their previous hold when enabled.
 * The output then crossfades every sample toward those held values at the ramped mix.
 * parameterChanged keeps rate_ and the mix target current. initAudio rebuilds rate_ from the
 * sample period and clears the hold state, so it has to run before renderAudio.
 */
#include "engine/dsp/effects/drive/EffectLoFi.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/Bus.h"
#include "engine/dsp/EffectBus.h"
#include "engine/dsp/blocks/EffectMath.h"
#include "engine/dsp/effects/drive/DriveParams.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "EffectLoFi", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"EffectMods", nullptr, 0, 0, 0, Effect::ModulatorListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Sample Rate", "kHz", 2, 0.5, 50, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Jitter", "%", 0, 0, 50, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Mix", "%", 0, 1, 100, 0, 1, Normalized, StyleMix, nullptr, nullptr},
    {"Bit Depth", nullptr, 2, 1, 16, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"Bit Bias", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Slew Rate", "%", 0, 1, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == EffectLoFi::kCount + 1);

// At Bit Depth 1 the level count is exp2(14 + 1) = 32768, equal to this, so only the top setting
// can skip quantisation.
constexpr float FullLevels = 32768.0f;  // 16 bits: no quantisation
constexpr float FullSlew = 0.99f;
// Keeps floor() away from zero for the usual levels; cancelled afterwards.
constexpr float FloorOffset = 1000.0f;

}  // namespace

EffectLoFi::EffectLoFi(Module* parent) : Effect(parent) {
    void* const storage[] = {nullptr, &bypass, nullptr, &rate, &jitter, &mix, &bitDepth, &bitBias, &slewRate};
    initEffectParams(kParams, storage);
}

void EffectLoFi::parameterChanged(int index) {
    keepInUnitRange(*this, index);
    if (index == kSampleRate)
        setRate();
    mix_.target = float(mix);
}

void EffectLoFi::setRate() {
    // With x = 0.5 this gives 2000·5 = 10 kHz, so at a 48 kHz rate rate_ ≈ 0.208 and a new value
    // is held about every 4.8 samples. Any hold rate at or above the sample rate clamps to 1, one
    // hold per sample.
    rate_ = float(std::min(1.0, 2000.0 * std::pow(25.0, rate) * samplePeriod()));
}

void EffectLoFi::initAudio(Context* newContext) {
    Effect::initAudio(newContext);
    tailLength = 0;
    EffectBus* owner = ownerBus();
    host_ = owner != nullptr ? owner->host() : nullptr;
    setRate();
    step_ = rate_;
    phase_ = 0.0f;
    held_[0] = held_[1] = 0.0f;
}

void EffectLoFi::renderAudio(Bus* bus, int n) {
    Block const block = openBlock(bus, n);
    if (block == Block::Idle)
        return;
    if (block == Block::Tail) {
        goIdle();
        return;
    }
    mix_.beginBlock(rampRate, firstBlock());
    float const levels = std::exp2(14.0f * float(bitDepth) + 1.0f);
    bool const quantise = levels < FullLevels || slewRate < FullSlew;
    // With no Bit Bias, floor(v·L + 0.5) rounds to the nearest level; with full bias it truncates
    // downward. Example: L = 4, v = 0.3, no bias gives floor(1.2 + 1000.5) − 1000 = 1, held as
    // 0.25.
    float const bias = FloorOffset + 0.5f - 0.5f * float(bitBias);
    float const slew = float(0.8 * slewRate + 0.2);
    // Slew Rate 1 allows steps of 1 per hold; Slew Rate 0 allows only 0.2⁴ = 0.0016.
    float const slewLimit = slew * slew * slew * slew;
    float const jitterSpan = float(0.5 * jitter * jitter);
    IEffectHost* const host = jitterSpan > 0.0f ? host_ : nullptr;
    float* left = bus->channels[0];
    float* right = bus->channels[1];
    for (int i = 0; i < n; ++i) {
        phase_ -= step_;
        if (phase_ < 0.0f) {
            phase_ += 1.0f;
            // The next step is scaled by 1 − r·jitterSpan, r the value from randomUnipolar. With
            // rate_ 0.25, span 0.5 and r = 1 the step halves to 0.125, so that hold lasts eight
            // samples instead of four.
            step_ = host != nullptr ? (1.0f - randomUnipolar(*host) * jitterSpan) * rate_ : rate_;
            float const in[2] = {left[i], right[i]};
            for (int c = 0; c < 2; ++c) {
                float v = in[c];
                if (quantise) {
                    v = (std::floor(v * levels + bias) - FloorOffset) / levels;
                    v = std::clamp(v, held_[c] - slewLimit, held_[c] + slewLimit);
                }
                held_[c] = v;
            }
        }
        float const m = mix_.next();
        left[i] += (held_[0] - left[i]) * m;
        right[i] += (held_[1] - right[i]) * m;
    }
    bus->setActive(0);
    bus->setActive(1);
}

}  // namespace tarvo
