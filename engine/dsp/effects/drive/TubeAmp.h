#pragma once
// The stages every guitar amplifier model is built from, at the oversampled
// rate T (λ(f) is the kit's one-pole coefficient for f·T):
//
// 1. Input: two shelves take a share of the lows off the inverted input,
//    a = −x − d₁·LP(f₁)(−x), a ← a − d₂·LP(f₂)(a). Gain g blends the signal
//    with its low-pass at (5500·g − 7500)·g + 3200 Hz: drive = a·β + LP(a)·δ
//    with β = 1 above g = 0.2 (else (10 − 25·g)·g) and δ = (g³ − 1)·0.56·g +
//    g − β, so Gain mostly adds lows and low Gain keeps the highs (a bright
//    cap). Q follows drive·G_in through a low-pass at f_Q.
// 2. Tube stage A: table A at 33.3·Q + 333.333 minus a DC tracker at f_dc;
//    a cathode shelf takes d_k of the lows above f_k off; times G_stage;
//    a grid bias U follows min(p, 2) at f_U (grid conduction shifts the
//    operating point); the next grid S follows p + 2·U through f_S.
// 3. Tube stage B: table B at 33.3·S + 333.333 minus a DC tracker whose
//    coefficient is 0.12 of the bass integrator's (more Bass, lower corner).
//    A third stage (Hot Rod) repeats stage 2 on table B with G₃ and a DC
//    tracker at f_dc.
// 4. Tone stack: a low-pass at f_tone (coefficient f_tone·T), a leaky bass
//    integrator with coefficient k = K_bass·T/(0.119·Bass + 0.053), a treble
//    split at f_treble; out = bass·(0.3 + 0.7·Bass) + mid·(0.05 + 0.45·Mid) +
//    treble·(1 − 0.45·Mid)·(Treble + 1)·0.45·Treble, times Volume², minus a
//    DC tracker at f_t. It sits after the tube stages or between A and B.
// 5. Power stage: the stage signal times G_power plus negative feedback −F·(y + (−0.99)·(y − LP(400)(y))) from
//    the previous output is added; the sum h of this and the previous sample
//    drives the phase splitter s = 4·tanh(2·B_s + 4·h), B_s following
//    min(4·h, 2) at f_B (bias sag); Δ = s minus its tracker at f_tr; two sag
//    states Z₁, Z₀ (at f_sag, bounded by 1 and by the floor −8) fall as their
//    half conducts past 1; output tanh(1.3·Z₁ + Δ) − tanh(1.3·Z₀ − Δ)
//    (push-pull) and a DC blocker at f_out.
//
// Tube tables: 3667 points over inputs −10.01 … 100.08 in steps of 1/33.3.
// Each is a plate curve
//     c(v) = ln(1 + e^(κ·(v − v₀)))/κ,  F(v) = c/(1 + c/C),
//     table(v) = σ·(F(v) − F(0))/F′(0):
// zero at v = 0 with slope σ there, cut off smoothly below v₀ (knee κ),
// compressed toward C above (grid conduction): smooth, monotonic and
// saturating at both ends. The models differ in these four numbers per
// table, in their corner frequencies and gains, and in the stage order.
//
// Threads: built on the message thread; init, render, setParameter on the
// audio thread.

#include <vector>

#include "engine/dsp/effects/drive/GuitarAmp.h"

namespace tarvo {

struct TubeCurve {
    float cutoff;   // v₀
    float knee;     // κ
    float ceiling;  // C
    float slope;    // σ
};

struct TubeVoicing {
    enum TonePosition { ToneAfterStages, ToneBetweenStages };

    double inputShelfHz;
    float inputShelfDepth;
    double secondShelfHz;
    float secondShelfDepth;
    double driveLowPassHz;
    float driveGain;
    TubeCurve stageA, stageB;
    double stageDcHz;
    double cathodeHz;
    float cathodeDepth;
    float stageGain;
    double gridBiasHz;
    double gridLowPassHz;
    int tubeStages;  // 2 or 3
    float thirdStageGain;
    TonePosition tone;
    double toneLowPassHz;
    double bassScale;
    double trebleHz;
    double toneDcHz;
    float powerGain;
    float feedback;
    double feedbackLowPassHz;
    double biasSagHz;
    double trackerHz;
    double sagHz;
    double dcBlockHz;
};

class TubeAmp : public GuitarAmp {
public:
    static constexpr int TablePoints = 3667;
    static constexpr float TableScale = 33.3f;
    static constexpr float TableOffset = 333.333f;

    explicit TubeAmp(TubeVoicing const& voicing);
    void init(float samplePeriod) override;
    void render(float* samples, int n) override;
    void setParameter(int index, float value) override;

    // The table of `curve` at input v (the formula, for tests and tables).
    static float plateCurve(TubeCurve const& curve, double v);
    // Stage table A (0) or B (1).
    float const* table(int which) const { return which == 0 ? tableA_.data() : tableB_.data(); }

private:
    void updateDerived();
    float tube(std::vector<float> const& table, float v) const;

    TubeVoicing const voicing_;
    std::vector<float> tableA_, tableB_;
    float T_ = 1.0f / 176400.0f;
    float params_[5] = {0.5f, 0.5f, 0.5f, 0.5f, 1.0f};

    // Fixed coefficients.
    float cInput_ = 0, cSecond_ = 0, cDrive_ = 0, cStageDc_ = 0, cCathode_ = 0, cGrid_ = 0, cGridLowPass_ = 0;
    float cToneLowPass_ = 0, cTreble_ = 0, cToneDc_ = 0, cFeedback_ = 0, cBiasSag_ = 0, cTracker_ = 0, cSag_ = 0,
          cDcBlock_ = 0;
    // From the parameters.
    float cGain_ = 0, beta_ = 1, delta_ = 0, bassK_ = 0, bassW_ = 0, midW_ = 0, trebleW_ = 0, volume_ = 1;

    struct State {
        float m, p, o, q;              // input filters
        float dcA, r, u, s;            // stage A and the next grid
        float dcB, s3, u3, dc3;        // stage B and the third stage
        float lp, bass, treble, toneDc;  // tone stack
        float fbLow, previousOut, previousH, biasSag, tracker, z1, z0, dcOut;  // power stage
    };
    State st_{};
};

}  // namespace tarvo
