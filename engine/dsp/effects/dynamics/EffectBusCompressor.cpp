/*
 * Compresses channels 0 and 1 of a bus, optionally keyed by the next effect bus. The parameter
 * table, the storage array in the constructor and the Index enum must stay in the same order.
 * parameterChanged sends each edit to the setter that recomputes its coefficients or ramp targets,
 * and initAudio runs all of them and resets the detector. renderAudio picks the key signal and
 * lets openBlock decide between idle, tail and signal. Per sample it weights the key, takes a peak
 * envelope, smooths its log level over the threshold and applies exp(level·exponent) with makeup
 * and parallel mix.
 */
#include "engine/dsp/effects/dynamics/EffectBusCompressor.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/dsp/Bus.h"
#include "engine/dsp/EffectBus.h"
#include "engine/dsp/blocks/Coefficients.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

// The last row, with a null name, ends the table, and the static_assert checks its length against
// kCount.
constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "EffectBusCompressor", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"EffectMods", nullptr, 0, 0, 0, Effect::ModulatorListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Detector LF", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"Detector HF", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"Detector Att", "s", 0.001, 0, 1, 0, 1, Normalized, StyleLogTime, nullptr, nullptr},
    {"Detector Rel", "s", 0.001, 0, 1, 0, 1, Normalized, StyleLogTime, nullptr, nullptr},
    {"Detector Mode", nullptr, 0, 1, 2, 0, 1, Integer, StylePlain, "Punch|Fast|Smooth", nullptr},
    {"Threshold", "dB", -60, 0.5, 0, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"Ratio", ": 1", 1, 1, 20, 0, 1, Normalized, StyleSquared, nullptr, nullptr},
    {"Slam", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Attack", "s", 0.001, 0.25, 1, 0, 1, Normalized, StyleLogTime, nullptr, nullptr},
    {"Release", "s", 0.01, 0.5, 10, 0, 1, Normalized, StyleLogTime, nullptr, nullptr},
    {"Output", "dB", 0, 0.5, 20, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"Parallel Mix", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"Sidechain", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|Next Bus", nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == EffectBusCompressor::kCount + 1);

constexpr float TwoPi = 2.0f * std::numbers::pi_v<float>;
// ln(1000): a Threshold of 0 is -60 dB, 1 is 0 dB.
constexpr double ThresholdSpan = 6.908;

}  // namespace

EffectBusCompressor::EffectBusCompressor(Module* parent) : Effect(parent) {
    // The Module and EffectMods entries have no member storage, hence nullptr.
    void* const storage[] = {nullptr, &bypass, nullptr, &detectorLF, &detectorHF, &detectorAtt, &detectorRel,
                             &detectorMode, &threshold, &ratio, &slam, &attack, &release, &makeup, &parallelMix,
                             &sidechain};
    initEffectParams(kParams, storage);
}

void EffectBusCompressor::setEmphasis() {
    float const T = samplePeriod();
    bool const wanted = detectorLF + detectorHF > 0.0;
    // The filter states are cleared only when emphasis turns on from off, so retuning a running
    // weighting leaves its state intact.
    if (wanted && !emphasis_) {
        lowPassState_[0] = lowPassState_[1] = 0.0f;
        highPassState_[0] = highPassState_[1] = 0.0f;
    }
    emphasis_ = wanted;
    // A high-pass from 1 Hz to 321 Hz, after a high-frequency weighting built
    // on a 4 kHz smoother.
    highPassCoef_ = TwoPi * T * float(1.0 + 320.0 * detectorLF * detectorLF);
    lowPassCoef_ = TwoPi * 4000.0f * T / (1.0f + 10800.0f * T);
    highWeight_ = float(4.0 * detectorHF);
}

void EffectBusCompressor::setDetector() {
    double const T = samplePeriod();
    // Below 0.01 the detector follows the peak instantly (coefficient 1). Otherwise coef gets
    // exp(7.8 − 6.7·x): about 3.0 at x = 1 and about 2283 at x = 0.01.
    detectorAttackCoef_ = detectorAtt < 0.01 ? 1.0f : coef(std::exp(7.8 - 6.7 * detectorAtt), T);
    detectorReleaseCoef_ = detectorRel < 0.01 ? 1.0f : coef(std::exp(7.8 - 6.7 * detectorRel), T);
}

void EffectBusCompressor::setAttackRelease() {
    double const T = samplePeriod();
    attackCoef_ = coef(std::exp(7.8 - 6.7 * attack), T);
    releaseCoef_ = coef(std::exp(5.5 - 6.7 * release), T);
}

void EffectBusCompressor::setThresholdAndRatio() {
    // A threshold of 0 gives e^6.908 ≈ 1000, 0.5 gives about 31.6 (−30 dB) and 1 gives 1. A key
    // peak at the threshold therefore maps to 1.
    inverseThreshold_ = float(std::exp(ThresholdSpan * (1.0 - threshold)));
    // The gain is (level/threshold)^exponent. An exponent of −1 holds peaks at the threshold,
    // Slam's −2 pushes them below it and ratio 0 leaves the gain at 1. For example, 6 dB over the
    // threshold with exponent −0.5 gives 2^−0.5 ≈ 0.707.
    exponent_.target = float(-ratio - (slam ? 1.0 : 0.0));
}

void EffectBusCompressor::parameterChanged(int index) {
    switch (index) {
    case kDetectorLF:
    case kDetectorHF: setEmphasis(); break;
    case kDetectorAtt:
    case kDetectorRel: setDetector(); break;
    case kThreshold:
    case kRatio:
    case kSlam: setThresholdAndRatio(); break;
    case kAttack:
    case kRelease: setAttackRelease(); break;
    // Output 0…1 maps to ×1…×10 (0 to 20 dB).
    case kOutput: makeupGain_.target = float(std::pow(10.0, makeup)); break;
    case kParallelMix: mix_.target = float(parallelMix * parallelMix); break;
    case kSidechain:
        // Toggling the sidechain makes the owning bus recount its listeners.
        if (EffectBus* bus = ownerBus())
            bus->recountSidechain();
        break;
    default: break;
    }
}

void EffectBusCompressor::initAudio(Context* newContext) {
    Effect::initAudio(newContext);
    // The tail lasts a quarter of a second.
    tailLength = int32_t(sampleRate() / 4.0f);
    allPass_.prepare(samplePeriod());
    allPass_.reset();
    // emphasis_ is set false first so that setEmphasis clears the filter states whenever the
    // weighting is wanted.
    emphasis_ = false;
    setEmphasis();
    setDetector();
    setAttackRelease();
    setThresholdAndRatio();
    makeupGain_.target = float(std::pow(10.0, makeup));
    mix_.target = float(parallelMix * parallelMix);
    envelope_ = 0.0f;
    logLevel_ = 0.0f;
    lastGain_ = 1.0f;
}

void EffectBusCompressor::renderAudio(Bus* bus, int n) {
    // With the sidechain on, the next bus keys the detector; the bus keeps
    // this effect running (on zeroed input) while that bus plays.
    Bus const* key = nullptr;
    if (sidechain != 0)
        if (EffectBus* owner = ownerBus())
            key = owner->nextBus();
    if (key == bus)
        key = nullptr;
    bool const keyActive = key != nullptr && key->channelCount >= 2 && (key->isActive(0) || key->isActive(1));
    // While the key plays and this bus is silent, the channels are zeroed and marked active, so
    // openBlock sees signal and the gain keeps following the key.
    if (keyActive && bus->channelCount >= 2 && !bus->isActive(0) && !bus->isActive(1)) {
        // Mark zeroed input so the tail protocol sees a signal block.
        for (int c = 0; c < 2; ++c) {
            std::fill(bus->channels[c], bus->channels[c] + n, 0.0f);
            bus->setActive(c);
        }
    }
    Block const block = openBlock(bus, n);
    if (block == Block::Idle)
        return;
    if (block == Block::Tail) {
        // Idle tail: the gain reduction releases as n samples of silence would.
        float const decay = decayOver(releaseCoef_, n);
        // logLevel_ and envelope_ decay by decayOver's factors for their release coefficients over
        // n samples, and the reduction shrinks by the same factor as the level.
        logLevel_ *= decay;
        envelope_ *= decayOver(detectorReleaseCoef_, n);
        float const reduction = (1.0f - lastGain_) * decay;
        lastGain_ = 1.0f - reduction;
        // The tail is held while the level stays above ReturnedLevel. Otherwise all detector state
        // returns to rest before going idle.
        if (logLevel_ > ReturnedLevel) {
            holdTail();
            bus->setActive(0);
            bus->setActive(1);
            meter(reduction);
            return;
        }
        logLevel_ = 0.0f;
        envelope_ = 0.0f;
        lastGain_ = 1.0f;
        goIdle();
        meter(0.0f);
        return;
    }

    bool const snap = firstBlock();
    exponent_.beginBlock(rampRate, snap);
    makeupGain_.beginBlock(rampRate, snap);
    mix_.beginBlock(rampRate, snap);

    float* left = bus->channels[0];
    float* right = bus->channels[1];
    float const* keyLeft = left;
    float const* keyRight = right;
    // n must not exceed BlockFrames, because silent key channels read from this buffer.
    float zeros[EffectBus::BlockFrames];
    if (key != nullptr) {
        bool const keyLeftActive = key->isActive(0);
        bool const keyRightActive = key->isActive(1);
        if (!keyLeftActive || !keyRightActive)
            std::fill(zeros, zeros + n, 0.0f);
        keyLeft = keyLeftActive ? key->channels[0] : zeros;
        keyRight = keyRightActive ? key->channels[1] : zeros;
    }

    float e = envelope_;
    float g = logLevel_;
    float gain = lastGain_;
    int const mode = detectorMode;
    for (int i = 0; i < n; ++i) {
        // The small offsets here and in peak keep the envelope above zero after the first sample,
        // so the log below stays finite.
        float kL = keyLeft[i] + 1e-8f;
        float kR = keyRight[i] + 1e-8f;
        if (emphasis_) {
            float* keys[2] = {&kL, &kR};
            for (int c = 0; c < 2; ++c) {
                float& k = *keys[c];
                float& w = lowPassState_[c];
                float& h = highPassState_[c];
                // weighted adds highWeight times the input's excess over the two smoothed samples,
                // then subtracts the integrator h, which removes content below the high-pass
                // corner.
                float const smoothed = w + lowPassCoef_ * (k - w);
                float const weighted = k + highWeight_ * (w + smoothed - 2.0f * k) - h;
                h += highPassCoef_ * weighted;
                w = smoothed;
                k = weighted;
            }
        }
        float const a = allPass_.processLow(kL);
        float const b = allPass_.processHigh(std::fabs(kR));
        // The peak is the largest magnitude of the two weighted keys and the two all-pass outputs.
        float const peak = std::max(std::max(std::fabs(kL + 0.0001f), std::fabs(kR)), std::max(std::fabs(a), std::fabs(b)));
        e += (peak - e) * (peak > e ? detectorAttackCoef_ : detectorReleaseCoef_);
        // level is 0 at the threshold and ln 2 ≈ 0.69 at 6 dB over it.
        float level = std::log(e * inverseThreshold_);
        // Smooth never lets the level target go below 0, so g rests at 0 between peaks.
        if (mode == Smooth && level < 0.0f)
            level = 0.0f;
        g += (level - g) * (level > g ? attackCoef_ : releaseCoef_);
        float const exponent = exponent_.next();
        if (g > 0.0f) {
            gain = std::exp(g * exponent);
        } else {
            gain = 1.0f;
            // Fast resets a negative g to 0, so the next peak starts reducing at once. In Punch, g
            // can sink below 0 and must climb back first.
            if (mode == Fast)
                g = 0.0f;
        }
        float const j = makeupGain_.next() * gain;
        float const m = mix_.next();
        // The factor is m + j·(1 − m): m = 0 gives the fully compressed gain and m = 1 the dry
        // signal. With m = 0.25 and j = 0.5 it is 0.625.
        float const factor = (1.0f - j) * m + j;
        left[i] *= factor;
        right[i] *= factor;
    }
    envelope_ = e;
    logLevel_ = g;
    lastGain_ = gain;
    bus->setActive(0);
    bus->setActive(1);
    meter(1.0f - gain);
}

}  // namespace tarvo
