#pragma once
// Plays a zone's sample as a slow modulation source: once per block the
// sample's value at the play position (linear between two frames) goes to
// event parameter 0 (channel 0) and, for a stereo sample, event parameter 1.
// The audio is unchanged.
//
// At note start the zone of Mapping for the played key (plus "Key" as an
// offset; −1, "As Played", adds nothing) is taken from the instrument through
// IWaveformSource. The first block starts at (Start Pos + input)·region
// length; each block advances by Speed²·4·(multiplicative input)·n·rate
// frames, rate = sample rate / engine rate, with Keytrack times
// 2^((offset + 60 − root key)/12) and the voice's pitch. With Tempo Track the
// advance also scales by tempo/120, so a waveform made at 120 bpm keeps its
// place in the bar at any tempo. The position never leaves the region: a
// looping zone wraps, any other holds its last frame.
//
// Threads: render on the audio thread; initAudio on the message thread.

#include "engine/dsp/filters/Filter.h"
#include "engine/dsp/filters/utility/WaveformSource.h"

namespace tarvo {

class FilterModWaveform : public Filter {
public:
    enum Index { kModule, kBypass, kModRoutings, kMapping, kKey, kKeytrack, kTempoTrack, kStartPos, kSpeed, kCount };
    enum Input { InStartPos, InSpeed, InputCount };

    explicit FilterModWaveform(Module* parent);
    void initAudio(Context* context, int maxBlock) override;
    void init(FilterState* state, VoiceInfo* voice, float samplePeriod) override;
    void render(FilterState* state, float** channels, int n, int& channelCount) override;
    void free(FilterState* state) override;

    // A play position (frames from the region start) kept inside the region.
    static double keepInside(double position, int64_t length, bool loops);

    int32_t bypass = 0;
    int32_t mapping = 1;
    int32_t key = -1;
    int32_t keytrack = 1;
    int32_t tempoTrack = 0;
    double startPos = 0.0;
    double speed = 0.5;

private:
    Context* context_ = nullptr;
    IWaveformSource* source_ = nullptr;
    float samplePeriod_ = 1.0f / 44100.0f;
};

}  // namespace tarvo
