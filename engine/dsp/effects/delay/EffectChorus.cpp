/*
 * Runs a stereo chorus. Each sample, the sum of both inputs goes into one mono delay line and up
 * to four moving taps read it. The taps are panned by voice count, low-passed per side and added
 * to the ramped dry signal. Parameter changes and every rendered block call setTargets, which
 * recomputes the damping coefficient and the wet and dry gain targets. initAudio must run first
 * because it sizes the line and places the taps. Each block, renderAudio moves the LFO one block
 * ahead, gives each tap its target for the block end, then runs the sample loop.
 */
#include "engine/dsp/effects/delay/EffectChorus.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/dsp/Bus.h"
#include "engine/dsp/blocks/EffectMath.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

// One entry per Index value plus a null terminator, checked by the static_assert; the
// constructor's storage array must list the members in this same order.
constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "EffectChorus", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"EffectMods", nullptr, 0, 0, 0, Effect::ModulatorListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Rate", "Hz", 0.1, 0.5, 10, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Depth", "ms", 0, 0.5, 32, 0, 1, Normalized, StyleSquared, nullptr, nullptr},
    {"Delay", "ms", 0, 0.5, 32, 0, 1, Normalized, StyleSquared, nullptr, nullptr},
    {"Voices", nullptr, 1, 2, 4, 0, 1, Integer, StylePlain, nullptr, nullptr},
    {"Dry", "dB", -100, 1, 0, 0, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"Wet", "dB", -100, 0.89, 0, 0, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"Damping", "kHz", 1, 1, 25, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Modulation", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Square|Sine", nullptr},
    {"Mix", "%", 0, 0.5, 100, 0, 1, Normalized, StyleMix, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == EffectChorus::kCount + 1);

// Starting offsets of taps 2..4 as fractions of the depth, by voice count.
constexpr float TapOffsets[4][3] = {{0, 0, 0}, {0, 1, 1}, {0, 0.25f, 1}, {1, 0.5f, 0.5f}};

// Left and right share of each voice, by voice count.
constexpr float Pan[4][4][2] = {
    {{1, 1}, {0, 0}, {0, 0}, {0, 0}},
    {{1, 0}, {0, 1}, {0, 0}, {0, 0}},
    {{1, 0}, {0, 1}, {0.70710678f, 0.70710678f}, {0, 0}},
    {{1, 0}, {0, 1}, {1, 0}, {0, 1}},
};

// Brings a phase into -1..1 by whole cycles of 2, so 1.25 becomes -0.75 and -1.5 becomes 0.5; each
// loop runs once per cycle the input lies outside.
float wrapPhase(float p) {
    while (p >= 1.0f)
        p -= 2.0f;
    while (p < -1.0f)
        p += 2.0f;
    return p;
}

}  // namespace

// The Module and EffectMods entries have no member here, hence the nulls.
EffectChorus::EffectChorus(Module* parent) : Effect(parent) {
    void* const storage[] = {nullptr, &bypass, nullptr, &rate,    &depth,      &delay, &voices,
                             &dry,    &wet,    &damping, &modulation, &mix};
    initEffectParams(kParams, storage);
}

void EffectChorus::setHighCut() {
    // g is the cut-off over the sample rate, 1 kHz at damping 0 up to 25 kHz at 1; at g = 0.5234
    // the polynomial reaches about 1.33, so the cap joins it without a jump, and at 48 kHz with
    // damping 0 the coefficient is about 0.12.
    double const g = 1000.0 * std::pow(25.0, damping) * samplePeriod();
    dampingCoef_ = g > 0.5234 ? 1.33f : float(((g * g - g) * 15.0 + 2.0 * std::numbers::pi) * g);
}

void EffectChorus::setTargets() {
    setHighCut();
    float wetFactor = 0.0f;
    // equalPowerMix fills wetFactor and returns the dry factor, both from Mix.
    float const dryFactor = equalPowerMix(wetFactor, mix);
    int const count = std::clamp(int(voices), 1, MaxVoices);
    // Wet and Dry are squared; the wet sum of three or four voices is scaled by 0.25, of one or
    // two by 0.13.
    wetGain_.target = float(wet * wet) * wetFactor * (count > 2 ? 0.25f : 0.13f);
    dryGain_.target = float(dry * dry) * dryFactor;
}

// Every parameter recomputes all targets, so the index is not needed.
void EffectChorus::parameterChanged(int) { setTargets(); }

float EffectChorus::targetDelay(float p) const {
    double const sr = sampleRate();
    double const w = std::min(1.0, double(std::fabs(p)));
    // Smoothstep of |p|, 0 at the centre and 1 at the ends; for p = 0.5, s = 0.5, and with Delay
    // and Depth at 0.5 at 48 kHz the delay is (0.25 + 0.125) * 0.025 * 48000 + 1 = 451 samples.
    double const s = (3.0 - 2.0 * w) * w * w;
    return float((delay * delay + depth * depth * s) * SweepSeconds * sr + 1.0);
}

void EffectChorus::voicePhases(float* phases) const {
    float const p = phase_;
    phases[0] = p;
    if (modulation == Sine) {
        phases[1] = secondPhase_;
        phases[2] = wrapPhase(secondPhase_ + 1.0f);
        phases[3] = wrapPhase(p + 1.0f);
    } else {
        phases[1] = wrapPhase(p + 0.5f);
        phases[2] = wrapPhase(p + 1.0f);
        phases[3] = wrapPhase(p - 0.5f);
    }
}

void EffectChorus::initAudio(Context* newContext) {
    Effect::initAudio(newContext);
    double const sr = sampleRate();
    int const length = int(LineSeconds * sr);
    line_.init(length, 1);
    tailLength = 2 * length;
    phase_ = secondPhase_ = 0.0f;
    lowPass_[0] = lowPass_[1] = 0.0f;
    int const count = std::clamp(int(voices), 1, MaxVoices);
    // Taps start at Delay plus a fixed fraction of the span per voice, not at their LFO phase;
    // with two voices and the defaults at 48 kHz the first two taps sit at 301 samples and the
    // silent third and fourth at 601.
    double const start = delay * delay * SweepSeconds * sr + 1.0;
    double const span = depth * depth * SweepSeconds * sr;
    for (int v = 0; v < MaxVoices; ++v) {
        float const offset = v == 0 ? 0.0f : TapOffsets[count - 1][v - 1];
        taps_[v].init(line_, float(start + offset * span));
    }
    setTargets();
}

void EffectChorus::renderAudio(Bus* bus, int n) {
    Block const block = openBlock(bus, n);
    // Idle blocks leave the bus, the LFO phases and the taps untouched.
    if (block == Block::Idle)
        return;
    // Recomputed each block so values stored from other threads reach the ramps.
    setTargets();
    bool const snap = firstBlock();
    wetGain_.beginBlock(rampRate, snap);
    dryGain_.beginBlock(rampRate, snap);

    // The LFO moves a block ahead; the taps glide to where it will be.
    float const r = float(0.1 * std::pow(100.0, rate));
    // A cycle spans 2 units of phase, so a block moves it by 2 * r * n / rate, with r = 0.1 *
    // 100^Rate (1 Hz at 0.5); at 48 kHz and 256 samples that is about 0.0107.
    float const step = 2.0f * samplePeriod() * r * float(n);
    phase_ = wrapPhase(phase_ + step);
    secondPhase_ = wrapPhase(secondPhase_ + step * SecondPhaseSpeed);
    float phases[MaxVoices];
    voicePhases(phases);
    int const count = std::clamp(int(voices), 1, MaxVoices);
    // Silent voices keep moving too, so a change of Voices finds them in place.
    for (int v = 0; v < MaxVoices; ++v)
        taps_[v].setTarget(targetDelay(phases[v]), n);

    float* left = bus->channels[0];
    float* right = bus->channels[1];
    // Pan row for the voice count; count was clamped, so the index stays in 0..3.
    float const (*pan)[2] = Pan[count - 1];
    float const k = dampingCoef_;
    float peak = 0.0f;
    for (int i = 0; i < n; ++i) {
        float const wg = wetGain_.next();
        float const dg = dryGain_.next();
        line_.advance();
        float sumL = 0.0f, sumR = 0.0f;
        for (int v = 0; v < MaxVoices; ++v) {
            float const a = taps_[v].halfStep();
            float const b = taps_[v].halfStep();
            // Two half-steps per sample, averaged, give the tap's value for this sample.
            float const tap = 0.5f * (a + b);
            sumL += tap * pan[v][0];
            sumR += tap * pan[v][1];
        }
        float const xL = left[i];
        float const xR = right[i];
        // The one mono line takes L + R; the tiny constant keeps the line and the low-pass away
        // from denormals.
        line_.store(xL + xR + 1e-8f);
        // One-pole low-pass per side with the damping coefficient.
        lowPass_[0] += (sumL - lowPass_[0]) * k;
        lowPass_[1] += (sumR - lowPass_[1]) * k;
        float const outL = wg * lowPass_[0] + dg * xL;
        float const outR = wg * lowPass_[1] + dg * xR;
        left[i] = outL;
        right[i] = outR;
        peak = std::max(peak, std::max(std::fabs(outL), std::fabs(outR)));
    }
    // Any output sample above 1e-6 restarts the tail hold.
    if (peak > Threshold)
        holdTail();
    // Both channels are marked active, since the voices from the mono line reach either side.
    bus->setActive(0);
    bus->setActive(1);
}

}  // namespace tarvo
