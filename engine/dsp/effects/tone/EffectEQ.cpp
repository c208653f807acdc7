/*
 * Runs a stereo equaliser in three stages per block: low and high shelves, two resonant mid bands,
 * then an output gain. Parameter changes only set atomic flags. The render methods exchange those
 * flags, recompute targets, and glide toward them with ramps, which are jumped on the first block.
 * A stage whose gain is exactly 0 dB and is not moving skips processing but keeps its
 * previous-input state, so restarting it later stays continuous.
 */
#include "engine/dsp/effects/tone/EffectEQ.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/dsp/Bus.h"
#include "engine/dsp/blocks/Coefficients.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

// The rows line up with the Index enum and the constructor's storage array, and a null-named row
// ends the table.
constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "EffectEQ", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"EffectMods", nullptr, 0, 0, 0, Effect::ModulatorListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Low Gain", "dB", -20, 0.5, 20, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"Low Freq", "Hz", 50, 0.25, 800, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Mid 1 Gain", "dB", -20, 0.5, 20, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"Mid 1 Freq", "Hz", 40, 0.5, 16000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Mid 1 Width", "oct", 0.333, 0.5, 3, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Mid 2 Gain", "dB", -20, 0.5, 20, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"Mid 2 Freq", "Hz", 40, 0.6902, 16000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Mid 2 Width", "oct", 0.333, 0.5, 3, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"High Gain", "dB", -20, 0.5, 20, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"High Freq", "kHz", 1, 0.75, 16, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Output", "dB", -20, 0.5, 20, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"Low Contour", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"High Contour", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Type", nullptr, 0, 0, 1, 0, 1, Integer, StyleInternal, "I|II", nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == EffectEQ::kCount + 1);

// Within this distance of the centre a gain is exactly 0 dB.
constexpr double CentreDeadZone = 0.001;
constexpr float Offset = 1e-8f;  // keeps the resonators out of denormals

}  // namespace

EffectEQ::EffectEQ(Module* parent) : Effect(parent) {
    void* const storage[] = {nullptr,    &bypass,    nullptr,    &lowGain,  &lowFreq,   &mid1Gain,
                             &mid1Freq,  &mid1Width, &mid2Gain,  &mid2Freq, &mid2Width, &highGain,
                             &highFreq,  &output,    &lowContour, &highContour, &type};
    initEffectParams(kParams, storage);
}

// Centre gives exactly 1. Position 1 gives e^2.3 ≈ 9.97 (about +20 dB) and position 0 gives about
// 0.1.
float EffectEQ::gain(double x) {
    return std::fabs(x - 0.5) <= CentreDeadZone ? 1.0f : float(std::exp(4.6 * (x - 0.5)));
}

// The filters add this factor times their own output. Position 1 gives about 4.49, position 0
// gives about −0.45, and the dead zone gives exactly 0, which lets a band be skipped.
float EffectEQ::factor(double x) {
    return std::fabs(x - 0.5) <= CentreDeadZone ? 0.0f : float((std::exp(4.6 * (x - 0.5)) - 1.0) * 0.5);
}

// Only flags are set here; render methods exchange them, so the filter state itself changes only
// inside rendering.
void EffectEQ::parameterChanged(int index) {
    switch (index) {
    case kLowGain:
    case kLowFreq:
    case kHighGain:
    case kHighFreq:
        shelvesChanged_.store(true, std::memory_order_release);
        break;
    case kMid1Gain:
    case kMid1Freq:
    case kMid1Width:
        mid_[0].changed.store(true, std::memory_order_release);
        break;
    case kMid2Gain:
    case kMid2Freq:
    case kMid2Width:
        mid_[1].changed.store(true, std::memory_order_release);
        break;
    default:
        break;  // Output, contours and Type are read while rendering
    }
}

float EffectEQ::setBand(float& bw, float freqValue, float widthValue, float bandFactor) const {
    float const w = type == TypeII ? 2.8f * widthValue - 1.2f : widthValue;
    bw = (0.185f / (bandFactor + 0.65f) + 0.075f) * w;
    double const omega = 2.0 * std::numbers::pi * 40.0 * std::exp(5.99146 * double(freqValue)) * samplePeriod();
    double const c = 1.0 - std::cos(omega);
    double const q = double(bw) * c * 0.5;
    return float(std::sqrt(2.0 * c + q * q) - q);
}

void EffectEQ::initAudio(Context* newContext) {
    Effect::initAudio(newContext);
    tailLength = int(sampleRate() / 4);
    for (ShelfChannel& s : shelf_)
        s = ShelfChannel{};
    for (Band& band : mid_) {
        for (BandChannel& c : band.channel)
            c = BandChannel{};
        // Both bands and the shelves are flagged so that the first render builds every target from
        // the current parameters.
        band.changed.store(true);
    }
    shelvesChanged_.store(true);
}

void EffectEQ::renderShelves(float* const* io, int n, bool snap) {
    double const T = samplePeriod();
    if (shelvesChanged_.exchange(false, std::memory_order_acq_rel)) {
        lowFactor_.target = factor(lowGain);
        highFactor_.target = factor(highGain);
        // The low corner sinks as the shelf rises, keeping its half-gain point.
        lowCoef_.target =
            float(2.0 * std::numbers::pi * 50.0 * std::pow(16.0, lowFreq) * T * std::exp(-2.3 * (lowGain - 0.5)));
        double const b = std::min(1000.0 * std::pow(16.0, highFreq) * T, 0.363);
        double const v = highGain;
        double const A = (-11.7 * v + 10.5) * v + 3.3;
        double const F = (0.13 * v - 0.339) * v + 0.31;
        highCoef_.target = float(b * b * A + 0.2 / F - 0.2 / (F + b));
    }
    // Jumping at a snap starts a fresh block at the targets instead of gliding from stale values.
    if (snap) {
        lowFactor_.jump();
        lowCoef_.jump();
        highCoef_.jump();
    }
    float const amount = float(n) * rampRate;
    bool const lowMoved = lowFactor_.move(amount);
    highFactor_.beginBlock(rampRate, snap);
    // Processing is skipped only when both factors are 0 and neither is still ramping.
    bool const run = lowMoved || highFactor_.step != 0.0f ||
                     std::fabs(lowFactor_.target) + std::fabs(highFactor_.target) > 0.0f;
    if (!run) {
        // While skipped, the coefficients are pinned to their targets and x1 takes the last input,
        // so a later change starts from the right state.
        lowCoef_.jump();
        highCoef_.jump();
        for (int c = 0; c < 2; ++c)
            shelf_[c].x1 = io[c][n - 1];
        return;
    }
    lowCoef_.move(amount);
    highCoef_.move(amount);
    float const kL = lowCoef_.current;
    float const kH = highCoef_.current;
    float const hL = lowFactor_.current;
    float const contourLow = 1.2f * float(lowContour);
    float const contourHigh = float(highContour) * (1.2f - 0.576f * kH);
    float hH = highFactor_.current;
    // Both channels in one pass: their recursions are independent, so the
    // processor can overlap them.
    ShelfChannel l = shelf_[0], r = shelf_[1];
    float* left = io[0];
    float* right = io[1];
    for (int i = 0; i < n; ++i) {
        float const inL = left[i], inR = right[i];
        float const sumL = inL + l.x1, sumR = inR + r.x1;
        l.x1 = inL;
        r.x1 = inR;
        // At DC, sum is twice the input and a1 settles to 2·hL·in. The low gain is then 1 + 2hL:
        // 9.97 at hL 4.49, or 0.1 at −0.45, matching gain().
        l.a1 += kL * (hL * sumL - l.a1);
        r.a1 += kL * (hL * sumR - r.a1);
        l.a2 += 2.0f * kL * (hL * sumL - l.a2);
        r.a2 += 2.0f * kL * (hL * sumR - r.a2);
        l.b1 += kH * (sumL - l.b1);
        r.b1 += kH * (sumR - r.b1);
        l.b2 += 0.5f * kH * (sumL - l.b2);
        r.b2 += 0.5f * kH * (sumR - r.b2);
        hH += highFactor_.step;
        // b1 low-passes the sum, which at DC equals 2·in, so 2·in − b1 vanishes at low frequencies
        // and the high shelf acts only above kH's corner.
        left[i] = inL + l.a1 + contourLow * (l.a1 - l.a2) + hH * (2.0f * inL - l.b1 + contourHigh * (l.b2 - l.b1));
        right[i] = inR + r.a1 + contourLow * (r.a1 - r.a2) + hH * (2.0f * inR - r.b1 + contourHigh * (r.b2 - r.b1));
    }
    // The shelves carry no offset: in a tail their states would sink into
    // denormal numbers long before the tail ends.
    for (ShelfChannel* c : {&l, &r})
        for (float* state : {&c->a1, &c->a2, &c->b1, &c->b2})
            flush(*state);
    shelf_[0] = l;
    shelf_[1] = r;
    // The per-sample ramped high factor is stored back so the next block continues from where this
    // one stopped.
    highFactor_.current = hH;
}

void EffectEQ::renderBand(Band& band, double gainValue, double freqValue, double widthValue, float* const* io,
                          int n, bool snap) {
    if (band.changed.exchange(false, std::memory_order_acq_rel)) {
        band.factor.target = factor(gainValue);
        band.freq.target = float(freqValue);
        // widthValue 0 gives 0.67 and 1 gives 6.05; this value is what setBand receives.
        band.width.target = float(5.38 * widthValue * widthValue + 0.67);
        band.dirty = true;
    }
    if (snap) {
        band.factor.jump();
        band.freq.jump();
        band.width.jump();
    }
    bool const wasDirty = band.dirty;
    // A band at exactly 0 dB that has finished moving is skipped. x1 still takes the last input so
    // the two-sample sum resumes cleanly.
    if (!wasDirty && band.factor.current == 0.0f) {
        for (int c = 0; c < 2; ++c)
            band.channel[c].x1 = io[c][n - 1];
        return;
    }
    if (wasDirty) {
        // One value per block, so a sweep of several never jumps in one go.
        float const amount = float(n) * rampRate;
        if (!band.factor.settled())
            band.factor.move(amount);
        else if (!band.freq.settled())
            band.freq.move(amount);
        else if (!band.width.settled())
            band.width.move(amount);
        else
            band.dirty = false;
        // The coefficients are recomputed every block while any value moves, including the block
        // that clears dirty.
        band.f = setBand(band.bw, band.freq.current, band.width.current, band.factor.current);
    }
    float const f = band.f;
    float const bw = band.bw;
    float const h = band.factor.current;
    BandChannel l = band.channel[0], r = band.channel[1];
    float* left = io[0];
    float* right = io[1];
    for (int i = 0; i < n; ++i) {
        float const inL = left[i], inR = right[i];
        // The gain factor scales the drive of a two-integrator resonator; s1 is its band output,
        // added to the input.
        float const uL = (inL + l.x1) * h, uR = (inR + r.x1) * h;
        l.x1 = inL;
        r.x1 = inR;
        l.s1 += f * (Offset - l.s2 + bw * (uL - l.s1));
        r.s1 += f * (Offset - r.s2 + bw * (uR - r.s1));
        l.s2 += f * l.s1;
        r.s2 += f * r.s1;
        left[i] = inL + l.s1;
        right[i] = inR + r.s1;
    }
    band.channel[0] = l;
    band.channel[1] = r;
}

void EffectEQ::renderAudio(Bus* bus, int n) {
    if (openBlock(bus, n) == Block::Idle)
        return;
    bool const snap = firstBlock();
    float* const io[2] = {bus->channels[0], bus->channels[1]};
    renderShelves(io, n, snap);
    renderBand(mid_[0], mid1Gain, mid1Freq, mid1Width, io, n, snap);
    renderBand(mid_[1], mid2Gain, mid2Freq, mid2Width, io, n, snap);

    // The output stage runs last, after both shelves and both mid bands.
    outputGain_.target = gain(output);
    outputGain_.beginBlock(rampRate, snap);
    // Each channel ramps from the same start. next() is then called n times only to advance the
    // ramp's own state by the samples just used.
    if (outputGain_.step != 0.0f) {
        float const start = outputGain_.current;
        for (int c = 0; c < 2; ++c) {
            float g = start;
            for (int i = 0; i < n; ++i) {
                g += outputGain_.step;
                io[c][i] *= g;
            }
        }
        for (int i = 0; i < n; ++i)
            outputGain_.next();
    } else if (outputGain_.current != 1.0f) {
        float const g = outputGain_.current;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                io[c][i] *= g;
    }
    bus->setActive(0);
    bus->setActive(1);
}

}  // namespace tarvo
