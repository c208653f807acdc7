#pragma once
// Four shaped voices of the input. Each band takes its pan position of the
// stereo input, runs it through a state-variable filter at Cutoff, weights the
// low, band and high outputs by Tilt and Resonance (times Drive) and reads the
// sum through its shaping table; the table's value at zero input is taken
// off, so a biased curve adds no offset. The bands are panned and summed; the
// difference to the dry input is band-limited to Low Bypass … High Bypass and
// added by Mix, so frequencies outside that band stay dry.
//
// Shaping tables: 128 points at positions 63.5 + v, v the weighted filter sum
// (−63.5 … 63.5, clamped at the ends). "Curve" picks one of eleven stored
// curves by |Curve|/10 and blends toward the next by the units digit; a
// negative Curve mirrors the curve (c(v) → −c(−v)). Stored curve j
// (0 … 10) is
//
//     c_j(v) = φ(v/w + β),  φ(x) = x / (1 + |x|^p)^(1/p),
//     p = 1 + 0.3·j,  w = 10 − 0.3·j,  β = 0.06·j:
//
// monotonic and saturating toward ±1; p sets the knee (1 soft, 4 nearly a
// hard clip), w how many index units reach it, and the bias β moves the
// operating point off the centre, so higher curves clip one side first (even
// harmonics) and have a value at zero that the band removes.
//
// The filter coefficient (2π − 1.5·w)·w is held at 1.2 at most: the
// state-variable loop stays stable there for every damping the controls give
// (up to 1), where the top cutoff at a 22.05 kHz rate would reach 2.1.
//
// Tail: a quarter of a second, renewed while the output still moves above
// 10⁻⁶.
//
// Threads: renderAudio on the audio thread; parameterChanged from any thread
// (a Curve change rewrites that band's table; the next block uses it).

#include "engine/dsp/effects/Effect.h"

namespace tarvo {

class EffectMultiDistortion : public Effect {
public:
    static constexpr int Bands = 4;
    static constexpr int TablePoints = 128;
    static constexpr int StoredCurves = 11;
    static constexpr float TableCentre = 63.5f;
    enum Index {
        kBand = kFirstOwn,
        kCurve = kBand + Bands,
        kCutoff = kCurve + Bands,
        kResonance = kCutoff + Bands,
        kTilt = kResonance + Bands,
        kDrive = kTilt + Bands,
        kLevel = kDrive + Bands,
        kPan = kLevel + Bands,
        kLowBypass = kPan + Bands,
        kHighBypass,
        kMix,
        kCount
    };

    explicit EffectMultiDistortion(Module* parent);
    void initAudio(Context* context) override;
    void renderAudio(Bus* bus, int n) override;
    void setDrive(int band);
    void setCurve(int band, int curve);
    void setFilters();
    void setCutoff(int band);
    void setLevel(int band);

    // Stored curve j (0…10), 128 points.
    static float const* storedCurve(int j);
    // A band's table read at v, its value at zero taken off.
    float shape(int band, float v) const;

    int32_t on[Bands] = {1, 1, 0, 0};
    int32_t curve[Bands] = {};
    double cutoff[Bands] = {0.5, 0.5, 0.5, 0.5};
    double resonance[Bands] = {0.1104, 0.1104, 0.1104, 0.1104};
    double tilt[Bands] = {0.5, 0.5, 0.5, 0.5};
    double drive[Bands] = {0.25, 0.25, 0.25, 0.25};
    double level[Bands] = {0.629960525, 0.629960525, 0.629960525, 0.629960525};
    double pan[Bands] = {0.0, 1.0, 0.0, 1.0};
    double lowBypass = 0.0;
    double highBypass = 1.0;
    double mix = 0.5;

protected:
    void parameterChanged(int index) override;

private:
    struct Band {
        float table[TablePoints] = {};
        float zero = 0.0f;
        float coef = 0.5f, damping = 1.0f;
        float pan = 0.0f;
        float weights[3] = {}, weightTargets[3] = {};   // low, band, high
        float gains[2] = {}, gainTargets[2] = {};       // left, right
        float low = 0.0f, band = 0.0f;                  // filter states
    };

    Band bands_[Bands];
    float lowBypassCoef_ = 0.0f, highBypassCoef_ = 1.0f;
    float mix_ = 0.5f;
    float bypassLow_[2] = {}, bypassHigh_[2] = {};
};

}  // namespace tarvo
