#pragma once
// Four operators in phase modulation.
//
// Operator k's level is 223.494·x³ (× the polynomial sine's peak 0.013423179:
// 3·x³, +9.54 dB at full scale) times its multiplicative input, 0 when it is
// off. Its wave is the polynomial sine with the cubic constant lowered by
// 0.5·a², a = min(Wave/100, 1), so Wave 1 is (nearly) a sine and higher waves
// grow harmonics. Operator 1 runs at the base increment, operators 2–4 at
// Ratio·(1 + ratio input) times it, each capped at 0.5. Above the HF Damping
// frequency 8.1758·2^(note/12) Hz, operators 2–4 are scaled by damping
// frequency/carrier frequency, so bright patches stay tame high up.
//
// Per sample the four outputs come from the current phases; operators 2–4 add
// theirs to the phase of their destination for the next sample (or to the
// output), and operator 4 feeds Feedback²·0.0039·(w₄ + w₄,prev) of its own
// unscaled wave back into its phase. Feeding the unscaled wave equals the
// "factor / level × level" form in steady state but stays right while the
// level ramps up from 0 (dividing a ramped factor by a ramped level would make
// the feedback thousands of times too strong mid-block). Modulation enters the
// phases as its change between samples, so the phases accumulate. Levels and
// the feedback ramp across the block; phases start at 0.25 (a zero crossing).
// The output loses its DC through a 30 Hz tracker.
//
// Wavetable (the instrument's table number, "-" none): operator k then plays
// wave number Wave (1-based, limited to the table's count) at its full length
// without interpolation, scaled by the polynomial sine's peak 0.013423179 so
// the levels mean the same; the phases start at 0.
//
// Threads: settings from the message thread; init and render on the audio
// thread.

#include <cstdint>

#include "engine/dsp/blocks/Coefficients.h"
#include "engine/dsp/filters/Filter.h"
#include "engine/dsp/filters/osc/OscCommon.h"
#include "engine/dsp/filters/osc/Wavetable.h"

namespace tarvo {

struct FMOscState {
    float const* pitch = nullptr;
    float phase[4] = {0.25f, 0.25f, 0.25f, 0.25f};
    float modulation[4] = {};  // the modulation each phase holds now
    float lastWave4 = 0.0f;
    float dc = 0.0f;
    bool started = false;
    BlockRamp level[4];
    BlockRamp feedback;
};

class FilterFMOsc : public Filter {
public:
    enum Index {
        kBypass = 1,
        kTune = 3,
        kHFDamping,
        kWavetable,
        kOp1,
        kOp1Wave,
        kOp1Level,
        kOp2,
        kOp3,
        kOp4,
        kOp2Ratio,
        kOp3Ratio,
        kOp4Ratio,
        kOp2Wave,
        kOp3Wave,
        kOp4Wave,
        kOp2Level,
        kOp3Level,
        kOp4Level,
        kOp2Dest,
        kOp3Dest,
        kOp4Feedback,
        kOp4Dest,
        kCount
    };
    enum Input { InTune, InOp1Level, InOp2Ratio, InOp3Ratio, InOp4Ratio, InOp2Level, InOp3Level, InOp4Level, InputCount };
    static constexpr float MaxIncrement = 0.5f;
    static constexpr float LevelScale = 223.494f;
    static constexpr float FeedbackScale = 0.0039f;

    explicit FilterFMOsc(Module* parent);
    void initAudio(Context* context, int maxBlock) override;
    void init(FilterState* state, VoiceInfo* voice, float samplePeriod) override;
    void render(FilterState* state, float** channels, int n, int& channelCount) override;

    // The table to read when Wavetable is not "-" (initAudio finds the instrument's).
    void setWavetable(Wavetable* table) { table_ = table; }
    static FMOscState* oscState(FilterState* state) { return osc::stateOf<FMOscState, InputCount>(state); }

    int32_t bypass = 0;
    double tune = 0.5;
    int32_t hfDamping = 72;
    int32_t wavetable = -1;
    int32_t on[4] = {1, 1, 1, 1};
    int32_t wave[4] = {1, 1, 1, 1};
    double level[4] = {0.6935, 0.0, 0.0, 0.0};
    double ratio[3] = {1.0, 1.0, 1.0};  // operators 2–4
    int32_t dest[3] = {1, 0, 3};        // 0 out, else the operator number
    double feedback = 0.0;

private:
    Wavetable* table_ = nullptr;
    float samplePeriod_ = 1.0f / 44100.0f;
};

}  // namespace tarvo
