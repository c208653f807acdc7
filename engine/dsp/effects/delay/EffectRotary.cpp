/*
 * Renders a rotary speaker sample by sample: a state-variable crossover splits the mono sum, and
 * the low-pass goes to the bass rotor, which is only level-modulated and never delayed. The rest
 * feeds a short line that each microphone reads at its own interpolated Doppler position. Both
 * rotor speeds ease toward their Speed targets each sample, and their phases wrap into 0..1. Every
 * setting is read directly at the start of each block, so parameterChanged is empty. The lowest
 * and highest horn delays computed since initAudio are kept.
 */
#include "engine/dsp/effects/delay/EffectRotary.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/dsp/Bus.h"
#include "engine/dsp/blocks/EffectMath.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "EffectRotary", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"EffectMods", nullptr, 0, 0, 0, Effect::ModulatorListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Speed", nullptr, 0, 1, 2, 0, 1, Integer, StylePlain, "Stop|Slow|Fast", nullptr},
    {"Crossover", "Hz", 0, 0.5, 2000, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Balance", "%", 0, 0.5, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Mic Angle", "deg", 0, 0.5, 180, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Bass Accel", "%", 0, 25, 100, 0, 1, Real, StyleDecimals0, nullptr, nullptr},
    {"Bass Slow", "Hz", 0.1, 0.5733, 10, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Bass Fast", "Hz", 0.1, 0.9117, 10, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Bass Amp Mod", "%", 0, 0.5, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Horn Accel", "%", 0, 60, 100, 0, 1, Real, StyleDecimals0, nullptr, nullptr},
    {"Horn Slow", "Hz", 0.1, 0.4644, 10, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Horn Fast", "Hz", 0.1, 0.9376, 10, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Horn Amp Mod", "%", 0, 0.5, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Horn Freq Mod", "%", 0, 0.5, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == EffectRotary::kCount + 1);

constexpr double TwoPi = 2.0 * std::numbers::pi;
constexpr double TailSeconds = 0.1;

}  // namespace

EffectRotary::EffectRotary(Module* parent) : Effect(parent) {
    void* const storage[] = {nullptr,    &bypass,    nullptr,     &speed,     &crossover,  &balance,
                             &micAngle,  &bassAccel, &bassSlow,   &bassFast,  &bassAmpMod, &hornAccel,
                             &hornSlow,  &hornFast,  &hornAmpMod, &hornFreqMod};
    initEffectParams(kParams, storage);
}

void EffectRotary::parameterChanged(int) {}

// Default horn Slow 0.4644 gives about 0.85 rotations per second and Fast 0.9376 about 7.5.
double EffectRotary::rotorRate(double x) { return 0.1 * std::pow(100.0, x); }
// 0.046052 is about ln(100) / 100, so this is 0.1 * 100^(percent / 100): 0.1 to 10 per second,
// about 1.58 at the horn's default 60 %.
double EffectRotary::accelerationRate(double percent) { return 0.1 * std::exp(0.046052 * percent); }

double EffectRotary::targetRate(double slow, double fast) const {
    return speed == Stop ? 0.0 : rotorRate(speed == Fast ? fast : slow);
}

double EffectRotary::hornDelay(double angle) const { return hornDelayAt(std::sin(TwoPi * angle)); }

double EffectRotary::hornDelayAt(double sine) const {
    double const sr = sampleRate();
    double const h = std::clamp(hornFreqMod, 0.0, 1.0);
    // At 48 kHz and h 0.5 the delay rests at 101.8 samples and swings by 84, from 17.8 to 185.8;
    // the upper clamp leaves room for the tap at whole + 1.
    double const d = (0.0007 * h + 0.00175) * sr + 1.0 + 0.0035 * h * sr * sine;
    return std::clamp(d, 1.0, double(line_.length - 2));
}

void EffectRotary::initAudio(Context* newContext) {
    Effect::initAudio(newContext);
    line_.init(int(LineSeconds * sampleRate()) + 2, 1);
    tailLength = int(TailSeconds * sampleRate());
    hornPhase_ = bassPhase_ = 0.0;
    hornSpeed_ = targetRate(hornSlow, hornFast);
    bassSpeed_ = targetRate(bassSlow, bassFast);
    low_ = band_ = 0.0f;
    lowestDelay_ = 1e9;
    highestDelay_ = 0.0;
}

void EffectRotary::renderAudio(Bus* bus, int n) {
    Block const block = openBlock(bus, n);
    if (block == Block::Idle)
        return;
    double const T = samplePeriod();
    float const g = svfExactFreq(float((2000.0 * crossover + 2.0) * T), 1.0f);
    // Below 0.5 only the horn is scaled down (0.25 halves it), above it only the bass, and at 0.5
    // both are at full gain.
    float const bassGain = balance < 0.5 ? 1.0f : float(2.0 - 2.0 * balance);
    float const hornGain = balance < 0.5 ? float(2.0 * balance) : 1.0f;
    double const hornTarget = targetRate(hornSlow, hornFast);
    double const bassTarget = targetRate(bassSlow, bassFast);
    // 1 - e^(-rate T) is the exact per-sample step of a one-pole with that rate per second, so how
    // fast the rotors accelerate does not depend on the sample rate.
    double const hornCoef = 1.0 - std::exp(-accelerationRate(hornAccel) * T);
    double const bassCoef = 1.0 - std::exp(-accelerationRate(bassAccel) * T);
    double const mic = TwoPi * 0.5 * std::clamp(micAngle, 0.0, 1.0);
    // Rotor angles against each microphone by angle addition: two sines and
    // cosines per sample instead of six.
    double const micCos[2] = {1.0, std::cos(mic)}, micSin[2] = {0.0, std::sin(mic)};
    float const hornAm = float(std::clamp(hornAmpMod, 0.0, 1.0));
    float const bassAm = float(std::clamp(bassAmpMod, 0.0, 1.0));

    float* left = bus->channels[0];
    float* right = bus->channels[1];
    float peak = 0.0f;
    for (int i = 0; i < n; ++i) {
        hornSpeed_ += (hornTarget - hornSpeed_) * hornCoef;
        bassSpeed_ += (bassTarget - bassSpeed_) * bassCoef;
        hornPhase_ += hornSpeed_ * T;
        // Wrapping keeps the phase in 0..1, so it does not lose precision as it grows.
        hornPhase_ -= std::floor(hornPhase_);
        bassPhase_ += bassSpeed_ * T;
        bassPhase_ -= std::floor(bassPhase_);

        // Crossover: low-pass to the bass rotor, the rest to the horn.
        float const x = 0.5f * (left[i] + right[i]);
        low_ += g * band_;
        float const high = x - low_ - band_;
        band_ += g * high;
        float const bass = low_ * bassGain;
        line_.advance();
        // The horn takes everything except the low-pass, so before gains and modulation bass plus
        // horn equals x; the 1e-18 keeps the line out of denormals.
        line_.store((x - low_) * hornGain + 1e-18f);

        double const hornCos = std::cos(TwoPi * hornPhase_), hornSin = std::sin(TwoPi * hornPhase_);
        double const bassCos = std::cos(TwoPi * bassPhase_), bassSin = std::sin(TwoPi * bassPhase_);
        float out[2];
        for (int c = 0; c < 2; ++c) {
            // These are cos and sin of rotor angle minus microphone angle; for the left
            // microphone, 1 and 0 leave the rotor angle itself.
            double const hornAngleCos = hornCos * micCos[c] + hornSin * micSin[c];
            double const hornAngleSin = hornSin * micCos[c] - hornCos * micSin[c];
            double const bassAngleCos = bassCos * micCos[c] + bassSin * micSin[c];
            double const d = hornDelayAt(hornAngleSin);
            lowestDelay_ = std::min(lowestDelay_, d);
            highestDelay_ = std::max(highestDelay_, d);
            int const whole = int(d);
            float const frac = float(d - whole);
            float const a = line_.tap(whole);
            float const b = line_.tap(whole + 1);
            // The gain is 1 when the horn faces this microphone and 1 - AmpMod when it faces away;
            // a and b are interpolated across the fractional delay.
            float const horn = (a + (b - a) * frac) * (1.0f - hornAm * 0.5f * (1.0f - float(hornAngleCos)));
            float const bassOut = bass * (1.0f - bassAm * 0.5f * (1.0f - float(bassAngleCos)));
            out[c] = horn + bassOut;
        }
        left[i] = out[0];
        right[i] = out[1];
        peak = std::max(peak, std::max(std::fabs(out[0]), std::fabs(out[1])));
    }
    // The crossover's states would otherwise decay into denormals in the tail.
    if (std::fabs(low_) < 1e-15f)
        low_ = 0.0f;
    if (std::fabs(band_) < 1e-15f)
        band_ = 0.0f;
    if (peak > Threshold)
        holdTail();
    bus->setActive(0);
    bus->setActive(1);
}

}  // namespace tarvo
