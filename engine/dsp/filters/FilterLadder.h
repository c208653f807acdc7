#pragma once
// A four-stage transistor-ladder low-pass with saturating, high-passed
// feedback, run at twice the sample rate.
//
// Each input sample makes two half-steps of the four one-pole stages: the
// first takes the input plus the feedback, the second only the feedback. The
// half-steps' stage inputs are interleaved through the 0.208/0.682 all-pass
// branches (the input through one branch per half-step, the feedback through
// the other), the output is read after the second half-step. The feedback is
// saturated by an asymmetric soft clipper whose rest value (0.19) the
// feedback high-pass ("Reso Low Cut") removes, so the high-pass starts there.
//
// Stage coefficient and feedback gain come from the cutoff once per block and
// ramp over 64 samples after the first block. When the resonance is above
// 85 % at the first block, the stage states are seeded with a small random
// value of alternating sign so that self-oscillation starts on its own. The
// random numbers come from the instrument's generator (found among the
// module's parents in initAudio); a ladder made alone, as in a test, draws
// from its own xorshift generator with a fixed seed instead.
//
// Channels: 0 and 1 are filtered (each has ten floats of state); further
// channels of a wider voice pass unfiltered, as the per-voice state has no
// room for more.
//
// Threads: initAudio on the message thread; init and render on the audio thread.

#include <cstdint>

#include "engine/dsp/filters/Filter.h"

namespace tarvo {

class IEffectHost;

class FilterLadder : public Filter {
public:
    enum Index { kModule, kBypass, kModRoutings, kCutoff, kResonance, kResoLowCut, kMode, kCount };
    enum Mode { ModeHP, ModeBP, ModeLP6, ModeLP12, ModeLP18, ModeLP24 };
    enum Input { InputCutoff, InputResonance, InputCount };

    explicit FilterLadder(Module* parent);

    void initAudio(Context* context, int maxBlock) override;
    void init(FilterState* state, VoiceInfo* voice, float samplePeriod) override;
    void render(FilterState* state, float** channels, int n, int& channelCount) override;

    int32_t bypass = 0;
    double cutoff = 0.549;
    double resonance = 0.0;
    double resoLowCut = 20.0;
    int32_t mode = ModeLP24;

private:
    // -1 <= r < 1 from the instrument's generator, or the own one.
    float randomBipolar();

    float samplePeriod_ = 1.0f / 44100.0f;
    IEffectHost* host_ = nullptr;
    uint32_t ownRandom_ = 0x9E3779B9u;
};

}  // namespace tarvo
