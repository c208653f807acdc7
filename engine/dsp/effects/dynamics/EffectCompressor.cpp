/*
 * Compresses channels 0 and 1 of a bus from their own peak. A linear envelope of the peak, scaled
 * so that 1 is the threshold, plus a soft-knee offset is raised to a negative exponent whenever
 * the sum exceeds 1. parameterChanged recomputes the attack and release coefficients or every ramp
 * target, and initAudio runs both and resets the envelope. renderAudio lets openBlock choose idle,
 * tail or signal, and ramps the exponent, knee and makeup over each block.
 */
#include "engine/dsp/effects/dynamics/EffectCompressor.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/Bus.h"
#include "engine/dsp/blocks/Coefficients.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "EffectCompressor", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"EffectMods", nullptr, 0, 0, 0, Effect::ModulatorListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Threshold", "dB", -60, 0.5, 0, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"Ratio", ": 1", 1, 0.4, 20, 0, 1, Normalized, StyleSquared, nullptr, nullptr},
    {"Soft Knee", "dB", 0, 0, 20, 0, 1, Normalized, StyleSquared, nullptr, nullptr},
    {"Slam", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Attack", "s", 0.001, 0.5, 1, 0, 1, Normalized, StyleLogTime, nullptr, nullptr},
    {"Release", "s", 0.01, 0.5, 10, 0, 1, Normalized, StyleLogTime, nullptr, nullptr},
    {"Output", "dB", 0, 0, 20, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == EffectCompressor::kCount + 1);

constexpr double ThresholdSpan = 6.908;  // ln(1000): -60 dB to 0 dB

}  // namespace

EffectCompressor::EffectCompressor(Module* parent) : Effect(parent) {
    // The Module and EffectMods entries have no member storage, so their slots are nullptr.
    void* const storage[] = {nullptr, &bypass, nullptr, &threshold, &ratio, &softKnee, &slam, &attack, &release, &makeup};
    initEffectParams(kParams, storage);
}

void EffectCompressor::setAttackRelease() {
    double const T = samplePeriod();
    attackCoef_ = coef(std::exp(7.8 - 6.7 * attack), T);
    releaseCoef_ = coef(std::exp(5.5 - 6.7 * release), T);
}

void EffectCompressor::setTargets() {
    inverseThreshold_ = float(std::exp(ThresholdSpan * (1.0 - threshold)));
    // 1/ratio - 1 for the displayed ratio 19 r^2 + 1.
    exponent_.target = float(1.0 / (19.0 * ratio * ratio + 1.0) - (slam ? 2.0 : 1.0));
    // The knee is 0 at Soft Knee 0 and 0.9 at Soft Knee 1. Because it is added to the envelope,
    // reduction begins once the envelope passes 1 − knee, below the threshold.
    knee_.target = float(1.0 - std::pow(10.0, -softKnee * softKnee));
    makeupGain_.target = float(std::pow(10.0, makeup));
}

void EffectCompressor::parameterChanged(int index) {
    // Any other index recomputes every target.
    if (index == kAttack || index == kRelease)
        setAttackRelease();
    else
        setTargets();
}

void EffectCompressor::initAudio(Context* newContext) {
    Effect::initAudio(newContext);
    tailLength = int32_t(sampleRate() / 4.0f);
    setAttackRelease();
    setTargets();
    envelope_ = 0.0f;
    lastGain_ = 1.0f;
}

void EffectCompressor::renderAudio(Bus* bus, int n) {
    Block const block = openBlock(bus, n);
    if (block == Block::Idle)
        return;
    if (block == Block::Tail) {
        float const decay = decayOver(releaseCoef_, n);
        envelope_ *= decay;
        // The reduction lasts while knee + level is above 1.
        if (knee_.current + envelope_ > 1.0f) {
            lastGain_ = std::pow(knee_.current + envelope_, exponent_.current);
            holdTail();
            bus->setActive(0);
            bus->setActive(1);
            meter(1.0f - lastGain_);
            return;
        }
        envelope_ = 0.0f;
        lastGain_ = 1.0f;
        goIdle();
        meter(0.0f);
        return;
    }

    bool const snap = firstBlock();
    exponent_.beginBlock(rampRate, snap);
    knee_.beginBlock(rampRate, snap);
    makeupGain_.beginBlock(rampRate, snap);

    float* left = bus->channels[0];
    float* right = bus->channels[1];
    float e = envelope_;
    float gain = lastGain_;
    for (int i = 0; i < n; ++i) {
        // 1 here means a peak at the threshold.
        float const v = std::max(std::fabs(right[i]), std::fabs(left[i] + 1e-8f)) * inverseThreshold_;
        e += (v - e) * (v > e ? attackCoef_ : releaseCoef_);
        float const knee = knee_.next();
        float const exponent = exponent_.next();
        float factor = makeupGain_.next();
        gain = 1.0f;
        if (knee + e > 1.0f) {
            // For example, with knee 0, e = 2 and exponent −0.5, the gain is 2^−0.5 ≈ 0.707 before
            // makeup.
            gain = std::pow(knee + e, exponent);
            factor *= gain;
        }
        left[i] *= factor;
        right[i] *= factor;
    }
    envelope_ = e;
    lastGain_ = gain;
    bus->setActive(0);
    bus->setActive(1);
    // The meter shows the last sample's reduction, 1 − gain.
    meter(1.0f - gain);
}

}  // namespace tarvo
