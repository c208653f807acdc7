#pragma once
// Plays a zone of another mapping as an oscillator, or as grains.
//
// At note start the instrument (ISampleOscHost) opens the zone of Mapping
// that holds the voice's key + Key Shift and velocity; without one the voice
// passes through. Play range: the loop when the zone loops, else start…end.
// Pitch in octaves: the zone's tuning − 3, plus with Keytrack the voice pitch
// and (Key Shift − root + 60)/12; the increment rate·2^(6·Tune + input) is
// capped at 16 source frames per output frame. Level A(Mix·input), ramped.
//
// Normal mode reads from (Sample Pos + input)·range on, the sum limited to
// 0…1, resampled by SampleOscInterp (state carried across blocks); a looping
// range wraps, otherwise the oscillator falls silent at the end (the
// resampler is fed silence for its last few outputs). Grain mode: a grain centre moves by
// (4·(Sample Speed·input) − 2)·(sample rate of the sample)·T per output frame
// (× host tempo/(zone tempo or 120) with Tempo Track), forwards or backwards;
// every grain length (10000^(Grain Size + input)·0.1 ms, at least 16 frames)
// a new reader starts at the centre and fades in over the old one with the
// smoothstep s²·(3 − 2s), reading in the direction the centre last moved
// (more than 10 frames) at the increment times a random pitch factor
// 2^((Random Pitch + input)²·(r − 1)), r uniform in 0…2. Every position —
// play position, grain centre, readers — is kept inside the play range
// (wrapped), so a long note never runs off and nothing overflows.
//
// Display: when the module has a meter control, the play position as a share
// of the play range (normal mode: the frame being heard; grains: the grain
// centre) is written to it once per engine block by the first voice that
// renders the module in that block with a zone open: the newest sounding
// voice (osc::BlockDisplay).
//
// All reading goes through the zone's StreamBufferPlayer (silence outside
// its buffer). A stereo sample makes a mono voice stereo, the voice's signal
// copied to both channels first.
//
// Threads: settings and initAudio (finds the host) on the message thread;
// init, render and free on the audio thread.

#include <cstdint>

#include "engine/content/StreamBufferPlayer.h"
#include "engine/dsp/blocks/Coefficients.h"
#include "engine/dsp/filters/Filter.h"
#include "engine/dsp/filters/osc/OscCommon.h"
#include "engine/dsp/filters/osc/SampleOscHost.h"
#include "engine/dsp/filters/osc/SampleOscInterp.h"

namespace tarvo {

struct SampleOscState {
    StreamBufferPlayer player;
    float const* pitch = nullptr;
    double centre = 0.0;     // grain mode: where new grains start
    int32_t position = 0;    // normal mode: the next frame the resampler takes, relative to the player's buffer
    SampleOscInterp interp;  // normal mode's resampler
    float moved = 0.0f;      // centre movement since the last anchor
    float reader[2] = {};    // grain readers
    float readerRate[2] = {};
    float fade = 1.0f;       // share of the newer reader
    int32_t start = 0;       // play range, inclusive
    int32_t end = 0;
    float pitchOffset = 0.0f;  // octaves
    float rateBase = 0.0f;     // the sample's rate × T
    float grainTempo = 1.0f;   // tempo factor of the grain centre
    BlockRamp level;
    int8_t direction = 1;
    int8_t newer = 0;
    bool loops = false;      // the range is a loop: positions wrap
    bool open = false;
    bool started = false;
    bool finished = false;
    int8_t tail = 0;         // frames of silence fed past the end (normal mode)
};

class FilterSampleOsc : public Filter {
public:
    enum Index {
        kBypass = 1,
        kMapping = 3,
        kKeyShift,
        kTune,
        kKeytrack,
        kSamplePos,
        kMix,
        kGrainMode,
        kGrainSize,
        kSampleSpeed,
        kTempoTrack,
        kRandomPitch,
        kCount
    };
    enum Input { InTune, InSamplePos, InMix, InGrainSize, InSampleSpeed, InRandomPitch, InputCount };
    static constexpr float MaxIncrement = 16.0f;
    static constexpr int MinGrain = 16;

    explicit FilterSampleOsc(Module* parent);
    void initAudio(Context* context, int maxBlock) override;
    void init(FilterState* state, VoiceInfo* voice, float samplePeriod) override;
    void render(FilterState* state, float** channels, int n, int& channelCount) override;
    void free(FilterState* state) override;

    static SampleOscState* oscState(FilterState* state);

    int32_t bypass = 0;
    int32_t mapping = 1;
    int32_t keyShift = 0;
    double tune = 0.5;
    int32_t keytrack = 1;
    double samplePos = 0.0;
    double mix = 1.0;
    int32_t grainMode = 0;
    double grainSize = 0.75;
    double sampleSpeed = 0.75;
    int32_t tempoTrack = 0;
    double randomPitch = 0.0;

private:
    // One frame (both channels) at fractional `position`.
    static void readAt(SampleOscState& s, double position, float* frame);
    void renderNormal(SampleOscState& s, float increment, float* left, float* right, int n);
    // Takes `count` frames from the play position on into `out` (interleaved),
    // wrapping in a loop and reading silence past the end of a one-shot range.
    static void take(SampleOscState& s, float* out, int count);
    void writeDisplay(SampleOscState const& s);
    void renderGrains(SampleOscState& s, float increment, float* left, float* right, int n, float const* in);

    ISampleOscHost* host_ = nullptr;
    Context* context_ = nullptr;
    float samplePeriod_ = 1.0f / 44100.0f;
    osc::OscRandom random_;
    osc::BlockDisplay display_;
};

}  // namespace tarvo
