#pragma once
// Up to seven detuned saws with a sub square each.
//
// Spread: with h = Detune + input (0…1), q = 1 − 0.0561258·h²; the first saw
// runs at e/q^(N−1) (e the base increment, capped at 0.3501) and each next one
// at the previous × q² × a fixed factor per N, so the set is centred on e.
// The fixed factors make the spacing irregular; their deviation from 1 is
// scaled by min(1, h/0.25): from the default Detune (25 %) up they apply in
// full, below it they fade out, so that Detune 0 is a true unison (N saws at
// exactly the same frequency with different random phases).
//
// Each saw phase runs over −0.5…0.5; a sub flip-flop (±0.25) per saw flips at
// its wraps. Every wrap is smoothed by a quadratic residual over the wrap
// sample and the next (a band-limited step centred one sample after the wrap).
// That lag raises the mean of each saw by its increment, which the output
// removes: out = saw·(Σφ − Σincrement) + sub·Σflip + residuals, so the output
// has no DC. Saw and sub levels follow the level law, ramped across the block.
//
// Start: random phases and sub bits from the instrument's generator; with
// Detune above 0 the first saw takes the phase offset to the second that the
// previous voice of this module ended with.
//
// Threads: settings from the message thread; init, render and free on the
// audio thread.

#include <cstdint>

#include "engine/dsp/blocks/Coefficients.h"
#include "engine/dsp/filters/Filter.h"
#include "engine/dsp/filters/osc/OscCommon.h"

namespace tarvo {

struct SuperOscState {
    static constexpr int MaxOscillators = 7;
    float const* pitch = nullptr;
    float phase[MaxOscillators] = {};
    float sub[MaxOscillators] = {};  // ±0.25
    float carry = 0.0f;              // residuals due on the next sample
    bool started = false;
    BlockRamp sawLevel, subLevel;
};

class FilterSuperOsc : public Filter {
public:
    enum Index { kBypass = 1, kOscillators = 3, kTune, kDetune, kMix, kSub, kCount };
    enum Input { InTune, InDetune, InMix, InSub, InputCount };
    static constexpr float MaxIncrement = 0.3501f;

    explicit FilterSuperOsc(Module* parent);
    void initAudio(Context* context, int maxBlock) override;
    void init(FilterState* state, VoiceInfo* voice, float samplePeriod) override;
    void render(FilterState* state, float** channels, int n, int& channelCount) override;
    void free(FilterState* state) override;

    // The increments of the current settings for a base increment `e`.
    void increments(float e, float detuneInput, float* out) const;
    static SuperOscState* oscState(FilterState* state) { return osc::stateOf<SuperOscState, InputCount>(state); }

    int32_t bypass = 0;
    int32_t oscillators = 4;
    double tune = 0.5;
    double detune = 0.25;
    double mix = 0.5;
    double sub = 0.0;

private:
    void start(SuperOscState& s, int count, float detuneNow);

    float samplePeriod_ = 1.0f / 44100.0f;
    float endOffset_ = 0.0f;  // first minus second phase when the last voice ended
    bool haveEndOffset_ = false;
    osc::OscRandom random_;
};

}  // namespace tarvo
