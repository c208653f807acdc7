#pragma once
// A phase vocoder that changes a sample's duration but not its pitch: frames
// of 2048 with a hop of 512 on both sides. Analysis frames follow each other
// in the input; a fractional frame position grows by the speed for every
// 512 output frames and one analysis frame is taken per whole step, so the
// output lasts input/speed. Each output frame takes the newest magnitudes
// (interpolated between the last two below speed 0.3) and advances every
// bin's phase by the analysis phase change over one hop, or resets it to the
// analysis phase where the magnitude jumped by more than k times itself (k
// from Smoothing, larger when slowing down, 0.1 on a transient frame).
//
// Stereo runs the two channels side by side with their own phase-reset
// decisions (each bin follows its own channel's magnitudes); the transient
// flag and the frame timing are shared, so the channels never drift apart.
//
// Window 0.408·(1 − cos(2πk/2048)) on both sides: its squares overlap to 1 at
// a hop of 512. The very first frame is written straight from the input,
// weighted by the window overlap the missing earlier frames would have
// brought, so a note starts at once at full level.
//
// Guards: a silent bin has phase 0 (the arctangent's ratio is 0/0 there); the
// formant envelope ratio is 1 below a floor; the freeze decay is limited to
// (0, 1] and its per-frame factor and the damping to 0…1, so a frozen tail
// always fades. Input shorter than a frame is padded with zeros.
//
// Ending: after 8 analysis frames in a row without input, or, frozen, once no
// magnitude reaches 10⁻⁶, `pull` returns fewer frames than asked.
//
// Threads: PhaseVocShared is built on the message thread (FFT planning);
// init, pull and the setters run on the audio thread and allocate nothing.

#include <cstdint>

#include "engine/dsp/FFT.h"

namespace tarvo {

// The voice's sample data as the vocoder pulls it.
class PhaseVocInput {
public:
    // Fills up to `frames` frames (interleaved, the channel count of init)
    // into `out`; sets `frames` to the count delivered and returns it.
    virtual int phaseVocInput(float* out, int& frames) = 0;

protected:
    ~PhaseVocInput() = default;
};

// What every vocoder of one module shares: the transform and the window.
struct PhaseVocShared {
    static constexpr int Size = 2048;
    PhaseVocShared();
    FFT fft{Size};
    float window[Size];
    float firstWeight[Size];  // the overlap of the window squares from k on
};

class PhaseVoc {
public:
    static constexpr int Size = PhaseVocShared::Size;
    static constexpr int Hop = 512;
    static constexpr int Bins = Size / 2 + 1;
    static constexpr int DryFramesToEnd = 8;
    static constexpr float SilentMagnitude = 1e-6f;

    // Sets the vocoder up; the first pull reads the first frame (zero-padded
    // when the input is shorter), so a voice may install the vocoder before
    // its playback has started.
    void init(PhaseVocShared* shared, PhaseVocInput* input, int channels);
    void setSpeed(float speed) { speed_ = speed > 0.0f && speed <= 16.0f ? speed : (speed > 16.0f ? 16.0f : 0.0f); }
    void setSmoothing(float k) { smoothing_ = k; }
    void setFormant(float factor) { formant_ = factor > 0.0f ? factor : 1.0f; }
    // End Decay and End Damping (normalised, inputs added); freezing is on
    // when `enabled`.
    void setFreeze(bool enabled, float decay, float damping);

    // Writes up to `n` frames into out[0] (and out[1] for two channels);
    // fewer (down to 0) once the stream has ended.
    int pull(float** out, int n);
    bool ended() const { return ended_; }
    int channels() const { return channels_; }
    bool frozen() const { return frozen_; }

private:
    struct Channel {
        float input[Size];
        float mag[Bins];
        float prevMag[Bins];
        float phase[Bins];   // newest analysis phase
        float delta[Bins];   // its change over the last hop
        float synth[Bins];   // synthesis phase
        float ola[Size];
        float out[Hop];
    };

    void start();
    void nextSpec();
    bool renderFrame();
    void startFreeze();
    void formantShift(float* mag);
    void analyse(Channel& c);

    PhaseVocShared* shared_ = nullptr;
    PhaseVocInput* input_ = nullptr;
    int channels_ = 1;
    float speed_ = 1.0f;
    float smoothing_ = 0.2f;
    float formant_ = 1.0f;
    bool freezeEnabled_ = false;
    float freezeDecay_ = 1.0f;
    float freezeDamping_ = 1.0f;
    float position_ = 0.0f;
    float fluxLevel_ = 0.0f;
    bool transient_ = false;
    bool first_ = true;
    bool pending_ = false;
    bool frozen_ = false;
    bool ended_ = false;
    int dry_ = 0;
    int outRead_ = Hop;  // frames of the current output hop already pulled
    int outValid_ = Hop;
    float scratch_[Size];
    float envelope_[Bins];
    float read_[Hop * 2];
    Channel channel_[2];
};

}  // namespace tarvo
