#pragma once
// Single-sideband frequency shifting: a Hilbert pair (two chains of six
// first-order all-passes whose outputs stay about 90 degrees apart from
// 20 Hz to 12.3 kHz at 44.1 kHz) multiplied by a quadrature oscillator.
//
//  - HilbertPair: one channel's two branches. Each stage is the all-pass
//    y = a·(y_prev − x) + x_prev; the input of stage k+1 is the output of
//    stage k, so its previous input is that stage's previous output and one
//    chain needs only seven numbers.
//  - QuadratureOscillator: co ← co − si·t, si ← si + co·t in double precision
//    (the update keeps the amplitude bounded at any step); the sine used is
//    the mean of the old and the new si, which puts it in quadrature with co.
//  - shiftStep(): the phase step for a shift of f·T cycles per sample,
//    (2π − 10.25·t²)·t, which makes the oscillator's actual frequency follow
//    f for steps up to a sixth of the rate.
//
// shifted = A·co + B·sin moves every partial up by the oscillator frequency
// (down for a negative step); A·co − B·sin moves it the other way.
//
// Threads: plain state owned by one filter voice or one effect, audio thread.

#include <numbers>

namespace tarvo {

struct HilbertPair {
    static constexpr int Stages = 6;
    static constexpr float A[Stages] = {0.9989119f, 0.99120384f, 0.9700421f, 0.9196042f, 0.7095899f, 0.10223375f};
    static constexpr float B[Stages] = {0.9961192f, 0.98247117f, 0.95299226f, 0.8476858f, 0.47251996f, -0.48686132f};

    float input = 0.0f;   // previous input, shared by both chains
    float a[Stages] = {};  // previous output of each stage of chain A
    float b[Stages] = {};

    void process(float x, float& outA, float& outB) {
        float inA = x, prevA = input;
        float inB = x, prevB = input;
        for (int k = 0; k < Stages; ++k) {
            float const ya = A[k] * (a[k] - inA) + prevA;
            prevA = a[k];
            a[k] = ya;
            inA = ya;
            float const yb = B[k] * (b[k] - inB) + prevB;
            prevB = b[k];
            b[k] = yb;
            inB = yb;
        }
        input = x;
        outA = inA;
        outB = inB;
    }
    // States at or below 10^-8 become 0 (block end), so silence stays cheap.
    void flush() {
        auto f = [](float& s) {
            if (s <= 1e-8f && s >= -1e-8f)
                s = 0.0f;
        };
        f(input);
        for (int k = 0; k < Stages; ++k) {
            f(a[k]);
            f(b[k]);
        }
    }
};

struct QuadratureOscillator {
    double co = 1.0;
    double si = 0.0;

    // Advances one sample by `step` radians; returns the sine for this sample
    // (the cosine is `co` after the call).
    double advance(double step) {
        double const old = si;
        co -= si * step;
        si += co * step;
        return 0.5 * (old + si);
    }
    void reset() {
        co = 1.0;
        si = 0.0;
    }
};

// Phase step per sample for a shift of `cyclesPerSample` (f·T, signed).
inline double shiftStep(double cyclesPerSample) {
    double const t = cyclesPerSample;
    return (2.0 * std::numbers::pi - 10.25 * t * t) * t;
}

// A value that glides to a new target over 64 samples (mix and feedback of
// the shifter); the first block after a reset jumps.
struct Glide64 {
    static constexpr int Length = 64;
    float value = 0.0f;
    float target = 0.0f;
    float step = 0.0f;
    int left = -1;  // samples of glide left; -1 before the first block

    void begin(float newTarget) {
        if (left < 0) {
            value = target = newTarget;
            left = 0;
        } else if (newTarget != target) {
            target = newTarget;
            step = (target - value) / float(Length);
            left = Length;
        }
    }
    float next() {
        if (left > 0)
            value = --left == 0 ? target : value + step;
        return value;
    }
    void reset() { left = -1; }
};

}  // namespace tarvo
