/*
 * Runs a stereo flanger with one delay line and one moving tap per channel. Each sample, a tap's
 * two half-steps are averaged, negated and smoothed, and that value is fed back into its line with
 * the input and blended with the dry signal by Mix. Parameter changes and every block call
 * setTargets for the feedback and mix ramps. Each block the LFO moves a block ahead and both taps
 * get targets for the block end, the right one offset by Phase. initAudio must run first to size
 * the lines and place the taps.
 */
#include "engine/dsp/effects/delay/EffectFlanger.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/Bus.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

// "Phase" offsets the right channel's sweep by up to half a cycle.
constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "EffectFlanger", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"EffectMods", nullptr, 0, 0, 0, Effect::ModulatorListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Rate", "Hz", 0.1, 0.25, 10, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Depth", "ms", 0, 0.25, 12, 0, 1, Normalized, StyleSquared, nullptr, nullptr},
    {"Delay", "ms", 0, 0.1, 12, 0, 1, Normalized, StyleSquared, nullptr, nullptr},
    {"Feedback", "%", 0, 0.5, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Phase", "deg", 0, 0, 180, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Mix", "%", 0, 0.5, 100, 0, 1, Normalized, StyleMix, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == EffectFlanger::kCount + 1);

// Same wrap into -1..1 by cycles of 2: 1.25 becomes -0.75.
float wrapPhase(float p) {
    while (p >= 1.0f)
        p -= 2.0f;
    while (p < -1.0f)
        p += 2.0f;
    return p;
}

}  // namespace

EffectFlanger::EffectFlanger(Module* parent) : Effect(parent) {
    void* const storage[] = {nullptr, &bypass, nullptr, &rate, &depth, &delay, &feedback, &phase, &mix};
    initEffectParams(kParams, storage);
}

void EffectFlanger::setTargets() {
    // Feedback reaches at most 0.95; Mix is a linear blend weight.
    feedbackGain_.target = float(0.95 * feedback);
    mixGain_.target = float(mix);
}

void EffectFlanger::parameterChanged(int) { setTargets(); }

float EffectFlanger::targetDelay(float p) const {
    double const sr = sampleRate();
    double const w = std::min(1.0, double(std::fabs(p)));
    // Smoothstep of |p|: the delay is Delay^2 of 25 ms at phase 0 and adds Depth^2 of 25 ms at the
    // ends, plus one sample.
    double const s = (3.0 - 2.0 * w) * w * w;
    return float(delay * delay * SweepSeconds * sr + 1.0 + depth * depth * SweepSeconds * sr * s);
}

void EffectFlanger::initAudio(Context* newContext) {
    Effect::initAudio(newContext);
    int const length = int(LineSeconds * sampleRate());
    tailLength = 2 * length;
    lfo_ = 0.0f;
    // Taps start where the sweep's ends would put them while the LFO restarts at 0, so the first
    // targets move them toward Delay alone.
    double const start = (depth * depth + delay * delay) * SweepSeconds * sampleRate() + 1.0;
    for (int c = 0; c < 2; ++c) {
        lines_[c].init(length, 1);
        taps_[c].init(lines_[c], float(start));
        y_[c] = 0.0f;
    }
    setTargets();
}

void EffectFlanger::renderAudio(Bus* bus, int n) {
    Block const block = openBlock(bus, n);
    if (block == Block::Idle)
        return;
    setTargets();
    bool const snap = firstBlock();
    feedbackGain_.beginBlock(rampRate, snap);
    mixGain_.beginBlock(rampRate, snap);

    // About 0.1 * 100^Rate: 0.1 Hz at 0, 1 Hz at 0.5, 10 Hz at 1.
    float const r = float(std::exp(4.6052 * rate - 2.3026));
    lfo_ = wrapPhase(lfo_ + 2.0f * samplePeriod() * r * float(n));
    // A full cycle is 2 units of phase, so Phase 1 shifts the right channel by half a cycle and
    // 0.5 by a quarter.
    float const phases[2] = {lfo_, wrapPhase(lfo_ + float(phase))};
    for (int c = 0; c < 2; ++c)
        taps_[c].setTarget(targetDelay(phases[c]), n);

    float peak = 0.0f;
    for (int i = 0; i < n; ++i) {
        float const fb = feedbackGain_.next();
        float const m = mixGain_.next();
        for (int c = 0; c < 2; ++c) {
            float* x = bus->channels[c];
            DelayLine& line = lines_[c];
            line.advance();
            float const a = taps_[c].halfStep();
            float const b = taps_[c].halfStep();
            // The negated tap average is smoothed by Emphasis, so the feedback has the opposite
            // sign to the delayed signal.
            float y = y_[c] + Emphasis * (-0.5f * (a + b) - y_[c]);
            y_[c] = y;
            float const in = x[i];
            // The tiny constant keeps the loop away from denormals.
            line.store(in + 1e-8f + fb * y);
            // Mix 0 leaves the input as it is; Mix 1 outputs only y.
            float const out = in + (y - in) * m;
            x[i] = out;
            peak = std::max(peak, std::fabs(out));
        }
    }
    if (peak > Threshold)
        holdTail();
    bus->setActive(0);
    bus->setActive(1);
}

}  // namespace tarvo
