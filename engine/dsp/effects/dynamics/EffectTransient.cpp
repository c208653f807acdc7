/*
 * Takes the block peak of the high-passed mono sum and follows it per sample with a fast envelope
 * f, while a slow envelope g chases f. While f is above g, both channels are scaled by exp((1 -
 * g/f) * amount_); once f falls to g, g snaps down to it. setCoefficients derives every
 * coefficient from attack, hold and the sample period, and any parameter change reruns it.
 */
#include "engine/dsp/effects/dynamics/EffectTransient.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/dsp/Bus.h"
#include "engine/dsp/blocks/Coefficients.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "EffectTransient", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"EffectMods", nullptr, 0, 0, 0, Effect::ModulatorListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Attack", "dB", -15, 0.5, 15, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"Hold", "%", 0, 0.5, 100, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
// Each parameter index needs its table row, plus the terminator.
static_assert(sizeof(kParams) / sizeof(kParams[0]) == EffectTransient::kCount + 1);

constexpr double AmountSpan = 3.4539;      // +-1.727: +-15 dB at full effect
constexpr double FastRiseRate = 403.4288;
constexpr double FastFallRate = 8.499437;
constexpr double LowPassHz = 500.0;

}  // namespace

EffectTransient::EffectTransient(Module* parent) : Effect(parent) {
    void* const storage[] = {nullptr, &bypass, nullptr, &attack, &hold};
    initEffectParams(kParams, storage);
}

void EffectTransient::setCoefficients() {
    double const T = samplePeriod();
    // Attack 0 gives -1.727, 0.5 gives 0 (no change) and 1 gives +1.727.
    amount_ = float((attack - 0.5) * AmountSpan);
    // The rate passed to coef is e^5.5 at a Hold of 0 and e^1.5 at a Hold of 1.
    slowCoef_ = coef(std::exp(5.5 - 4.0 * hold), T);
    riseCoef_ = coef(FastRiseRate, T);
    fallCoef_ = coef(FastFallRate, T);
    // A one-pole low-pass at 500 Hz (a polynomial fit of 1 - e^(-2 pi f T)).
    double const b = LowPassHz * T;
    // Example: at 48 kHz, b = 0.0104 gives about 0.063. At b > 0.548 the coefficient is 1, so the
    // low-pass follows its input exactly.
    lowPassCoef_ = b > 0.548 ? 1.0f : float(((b * b - b) * 18.0 + 2.0 * std::numbers::pi) * b);
}

void EffectTransient::parameterChanged(int) { setCoefficients(); }

void EffectTransient::initAudio(Context* newContext) {
    Effect::initAudio(newContext);
    tailLength = 0;
    setCoefficients();
    lowPass_ = 0.0f;
    // The nonzero start keeps f positive, so g/f is finite.
    fast_ = slow_ = EnvelopeStart;
}

void EffectTransient::renderAudio(Bus* bus, int n) {
    Block const block = openBlock(bus, n);
    if (block != Block::Signal) {
        goIdle();  // no tail: without signal there is nothing to shape
        return;
    }
    float* left = bus->channels[0];
    float* right = bus->channels[1];
    // Block peak of the high-passed mono sum.
    float peak = 0.0f;
    for (int i = 0; i < n; ++i) {
        // Subtracting the low-pass state leaves the high-passed sum.
        float const s = left[i] + 1e-8f + right[i] - lowPass_;
        lowPass_ += s * lowPassCoef_;
        // The 0.001 offset keeps the peak, and so f, at or above 0.001.
        peak = std::max(peak, std::fabs(s) + 0.001f);
    }
    float f = fast_;
    float g = slow_;
    for (int i = 0; i < n; ++i) {
        f += (peak - f) * (peak > f ? riseCoef_ : fallCoef_);
        if (f > g) {
            g += (f - g) * slowCoef_;
            if (f > g) {
                // Example: g/f = 0.5 with amount 1.727 gives e^0.86 = 2.37 (about +7.5 dB), and
                // with -1.727 gives 0.42.
                float const gain = std::exp((1.0f - g / f) * amount_);
                left[i] *= gain;
                right[i] *= gain;
            }
        } else {
            // g drops straight to f, so the next onset starts with no lag.
            g = f;
        }
    }
    fast_ = f;
    slow_ = g;
    bus->setActive(0);
    bus->setActive(1);
}

}  // namespace tarvo
