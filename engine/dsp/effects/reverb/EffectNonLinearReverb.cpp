/*
 * Runs a gated reverb on the sum of both input channels. The sum passes two diffusers, a one-pole
 * low cut and a one-pole high cut, then is saturated to int32 and stepped through a GateRing whose
 * left and right sums are scaled back to float and mixed with the dry signal. A change of Time
 * that alters the gate length runs a reset: Run goes to FadeOut while the wet gain ramps to zero,
 * then to Clear while the ring's memory is cleared a portion per block and only dry passes, then
 * back to Run with the new taps.
 */
#include "engine/dsp/effects/reverb/EffectNonLinearReverb.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/Bus.h"
#include "engine/dsp/EffectBus.h"
#include "engine/dsp/blocks/EffectMath.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

// Rows follow the Index enum after the three base rows; the final all-null row terminates the
// table.
constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "EffectNonLinearReverb", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"EffectMods", nullptr, 0, 0, 0, Effect::ModulatorListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Time", "ms", 0, 0.4, 500, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Low Cut", "Hz", 20, 0.25, 2000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"High Cut", "kHz", 2, 0.75, 20, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Dry", "dB", -100, 1, 0, 0, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"Wet", "dB", -100, 0.629960525, 0, 0, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"Mix", "%", 0, 0.5, 100, 0, 1, Normalized, StyleMix, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == EffectNonLinearReverb::kCount + 1);

// Diffuser delays: 480 and 280 samples at 48 kHz.
constexpr double DiffuserSeconds[2] = {0.01, 0.00585};
constexpr float DiffuserCoefficient[2] = {0.45f, 0.55f};
// The ring is sized once for the longest gate, so changing Time only moves the taps.
constexpr double LongestGateSeconds = 0.5;
constexpr int ClearBlocks = 32;  // ring slots cleared per block, in block lengths
// Wet gain below this counts as faded out, letting FadeOut move on to Clear.
constexpr float FadedOut = 0.001f;

}  // namespace

EffectNonLinearReverb::EffectNonLinearReverb(Module* parent) : Effect(parent) {
    void* const storage[] = {nullptr, &bypass, nullptr, &time, &lowCut, &highCut, &dry, &wet, &mix};
    initEffectParams(kParams, storage);
}

int EffectNonLinearReverb::gateLength() const {
    // Time maps to 0–0.5 s with a 35 ms floor: 0.4 gives 9600 samples at 48 kHz, and 0.05 gives
    // 1680.
    return int(sampleRate() * std::max(0.5 * std::clamp(time, 0.0, 1.0), 0.035));
}

void EffectNonLinearReverb::setFreqs() {
    double const T = samplePeriod();
    // Low Cut 0.25 gives 20·e^1.1513 ≈ 63 Hz, passed to lambda as a fraction of the sample rate.
    lowCoef_ = lambda(20.0 * std::exp(4.60517 * std::clamp(lowCut, 0.0, 1.0)) * T);
    highCoef_ = lambda(2000.0 * std::exp(2.52573 * std::clamp(highCut, 0.0, 1.0)) * T);
}

void EffectNonLinearReverb::setTargets() {
    float wetFactor = 0.0f;
    float const dryFactor = equalPowerMixSquareLaw(wetFactor, mix);
    dryGain_.target = float(dry * dry) * dryFactor;
    // The wet target is kept aside because renderAudio sets the ramp to 0 outside Run.
    wetTarget_ = float(wet * wet) * wetFactor;
}

void EffectNonLinearReverb::parameterChanged(int index) {
    setFreqs();
    setTargets();
    // A reset starts only when the rounded gate length really changes. A reset already under way
    // just continues; the new length is read when FadeOut turns to Clear.
    if (index == kTime && context != nullptr && gateLength() != gate_) {
        if (phase_ == Phase::Run)
            phase_ = Phase::FadeOut;
        // Waking the bus and holding the tail keep blocks coming until the reset completes, even
        // in silence.
        if (EffectBus* bus = ownerBus())
            bus->wakeUp();
        // The network must run to finish the reset even without input.
        holdTail();
    }
}

void EffectNonLinearReverb::initAudio(Context* newContext) {
    Effect::initAudio(newContext);
    double const rate = sampleRate();
    for (int k = 0; k < 2; ++k) {
        // At least 2 samples, so the delay of length − 1 is never 0.
        int const length = std::max(2, int(DiffuserSeconds[k] * rate));
        diffuser_[k].init(length, DiffuserCoefficient[k]);
        diffuser_[k].setDelay(length - 1);
    }
    ring_.init(rate, int(LongestGateSeconds * rate));
    gate_ = gateLength();
    ring_.setTaps(gate_);
    phase_ = Phase::Run;
    lowState_ = highState_ = 0.0f;
    tailLength = int(TailSeconds * rate);
    setFreqs();
    setTargets();
    // Input gain starts at its target, so there is no ramp on the first samples.
    inputGain_.target = InputScale;
    inputGain_.current = InputScale;
}

void EffectNonLinearReverb::renderAudio(Bus* bus, int n) {
    if (openBlock(bus, n) == Block::Idle)
        return;
    bool const snap = firstBlock();
    setTargets();
    // Once the wet is inaudible, the new taps are set, clearing starts and both input and wet
    // gains drop to 0 at once.
    if (phase_ == Phase::FadeOut && wetGain_.current < FadedOut) {
        gate_ = gateLength();
        ring_.setTaps(gate_);
        ring_.startClearing();
        inputGain_.current = 0.0f;
        wetGain_.current = 0.0f;
        phase_ = Phase::Clear;
    }
    // Clears 32 block lengths of ring slots per block, e.g. 2048 for n = 64, and returns to Run
    // once clearSome reports completion.
    if (phase_ == Phase::Clear && ring_.clearSome(ClearBlocks * n))
        phase_ = Phase::Run;
    bool const networkRuns = phase_ != Phase::Clear;
    // Outside Run the wet target is 0, which is what fades it out during FadeOut.
    wetGain_.target = phase_ == Phase::Run ? wetTarget_ : 0.0f;
    inputGain_.target = InputScale;
    // Waking up: the gains jump, unless a reset is under way.
    bool const jump = snap && phase_ == Phase::Run;
    wetGain_.beginBlock(rampRate, jump);
    dryGain_.beginBlock(rampRate, snap);
    inputGain_.beginBlock(rampRate, jump);

    float* left = bus->channels[0];
    float* right = bus->channels[1];
    float const limit = float(GateRing::MaxInput);
    for (int i = 0; i < n; ++i) {
        float const x = left[i] + right[i] + 1e-8f;
        float const y = diffuser_[1].process(diffuser_[0].process(x));
        // The low cut subtracts its one-pole low-pass state from the signal, and the high cut is a
        // one-pole low-pass of that difference.
        float const hp = y - lowState_;
        lowState_ += lowCoef_ * (y - lowState_);
        highState_ += highCoef_ * (hp - highState_);
        float const dg = dryGain_.next();
        float const ig = inputGain_.next();
        float const wg = wetGain_.next();
        // During Clear the ring is not stepped, and only the dry signal passes.
        if (!networkRuns) {
            left[i] *= dg;
            right[i] *= dg;
            continue;
        }
        // Saturated so the stage sums fit 32 bits (NaN falls to 0).
        float const scaled = highState_ * ig;
        // NaN fails every comparison, including scaled == scaled, and becomes 0.
        int32_t const f = scaled >= limit ? GateRing::MaxInput
                          : scaled <= -limit ? -GateRing::MaxInput
                          : scaled == scaled ? int32_t(scaled) : 0;
        int64_t sumL = 0, sumR = 0;
        ring_.step(f, sumL, sumR);
        // Ring sums are scaled back by OutputScale, weighted by the wet ramp and added to the
        // dry-weighted input.
        left[i] = float(double(sumL) * OutputScale) * wg + dg * left[i];
        right[i] = float(double(sumR) * OutputScale) * wg + dg * right[i];
    }
    bus->setActive(0);
    bus->setActive(1);
}

}  // namespace tarvo
