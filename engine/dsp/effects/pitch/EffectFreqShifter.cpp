/*
 * Shifts both bus channels up or down by a fixed number of hertz. updateFreq turns Mode, Range and
 * Depth into the per-sample phase step of a quadrature oscillator. It runs at construction, in
 * initAudio once the sample rate is set, and on every parameter change. renderAudio passes each
 * channel, plus its own feedback, through its own Hilbert pair and combines the pair's two outputs
 * with the oscillator's cosine and sine. That result becomes the next sample's feedback and is
 * crossfaded with the dry input by Mix.
 */
#include "engine/dsp/effects/pitch/EffectFreqShifter.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/Bus.h"
#include "engine/dsp/blocks/Coefficients.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

// Rows follow the Index enum after the three base rows; the final all-null row terminates the
// table.
constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "EffectFreqShifter", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"EffectMods", nullptr, 0, 0, 0, Effect::ModulatorListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Mode", nullptr, 0, 0, 3, 0, 1, Integer, StylePlain, "Up|Down|Up/Down|Down/Up", nullptr},
    {"Range", "Hz", 0.05, 0.6, 5000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Depth", "%", -100, 1, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Feedback", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Mix", "%", 0, 1, 100, 0, 1, Normalized, StyleMix, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
// kCount covers base and own rows, so the table holds exactly one extra terminating row.
static_assert(sizeof(kParams) / sizeof(kParams[0]) == EffectFreqShifter::kCount + 1);

}  // namespace

EffectFreqShifter::EffectFreqShifter(Module* parent) : Effect(parent) {
    // One slot per kParams row in the same order; Module and EffectMods have no field in this
    // class, hence nullptr.
    void* const storage[] = {nullptr, &bypass, nullptr, &mode, &range, &depth, &feedback, &mix};
    initEffectParams(kParams, storage);
    updateFreq();
}

void EffectFreqShifter::updateFreq() {
    // Range 0.6 gives 0.05·e^6.907755 ≈ 50 Hz; at Range 1 the formula would reach about 5000 Hz,
    // which the first branch returns directly.
    double const hz = range >= 1.0 ? 5000.0 : 0.05 * std::exp(11.512925 * range);
    double const direction = mode == Up || mode == UpDown ? 1.0 : -1.0;
    // Depth enters as 2·depth − 1: normalized 1 gives the full shift, 0.5 none, 0 the reverse;
    // Down and Down/Up negate it again. E.g. 50 Hz up at 48 kHz passes 50/48000 to shiftStep.
    step_ = shiftStep(hz * direction * (2.0 * depth - 1.0) * double(samplePeriod()));
}

void EffectFreqShifter::initAudio(Context* newContext) {
    Effect::initAudio(newContext);
    // 0.25 s of tail, e.g. 12000 samples at 48 kHz; the step is recomputed because the sample
    // period follows the new rate.
    tailLength = int32_t(sampleRate() * 0.25f);
    updateFreq();
    // Oscillator phase, both Hilbert pairs, glides and feedback memories restart from zero.
    oscillator_.reset();
    pair_[0] = pair_[1] = HilbertPair{};
    mix_.reset();
    feedback_.reset();
    previous_[0] = previous_[1] = 0.0f;
}

void EffectFreqShifter::renderAudio(Bus* bus, int n) {
    Block const block = openBlock(bus, n);
    if (block == Block::Idle)
        return;
    // On a first block the glides are reset before begin sets their new targets.
    if (firstBlock()) {
        mix_.reset();
        feedback_.reset();
    }
    mix_.begin(std::clamp(float(mix), 0.0f, 1.0f));
    // Feedback at 100% maps to a loop factor of 0.5.
    feedback_.begin(std::clamp(float(feedback) * 0.5f, 0.0f, 0.5f));
    // In Up/Down and Down/Up the right channel's sine term is negated, mirroring its shift against
    // the left channel's.
    float const secondSign = mode == UpDown || mode == DownUp ? -1.0f : 1.0f;
    float* left = bus->channels[0];
    float* right = bus->channels[1];
    for (int i = 0; i < n; ++i) {
        float const s = float(oscillator_.advance(step_));
        float const c = float(oscillator_.co);
        float const w = mix_.next();
        float const fb = feedback_.next();
        float a, b;
        float const x0 = left[i], x1 = right[i];
        pair_[0].process(x0 + fb * previous_[0], a, b);
        // The shifted sample is both the wet output and the feedback added to the next input
        // sample.
        previous_[0] = a * c + b * s;
        pair_[1].process(x1 + fb * previous_[1], a, b);
        previous_[1] = a * c + secondSign * b * s;
        // Linear crossfade: w = 0 keeps the input, w = 1 gives the shifted sample.
        left[i] = x0 + (previous_[0] - x0) * w;
        right[i] = x1 + (previous_[1] - x1) * w;
    }
    // Once per block, not per sample, both Hilbert pairs and both feedback memories go through
    // flush.
    for (HilbertPair& pair : pair_)
        pair.flush();
    for (float& p : previous_)
        flush(p);
    bus->setActive(0);
    bus->setActive(1);
}

}  // namespace tarvo
