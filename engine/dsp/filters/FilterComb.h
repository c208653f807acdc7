#pragma once
// A tuned feedback delay: comb filter with damping and stiffness.
//
// The loop delay is h = (g + 0.017 g²)·rate/30 samples for g = 30 Hz/Tune
// (Keytrack moves Tune with the voice's pitch, key 60 playing Tune as set).
// A one-pole in the loop damps the repeats ("Damping"); a first-order
// all-pass supplies the fractional part of the delay and, with "Stiffness",
// L extra samples of frequency-dependent delay that spread the partials. A
// DC blocker keeps the loop from piling up offsets; the feedback gain carries
// a matching small boost so ±100 % rings long but decays. "Mix" (-100…100 %)
// sets the wet level and sign; "Post" adds it to the dry signal, "Pre" also
// feeds the loop only by |Mix| and fades the dry signal down.
//
// When the delay's integer part changes, reads cross-fade from the old to the
// new position over 64 samples (a new change waits until that fade is done),
// so a tune glide never clicks. The all-pass coefficient ramps over 64
// samples, the mix over 640, the feedback follows its target by 3 % a block.
//
// Memory: the delay line lives in the voice's memory buffer, interleaved
// stereo frames, sized from the sample rate: the longest delay (Tune at
// 30 Hz: 1.017·rate/30 frames) plus the all-pass and cross-fade reach.
// getRequiredMemoryBufferBytes() answers for the rate given to initAudio (for
// 192 kHz before that); init asks the voice for the size at its own rate, and
// when the voice has no such buffer the filter passes the audio unchanged.
// Reads are kept inside the buffer (and asserted in debug builds).
//
// Channels: the output has at most two channels; a wider voice loses the
// rest (the loop's stereo memory is all the voice gives it).
//
// Threads: initAudio and getRequiredMemoryBufferBytes on the message thread;
// init and render on the audio thread.

#include <cstdint>

#include "engine/dsp/filters/Filter.h"

namespace tarvo {

class FilterComb : public Filter {
public:
    enum Index { kModule, kBypass, kModRoutings, kTune, kKeytrack, kFeedback, kDamping, kStiffness, kMix, kMixMode, kCount };
    enum MixMode { MixPre, MixPost };
    enum Input { InputTune, InputFeedback, InputDamping, InputMix, InputCount };
    static constexpr float DefaultRate = 192000.0f;

    explicit FilterComb(Module* parent);

    void initAudio(Context* context, int maxBlock) override;
    void init(FilterState* state, VoiceInfo* voice, float samplePeriod) override;
    void render(FilterState* state, float** channels, int n, int& channelCount) override;
    int getRequiredMemoryBufferBytes() const override;

    // Frames of delay memory for a sample rate.
    static int delayFrames(float sampleRate);
    // The loop delay in samples for normalised Tune (plus modulation) and the
    // voice pitch offset in octaves from key 60 (0 without Keytrack).
    static double loopDelay(double tune, double octaves, double sampleRate);

    int32_t bypass = 0;
    double tune = 0.3728;
    int32_t keytrack = 0;
    double feedback = 0.5;
    double damping = 1.0;
    double stiffness = 0.0;
    double mix = 1.0;
    int32_t mixMode = MixPost;

protected:
    // For classes that process alike under another name and table.
    FilterComb(Module* parent, Param const* table);

private:
    void bind(Param const* table);

    float samplePeriod_ = 1.0f / 44100.0f;
    float audioRate_ = 0.0f;  // from initAudio; 0 until then
};

}  // namespace tarvo
