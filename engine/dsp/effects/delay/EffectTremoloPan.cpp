/*
 * Multiplies each bus channel by a periodic gain built from a cycle position. phaseAfter gives the
 * left channel's position at the block's end, taken from the free-running count freeRunning_ or,
 * with per-beat sync, from the context's song position. getCurve maps that position to a 0..1 gain
 * through the four-segment cycle, and setCurve and shape supply the release and attack contours.
 * renderAudio keeps gain_ and smoothed_ from block to block so the gain glides between block
 * targets.
 */
#include "engine/dsp/effects/delay/EffectTremoloPan.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/Bus.h"
#include "engine/model/Context.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "EffectTremoloPan", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"EffectMods", nullptr, 0, 0, 0, Effect::ModulatorListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Rate", "Hz", 0.05, 0.616, 20, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Sync", nullptr, 0, 1, 1, 0, 1, Integer, StyleSwitch, "Hz|per beat", nullptr},
    {"Depth", "%", 0, 1, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Symmetry", "%", 0, 0.5, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Attack", "%", 0, 0.5, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Attack Curve", nullptr, -1, 0.667, 2, 0, 1, Normalized, StylePlain, nullptr, nullptr},
    {"Release", "%", 0, 0.5, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Release Curve", nullptr, -1, 0.667, 2, 0, 1, Normalized, StylePlain, nullptr, nullptr},
    {"Phase", "deg", 0, 0, 360, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Spread", "deg", 0, 0, 360, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == EffectTremoloPan::kCount + 1);

// u^3, u, 1 - (1 - u)^3, 3u^2 - 2u^3 as (c0, c1, c2).
constexpr float CurveRows[4][3] = {{0, 0, 1}, {1, 0, 0}, {3, -3, 1}, {0, 3, -2}};

float shape(float u, float c0, float c1, float c2) { return ((c2 * u + c1) * u + c0) * u; }

// A tiny negative p such as −1e−20 gives p − floor(p) = 1.0 after rounding, so 1 is mapped to 0 to
// keep every result below 1.
double wrapUnit(double p) {
    p -= std::floor(p);
    return p >= 1.0 ? 0.0 : p;
}

}  // namespace

EffectTremoloPan::EffectTremoloPan(Module* parent) : Effect(parent) {
    void* const storage[] = {nullptr,  &bypass,      nullptr,  &rate,         &sync,  &depth,  &symmetry,
                             &attack,  &attackCurve, &release, &releaseCurve, &phase, &spread};
    initEffectParams(kParams, storage);
}

void EffectTremoloPan::parameterChanged(int) {}

// Curve 0..1 becomes a position 0..2.999 across the four rows, so Curve 1 stays inside the last
// pair of rows. Curve 0.5 gives row 1 with t 0.4995, midway between u and 1 − (1 − u)³. The
// default 0.667 gives row 2 with t 0.0003.
void EffectTremoloPan::setCurve(float curve, float& c0, float& c1, float& c2) {
    float const position = std::clamp(curve, 0.0f, 1.0f) * 2.999f;
    int const row = std::min(int(position), 2);
    float const t = position - float(row);
    c0 = CurveRows[row][0] + (CurveRows[row + 1][0] - CurveRows[row][0]) * t;
    c1 = CurveRows[row][1] + (CurveRows[row + 1][1] - CurveRows[row][1]) * t;
    c2 = CurveRows[row][2] + (CurveRows[row + 1][2] - CurveRows[row][2]) * t;
}

// With Symmetry, Attack and Release at 0.5, a = r = releaseStart = 0.25. The gain is 1 below 0.25,
// falls until 0.5, stays 0 until 0.75 and rises until 1.
float EffectTremoloPan::getCurve(float phaseIn) const {
    double const p = wrapUnit(phaseIn);
    double const s = std::clamp(symmetry, 0.0, 1.0);
    double const a = std::clamp(attack, 0.0, 1.0) * s;
    double const r = std::clamp(release, 0.0, 1.0) * (1.0 - s);
    double const releaseStart = s - a;
    float c0, c1, c2;
    if (p < releaseStart)
        return 1.0f;
    if (p < releaseStart + r) {  // only reached when r > 0
        setCurve(float(releaseCurve), c0, c1, c2);
        float const u = float(std::clamp((p - releaseStart) / r, 0.0, 1.0));
        return 1.0f - shape(u, c0, c1, c2);
    }
    if (p < 1.0 - a)
        return 0.0f;
    setCurve(float(attackCurve), c0, c1, c2);  // here a > 0 since p < 1
    float const u = float(std::clamp((p - (1.0 - a)) / a, 0.0, 1.0));
    return shape(u, c0, c1, c2);
}

double EffectTremoloPan::phaseAfter(int n) const {
    double const f = 0.05 * std::pow(400.0, rate);
    if (sync == PerBeat && context != nullptr) {
        // At 2.004 Hz, 24 × f rounds to 48, so the cycle runs twice per beat.
        double const perBeat = std::floor(24.0 * f + 0.5) / 24.0;
        double const beats = context->songPosition + double(n) * context->beatsPerSample - context->barStart;
        return wrapUnit(std::max(beats, 0.0) * perBeat + phase);
    }
    return wrapUnit(freeRunning_ + f * double(n) * samplePeriod() + phase);
}

void EffectTremoloPan::initAudio(Context* newContext) {
    Effect::initAudio(newContext);
    tailLength = 0;
    freeRunning_ = 0.0;
    gain_[0] = gain_[1] = smoothed_[0] = smoothed_[1] = 1.0f;
}

void EffectTremoloPan::renderAudio(Bus* bus, int n) {
    Block const block = openBlock(bus, n);
    if (block != Block::Signal) {
        goIdle();  // a gain has nothing to shape in silence
        return;
    }
    // This is read before freeRunning_ advances on the next line, because phaseAfter adds this
    // block's advance itself.
    double const p = phaseAfter(n);
    freeRunning_ = wrapUnit(freeRunning_ + 0.05 * std::pow(400.0, rate) * double(n) * samplePeriod());
    float const d = float(std::clamp(depth, 0.0, 1.0));
    // Depth 0.5 turns a cycle value of 0 into a gain of 0.5. The right channel reads Spread of a
    // cycle earlier, so Spread 0.5 (180 degrees) puts its dips under the left channel's peaks.
    float const targets[2] = {1.0f + (getCurve(float(p)) - 1.0f) * d,
                              1.0f + (getCurve(float(wrapUnit(p - spread))) - 1.0f) * d};
    // 4000·T is 0.083 per sample at 48 kHz; the cap keeps the smoother from overshooting at rates
    // below 4 kHz.
    float const k = std::min(1.0f, float(SmootherRate * samplePeriod()));
    bool const snap = firstBlock();
    for (int c = 0; c < 2; ++c) {
        float* x = bus->channels[c];
        if (snap)
            gain_[c] = smoothed_[c] = targets[c];
        float g = gain_[c];
        float y = smoothed_[c];
        float const step = (targets[c] - g) / float(n);
        for (int i = 0; i < n; ++i) {
            g += step;
            y += (g - y) * k;
            x[i] *= y;
        }
        // Storing the target instead of g keeps rounding from the n additions out of the next
        // block.
        gain_[c] = targets[c];
        smoothed_[c] = y;
    }
    bus->setActive(0);
    bus->setActive(1);
}

}  // namespace tarvo
