#pragma once
// Per-voice single-sideband frequency shifter (Hilbert pair times quadrature
// oscillator, engine/dsp/blocks/FrequencyShifter.h).
//
// Shift f = 0.05·e^(11.512925·m) Hz (5000 Hz from m = 1) with m = Range +
// input, plus 0.0602 per octave of voice pitch with Keytrack. Depth scales
// and signs the shift; "Up/Down" and "Down/Up" shift the second channel the
// other way and turn a mono voice into a stereo one (both channels from
// channel 0; the voice's buffers hold at least two channels). Only channels 0
// and 1 are shifted; further channels pass unchanged. Feedback adds up to half
// of the previous shifted output to the input; Mix (multiplied by its input)
// blends dry and shifted. Mix and feedback glide over 64 samples.
//
// Threads: render on the audio thread; settings are single stores.

#include "engine/dsp/filters/Filter.h"

namespace tarvo {

class FilterFreqShifter : public Filter {
public:
    enum Index { kModule, kBypass, kModRoutings, kMode, kRange, kKeytrack, kDepth, kFeedback, kMix, kCount };
    enum Input { InRange, InDepth, InFeedback, InMix, InputCount };
    enum Mode { Up, Down, UpDown, DownUp };

    explicit FilterFreqShifter(Module* parent);
    void init(FilterState* state, VoiceInfo* voice, float samplePeriod) override;
    void render(FilterState* state, float** channels, int n, int& channelCount) override;

    // Shift in Hz for a normalised range plus modulation.
    static double shiftHz(double range);

    int32_t bypass = 0;
    int32_t mode = Up;
    double range = 0.6;
    int32_t keytrack = 1;
    double depth = 1.0;
    double feedback = 0.0;
    double mix = 1.0;

private:
    float samplePeriod_ = 1.0f / 44100.0f;
};

}  // namespace tarvo
