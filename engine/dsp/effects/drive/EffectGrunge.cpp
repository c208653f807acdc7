/*
 * Adds a sample-and-hold crackle and a feedback hum to the bus, scaled by the input or by a
 * decaying floor. parameterChanged clamps the changed value, rebuilds the cumulative reach_ table
 * and the ramp targets, and calls setRate for Bandwidth or Frequency. renderAudio ticks the
 * crackle clock and draws from the host's random generator at each wrap. It then uses noiseReach
 * on the previous value to pick the amplitude from reach_.
 */
#include "engine/dsp/effects/drive/EffectGrunge.h"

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

// "Noise": eight crackle amplitudes, one per noise magnitude band.
// "Buzz" is kept for descriptions; the generator does not use it.
constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "EffectGrunge", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"EffectMods", nullptr, 0, 0, 0, Effect::ModulatorListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Bandwidth", "kHz", 4, 1, 16, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Noise", "%", 0, 0, 100, 0, EffectGrunge::NoiseBands, Real, StyleDecimals0, nullptr, nullptr},
    {"Hum", "dB", -100, 0, 0, 0, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"Frequency", "Hz", 50, 60, 400, 0, 1, Real, StyleDecimals1, nullptr, nullptr},
    {"Harmonics", "%", -100, 0.5, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Buzz", "dB", -100, 0, 0, 0, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"Modulate", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Dry", "dB", -100, 1, 0, 0, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == EffectGrunge::kCount + 1);

constexpr float NoiseFollow = 0.99f;
constexpr float DepthDecay = 0.9999f;

}  // namespace

EffectGrunge::EffectGrunge(Module* parent) : Effect(parent) {
    void* const storage[] = {nullptr, &bypass, nullptr, &bandwidth, noise, &hum, &frequency,
                             &harmonics, &buzz, &modulate, &dry};
    initEffectParams(kParams, storage);
}

// For |g| = 0.1 the loop passes 0.25 but not 0.0625, so the result is 1; g = 0 runs to the cap of
// 7.
int EffectGrunge::noiseReach(float g) {
    float const magnitude = std::fabs(g);
    int k = 0;
    // NaN compares false and stops at 0.
    for (float power = 0.25f; k < NoiseBands - 1 && power > magnitude; power *= 0.25f)
        ++k;
    return k;
}

void EffectGrunge::parameterChanged(int index) {
    keepInUnitRange(*this, index);
    switch (index) {
    case kBandwidth:
    case kFrequency: setRate(); break;
    default: break;
    }
    // This is a running sum, so reach_ never decreases with k: all Noise values at 50 give 0.25,
    // 0.5, 0.75 … 2.0.
    double sum = 0.0;
    for (int k = 0; k < NoiseBands; ++k) {
        double const level = std::clamp(noise[k], 0.0, 100.0);
        sum += level * level;
        reach_[k] = float(1e-4 * sum);
    }
    humGain_.target = float(hum * hum * hum);
    dryGain_.target = float(dry * dry * dry);
}

void EffectGrunge::setRate() {
    double const T = samplePeriod();
    // Bandwidth 1 gives 24 kHz, a step of 0.5 at 48 kHz and so a new draw every second sample. The
    // cap limits this to one draw per sample.
    clockStep_ = float(std::min(1.0, 6000.0 * std::pow(4.0, bandwidth) * T));
    // The hum phase spans −1..1, two units, so 2·Frequency·T gives one cycle per period: 0.0025
    // per sample for 60 Hz at 48 kHz.
    humStep_ = float(2.0 * std::clamp(frequency, 50.0, 400.0) * T);
}

void EffectGrunge::initAudio(Context* newContext) {
    Effect::initAudio(newContext);
    tailLength = int(sampleRate() / 4);
    EffectBus* owner = ownerBus();
    host_ = owner != nullptr ? owner->host() : nullptr;
    setRate();
    clock_ = 0.0f;
    g_ = h_ = amplitude_ = 0.0f;
    humPhase_ = humWave_ = 0.0f;
    depth_ = 0.1f;
}

void EffectGrunge::renderAudio(Bus* bus, int n) {
    Block const block = openBlock(bus, n);
    if (block == Block::Idle)
        return;
    bool const snap = firstBlock();
    humGain_.beginBlock(rampRate, snap);
    dryGain_.beginBlock(rampRate, snap);
    float const mod = float(modulate);
    // Harmonics 0..1 becomes feedback −1..1; the default 0.5 gives no feedback.
    float const fb = float(2.0 * harmonics - 1.0);
    bool const input = block == Block::Signal;
    float* left = bus->channels[0];
    float* right = bus->channels[1];
    for (int i = 0; i < n; ++i) {
        clock_ += clockStep_;
        if (clock_ >= 1.0f) {
            clock_ -= 1.0f;
            if (host_ != nullptr) {
                float const old = g_;
                g_ += NoiseFollow * (randomBipolar(*host_) - g_);
                h_ = 20.0f * std::fmod(std::fabs(old) + 1e-5f, 0.1f) - 1.0f;
                amplitude_ = reach_[noiseReach(old)];
            }
        }
        // Hum: the previous wave fed back into the phase.
        float const u = std::fabs(humWave_) * fb;
        // Adding 3 keeps the fmod argument positive. For a sum x in −1..1, fmod(x + 3, 2) − 1
        // returns x, and larger sums wrap back into −1..1.
        float const v = std::fmod(humPhase_ + 3.0f + humStep_ + u, 2.0f) - 1.0f;
        humWave_ = (1.0f - std::fabs(v)) * v;
        humPhase_ = v - u;
        float const humOut = humGain_.next() * humWave_;
        // While input flows, the floor is reset each sample. Once input stops, it falls by 0.9999
        // per sample, about −0.87 dB per 1000 samples.
        depth_ = input ? 0.1f * (1.0f - mod) : depth_ * DepthDecay;
        float const d = dryGain_.next();
        float const x = left[i], y = right[i];
        left[i] = x * d + (x * mod + depth_) * (g_ * amplitude_ + humOut);
        right[i] = y * d + (y * mod + depth_) * (h_ * amplitude_ + humOut);
    }
    bus->setActive(0);
    bus->setActive(1);
}

}  // namespace tarvo
