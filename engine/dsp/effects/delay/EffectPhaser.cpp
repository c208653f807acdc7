/*
 * Runs a stereo phaser whose sweep moves once per block: the sine LFO angle advances by the whole
 * block and gives one corner per channel. Each channel's coefficient then ramps linearly from the
 * previous block's target to the new one. The feedback and mix ramps are copied per channel so
 * both channels see the same gain sequence, and they are stored back once. Per channel the state
 * is the all-pass inputs and outputs plus the last chain output, which is fed back.
 */
#include "engine/dsp/effects/delay/EffectPhaser.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/dsp/Bus.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "EffectPhaser", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"EffectMods", nullptr, 0, 0, 0, Effect::ModulatorListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Rate", "Hz", 0.1, 0.5, 10, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Depth", "%", 0, 0.5, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Feedback", "%", 0, 0.5, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Center", "Hz", 100, 0.5, 10000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Spread", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Mix", "%", 0, 0.5, 100, 0, 1, Normalized, StyleMix, nullptr, nullptr},
    {"Poles", nullptr, 0, 1, 3, 0, 1, Integer, StylePlain, "2|4|6|8", nullptr},
    {"Invert Feedback", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == EffectPhaser::kCount + 1);

constexpr double TailSeconds = 0.5;

}  // namespace

EffectPhaser::EffectPhaser(Module* parent) : Effect(parent) {
    void* const storage[] = {nullptr, &bypass, nullptr, &rate,  &depth, &feedback,
                             &center, &spread, &mix,    &poles, &invertFeedback};
    initEffectParams(kParams, storage);
}

float EffectPhaser::allPassCoefficient(double f) {
    // A negative f counts as 0, which gives 1; f = 0.01 gives about 0.941 and f = 0.25 about
    // 0.022, and the floor keeps a above -1 for high corners.
    f = std::max(f, 0.0);
    return float(std::max(((16.0 - 29.0 * f) * f - 6.1) * f + 1.0, -0.99));
}

void EffectPhaser::setTargets() {
    double const f = std::clamp(feedback, 0.0, 1.0);
    // (2 - f) f rises from 0 to 1 over f 0..1, so 50 % gives 0.7425 and 100 % gives 0.99, and the
    // loop gain stays below 1.
    float const gain = float((2.0 - f) * f * 0.99);
    feedbackGain_.target = invertFeedback != 0 ? -gain : gain;
    mixGain_.target = float(mix);
}

void EffectPhaser::parameterChanged(int) { setTargets(); }

void EffectPhaser::initAudio(Context* newContext) {
    Effect::initAudio(newContext);
    tailLength = int(TailSeconds * sampleRate());
    angle_ = 0.0;
    sweepDepth_ = float(3.5 * depth * depth + 1e-8);
    for (int c = 0; c < 2; ++c) {
        std::fill(x_[c], x_[c] + MaxPoles, 0.0f);
        std::fill(y_[c], y_[c] + MaxPoles, 0.0f);
        out_[c] = 0.0f;
        // e^(4.605 x) is about 100^x, so the start corner runs 100 Hz to 10 kHz with no sweep or
        // spread applied.
        coefficient_[c] = allPassCoefficient(100.0 * std::exp(4.605 * center) * samplePeriod());
    }
    setTargets();
}

void EffectPhaser::renderAudio(Bus* bus, int n) {
    Block const block = openBlock(bus, n);
    if (block == Block::Idle)
        return;
    setTargets();
    bool const snap = firstBlock();
    feedbackGain_.beginBlock(rampRate, snap);
    mixGain_.beginBlock(rampRate, snap);

    double const T = samplePeriod();
    // 0.1 to 10 Hz, 1 Hz at the default 0.5; the angle advances by the whole block at once.
    double const r = 0.1 * std::pow(100.0, rate);
    angle_ = std::fmod(angle_ + 2.0 * std::numbers::pi * r * n * T, 2.0 * std::numbers::pi);
    float const depthTarget = float(3.5 * depth * depth + 1e-8);
    sweepDepth_ = snap ? depthTarget : sweepDepth_ + (depthTarget - sweepDepth_) * std::min(1.0f, rampRate * float(n));
    double const w = std::exp(std::sin(angle_) * sweepDepth_);
    double const corners[2] = {100.0 * std::exp(4.605 * center - 0.693 * spread) * w,
                               100.0 * std::exp(4.605 * center + 0.693 * spread) * w};
    // Poles 0..3 give 2, 4, 6 or 8 stages, never more than MaxPoles.
    int const count = 2 * (std::clamp(int(poles), 0, 3) + 1);

    float peak = 0.0f;
    for (int c = 0; c < 2; ++c) {
        Ramp fb = feedbackGain_;
        Ramp m = mixGain_;
        float const target = allPassCoefficient(corners[c] * T);
        float a = snap ? target : coefficient_[c];
        // On the first block a starts at target, so step is 0.
        float const step = (target - a) / float(n);
        float* xs = x_[c];
        float* ys = y_[c];
        float previous = out_[c];
        float* io = bus->channels[c];
        for (int i = 0; i < n; ++i) {
            a += step;
            float const g = fb.next();
            float const mixNow = m.next();
            float const in = io[i];
            // The 1e-18 keeps the states out of denormals once the input is silent.
            float s = in + g * previous + 1e-18f;
            for (int k = 0; k < count; ++k) {
                float const y = a * (ys[k] - s) + xs[k];
                xs[k] = s;
                ys[k] = y;
                s = y;
            }
            previous = s;
            float const out = in + (s - in) * mixNow;
            io[i] = out;
            peak = std::max(peak, std::fabs(out));
        }
        out_[c] = previous;
        coefficient_[c] = target;
        if (c == 1) {
            feedbackGain_ = fb;
            mixGain_ = m;
        }
    }
    if (peak > Threshold)
        holdTail();
    bus->setActive(0);
    bus->setActive(1);
}

}  // namespace tarvo
