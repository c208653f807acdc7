/*
 * Runs each channel through one of three distortion modes between one-pole low-cut and high-cut
 * stages, then mixes the result with the dry input. parameterChanged clamps the changed value and
 * sets the ramp targets; for the cut controls it also sets filter coefficients through setFilters.
 * renderAudio picks these up per block, clears the per-channel State when Mode changes, and walks
 * the drive and gain ramps per sample. tube and curveAt are the static shaping functions for the
 * Tube and Curve modes.
 */
#include "engine/dsp/effects/drive/EffectDistortion.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/Bus.h"
#include "engine/dsp/blocks/Coefficients.h"
#include "engine/dsp/effects/drive/DriveParams.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

// "Curve": 101 points over the input range −1…1 for the "Curve..." mode; the
// constructor fills in the identity.
constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "EffectDistortion", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"EffectMods", nullptr, 0, 0, 0, Effect::ModulatorListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Drive", "dB", 0, 0.5, 60, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"Mode", nullptr, 0, 0, 2, 0, 1, Integer, StylePlain, "Transistor|Tube|Curve...", nullptr},
    {"Low Cut", "Hz", 20, 0, 1000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"High Cut", "kHz", 1, 1, 25, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Dry", "dB", -100, 0, 0, 0, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"Wet", "dB", -100, 0.629960525, 0, 0, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"Rectify", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Curve", nullptr, -1, 0, 1, 0, EffectDistortion::CurvePoints, Real, StyleDecimals2, nullptr, nullptr},
    {"Mix", "%", 0, 0.5, 100, 0, 1, Normalized, StyleMix, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == EffectDistortion::kCount + 1);

constexpr double DriveSpan = 3.454;    // u² spans 60 dB
constexpr double LowCutSpan = 3.912;   // ln 50: 20 Hz … 1 kHz
constexpr double HighCutSpan = 3.218;  // ln 25: 1 … 25 kHz
constexpr float TubeZero = 0.09090909f;  // tube(0) = 1/11
constexpr float RectifyStep = 0.01f;     // per block
constexpr float RectifyOff = 0.001f;
constexpr float Offset = 1e-8f;

}  // namespace

EffectDistortion::EffectDistortion(Module* parent) : Effect(parent) {
    void* const storage[] = {nullptr, &bypass, nullptr, &drive, &mode, &lowCut, &highCut, &dry, &wet, &rectify, curve, &mix};
    initEffectParams(kParams, storage);
    // k/50 − 1 gives −1 at point 0, 0 at point 50 and 1 at point 100, so the default Curve leaves
    // the clamped signal unchanged.
    for (int k = 0; k < CurvePoints; ++k)
        curve[k] = k / 50.0 - 1.0;
}

float EffectDistortion::tube(float v) {
    return v + 0.1f > 0.0f ? 1.0f / (-1.1f - v) + 1.0f : 1.0f / (0.9f - v) - 1.0f;
}

float EffectDistortion::curveAt(double const* points, float position) {
    // Clamped in floating point (NaN becomes 0), the base one below the end.
    float const p = std::fmin(std::fmax(position, 0.0f), float(CurvePoints - 1));
    // The base index stops at 99, so position 100 uses t = 1 on segment 99..100 and returns point
    // 100 exactly.
    int const i = int(std::fmin(p, float(CurvePoints - 2)));
    float const t = p - float(i);
    auto at = [points](int k) { return float(std::clamp(points[std::clamp(k, 0, CurvePoints - 1)], -1.0, 1.0)); };
    float const p0 = at(i - 1), p1 = at(i), p2 = at(i + 1), p3 = at(i + 2);
    return p1 + 0.5f * t * (p2 - p0 + t * (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3 + t * (3.0f * (p1 - p2) + p3 - p0)));
}

void EffectDistortion::parameterChanged(int index) {
    // Every call recomputes all three gain targets, whatever index changed. With the defaults,
    // Drive 0.5 gives exp(1.727) ≈ 5.6, a Transistor gain of about 15.8, and Wet 0.63 at Mix 0.5
    // gives 0.397.
    keepInUnitRange(*this, index);
    if (index == kLowCut || index == kHighCut)
        setFilters();
    drive_.target = float(std::exp(DriveSpan * drive));
    wetGain_.target = float(wet * wet * 2.0 * mix);
    dryGain_.target = float(dry * dry * (2.0 - 2.0 * mix));
}

void EffectDistortion::setFilters() {
    double const T = samplePeriod();
    // Low Cut 0..1 maps exponentially to 20..1000 Hz, and High Cut to 1..25 kHz.
    lowCut_ = lambda(20.0 * std::exp(LowCutSpan * lowCut) * T);
    highCut_ = lambda(1000.0 * std::exp(HighCutSpan * highCut) * T);
}

void EffectDistortion::initAudio(Context* newContext) {
    Effect::initAudio(newContext);
    tailLength = int(sampleRate() / 4);
    states_[0] = states_[1] = State{};
    activeMode_ = mode;
    rectify_ = float(rectify);
    setFilters();
}

void EffectDistortion::renderAudio(Bus* bus, int n) {
    if (openBlock(bus, n) == Block::Idle)
        return;
    bool const snap = firstBlock();
    // An out-of-range Mode is clamped to Transistor..Curve. The states are zeroed so one mode's
    // filter memory is never read by another.
    if (mode != activeMode_) {
        activeMode_ = std::clamp(mode, int32_t(Transistor), int32_t(Curve));
        states_[0] = states_[1] = State{};
    }
    drive_.beginBlock(rampRate, snap);
    wetGain_.beginBlock(rampRate, snap);
    dryGain_.beginBlock(rampRate, snap);
    float const rectifyTarget = float(rectify);
    // Rectify moves at most 0.01 per block, so a jump from 0 to 1 takes 100 blocks; values under
    // 0.001 count as off.
    rectify_ = snap ? rectifyTarget : rectify_ + std::clamp(rectifyTarget - rectify_, -RectifyStep, RectifyStep);
    float const r = rectify_ < RectifyOff ? 0.0f : rectify_;
    float const lc = lowCut_, hc = highCut_;

    // Each channel starts from the same ramp positions, so both see identical gains. Only channel
    // 1's advanced copies are kept, and they equal channel 0's.
    Ramp const start[3] = {drive_, wetGain_, dryGain_};
    for (int ch = 0; ch < 2; ++ch) {
        Ramp u = start[0], w = start[1], d = start[2];
        State s = states_[ch];
        float* x = bus->channels[ch];
        for (int i = 0; i < n; ++i) {
            float const in = x[i];
            float const drv = u.next(), wetGain = w.next(), dryGain = d.next();
            float const folded = in + r * (std::fabs(in) - in);
            float out = 0.0f;
            switch (activeMode_) {
            case Transistor: {
                float const e = folded * drv * drv * 0.5f + Offset - s.hp;
                s.hp += e * lc;
                // The slope is 2 between −0.6 and 0.4: e = 0.1 gives 0.2, and e = 1 gives the
                // ceiling 0.8.
                float const y = std::fabs(e + 0.6f) - 0.19999999f - std::fabs(e - 0.4f);
                s.lp += (y - s.lp) * hc;
                out = wetGain * s.lp;
                break;
            }
            case Tube: {
                s.b += (2.0f * drv * in - s.b) * hc;
                float const b = tube(s.b) - TubeZero - s.d;
                s.d += b * lc;
                s.f += (drv * b - s.f) * hc;
                float I = tube(s.f) - TubeZero;
                I += r * (std::fabs(I) - I);
                s.j += (I - s.j) * lc;
                out = wetGain * (I - s.j);
                break;
            }
            default: {
                float const e = folded * drv * drv + Offset - s.hp;
                s.hp += e * lc;
                float const y = curveAt(curve, (std::clamp(e, -1.0f, 1.0f) + 1.0f) * 50.0f);
                s.lp += (y + Offset - s.lp) * hc;
                out = wetGain * s.lp;
                break;
            }
            }
            // The dry input is added after every mode, so Dry at 0 leaves only the processed
            // signal.
            x[i] = out + dryGain * in;
        }
        flush(s.hp);
        flush(s.lp);
        flush(s.b);
        flush(s.d);
        flush(s.f);
        flush(s.j);
        states_[ch] = s;
        if (ch == 1) {
            drive_ = u;
            wetGain_ = w;
            dryGain_ = d;
        }
    }
    bus->setActive(0);
    bus->setActive(1);
}

}  // namespace tarvo
