#pragma once
// Saw, pulse, triangle and sub square from one phase, plus noise: the classic
// subtractive source, band-limited with the cubic step of OscCommon.h.
//
// One phase 0…1 drives every wave; the events of a cycle are the pulse edge at
// the width u, the triangle's bottom corner at 0.5 and the wrap at 1 (saw
// jump, pulse rise, sub flip, triangle top corner). The naive waves are
// computed from the phase each sample and every event passed is smoothed at
// its exact fraction, so the output runs one sample late. A one-pole stage
// (coefficient 1.4) with a DC tracker of DC Blocking Hz and a light
// −0.1·previous tilt follows. Levels are half the level law, ramped across the
// block; the increment is capped at 0.6 cycles per sample.
//
// Phase Mode "Reset" starts at 0, "Random" at a random phase, "Free" at the
// phase where the previous voice of this module ended, advanced by the time
// passed since (the stored phase is taken by the next voice only; a second
// voice started at once gets a random phase).
//
// Threads: settings from the message thread; init, render and free on the
// audio thread.

#include <cstdint>

#include "engine/dsp/blocks/Coefficients.h"
#include "engine/dsp/filters/Filter.h"
#include "engine/dsp/filters/osc/OscCommon.h"

namespace tarvo {

class FilterAnalogOsc;

struct AnalogOscState {
    float const* pitch = nullptr;
    float phase = -1.0f;  // negative until the first block
    float width = 0.5f;
    float subSign = -1.0f;
    bool pulseHigh = true;
    bool cornerPending = true;
    osc::StepSmoother smoother;
    float stage = 0.0f;     // E, the one-pole output stage
    float dc = 0.0f;        // z, the DC tracker
    float dcCoef = 0.0f;    // 2π·DC Blocking·T
    BlockRamp saw, pulse, triangle, sub, noise;

    // Adds `n` (≤ osc::MaxChunk) frames into `out`.
    void render(float* out, int n, FilterAnalogOsc* owner, float increment);
};

class FilterAnalogOsc : public Filter {
public:
    enum Index {
        kBypass = 1,
        kTune = 3,
        kSaw,
        kPulse,
        kPulseWidth,
        kMinWidth,
        kTriangle,
        kSub,
        kNoise,
        kDcBlocking,
        kPhaseMode,
        kCount
    };
    // Modulation inputs, in table order.
    enum Input { InTune, InSaw, InPulse, InPulseWidth, InTriangle, InSub, InNoise, InputCount };
    enum PhaseMode { PhaseReset, PhaseFree, PhaseRandom };
    static constexpr float MaxIncrement = 0.6f;

    explicit FilterAnalogOsc(Module* parent);
    void initAudio(Context* context, int maxBlock) override;
    void init(FilterState* state, VoiceInfo* voice, float samplePeriod) override;
    void render(FilterState* state, float** channels, int n, int& channelCount) override;
    void free(FilterState* state) override;

    static AnalogOscState* oscState(FilterState* state) { return osc::stateOf<AnalogOscState, InputCount>(state); }

    int32_t bypass = 0;
    double tune = 0.5;
    double saw = 1.0;
    double pulse = 0.0;
    double pulseWidth = 0.5;
    double minWidth = 1.0;
    double triangle = 0.0;
    double sub = 0.0;
    double noise = 0.0;
    double dcBlocking = 20.0;
    int32_t phaseMode = PhaseRandom;

private:
    friend struct AnalogOscState;
    void startPhase(AnalogOscState& s, float increment, float width, float pulseLevel);

    Context* context_ = nullptr;
    float samplePeriod_ = 1.0f / 44100.0f;
    int noiseHold_ = 1;
    float storedPhase_ = -1.0f;  // for "Free": phase + 1 when the sub was up
    int64_t storedClock_ = 0;
    osc::OscRandom random_;
};

}  // namespace tarvo
