#pragma once
// Plays the waves of a Wavetable.
//
// Pitch as every generator (OscCommon.h), increment capped at 0.5. The wave
// position keeps inside the table however far Wave and its input go:
//  - Smooth Off: wave e = ⌊(Wave + input)·W⌋ limited to 0…W−1, so each wave
//    holds 1/W of the range and 100 % plays the last one;
//  - Smooth On: g = (Wave + input)·(W − 1) limited to 0…W−1 crossfades waves
//    e = min(⌊g⌋, W − 2) and e + 1 by g − e, so 0 % is the first wave alone,
//    100 % the last alone and a sweep passes through every wave.
// "Index" shows e + 1 (a display value, stored once per block). When the
// module has a meter control, the normalised position (Wave + input, limited
// to 0…1) is written to it once per engine block by the newest voice that
// plays a table (osc::BlockDisplay).
//
// Resolution: from the longest level (2H samples), length and step (table
// samples per output sample) halve while the step exceeds 64000·T; at length
// 4 a step that would still be 0.9 or more after halving becomes 0.9. Each
// table sample crossed enters as a step through the cubic band-limited step
// (one sample of latency); the output stage E ← E + 1.51·(y − E) lifts the
// highs the smoothing took. Level A(Mix·input) ramps across the block; mono
// signal added to channels 0 and 1. Random Phase starts a voice up to
// 0.99·Random Phase/100 of a cycle in.
//
// The rendering is taken from the Wavetable at the start of every block and
// given back at its end (Wavetable.h); with no table the voice passes through.
//
// Threads: settings and initAudio (which finds the table and brings its
// rendering up to date) on the message thread; init and render on the audio
// thread.

#include <cstdint>

#include "engine/dsp/blocks/Coefficients.h"
#include "engine/dsp/filters/Filter.h"
#include "engine/dsp/filters/osc/OscCommon.h"
#include "engine/dsp/filters/osc/Wavetable.h"

namespace tarvo {

struct WavetableOscState {
    float const* pitch = nullptr;
    float phase = -1.0f;  // cycles; negative until the first block
    float held = 0.0f;    // the table value the naive wave holds
    float stage = 0.0f;
    osc::StepSmoother smoother;
    BlockRamp level;
};

class FilterWavetableOsc : public Filter {
public:
    enum Index { kBypass = 1, kTune = 3, kWavetable, kWave, kIndex, kSmooth, kRandomPhase, kMix, kCount };
    enum Input { InTune, InWave, InRandomPhase, InMix, InputCount };
    static constexpr float MaxIncrement = 0.5f;

    explicit FilterWavetableOsc(Module* parent);
    void initAudio(Context* context, int maxBlock) override;
    void init(FilterState* state, VoiceInfo* voice, float samplePeriod) override;
    void render(FilterState* state, float** channels, int n, int& channelCount) override;

    // The table to play (initAudio finds the instrument's one by number).
    void setWavetable(Wavetable* table) { table_ = table; }
    static WavetableOscState* oscState(FilterState* state) {
        return osc::stateOf<WavetableOscState, InputCount>(state);
    }

    int32_t bypass = 0;
    double tune = 0.5;
    int32_t wavetable = 0;
    double wave = 0.0;
    int32_t index = 0;
    int32_t smooth = 0;
    double randomPhase = 0.0;
    double mix = 0.5;

private:
    Wavetable* table_ = nullptr;
    Context* context_ = nullptr;
    osc::BlockDisplay display_;
    float samplePeriod_ = 1.0f / 44100.0f;
    osc::OscRandom random_;
};

}  // namespace tarvo
