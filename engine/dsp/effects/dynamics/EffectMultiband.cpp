/*
 * Splits channels 0 and 1, each through its own ThreeBandCrossover, into low, mid and high bands.
 * Each band gets a ramped drive gain, a limiting gain that moves toward 1 / (peak + knee) at
 * attack or release speed, and a ramped output level, and the bands are then summed back. setBand,
 * setCorners and setKnee turn knob values into targets and coefficients. parameterChanged calls
 * only the one the changed index affects. initAudio redoes band and corner setup only when the
 * sample rate changes. The limiting gains are shared by both channels, so a peak in either one
 * lowers both.
 */
#include "engine/dsp/effects/dynamics/EffectMultiband.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/Bus.h"
#include "engine/dsp/blocks/Coefficients.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "EffectMultiband", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"EffectMods", nullptr, 0, 0, 0, Effect::ModulatorListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Low Drive", "dB", 0, 0.5, 24, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"Mid Drive", "dB", 0, 0.5, 24, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"High Drive", "dB", 0, 0.5, 24, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"Low Out", "dB", -100, 0.79, 0, 0, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"Mid Out", "dB", -100, 0.79, 0, 0, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"High Out", "dB", -100, 0.79, 0, 0, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"Low Attack", "ms", 0.001, 0.5, 250, 0, 1, Normalized, StyleLogTime, nullptr, nullptr},
    {"Mid Attack", "ms", 0.001, 0.5, 250, 0, 1, Normalized, StyleLogTime, nullptr, nullptr},
    {"High Attack", "ms", 0.001, 0.5, 250, 0, 1, Normalized, StyleLogTime, nullptr, nullptr},
    {"Low Release", "s", 0.01, 0.5, 10, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Mid Release", "s", 0.01, 0.5, 10, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"High Release", "s", 0.01, 0.5, 10, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Low Freq", "Hz", 50, 0.5, 800, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"High Freq", "Hz", 500, 0.5, 8000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Slope", nullptr, 0, 0, 2, 0, 1, Integer, StylePlain, "6 dB/oct|12 dB/oct|24 dB/oct", nullptr},
    {"Soft Knee", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Overshoot", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
// Each parameter index needs a table row, plus the null terminator.
static_assert(sizeof(kParams) / sizeof(kParams[0]) == EffectMultiband::kCount + 1);

// The crossover's bands come out 4, 4 and 2 times too loud; these undo that at
// 0 dB of drive, so each band's total gain is 16^x (0 to 24 dB).
constexpr float BandScale[EffectMultiband::Bands] = {0.25f, 0.25f, 0.5f};

}  // namespace

EffectMultiband::EffectMultiband(Module* parent) : Effect(parent) {
    // Slots follow the kParams rows in order; the Module and EffectMods rows have no field.
    void* const storage[] = {nullptr, &bypass, nullptr, &drive[0], &drive[1], &drive[2], &out[0], &out[1], &out[2],
                             &attack[0], &attack[1], &attack[2], &release[0], &release[1], &release[2],
                             &lowFreq, &highFreq, &slope, &softKnee, &overshoot};
    initEffectParams(kParams, storage);
}

void EffectMultiband::setBand(int band) {
    double const T = samplePeriod();
    // Example: drive 0.5 gives 16^0.5 = 4, so the low target is 1.0 and the high target is 2.0.
    driveGain_[band].target = BandScale[band] * float(std::pow(16.0, drive[band]));
    // Cubing the knob gives linear gain. Example: 0.79 gives 0.493.
    outGain_[band].target = float(out[band] * out[band] * out[band]);
    // The attack rate runs from e^12 at 0 down to e^2 at 1, and release from e^4.5 down to e^-2.2,
    // before coef converts each rate.
    attackCoef_[band] = coef(std::exp(12.0 - 10.0 * attack[band]), T);
    releaseCoef_[band] = coef(std::exp(4.5 - 6.7 * release[band]), T);
}

void EffectMultiband::setCorners() {
    float const T = samplePeriod();
    // Corners are stored as frequency times the sample period. Example: lowFreq 0.5 gives 200 Hz,
    // and highFreq 0.5 gives 2000 Hz, which is 0.0417 at 48 kHz.
    float const low = 50.0f * std::pow(16.0f, float(lowFreq)) * T;
    float const high = 500.0f * std::pow(16.0f, float(highFreq)) * T;
    for (ThreeBandCrossover& c : crossover_)
        c.setCorners(low, high);
}

void EffectMultiband::setKnee() {
    // Knee is added to each band's peak. Without Overshoot it runs from 0 to 1 and lowers the
    // ceiling. With Overshoot it runs from -3 to 0, so peaks up to 4 pass when Soft Knee is 0.
    knee_ = float(overshoot ? 3.0 * softKnee - 3.0 : softKnee);
}

void EffectMultiband::parameterChanged(int index) {
    switch (index) {
    case kLowDrive: case kLowOut: case kLowAttack: case kLowRelease: setBand(0); break;
    case kMidDrive: case kMidOut: case kMidAttack: case kMidRelease: setBand(1); break;
    case kHighDrive: case kHighOut: case kHighAttack: case kHighRelease: setBand(2); break;
    case kLowFreq:
    case kHighFreq: setCorners(); break;
    case kSlope:
        for (ThreeBandCrossover& c : crossover_)
            c.setSlope(ThreeBandCrossover::Slope(std::clamp(int(slope), 0, 2)));
        break;
    case kSoftKnee:
    case kOvershoot: setKnee(); break;
    default: break;
    }
}

void EffectMultiband::initAudio(Context* newContext) {
    Effect::initAudio(newContext);
    tailLength = int32_t(sampleRate() / 4.0f);
    // Coefficients depend on the sample period, so they are recomputed only when the rate differs
    // from the last prepared one.
    if (preparedRate_ != sampleRate()) {
        preparedRate_ = sampleRate();
        for (int b = 0; b < Bands; ++b)
            setBand(b);
        setCorners();
    }
    // The slope is applied and the filter state cleared on every init, whether or not the rate
    // changed.
    for (ThreeBandCrossover& c : crossover_) {
        c.setSlope(ThreeBandCrossover::Slope(std::clamp(int(slope), 0, 2)));
        c.reset();
    }
    setKnee();
    std::fill(std::begin(gain_), std::end(gain_), 1.0f);
}

void EffectMultiband::renderAudio(Bus* bus, int n) {
    Block const block = openBlock(bus, n);
    if (block == Block::Idle)
        return;
    if (block == Block::Tail) {
        bool held = false;
        for (int b = 0; b < Bands; ++b) {
            // In the tail, each band's gain climbs linearly by n * releaseCoef_ per block, capped
            // at 1. The effect is held while any band is still below 1.
            gain_[b] = std::min(1.0f, gain_[b] + float(n) * releaseCoef_[b]);
            held = held || gain_[b] < 1.0f;
        }
        float const reduction[Bands] = {1.0f - gain_[0], 1.0f - gain_[1], 1.0f - gain_[2]};
        meter(reduction, Bands);
        if (held) {
            holdTail();
            bus->setActive(0);
            bus->setActive(1);
        } else {
            goIdle();
        }
        return;
    }

    bool const snap = firstBlock();
    for (int b = 0; b < Bands; ++b) {
        driveGain_[b].beginBlock(rampRate, snap);
        outGain_[b].beginBlock(rampRate, snap);
    }
    float* left = bus->channels[0];
    float* right = bus->channels[1];
    float const knee = knee_;
    for (int i = 0; i < n; ++i) {
        float l[Bands];
        float r[Bands];
        // The tiny offset is added before the split, so every band receives it.
        crossover_[0].process(left[i] + 1e-8f, l[0], l[1], l[2]);
        crossover_[1].process(right[i] + 1e-8f, r[0], r[1], r[2]);
        float sumL = 0.0f;
        float sumR = 0.0f;
        for (int b = 0; b < Bands; ++b) {
            float const d = driveGain_[b].next();
            float const o = outGain_[b].next();
            float const bl = l[b] * d;
            float const br = r[b] * d;
            // The peak across both channels sets the one gain that both channels use.
            float const peak = std::max(std::fabs(bl), std::fabs(br)) + knee;
            float const target = peak > 1.0f ? 1.0f / peak : 1.0f;
            // This is a per-sample one-pole step, using the attack coefficient when the target
            // drops below the current gain. Example: with knee 0.5 and no Overshoot, a peak of 0.6
            // gives a target of 0.909.
            gain_[b] += (target - gain_[b]) * (target < gain_[b] ? attackCoef_[b] : releaseCoef_[b]);
            float const g = o * gain_[b];
            sumL += bl * g;
            sumR += br * g;
        }
        // The band sum overwrites the input in place.
        left[i] = sumL;
        right[i] = sumR;
    }
    bus->setActive(0);
    bus->setActive(1);
    float const reduction[Bands] = {1.0f - gain_[0], 1.0f - gain_[1], 1.0f - gain_[2]};
    meter(reduction, Bands);
}

}  // namespace tarvo
