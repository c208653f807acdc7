#pragma once
// A one-knob filter: Cutoff below its centre sweeps a low-pass down from
// 25 kHz to 20 Hz, above it a high-pass up from 20 Hz to 25 kHz; at the centre
// the filter is out. Two boost shelves follow.
//
// - Each half of the knob b (0..1 from the centre outwards for the high-pass,
//   from the bottom up for the low-pass) sets the cutoff 20 e^(7.1309 b) Hz.
//   The filter is mixed in over the tenth of the knob next to the centre (mix
//   target 0 at the centre, 0.5 at 0.45 and 0.55, 1 from 0.4 and 0.6 out), so
//   the sweep fades in instead of starting at 25 kHz or 20 Hz with a click.
// - Resonance per half, tracked along the sweep:
//   r = ((b - 0.5) 4 (track - 0.5) + 1) reso, within 0..1.
// - The filter is the trapezoidal state-variable filter on x + 10^-8; the right
//   channel's second integrator runs slightly slower (g 0.975, or
//   g (0.9 + 0.1 Cutoff) from Cutoff 0.75 up) for a little width. Low-pass:
//   y = x + mix (lp - x); high-pass: y = x - mix (k bp + lp).
// - Crossing the centre clears the filter states and the cutoff jumps instead
//   of gliding through the whole range.
// - Low Boost: two one-pole low-passes at 40..160 Hz, y += BL (l2 - 0.2 l1)
//   with BL = 4 (x^2 + x). High Boost: two one-poles at 1..8 kHz on the sum of
//   the current and the previous sample, y += BH (2x - h1 + 0.6 (h2 - h1)) with
//   BH = x^2 + x. The high coefficients are fits in v = 2 f T:
//   k1 = ((v^2 - v) 13.94 + 2 pi) v, k2 = ((0.046 k1^2 + 0.105) k1 + 0.25) k1.
//   k1 grows past 2 (where the one-pole diverges) at v = 0.646, which an 8 kHz
//   corner reaches at host rates below 24.8 kHz; v is therefore held at 0.5 (a
//   corner at the rate's Nyquist frequency), where k1 = 1.40 and k2 = 0.73.
//
// Smoothing: mix and boosts ramp per sample, cutoff and resonance glide once
// per block.
//
// Tail: half a second.
//
// Threads: renderAudio on the audio thread; parameterChanged from any thread
// (it raises flags the next block reads).

#include <atomic>

#include "engine/dsp/blocks/Coefficients.h"
#include "engine/dsp/blocks/Ramp.h"
#include "engine/dsp/effects/Effect.h"
#include "engine/dsp/effects/tone/Glide.h"

namespace tarvo {

class EffectMasterFilter : public Effect {
public:
    enum Index {
        kCutoff = kFirstOwn,
        kLowReso,
        kLowResoTrack,
        kHighReso,
        kHighResoTrack,
        kLowBoost,
        kLowFreq,
        kHighBoost,
        kHighFreq,
        kCount
    };
    // The largest v = 2 f T the high boost's coefficient fit is used at.
    static constexpr double HighBoostLimit = 0.5;

    explicit EffectMasterFilter(Module* parent);
    void initAudio(Context* context) override;
    void renderAudio(Bus* bus, int n) override;
    void setCutoff();
    void setLowFreq();
    void setHighFreq();

    // What the knob asks for (set by setCutoff).
    bool highPassTarget() const { return highPass_; }
    float mixTarget() const { return mix_.target; }
    float cutoffTarget() const { return cutoffHz_.target; }
    float highCoefficient() const { return k1_; }

    double cutoff = 0.5;
    double lowReso = 0.0;
    double lowResoTrack = 0.5;
    double highReso = 0.0;
    double highResoTrack = 0.5;
    double lowBoost = 0.0;
    double lowFreq = 0.333;
    double highBoost = 0.0;
    double highFreq = 0.6;

protected:
    void parameterChanged(int index) override;

private:
    void renderFilter(float* const* io, int n);
    void renderBoost(float* const* io, int n);

    std::atomic<bool> cutoffChanged_{true}, lowChanged_{true}, highChanged_{true};
    bool highPass_ = false;
    bool previousHighPass_ = false;
    Ramp mix_, lowBoostGain_, highBoostGain_;
    Glide cutoffHz_, resonance_;
    float kLo_ = 0.0f, k1_ = 0.0f, k2_ = 0.0f;
    SvfState svf_[2];
    struct BoostChannel {
        float x1 = 0.0f, l1 = 0.0f, l2 = 0.0f, h1 = 0.0f, h2 = 0.0f;
    };
    BoostChannel boost_[2];
};

}  // namespace tarvo
