/*
 * Splits each channel into three bands with two all-pass splits in series and mixes them back
 * through per-sample gain ramps. A parameter change bumps a counter; the next block finds that it
 * differs from the last count seen and recomputes both splits, while the gain targets are reread
 * in every block. initAudio clears the splits and syncs the count, so it runs before the first
 * block.
 */
#include "engine/dsp/effects/tone/EffectIsolatorEQ.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/Bus.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "EffectIsolatorEQ", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"EffectMods", nullptr, 0, 0, 0, Effect::ModulatorListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Low", "%", 0, 1, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Mid", "%", 0, 1, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"High", "%", 0, 1, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Low Freq", "Hz", 25, 0.33333, 25000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"High Freq", "Hz", 25, 0.66667, 25000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
// One row per Index value plus the all-null terminator.
static_assert(sizeof(kParams) / sizeof(kParams[0]) == EffectIsolatorEQ::kCount + 1);

constexpr float Offset = 1e-8f;

}  // namespace

EffectIsolatorEQ::EffectIsolatorEQ(Module* parent) : Effect(parent) {
    void* const storage[] = {nullptr, &bypass, nullptr, &low, &mid, &high, &lowFreq, &highFreq};
    initEffectParams(kParams, storage);
}

void EffectIsolatorEQ::setSplits() {
    double const T = samplePeriod();
    // 25 · 1000^x Hz as cycles per sample, capped at 0.49: the defaults give about 250 Hz and 2.5
    // kHz; x = 1 at 44.1 kHz gives 0.567, which is capped.
    float const fLow = float(std::min(25.0 * std::pow(1000.0, lowFreq) * T, 0.49));
    float const fHigh = float(std::min(25.0 * std::pow(1000.0, highFreq) * T, 0.49));
    for (int c = 0; c < 2; ++c) {
        lowSplit_[c].setFrequency(fLow);
        highSplit_[c].setFrequency(fHigh);
    }
}

void EffectIsolatorEQ::initAudio(Context* newContext) {
    Effect::initAudio(newContext);
    tailLength = int(sampleRate() / 4);
    for (int c = 0; c < 2; ++c) {
        lowSplit_[c].reset();
        highSplit_[c].reset();
    }
    seen_ = changes_.load(std::memory_order_acquire);
    setSplits();
}

void EffectIsolatorEQ::renderAudio(Bus* bus, int n) {
    if (openBlock(bus, n) == Block::Idle)
        return;
    uint32_t const count = changes_.load(std::memory_order_acquire);
    // Only inequality is tested, so counter wraparound does no harm and several changes in one
    // block cost one recompute.
    if (count != seen_) {
        seen_ = count;
        setSplits();
    }
    bool const snap = firstBlock();
    // Example: Low at 0.5 gives a target of 0.0625.
    lowGain_.target = float(low * low * 0.25);
    midGain_.target = float(mid * mid * 0.25);
    highGain_.target = float(high * high * 0.5);
    lowGain_.beginBlock(rampRate, snap);
    midGain_.beginBlock(rampRate, snap);
    highGain_.beginBlock(rampRate, snap);
    Ramp ends[3] = {};
    for (int c = 0; c < 2; ++c) {
        // Both channels start from the same ramp state and end alike; the last channel's ends are
        // stored back.
        Ramp l = lowGain_, m = midGain_, h = highGain_;
        float* x = bus->channels[c];
        AllPassSplit& upper = highSplit_[c];
        AllPassSplit& lower = lowSplit_[c];
        for (int i = 0; i < n; ++i) {
            float belowHigh = 0.0f, aboveHigh = 0.0f, lowBand = 0.0f, midBand = 0.0f;
            upper.split(x[i] + Offset, belowHigh, aboveHigh);
            // The lower split takes only what lies below the upper one, so the mid band sits
            // between the two frequencies.
            lower.split(belowHigh, lowBand, midBand);
            x[i] = l.next() * lowBand + m.next() * midBand + h.next() * aboveHigh;
        }
        ends[0] = l;
        ends[1] = m;
        ends[2] = h;
    }
    lowGain_ = ends[0];
    midGain_ = ends[1];
    highGain_ = ends[2];
    bus->setActive(0);
    bus->setActive(1);
}

}  // namespace tarvo
