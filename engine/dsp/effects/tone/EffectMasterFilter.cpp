/*
 * Runs a one-knob filter, low-pass below the centre and high-pass above, then low and high boost
 * shelves, on channels 0 and 1. Each parameter change raises one of three flags, and the next
 * block recomputes only that group: cutoff, low shelf or high shelf. Each stage runs only while
 * its gains are non-zero or ramping. initAudio must run first to set every target and clear the
 * states.
 */
#include "engine/dsp/effects/tone/EffectMasterFilter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/dsp/Bus.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "EffectMasterFilter", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"EffectMods", nullptr, 0, 0, 0, Effect::ModulatorListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Cutoff", nullptr, -100, 0.5, 100, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"Low Reso", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"Low Reso Track", "%", -100, 0.5, 100, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"High Reso", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"High Reso Track", "%", -100, 0.5, 100, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"Low Boost", "dB", 0, 0, 12, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"Low Freq", "Hz", 40, 0.333, 160, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"High Boost", "dB", 0, 0, 12, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"High Freq", "kHz", 1, 0.6, 8, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == EffectMasterFilter::kCount + 1);

constexpr float Offset = 1e-8f;
// The filter stage stops once its mix has ramped below this.
constexpr float MixFloor = 0.01f;

}  // namespace

EffectMasterFilter::EffectMasterFilter(Module* parent) : Effect(parent) {
    void* const storage[] = {nullptr,   &bypass,        nullptr,   &cutoff,  &lowReso,   &lowResoTrack,
                             &highReso, &highResoTrack, &lowBoost, &lowFreq, &highBoost, &highFreq};
    initEffectParams(kParams, storage);
}

void EffectMasterFilter::parameterChanged(int index) {
    // Relies on Cutoff through High Reso Track being contiguous in Index; Bypass and the other
    // indices raise no flag.
    if (index >= kCutoff && index <= kHighResoTrack)
        cutoffChanged_.store(true, std::memory_order_release);
    else if (index == kLowBoost || index == kLowFreq)
        lowChanged_.store(true, std::memory_order_release);
    else if (index == kHighBoost || index == kHighFreq)
        highChanged_.store(true, std::memory_order_release);
}

void EffectMasterFilter::setCutoff() {
    double const u = cutoff;
    // b runs 0..1 on each side: u = 0.45 gives low-pass with b = 0.9, and u = 0.55 gives high-pass
    // with b = 0.1.
    double b = 2.0 * u;
    double reso = 0.0, track = 0.5;
    if (b > 1.0) {
        highPass_ = true;
        b -= 1.0;
        reso = highReso;
        track = highResoTrack;
        // The mix fades in over u 0.5..0.6 and is 1 beyond: u = 0.55 gives 0.5, and at 0.6 both
        // branches give 1.
        mix_.target = b > 0.2 ? 1.0f : float(10.0 * u - 5.0);
    } else {
        highPass_ = false;
        reso = lowReso;
        track = lowResoTrack;
        // Mirrors the high side: 1 up to u = 0.4, then down to 0 at the centre, where the filter
        // stage stops.
        mix_.target = b < 0.8 ? 1.0f : float(5.0 - 10.0 * u);
    }
    cutoffHz_.target = float(cutoffHz(b));
    // With Track at 0.5 this is just Reso; at Track 1 it scales by 2b, so Reso 0.5 at b = 0.75
    // gives 0.75, never above 1.
    resonance_.target = float(std::clamp(((b - 0.5) * 4.0 * (track - 0.5) + 1.0) * reso, 0.0, 1.0));
}

void EffectMasterFilter::setLowFreq() {
    // One-pole coefficient for a 40..160 Hz corner: the default 0.333 gives about 80 Hz, 0.0105 at
    // 48 kHz; the gain target 4(x² + x) runs from 0 to 8.
    kLo_ = float(2.0 * std::numbers::pi * (40.0 + 120.0 * lowFreq) * samplePeriod());
    lowBoostGain_.target = float(4.0 * (lowBoost * lowBoost + lowBoost));
}

void EffectMasterFilter::setHighFreq() {
    // From 2000 T up to about 16000 T (e^2.079 ≈ 8), capped at HighBoostLimit; v = 0.145 gives k1
    // ≈ 0.660 and k2 ≈ 0.220. The gain x² + x runs from 0 to 2.
    double const v = std::min(2000.0 * std::exp(2.079 * highFreq) * samplePeriod(), HighBoostLimit);
    double const k1 = ((v * v - v) * 13.94 + 2.0 * std::numbers::pi) * v;
    k1_ = float(k1);
    k2_ = float(((0.046 * k1 * k1 + 0.105) * k1 + 0.25) * k1);
    highBoostGain_.target = float(highBoost * highBoost + highBoost);
}

void EffectMasterFilter::initAudio(Context* newContext) {
    Effect::initAudio(newContext);
    tailLength = int(sampleRate() / 2);
    cutoffChanged_.store(false);
    lowChanged_.store(false);
    highChanged_.store(false);
    setCutoff();
    setLowFreq();
    setHighFreq();
    // Keeps the first block from taking this as a crossing of the centre.
    previousHighPass_ = highPass_;
    for (int c = 0; c < 2; ++c) {
        svf_[c].reset();
        boost_[c] = BoostChannel{};
    }
}

void EffectMasterFilter::renderFilter(float* const* io, int n) {
    float const fc = cutoffHz_.current;
    SvfCoefficients coefficients;
    coefficients.set(svfG(std::numbers::pi * double(fc) * samplePeriod()), dampingFromResonance(resonance_.current));
    float const g = coefficients.g;
    float const k = coefficients.k;
    float const a1 = coefficients.a1;
    float const a2 = g * a1;
    // Only the right channel's low output uses this scaled g: 0.975 g below cutoff 0.75, then
    // rising to g at 1, with no step at 0.75.
    float const gRight = g * (cutoff < 0.75 ? 0.975f : float(0.9 + 0.1 * cutoff));
    Ramp mixEnd;
    for (int c = 0; c < 2; ++c) {
        float const gLow = c == 0 ? g : gRight;
        float s1 = svf_[c].s1, s2 = svf_[c].s2;
        Ramp mix = mix_;
        float* x = io[c];
        for (int i = 0; i < n; ++i) {
            float const in = x[i];
            float const xo = in + Offset;
            float const bp = a2 * (xo - s2) + a1 * s1;
            float const lp = gLow * bp + s2;
            s1 = 2.0f * bp - s1;
            s2 = 2.0f * lp - s2;
            float const m = mix.next();
            // Input minus (k·bp + lp) is the high output, so m fades from dry to high-pass; on the
            // low side it fades from in to lp.
            x[i] = highPass_ ? in - m * (k * bp + lp) : in + m * (lp - in);
        }
        svf_[c].s1 = s1;
        svf_[c].s2 = s2;
        mixEnd = mix;
    }
    mix_ = mixEnd;
}

void EffectMasterFilter::renderBoost(float* const* io, int n) {
    Ramp lowEnd, highEnd;
    float const kLo = kLo_, k1 = k1_, k2 = k2_;
    for (int c = 0; c < 2; ++c) {
        BoostChannel s = boost_[c];
        Ramp bl = lowBoostGain_, bh = highBoostGain_;
        float* x = io[c];
        for (int i = 0; i < n; ++i) {
            float const in = x[i] + Offset;
            // Two cascaded one-poles at kLo; l2 − 0.2·l1 settles to 0.8·in at DC, so there the low
            // shelf adds 0.8 times its gain.
            s.l1 += kLo * (in - s.l1);
            s.l2 += kLo * (s.l1 - s.l2);
            // Current plus previous input, with x1 carrying the previous one across blocks.
            float const sum = in + s.x1;
            s.x1 = in;
            s.h1 += k1 * (sum - s.h1);
            s.h2 += k2 * (sum - s.h2);
            // At DC h1 and h2 settle to 2·in, so the high term is 0 and only the upper range is
            // lifted.
            x[i] = in + bl.next() * (s.l2 - 0.2f * s.l1) + bh.next() * (2.0f * in - s.h1 + 0.6f * (s.h2 - s.h1));
        }
        boost_[c] = s;
        lowEnd = bl;
        highEnd = bh;
    }
    lowBoostGain_ = lowEnd;
    highBoostGain_ = highEnd;
}

void EffectMasterFilter::renderAudio(Bus* bus, int n) {
    if (openBlock(bus, n) == Block::Idle)
        return;
    if (cutoffChanged_.exchange(false, std::memory_order_acq_rel))
        setCutoff();
    if (lowChanged_.exchange(false, std::memory_order_acq_rel))
        setLowFreq();
    if (highChanged_.exchange(false, std::memory_order_acq_rel))
        setHighFreq();
    bool const snap = firstBlock();
    if (highPass_ != previousHighPass_) {
        // Across the centre the cutoff restarts from the far end of the range:
        // jump there with clean states rather than glide through the sweep.
        previousHighPass_ = highPass_;
        cutoffHz_.jump();
        for (SvfState& s : svf_)
            s.reset();
    }
    if (snap) {
        cutoffHz_.jump();
        resonance_.jump();
    }
    mix_.beginBlock(rampRate, snap);
    lowBoostGain_.beginBlock(rampRate, snap);
    highBoostGain_.beginBlock(rampRate, snap);
    float const amount = float(n) * rampRate;
    cutoffHz_.move(amount);
    resonance_.move(amount);

    float* const io[2] = {bus->channels[0], bus->channels[1]};
    // Skipped once the mix has settled at or below MixFloor, leaving the filter states untouched.
    if (mix_.target > MixFloor || mix_.step != 0.0f)
        renderFilter(io, n);
    if (lowBoostGain_.target + highBoostGain_.target > 0.0f || lowBoostGain_.step != 0.0f ||
        highBoostGain_.step != 0.0f) {
        renderBoost(io, n);
    } else {
        for (int c = 0; c < 2; ++c)
            boost_[c].x1 = io[c][n - 1];
    }
    bus->setActive(0);
    bus->setActive(1);
}

}  // namespace tarvo
