#pragma once
// Tremolo and auto-pan: a gain cycle of hold-high, release, hold-low and
// attack segments applied to each channel, the right channel Spread (a
// fraction of a cycle) behind the left: Spread 0 is a tremolo, 180 degrees an
// auto-pan.
//
// Cycle for phase p in 0..1 with Symmetry s, attack A = Attack * s and
// release R = Release * (1 - s): 1 before s - A; 1 - shapeR(u) over the next
// R; 0 until 1 - A; shapeA(u) over the last A. The segment is found before u
// is divided by its length, so zero-length segments (Attack, Release or
// Symmetry at an end) are skipped and never divide by zero. A shape is
// u -> ((c2 u + c1) u + c0) u with (c0, c1, c2) interpolated by Curve * 2.999
// between u^3, u, 1 - (1 - u)^3 and 3u^2 - 2u^3.
//
// Rate 0.05 * 400^x Hz; with Sync "per beat" it becomes whole 24ths of a cycle
// per beat and the phase follows the song position since the bar start, so
// the cycle stays locked to the host's bars.
//
// Gains ramp linearly across each block to the block end's value and pass a
// one-pole smoother of 4000 * T. No tail: without input nothing is left.
//
// Threads: renderAudio on the audio thread; parameterChanged from any thread.

#include "engine/dsp/effects/Effect.h"

namespace tarvo {

class EffectTremoloPan : public Effect {
public:
    enum Index {
        kRate = kFirstOwn,
        kSync,
        kDepth,
        kSymmetry,
        kAttack,
        kAttackCurve,
        kRelease,
        kReleaseCurve,
        kPhase,
        kSpread,
        kCount
    };
    enum Sync { Hertz, PerBeat };
    static constexpr double SmootherRate = 4000.0;

    explicit EffectTremoloPan(Module* parent);
    void initAudio(Context* context) override;
    void renderAudio(Bus* bus, int n) override;

    // Shape coefficients for a Curve value 0..1.
    static void setCurve(float curve, float& c0, float& c1, float& c2);
    // The cycle's gain 0..1 at phase p (any real number, taken mod 1).
    float getCurve(float phase) const;
    // Phase of the left channel at the end of an n-sample block starting now.
    double phaseAfter(int n) const;

    double rate = 0.616;
    int32_t sync = PerBeat;
    double depth = 1.0;
    double symmetry = 0.5;
    double attack = 0.5;
    double attackCurve = 0.667;
    double release = 0.5;
    double releaseCurve = 0.667;
    double phase = 0.0;
    double spread = 0.0;

protected:
    void parameterChanged(int index) override;

private:
    double freeRunning_ = 0.0;  // Hz mode: cycles so far, mod 1
    float gain_[2] = {1.0f, 1.0f};
    float smoothed_[2] = {1.0f, 1.0f};
};

}  // namespace tarvo
