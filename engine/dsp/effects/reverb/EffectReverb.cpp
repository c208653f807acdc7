/*
 * Feeds the summed stereo input through the pre-delay, a one-pole low cut and high cut and two
 * all-pass diffusers into four delay loops with embedded all-passes that feed each other through a
 * shared sum. Parameter changes only set dirty_; the next block recomputes coefficients and gain
 * targets from the stored values before processing. The pre-delay length only changes while the
 * high cut is nearly shut.
 */
#include "engine/dsp/effects/reverb/EffectReverb.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/Bus.h"
#include "engine/dsp/blocks/EffectMath.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

// One entry per parameter in Index order, ending with the all-null terminator; the constructor's
// storage array must keep the same order.
constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "EffectReverb", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"EffectMods", nullptr, 0, 0, 0, Effect::ModulatorListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Time", "%", 0, 0.5, 100, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"Pre Delay", "ms", 0, 0.283, 200, 0, 1, Normalized, StyleSquared, nullptr, nullptr},
    {"Low Cut", "Hz", 20, 0.5, 2000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"High Cut", "kHz", 2, 0.7, 20, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Damping", "kHz", 2, 0.7, 20, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Dry", "dB", -100, 1, 0, 0, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"Wet", "dB", -100, 0.629960525, 0, 0, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"Low Damping", "Hz", 20, 0, 2000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Mix", "%", 0, 0.5, 100, 0, 1, Normalized, StyleMix, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == EffectReverb::kCount + 1);

constexpr double DiffuserSeconds[2] = {0.00585, 0.01};
// Where each loop's all-pass taps, as a fraction of the loop length.
constexpr double AllpassTap[EffectReverb::Loops] = {0.217503, 0.2741699963, 0.217503, 0.217503};
constexpr float Offset = 1e-8f;  // keeps the filters out of denormals

// Log scale from 20 Hz to 2 kHz over 0..1, clamped first: 0.5 gives 20 * 10 = 200 Hz.
double lowFrequency(double x) { return 20.0 * std::pow(100.0, std::clamp(x, 0.0, 1.0)); }
double highFrequency(double x) { return 2000.0 * std::exp(2.52573 * std::clamp(x, 0.0, 1.0)); }

}  // namespace

EffectReverb::EffectReverb(Module* parent) : Effect(parent) {
    void* const storage[] = {nullptr, &bypass, nullptr, &time, &preDelay, &lowCut,
                             &highCut, &damping, &dry,  &wet,  &lowDamping, &mix};
    initEffectParams(kParams, storage);
}

// d = (2 - t) t rises from 0 to 1 over 0..1. Example: t = 0.5 gives d = 0.75, g = 1.1111 * 0.65 ≈
// 0.722, loop all-pass ≈ (2 - 0.722) * 0.65 * 0.667 + 0.1 ≈ 0.654 and diffuser 0.6; t = 1 gives g
// ≈ 0.99999, just under unity.
EffectReverb::Network EffectReverb::networkFor(double t) {
    t = std::clamp(t, 0.0, 1.0);
    double const d = (2.0 - t) * t;
    Network net;
    if (d >= 0.1) {
        double const g = 1.1111 * (d - 0.1);
        net.gain = float(g);
        net.loopAllpass = float((2.0 - g) * (d - 0.1) * 0.66666 + 0.1);
        net.diffuser = float(d < 0.5 ? 0.1 + d : 0.6);
    } else {
        net.gain = 0.0f;
        net.loopAllpass = float(d);
        net.diffuser = 0.2f;
    }
    return net;
}

// Squared law up to 0.2 s: the default 0.283 gives 0.2 * 0.0801 ≈ 16 ms, 768 samples at 48 kHz;
// the clamp keeps the tap inside pre_.
int EffectReverb::preDelayTarget() const {
    double const x = std::clamp(preDelay, 0.0, 1.0);
    return std::clamp(int(0.2 * x * x * sampleRate()), 0, std::max(0, pre_.length - 1));
}

void EffectReverb::initAudio(Context* newContext) {
    Effect::initAudio(newContext);
    double const rate = sampleRate();
    pre_.init(int(PreDelaySeconds * rate) + 1, 0);
    for (int k = 0; k < 2; ++k) {
        int const length = std::max(2, int(DiffuserSeconds[k] * rate));
        diffuser_[k].init(length, 0.0f);
        diffuser_[k].setDelay(length - 1);
    }
    // Each loop is LoopRatio times the previous: 9600, 8072, 6788 and 5708 samples at 48 kHz. Loop
    // 0's tap sits 2088 slots from the write index, clamped to 1..L-1 so it never lands on the
    // write slot.
    double length = LongestLoopSeconds * rate;
    for (int k = 0; k < Loops; ++k) {
        Loop& loop = loops_[k];
        loop.length = std::max(2, int(length));
        loop.buffer.assign(size_t(loop.length), 0.0f);
        loop.tap = std::clamp(int(AllpassTap[k] * loop.length), 1, loop.length - 1);
        loop.write = 0;
        loop.feed = loop.lows = 0.0f;
        length *= LoopRatio;
    }
    lowState_ = highState_ = 0.0f;
    tailLength = int(TailSeconds * rate);
    dirty_ = true;
    // Coefficients are computed and the pre-delay starts at its target, so the first block does
    // not duck the input.
    setCoefficients();
    preLength_ = preDelayTarget();
    highCut_ = highCutTarget_;
    restoring_ = false;
}

void EffectReverb::setCoefficients() {
    dirty_ = false;
    double const T = samplePeriod();
    lowCutCoef_ = lambda(lowFrequency(lowCut) * T);
    highCutTarget_ = lambda(highFrequency(highCut) * T);
    dampingCoef_ = lambda(highFrequency(damping) * T);
    lowDampingCoef_ = lambda(lowFrequency(lowDamping) * T);
    // Both gains square their 0..1 settings and take the mix law's factors; the wet path carries a
    // further 0.707.
    float wetFactor = 0.0f;
    float const dryFactor = equalPowerMixSquareLaw(wetFactor, mix);
    wetGain_.target = float(wet * wet) * 0.707f * wetFactor;
    dryGain_.target = float(dry * dry) * dryFactor;
}

void EffectReverb::renderAudio(Bus* bus, int n) {
    Block const block = openBlock(bus, n);
    if (block == Block::Idle)
        return;
    bool const snap = firstBlock();
    if (dirty_ || snap)
        setCoefficients();
    int const target = preDelayTarget();
    if (snap) {
        // Waking: nothing is in the line worth protecting.
        preLength_ = target;
        highCut_ = highCutTarget_;
        restoring_ = false;
    }
    wetGain_.beginBlock(rampRate, snap);
    dryGain_.beginBlock(rampRate, snap);

    // Bypass runs the network at t = 0: g = 0, so nothing circulates in the loops.
    Network const net = networkFor(isBypassed() ? 0.0 : time);
    float const g = net.gain;
    diffuser_[0].setFeedback(net.diffuser);
    diffuser_[1].setFeedback(1.2f * net.diffuser);
    loops_[0].coefficient = loops_[1].coefficient = float(LoopRatio) * net.loopAllpass;
    loops_[2].coefficient = loops_[3].coefficient = net.loopAllpass;

    float const rate = rampRate;
    float* left = bus->channels[0];
    float* right = bus->channels[1];
    float peak = 0.0f;
    for (int i = 0; i < n; ++i) {
        // Pre-delay, muting the input path while its length changes.
        pre_.advance();
        pre_.store(left[i] + right[i] + Offset);
        // Ducking: each sample removes the fraction rate of the high cut coefficient, an
        // exponential decay. Once it is below rate, the new length takes over and restoring_
        // glides it back by the same fraction per sample, snapping within Ramp::SnapDistance.
        if (preLength_ != target) {
            highCut_ -= highCut_ * rate;
            if (highCut_ < rate) {
                preLength_ = target;
                restoring_ = true;
            }
        } else if (restoring_) {
            highCut_ += (highCutTarget_ - highCut_) * rate;
            if (std::fabs(highCutTarget_ - highCut_) < Ramp::SnapDistance) {
                highCut_ = highCutTarget_;
                restoring_ = false;
            }
        } else {
            highCut_ = highCutTarget_;
        }
        float const u = pre_.tap(preLength_);
        // h is the input minus its one-pole low-pass (the low cut). highState_ low-passes h with
        // the possibly ducked high cut, so a shut high cut keeps the input out of the loops.
        float const h = u - lowState_;
        lowState_ += lowCutCoef_ * h;
        highState_ += highCut_ * (h - highState_);
        float const in = diffuser_[1].process(diffuser_[0].process(highState_));

        float y[Loops];
        for (int k = 0; k < Loops; ++k) {
            // The slot about to be written holds the sample from L ago.
            y[k] = loops_[k].buffer[size_t(loops_[k].write)];
        }
        // Only loops 0 and 1 get low damping: subtracting a tracked one-pole low-pass leaves y
        // high-passed.
        for (int k = 0; k < 2; ++k) {
            y[k] -= loops_[k].lows;
            loops_[k].lows += lowDampingCoef_ * (y[k] - loops_[k].lows);
        }
        // The shared sum S. Each loop then takes S - g y_k, which gives the feedback matrix with
        // no per-loop matrix product.
        float const s = (g * (y[0] + y[1] + y[2] + y[3]) + in) * 0.5f + Offset;
        float o[Loops];
        for (int k = 0; k < Loops; ++k) {
            Loop& loop = loops_[k];
            loop.feed += dampingCoef_ * (s - g * y[k] - loop.feed);
            // The write index counts down, so write + tap, wrapped, is the slot written tap
            // samples ago.
            int tap = loop.write + loop.tap;
            if (tap >= loop.length)
                tap -= loop.length;
            float const v = loop.feed;
            float const a = loop.coefficient;
            // Embedded all-pass: out is written back at the tap to keep travelling, and v - a *
            // out becomes the new sample at the write slot.
            float const out = a * v + loop.buffer[size_t(tap)];
            loop.buffer[size_t(tap)] = out;
            loop.buffer[size_t(loop.write)] = v - a * out;
            loop.write = loop.write == 0 ? loop.length - 1 : loop.write - 1;
            o[k] = out;
        }
        float const wg = wetGain_.next();
        float const dg = dryGain_.next();
        float const outL = wg * (o[0] - o[3]) + dg * left[i];
        float const outR = wg * (o[1] - o[2]) + dg * right[i];
        left[i] = outL;
        right[i] = outR;
        peak = std::max(peak, std::max(std::fabs(outL), std::fabs(outR)));
    }
    // During the tail, an output above Threshold restarts it.
    if (block == Block::Tail && peak > Threshold)
        holdTail();
    bus->setActive(0);
    bus->setActive(1);
}

}  // namespace tarvo
