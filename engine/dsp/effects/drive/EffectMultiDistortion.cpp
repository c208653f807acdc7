/*
 * Parameter changes are routed by index range to setters that derive each band's filter
 * coefficient, damping, three output weights, stereo gains and shaping table from the public
 * fields. renderAudio glides weights and gains toward their targets once per block. Then, per
 * sample, it runs every audible band's state-variable filter and table lookup, sums the bands, and
 * adds only a band-passed part of the wet-minus-dry difference to the dry signal. The stored
 * curves are built once in a function-local static. initAudio must precede rendering because every
 * coefficient depends on the sample period.
 */
#include "engine/dsp/effects/drive/EffectMultiDistortion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "engine/dsp/Bus.h"
#include "engine/dsp/blocks/Coefficients.h"
#include "engine/dsp/blocks/Ramp.h"
#include "engine/dsp/effects/drive/DriveParams.h"
#include "engine/dsp/effects/drive/TableLookup.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

// Expands to the four rows of one kind, bands 1…4 in order, each with its own default. The index
// enum relies on this grouping, since kCurve is kBand + Bands and so on.
#define BAND_ROWS(label, unit, lo, def1, def2, def3, def4, hi, type, style, options)                  \
    {"1 " label, unit, lo, def1, hi, 0, 1, type, style, options, nullptr},                          \
        {"2 " label, unit, lo, def2, hi, 0, 1, type, style, options, nullptr},                      \
        {"3 " label, unit, lo, def3, hi, 0, 1, type, style, options, nullptr},                      \
    {                                                                                                \
        "4 " label, unit, lo, def4, hi, 0, 1, type, style, options, nullptr                         \
    }

// Four bands, each listed kind by kind: all band switches, then all curves, ...
constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "EffectMultiDistortion", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"EffectMods", nullptr, 0, 0, 0, Effect::ModulatorListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Band 1", nullptr, 0, 1, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Band 2", nullptr, 0, 1, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Band 3", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Band 4", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    BAND_ROWS("Curve", nullptr, -100, 0, 0, 0, 0, 100, Integer, StylePlain, nullptr),
    BAND_ROWS("Cutoff", "Hz", 31.25, 0.5, 0.5, 0.5, 0.5, 8000, Normalized, StyleLogFreq, nullptr),
    BAND_ROWS("Resonance", "%", -12.4, 0.1104, 0.1104, 0.1104, 0.1104, 100, Normalized, StyleDecimals0, nullptr),
    BAND_ROWS("Tilt", "%", -100, 0.5, 0.5, 0.5, 0.5, 100, Normalized, StyleDecimals0, nullptr),
    BAND_ROWS("Drive", "dB", -20, 0.25, 0.25, 0.25, 0.25, 60, Normalized, StyleDecimals1, nullptr),
    BAND_ROWS("Level", "dB", -100, 0.629960525, 0.629960525, 0.629960525, 0.629960525, 12.04, Normalized,
              StyleCubeDb, nullptr),
    BAND_ROWS("Pan", nullptr, -100, 0, 1, 0, 1, 100, Normalized, StylePan, nullptr),
    {"Low Bypass", "Hz", 10, 0, 1000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"High Bypass", "kHz", 1, 1, 25, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Mix", "%", 0, 0.5, 100, 0, 1, Normalized, StyleMix, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
#undef BAND_ROWS
static_assert(sizeof(kParams) / sizeof(kParams[0]) == EffectMultiDistortion::kCount + 1);

constexpr int Points = EffectMultiDistortion::TablePoints;
// 31.25·256^x gives 31.25 Hz at x = 0 and 8 kHz at x = 1; 256^0.5 = 16 gives 500 Hz at the
// default.
constexpr double CutoffSpan = 256.0;     // 31.25 Hz … 8 kHz
// The drive factor 6.4·e^(DriveSpan·x) runs from 6.4 to 6400; the default 0.25 gives about 36.
constexpr double DriveSpan = 6.90776;    // ln 1000
constexpr double HighBypassSpan = 3.218;  // ln 25: 1 … 25 kHz
constexpr double LowBypassSpan = 6.2146;  // ln 500
constexpr float MaxCoef = 1.2f;           // keeps the SVF stable at damping ≤ 1
// With 256-sample blocks each block closes 0.2 of the remaining gap; from 1280 samples up a block
// reaches the target at once.
constexpr float Glide = 1.0f / 1280.0f;   // of the difference per sample of a block
constexpr float TailFloor = 1e-6f;
constexpr float Offset = 1e-8f;

using CurveBank = std::array<std::array<float, Points>, EffectMultiDistortion::StoredCurves>;

// Curve j maps table index i to x = (i − 63.5)/w + bias before the saturating formula. For j = 0
// (p 1, w 10, no bias), index 127 gives x = 6.35 and a value of 6.35/7.35 ≈ 0.864.
CurveBank makeCurves() {
    CurveBank bank{};
    for (int j = 0; j < EffectMultiDistortion::StoredCurves; ++j) {
        double const p = 1.0 + 0.3 * j;
        double const w = 10.0 - 0.3 * j;
        double const bias = 0.06 * j;
        for (int i = 0; i < Points; ++i) {
            double const x = (i - double(EffectMultiDistortion::TableCentre)) / w + bias;
            bank[size_t(j)][size_t(i)] = float(x / std::pow(1.0 + std::pow(std::fabs(x), p), 1.0 / p));
        }
    }
    return bank;
}

CurveBank const& curves() {
    // Built on the first call, which the constructor makes; C++ initialises a function-local
    // static exactly once even if calls race.
    static CurveBank const bank = makeCurves();
    return bank;
}

}  // namespace

EffectMultiDistortion::EffectMultiDistortion(Module* parent) : Effect(parent) {
    curves();  // built here, on the message thread, never on the audio thread
    void* storage[kCount] = {nullptr, &bypass, nullptr};
    for (int b = 0; b < Bands; ++b) {
        storage[kBand + b] = &on[b];
        storage[kCurve + b] = &curve[b];
        storage[kCutoff + b] = &cutoff[b];
        storage[kResonance + b] = &resonance[b];
        storage[kTilt + b] = &tilt[b];
        storage[kDrive + b] = &drive[b];
        storage[kLevel + b] = &level[b];
        storage[kPan + b] = &pan[b];
    }
    storage[kLowBypass] = &lowBypass;
    storage[kHighBypass] = &highBypass;
    storage[kMix] = &mix;
    initEffectParams(kParams, storage);
}

float const* EffectMultiDistortion::storedCurve(int j) {
    return curves()[size_t(std::clamp(j, 0, StoredCurves - 1))].data();
}

float EffectMultiDistortion::shape(int band, float v) const {
    Band const& b = bands_[std::clamp(band, 0, Bands - 1)];
    return lookupLinear(b.table, Points, TableCentre + v) - b.zero;
}

void EffectMultiDistortion::parameterChanged(int index) {
    keepInUnitRange(*this, index);
    // Band switches, Level and Pan only change stereo gains, so they share setLevel. Resonance,
    // Tilt and Drive all feed setDrive's weights, and Resonance and Tilt also set the damping,
    // hence both setters for that whole range. Mix has no branch because renderAudio reads mix
    // directly each block.
    if (index >= kBand && index < kCurve) {
        setLevel(index - kBand);
    } else if (index >= kCurve && index < kCutoff) {
        setCurve(index - kCurve, curve[index - kCurve]);
    } else if (index >= kCutoff && index < kResonance) {
        setCutoff(index - kCutoff);
    } else if (index >= kResonance && index < kLevel) {
        int const b = (index - kResonance) % Bands;
        setCutoff(b);
        setDrive(b);
    } else if (index >= kLevel && index < kLowBypass) {
        setLevel((index - kLevel) % Bands);
    } else if (index == kLowBypass || index == kHighBypass) {
        setFilters();
    }
}

void EffectMultiDistortion::setCurve(int band, int value) {
    Band& b = bands_[band];
    // Example value −37: magnitude 37 picks stored curve 3 and blends 0.7 toward curve 4. The
    // negative sign reads the blend in reverse index order and negates it, giving −c(−v). 100 uses
    // curve 10 alone, since the upper index is clamped.
    int const magnitude = std::clamp(std::abs(value), 0, 100);
    int const j = magnitude / 10;
    float const blend = float(magnitude % 10) / 10.0f;
    float const* lower = storedCurve(j);
    float const* upper = storedCurve(std::min(j + 1, StoredCurves - 1));
    for (int i = 0; i < Points; ++i) {
        int const k = value < 0 ? Points - 1 - i : i;
        float const c = lower[k] + (upper[k] - lower[k]) * blend;
        b.table[i] = value < 0 ? -c : c;
    }
    // Reading the finished table at the centre gives its output for zero input, which shape and
    // renderAudio subtract.
    b.zero = lookupLinear(b.table, Points, TableCentre);
}

void EffectMultiDistortion::setCutoff(int band) {
    Band& b = bands_[band];
    // At the default 500 Hz and 48 kHz, w ≈ 0.0104 and coef ≈ 0.065.
    double const w = 31.25 * std::pow(CutoffSpan, cutoff[band]) * samplePeriod();
    b.coef = std::min(MaxCoef, float((2.0 * std::numbers::pi - 1.5 * w) * w));
    double const t = tilt[band];
    double const q = resonance[band];
    // breadth is 1 at Tilt 0.5 and 0 at either end. With Tilt 0.5 the damping stays at its cap of
    // 1 until q passes about 0.34, and falls to 0.015 at q = 1.
    double const breadth = 1.0 - std::fabs(2.0 * t - 1.0);
    b.damping = float(std::min(1.0, (0.5 * breadth + 1.0) * (1.01 - q)));
}

void EffectMultiDistortion::setDrive(int band) {
    Band& b = bands_[band];
    double const t = tilt[band];
    double const q = resonance[band];
    double const breadth = 1.0 - std::fabs(2.0 * t - 1.0);
    double const f = 6.4 * std::exp(DriveSpan * drive[band]);
    double lp, bp, hp;
    // Up to q ≈ 1/3, a peak share 3·q·breadth goes to the band output and the rest is split
    // low/high by Tilt: q 0.1104 and Tilt 0.5 give lp 0.334·f, bp 0.331·f, hp 0.334·f. Above it
    // Tilt alone crossfades low → band → high, so Tilt 0.75 gives half band, half high.
    if (q <= 0.3333) {
        double const peak = 3.0 * q * breadth;
        lp = (1.0 - t) * (1.0 - peak) * f;
        bp = peak * f;
        hp = (1.0 - peak) * t * f;
    } else {
        double const h = std::max(0.0, 2.0 * t - 1.0);
        double const g = std::max(0.0, 1.0 - 2.0 * t);
        lp = g * f;
        bp = (1.0 - h - g) * f;
        hp = h * f;
    }
    b.weightTargets[0] = float(lp) + Offset;
    b.weightTargets[1] = float(bp) + Offset;
    b.weightTargets[2] = float(hp) + Offset;
}

void EffectMultiDistortion::setLevel(int band) {
    Band& b = bands_[band];
    double const p = std::clamp(pan[band], 0.0, 1.0);
    double const l = level[band];
    b.pan = float(p);
    // The factor 1 + p − p² lifts centre pans to 1.25 before the linear split, so p = 0.5 gives
    // each side 0.625·l³; at the default level l³ = 0.25. A switched-off band gets zero targets,
    // which lets renderAudio skip it once its gains have glided to zero.
    double const gain = on[band] != 0 ? (1.0 + p - p * p) * l * l * l : 0.0;
    b.gainTargets[0] = float(gain * (1.0 - p));
    b.gainTargets[1] = float(gain * p);
}

void EffectMultiDistortion::setFilters() {
    double const T = samplePeriod();
    highBypassCoef_ = lambda(1000.0 * std::exp(HighBypassSpan * highBypass) * T);
    double const x = lowBypass;
    // Below x = 0.1 the exponent falls four times as fast: x = 1 gives 2·500 = 1000 Hz, x = 0.1
    // about 3.7 Hz and x = 0 about 0.31 Hz.
    double const y = x < 0.1 ? x + 3.0 * (x - 0.1) : x;
    lowBypassCoef_ = lambda(2.0 * std::exp(LowBypassSpan * y) * T);
}

void EffectMultiDistortion::initAudio(Context* newContext) {
    Effect::initAudio(newContext);
    tailLength = int(sampleRate() / 4);
    for (int b = 0; b < Bands; ++b) {
        bands_[b].low = bands_[b].band = 0.0f;
        setCurve(b, curve[b]);
        setCutoff(b);
        setDrive(b);
        setLevel(b);
    }
    setFilters();
    for (int c = 0; c < 2; ++c)
        bypassLow_[c] = bypassHigh_[c] = 0.0f;
    mix_ = float(mix);
}

void EffectMultiDistortion::renderAudio(Bus* bus, int n) {
    Block const block = openBlock(bus, n);
    if (block == Block::Idle)
        return;
    bool const snap = firstBlock();
    // Weights and gains move once per block rather than per sample, and a first block jumps
    // straight to the targets.
    float const glide = snap ? 1.0f : std::min(1.0f, float(n) * Glide);
    for (Band& b : bands_) {
        for (int k = 0; k < 3; ++k)
            b.weights[k] += (b.weightTargets[k] - b.weights[k]) * glide;
        for (int c = 0; c < 2; ++c)
            b.gains[c] += (b.gainTargets[c] - b.gains[c]) * glide;
    }
    // The ramp starts where the previous block left mix_ and heads for the current mix; its end
    // position is stored back after the loop.
    Ramp mixRamp{mix_, float(mix), 0.0f};
    mixRamp.beginBlock(rampRate, snap);
    float const hiCoef = highBypassCoef_, loCoef = lowBypassCoef_;
    float* left = bus->channels[0];
    float* right = bus->channels[1];
    float loudest = 0.0f;
    for (int i = 0; i < n; ++i) {
        float const x = left[i], y = right[i];
        float wet[2] = {0.0f, 0.0f};
        for (Band& b : bands_) {
            // A band whose gains and targets are all exactly zero is skipped, leaving its filter
            // state frozen until it is heard again.
            if (b.gains[0] == 0.0f && b.gains[1] == 0.0f && b.gainTargets[0] == 0.0f && b.gainTargets[1] == 0.0f)
                continue;
            // b.pan 0 takes the left input, 1 the right, 0.5 their average.
            float const in = x + (y - x) * b.pan;
            // The high output uses the previous band and low states; band is then updated from it,
            // and low from the new band, in that order.
            float const high = in - b.low - b.damping * b.band;
            b.band += b.coef * high;
            b.low += b.coef * b.band;
            float const v = b.weights[0] * b.low + b.weights[1] * b.band + b.weights[2] * high;
            float const shaped = lookupLinear(b.table, Points, TableCentre + v) - b.zero;
            wet[0] += shaped * b.gains[0];
            wet[1] += shaped * b.gains[1];
        }
        float const m = mixRamp.next();
        float* out[2] = {left, right};
        float const dry[2] = {x, y};
        for (int c = 0; c < 2; ++c) {
            // Two cascaded one-pole low-passes of wet − dry, whose difference keeps only the range
            // between the two bypass corners; with Mix 0 the output is exactly the dry input.
            bypassHigh_[c] += (wet[c] - dry[c] - bypassHigh_[c]) * hiCoef;
            bypassLow_[c] += (bypassHigh_[c] - bypassLow_[c]) * loCoef;
            float const o = dry[c] + m * (bypassHigh_[c] - bypassLow_[c]);
            out[c][i] = o;
            loudest = std::max(loudest, std::fabs(o));
        }
    }
    mix_ = mixRamp.current;
    for (Band& b : bands_) {
        flush(b.low);
        flush(b.band);
    }
    for (int c = 0; c < 2; ++c) {
        flush(bypassHigh_[c]);
        flush(bypassLow_[c]);
    }
    // In a tail block the tail is renewed only while some output sample exceeds TailFloor;
    // otherwise it is left to run out.
    if (block == Block::Tail && loudest > TailFloor)
        holdTail();
    bus->setActive(0);
    bus->setActive(1);
}

}  // namespace tarvo
