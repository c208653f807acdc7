/*
 * Binds the pan parameters, turns them into the four gains mLL, mLR, mRL and mRR in targetMatrix,
 * and applies them to the bus in place in renderAudio. Each block first hands the targets to the
 * four ramps. While any ramp still steps, every sample reads the ramped gains; otherwise the block
 * multiplies by the targets directly and drops the cross terms when both are below CrossFloor. The
 * output sides are marked active only after that, because a cross term can put signal on a side
 * that was silent.
 */
#include "engine/dsp/effects/tone/EffectPan.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/Bus.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

// The defaults give unity. Width 0.6666667 is 100 % and puts the inputs at positions 0 and 1, Pan
// 0.5 leaves them there, and Gain 0.629960525 cubed is 0.25, which times 4 is 1.
constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "EffectPan", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"EffectMods", nullptr, 0, 0, 0, Effect::ModulatorListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Width", "%", 0, 0.6666667, 150, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Pan", nullptr, -100, 0.5, 100, 0, 1, Normalized, StylePan, nullptr, nullptr},
    {"Swap Channels", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Invert Phase", nullptr, 0, 0, 3, 0, 1, Integer, StylePlain, "Off|On|Left Only|Right Only", nullptr},
    {"Gain", "dB", -100, 0.629960525, 12.04, 0, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == EffectPan::kCount + 1);

// Pan at or below 0.5 scales positions above 0 by 2 pan. Pan above 0.5 moves positions below 1
// towards 1 by 2 pan - 1. At 0.5 both branches return p unchanged, and a position beyond the
// speaker on the squeezed side stays put. Example: pan 0.25 takes p 1 to 0.5, and pan 0.75 takes p
// 0 to 0.5.
double squeeze(double p, double pan) {
    if (pan <= 0.5)
        return p > 0.0 ? 2.0 * pan * p : p;
    return p < 1.0 ? p + (1.0 - p) * (2.0 * pan - 1.0) : p;
}

}  // namespace

EffectPan::EffectPan(Module* parent) : Effect(parent) {
    void* const storage[] = {nullptr, &bypass, nullptr, &width, &pan, &swapChannels, &invertPhase, &gain};
    initEffectParams(kParams, storage);
}

void EffectPan::targetMatrix(float* m) const {
    double const w = 0.75 * width;
    double pl = 0.5 - w, pr = 0.5 + w;
    if (swapChannels != 0)
        std::swap(pl, pr);
    pl = squeeze(pl, pan);
    pr = squeeze(pr, pan);
    double const g = 4.0 * gain * gain * gain;
    auto toLeft = [](double t) { return 1.0 - t + 0.8284 * t * (1.0 - t); };
    auto toRight = [](double t) { return t + 0.8284 * t * (1.0 - t); };
    double const signLeft = invertPhase == InvertBoth || invertPhase == InvertLeft ? -g : g;
    double const signRight = invertPhase == InvertBoth || invertPhase == InvertRight ? -g : g;
    m[0] = float(toLeft(pl) * signLeft);
    m[1] = float(toRight(pl) * signLeft);
    m[2] = float(toLeft(pr) * signRight);
    m[3] = float(toRight(pr) * signRight);
}

void EffectPan::initAudio(Context* newContext) {
    Effect::initAudio(newContext);
    tailLength = 0;
}

void EffectPan::renderAudio(Bus* bus, int n) {
    if (openBlock(bus, n) != Block::Signal) {
        goIdle();
        return;
    }
    float targets[4];
    targetMatrix(targets);
    bool ramping = false;
    for (int k = 0; k < 4; ++k) {
        m_[k].target = targets[k];
        m_[k].beginBlock(rampRate, firstBlock());
        ramping = ramping || m_[k].step != 0.0f;
    }
    bool const leftIn = bus->isActive(0), rightIn = bus->isActive(1);
    float* left = bus->channels[0];
    float* right = bus->channels[1];
    // Both inputs are read before either is written, since each output mixes both.
    if (ramping) {
        for (int i = 0; i < n; ++i) {
            float const ll = m_[0].next(), lr = m_[1].next(), rl = m_[2].next(), rr = m_[3].next();
            float const l = left[i], r = right[i];
            left[i] = ll * l + rl * r;
            right[i] = lr * l + rr * r;
        }
    } else if (std::fabs(targets[1]) + std::fabs(targets[2]) >= CrossFloor) {
        for (int i = 0; i < n; ++i) {
            float const l = left[i], r = right[i];
            left[i] = targets[0] * l + targets[2] * r;
            right[i] = targets[1] * l + targets[3] * r;
        }
    } else {
        for (int i = 0; i < n; ++i) {
            left[i] *= targets[0];
            right[i] *= targets[3];
        }
    }
    // A silent side that receives cross-feed now holds signal.
    if (leftIn || (rightIn && std::fabs(m_[2].current) + std::fabs(targets[2]) >= CrossFloor))
        bus->setActive(0);
    if (rightIn || (leftIn && std::fabs(m_[1].current) + std::fabs(targets[1]) >= CrossFloor))
        bus->setActive(1);
}

}  // namespace tarvo
