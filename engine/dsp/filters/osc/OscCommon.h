#pragma once
// What every generator of the per-voice chain shares.
//
//  - Pitch: an oscillator's increment in cycles per sample is
//    32.703197·T·2^(p + 6·Tune + t): 32.703197 Hz is MIDI note 24, p the
//    voice pitch in octaves (0 at key 60), Tune the normalised parameter (0.5
//    adds three octaves, 0…1 spans ±36 semitones), t the Tune input in octaves.
//    Key 69 at Tune 0.5 is 32.703197·2^3.75 = 440 Hz.
//  - Polynomial sine: s(u) = u·(u²·(u² + c) + 0.084306195) over u in
//    −0.25…0.25 with c = −0.5523188, a sine of a quarter cycle each side that
//    peaks at 0.013423179 for u = 0.25; PolySineScale = 74.498 brings the peak
//    to 1. A whole cycle folds its phase φ as u = |frac(φ) − 0.5| − 0.25 (a
//    cosine shape: +peak at φ = 0, −peak at 0.5). Lowering c adds harmonics
//    (the FM operators' wave shape).
//  - Cubic band-limited step: a jump Δ of the naive wave that falls τ of a
//    sample before the current sample (0 ≤ τ < 1) is spread over the previous,
//    current and next output, the naive wave already holding the full jump on
//    the current sample: previous += Δ·τ³/6, current += Δ·(τ²/2 + τ/2 − 5/6 −
//    τ³/3), next −= Δ·(1 − τ)³/6. A change of slope Φ (per sample) at the same
//    point adds Φ·τ³/6 to the previous and Φ·(1 − τ)³/6 to the current output.
//    Because the previous output is still corrected, generators that use it
//    deliver their output one sample late (StepSmoother keeps the three taps).
//  - Level law A(x·m): 0 at or below 0, (x·m)² below 1, 1 above; x the level
//    parameter, m its multiplicative input.
//  - Block ramps: levels move linearly across a block from the value the
//    previous block ended on (BlockRamp in blocks/Coefficients.h; the first
//    block after init starts on the target).
//  - Random numbers: the instrument's generator when the module hangs below
//    one, else a small xorshift of the module's own (a module made alone in a
//    test), so nothing calls rand() and a lone module is reproducible.
//  - Displays: BlockDisplay writes a position to the module's meter control
//    once per engine block.
//
// Threads: pure functions and per-voice state, audio thread. OscRandom::attach
// runs in initAudio.

#include <cmath>
#include <cstdint>

#include <new>
#include <type_traits>

#include "engine/dsp/EffectHost.h"
#include "engine/dsp/filters/Filter.h"
#include "engine/model/Context.h"
#include "engine/model/Module.h"

namespace tarvo::osc {

inline constexpr double NoteZeroHz = 32.703197;  // MIDI note 24, pitch −5 octaves
inline constexpr float PolySinePeak = 0.013423179f;
inline constexpr float PolySineScale = 74.498f;  // 1 / PolySinePeak
inline constexpr float PolySineCubic = -0.5523188f;

// 32.703197·T·2^(pitch + 6·tune + tuneInput), before any cap.
inline double increment(double samplePeriod, double pitch, double tune, double tuneInput) {
    return NoteZeroHz * samplePeriod * std::exp2(pitch + 6.0 * tune + tuneInput);
}

// The quarter-cycle polynomial; `c` replaces −0.5523188 for richer shapes.
inline float polySine(float u, float c = PolySineCubic) {
    float const u2 = u * u;
    return u * (u2 * (u2 + c) + 0.084306195f);
}

// floor() for the modest magnitudes of phases, without a library call (the
// baseline x86-64 target has no rounding instruction).
inline float floorSmall(float x) {
    float const t = float(int32_t(x));
    return t > x ? t - 1.0f : t;
}

// A phase in cycles folded onto −0.25…0.25 (cosine shape).
inline float foldPhase(float phase) {
    return std::fabs(phase - floorSmall(phase) - 0.5f) - 0.25f;
}

inline float levelLaw(double x, double m = 1.0) {
    double const v = x * m;
    if (v <= 0.0)
        return 0.0f;
    return v < 1.0 ? float(v * v) : 1.0f;
}

// The three output taps of the cubic band-limited step.
struct StepSmoother {
    float previous = 0.0f;  // the output not yet delivered
    float current = 0.0f;   // corrections for the sample being made
    float next = 0.0f;      // corrections carried into the following sample

    void step(float delta, float tau) {
        float const t2 = tau * tau, t3 = t2 * tau, r = 1.0f - tau;
        previous += delta * t3 * (1.0f / 6.0f);
        current += delta * (0.5f * t2 + 0.5f * tau - 5.0f / 6.0f - t3 * (1.0f / 3.0f));
        next -= delta * r * r * r * (1.0f / 6.0f);
    }
    void slope(float change, float tau) {
        float const r = 1.0f - tau;
        previous += change * tau * tau * tau * (1.0f / 6.0f);
        current += change * r * r * r * (1.0f / 6.0f);
    }
    // Closes a sample whose naive value is `naive`: returns the finished
    // previous output and keeps this one for correction.
    float finish(float naive) {
        float const out = previous;
        previous = naive + current;
        current = next;
        next = 0.0f;
        return out;
    }
};

// Generators work in chunks of at most this many frames (a render slice).
inline constexpr int MaxChunk = 64;

// Adds a generated mono signal to the voice: channel 0, and channel 1 when the
// voice is stereo. A voice that has no channel yet (nothing before the
// generator) gets the signal as its one channel.
inline void addToVoice(float** channels, int& channelCount, int at, float const* signal, int n) {
    if (channelCount <= 0) {
        for (int i = 0; i < n; ++i)
            channels[0][at + i] = signal[i];
        channelCount = 1;
        return;
    }
    for (int c = 0; c < channelCount && c < 2; ++c)
        for (int i = 0; i < n; ++i)
            channels[c][at + i] += signal[i];
}

// 31 random bits from the instrument, or from a private xorshift.
class OscRandom {
public:
    // Finds the instrument among the module's ancestors.
    void attach(Module const* module) {
        host_ = nullptr;
        for (Module* m = module ? module->getParent() : nullptr; m != nullptr && host_ == nullptr; m = m->getParent())
            host_ = dynamic_cast<IEffectHost*>(m);
    }
    uint32_t next31() {
        if (host_ != nullptr)
            return host_->nextRandom() & 0x7FFFFFFFu;
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_ & 0x7FFFFFFFu;
    }
    // Uniform in [0, 1).
    double unit() { return double(next31()) * (1.0 / 2147483648.0); }

private:
    IEffectHost* host_ = nullptr;
    uint32_t state_ = 0x9E3779B9u;
};

// Writes a generator's display value (a position) to its module's meter
// control at most once per engine block: the first voice that renders the
// module in a block writes, later voices of that block do not. Groups render
// their newest voice first, so the newest voice is shown. The block is told
// by the context's sample clock, which stands still during a block; without
// a context (a module alone) every call writes. Audio thread; no allocation.
class BlockDisplay {
public:
    void write(Module& module, Context const* context, float value) {
        if (module.meterControl == nullptr)
            return;
        if (context != nullptr) {
            if (context->sampleCounter == block_)
                return;
            block_ = context->sampleCounter;
        }
        module.meterControl->meterValue(value);
    }

private:
    int64_t block_ = -1;
};

// A generator's private record inside FilterState, after the modulation
// inputs, aligned for the pointers it may hold.
template <class S>
inline constexpr int stateOffset(int inputs) {
    int const align = int(alignof(S) / sizeof(float));
    return (inputs + align - 1) / align * align;
}

// Starts the record afresh (init) or reaches it (render).
template <class S, int Inputs>
inline S* makeState(FilterState* state) {
    static_assert(std::is_trivially_destructible_v<S>);
    static_assert(sizeof(S) + sizeof(float) * stateOffset<S>(Inputs) <= sizeof(float) * FilterState::Values,
                  "the generator's record must fit in FilterState");
    return new (&state->values[stateOffset<S>(Inputs)]) S{};
}
template <class S, int Inputs>
inline S* stateOf(FilterState* state) {
    return std::launder(reinterpret_cast<S*>(&state->values[stateOffset<S>(Inputs)]));
}

}  // namespace tarvo::osc
