/*
 * Limits channels 0 and 1. A block peak, taken over the signal and its all-pass copies, drives an
 * envelope v, and v picks a per-sample gain from the Soft or Hard curve; Clip mode shapes each
 * sample directly instead. With Maximize on, maximise() runs first with its own peak follower u
 * and level w, and its knee glides toward kneeTarget_. initAudio must call setCoefficients after
 * the sample rate is set. Tail blocks decay the envelopes a whole block at a time until v + w
 * falls to ReturnedLevel. The meter receives one minus the last gain.
 */
#include "engine/dsp/effects/dynamics/EffectLimiter.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/Bus.h"
#include "engine/dsp/blocks/Coefficients.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "EffectLimiter", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"EffectMods", nullptr, 0, 0, 0, Effect::ModulatorListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Release", "s", 0.1, 0.5, 10, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Mode", nullptr, 0, 0, 2, 0, 1, Integer, StylePlain, "Soft|Hard|Clip", nullptr},
    {"Maximize", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Drive", "dB", 0, 0, 60, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
// Each parameter index needs its table row, plus the null terminator.
static_assert(sizeof(kParams) / sizeof(kParams[0]) == EffectLimiter::kCount + 1);

constexpr double FastAttackRate = 2981.0;
// The slow attack is used only in Hard mode with Maximize on.
constexpr double SlowAttackRate = 270.0;
// Example: at 48 kHz this becomes about 0.0049 per sample.
constexpr float MaximiserRate = 235.2f;   // per second, times T
constexpr float KneeFollow = 0.03f;       // per block
// Soft: gain 0.5/v above 0.75, 1 - c*v^2 below, continuous at 0.75.
constexpr float SoftKnee = 0.75f;
// Continuity check: 0.5 / 0.75 = 0.667, and 1 - 0.5926 * 0.5625 = 0.667.
constexpr float SoftCurve = 0.5925926f;
constexpr float HardKnee = 0.666667f;
// At v = 2/3, 0.333 / v = 0.5, which equals the gain used below the knee.
constexpr float HardLevel = 0.333333f;

}  // namespace

EffectLimiter::EffectLimiter(Module* parent) : Effect(parent) {
    void* const storage[] = {nullptr, &bypass, nullptr, &release, &mode, &maximize, &drive};
    initEffectParams(kParams, storage);
}

void EffectLimiter::setRelease() {
    // The normalized release maps exponentially to the rate passed to coef: 0 gives e^5.5 (about
    // 245) and 1 gives e^-1.2 (about 0.30).
    releaseCoef_ = coef(std::exp(5.5 - 6.7 * release), samplePeriod());
}

void EffectLimiter::setCoefficients() {
    double const T = samplePeriod();
    fastAttack_ = coef(FastAttackRate, T);
    slowAttack_ = coef(SlowAttackRate, T);
    maximiserRate_ = MaximiserRate * float(T);
    setRelease();
    // About 1 at 0 dB of Drive, 0.0005 at 60 dB.
    kneeTarget_ = float(1.0 / (std::exp(6.907755 * (drive + 0.1)) - 0.999));
}

void EffectLimiter::parameterChanged(int index) {
    if (index == kRelease)
        setRelease();
    else if (index == kDrive)
        kneeTarget_ = float(1.0 / (std::exp(6.907755 * (drive + 0.1)) - 0.999));
}

void EffectLimiter::initAudio(Context* newContext) {
    Effect::initAudio(newContext);
    tailLength = int32_t(sampleRate() / 4.0f);
    setCoefficients();
    allPass_.prepare(samplePeriod());
    allPass_.reset();
    // The knee starts at its target instead of gliding in from the previous value.
    knee_ = kneeTarget_;
    envelope_ = maxPeak_ = maxLevel_ = 0.0f;
    lastGain_ = 1.0f;
}

void EffectLimiter::maximise(float* left, float* right, int n) {
    float peak = 1e-6f;
    for (int i = 0; i < n; ++i)
        peak = std::max(peak, std::max(std::fabs(right[i]), std::fabs(left[i]) + 1e-6f));
    // The knee moves 3% of the way per block, so how long a Drive change takes depends on the
    // block count, not on time.
    knee_ += (kneeTarget_ - knee_) * KneeFollow;
    float const q = knee_;
    // In Clip mode the peak follower falls at four times the release rate; otherwise it falls as
    // fast as it rises.
    float const fall = mode == Clip ? 4.0f * releaseCoef_ : maximiserRate_;
    float u = maxPeak_;
    float w = maxLevel_;
    for (int i = 0; i < n; ++i) {
        u += (peak - u) * (u < peak ? maximiserRate_ : fall);
        w += (u - w) * maximiserRate_;
        // The lower branch gives 0.5 at w = 1, so the two branches meet there. Example: q = 1 and
        // w = 0.1 give a gain of 0.909.
        float const gain = w > 1.0f ? 0.5f / w : (1.0f + q) * 0.5f / (w + q);
        left[i] *= gain;
        right[i] *= gain;
    }
    maxPeak_ = u;
    maxLevel_ = w;
}

void EffectLimiter::renderAudio(Bus* bus, int n) {
    Block const block = openBlock(bus, n);
    if (block == Block::Idle)
        return;
    if (block == Block::Tail) {
        float const decay = decayOver(releaseCoef_, n);
        envelope_ *= decay;
        if (maximize) {
            float const fall = decayOver(mode == Clip ? 4.0f * releaseCoef_ : maximiserRate_, n);
            maxPeak_ *= fall;
            maxLevel_ *= fall;
        } else {
            // Without the maximiser, u and w mirror v so that the tail test below covers v alone.
            maxPeak_ = maxLevel_ = envelope_;
        }
        // The metered reduction decays by the same factor as the envelope.
        float const reduction = (1.0f - lastGain_) * decay;
        lastGain_ = 1.0f - reduction;
        if (envelope_ + maxLevel_ > ReturnedLevel) {
            holdTail();
            bus->setActive(0);
            bus->setActive(1);
            meter(reduction);
            return;
        }
        envelope_ = maxPeak_ = maxLevel_ = 0.0f;
        lastGain_ = 1.0f;
        goIdle();
        meter(0.0f);
        return;
    }

    float* left = bus->channels[0];
    float* right = bus->channels[1];
    if (maximize)
        maximise(left, right, n);

    // This value stays 1 for the meter when n is 0.
    float gain = 1.0f;
    if (mode == Clip) {
        for (int i = 0; i < n; ++i) {
            float const d = std::max(std::fabs(left[i] + 0.001f), std::fabs(right[i] + 1e-8f));
            gain = 1.0f;
            // Samples under 0.5 pass unchanged. Above that, d / (d^2 + 0.25) is 1 at d = 0.5 and
            // 0.8 at d = 1, so the output approaches but never reaches 1.
            if (d >= 0.5f) {
                gain = d / (d * d + 0.25f);
                left[i] *= gain;
                right[i] *= gain;
            }
        }
        // The clipper has no envelope; the tail test follows the maximiser.
        envelope_ = 0.0f;
    } else {
        // Block peak of the signal and its all-pass copies: the envelope sees
        // the whole block's peak from its first sample.
        float peak = 1e-6f;
        for (int i = 0; i < n; ++i) {
            float const l = left[i] + 1e-6f;
            float const r = right[i] + 1e-8f;
            float const a = allPass_.processLow(l);
            float const b = allPass_.processHigh(r);
            peak = std::max(std::max(peak, std::max(std::fabs(l), std::fabs(r))), std::max(std::fabs(a), std::fabs(b)));
        }
        float const attack = mode == Hard && maximize ? slowAttack_ : fastAttack_;
        float v = envelope_;
        if (mode == Soft) {
            for (int i = 0; i < n; ++i) {
                // v chases the fixed block peak sample by sample. In Soft mode the output peak
                // peak * 0.5 / v settles at 0.5 once v reaches the peak.
                v += (peak - v) * (peak > v ? attack : releaseCoef_);
                gain = v >= SoftKnee ? 0.5f / v : 1.0f - SoftCurve * v * v;
                left[i] *= gain;
                right[i] *= gain;
            }
        } else {
            for (int i = 0; i < n; ++i) {
                v += (peak - v) * (peak > v ? attack : releaseCoef_);
                // Below the knee, g = 0.5 makes the expression below return x unchanged for |x| <=
                // 1.
                float const g = v >= HardKnee ? HardLevel / v : 0.5f;
                // 2 * x * g, clipped to +-1.
                left[i] = std::fabs(left[i] * g + 0.5f) - std::fabs(left[i] * g - 0.5f);
                right[i] = std::fabs(right[i] * g + 0.5f) - std::fabs(right[i] * g - 0.5f);
                gain = 2.0f * g;
            }
        }
        envelope_ = v;
    }
    if (!maximize)
        maxPeak_ = maxLevel_ = envelope_;
    // The tail starts its decay from this gain.
    lastGain_ = gain;
    bus->setActive(0);
    bus->setActive(1);
    meter(1.0f - gain);
}

}  // namespace tarvo
