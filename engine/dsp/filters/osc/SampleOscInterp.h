#pragma once
// The sample oscillator's resampler: source frames are pushed in as the read
// head passes them, output frames come out one per step of `increment`
// source frames (capped at MaxIncrement).
//
// The output is the held source (each frame held until the next one) averaged
// over a window that ends at the read head and spans max(increment, 1) source
// frames:
//  - increment ≥ 1: the window is one output step. Every source frame h
//    passed leaves a share l of the step after it (0 ≤ l < 1); with Δ = h −
//    the value held before it, the next output = the value held at the step's
//    start + Σ l·Δ. At increment 1 this is linear interpolation; above 1 it
//    averages all the frames of the step, which keeps a high tone from
//    folding back as plain linear interpolation (which only looks at the last
//    two frames) would.
//  - increment < 1: the window is one source frame, which is linear
//    interpolation between the last two frames at the head's fraction.
// Both averages droop at high frequencies by about l·(1 − l)·ω²/2. A
// symmetric quadratic correction per source frame passed undoes that to
// second order without moving DC or the signal's centre: the output before
// the one that took l·Δ gets Δ·(l² − l)/4, the output after it −Δ·(l² − l)/4.
// Because the output before is still corrected, outputs come one frame late;
// `prime` sets the head so that the first output is the start position
// exactly and, at increment 1 and a whole start, every output is a source
// frame unchanged.
//
// Threads: audio thread only (per-voice state, no allocation).

#include <cstdint>

namespace tarvo {

class SampleOscInterp {
public:
    static constexpr float MaxIncrement = 16.0f;

    // Starts at fraction `fraction` (0…1) between source frames `first` and
    // `second` (one float per channel each). The next frame pushed is the one
    // after `second`.
    void prime(float const* first, float const* second, int channels, float fraction);

    // How many source frames render(…, n, …, increment) will take.
    int framesNeeded(int n, float increment) const;

    // Writes n output frames to left (and right: the second channel, or a copy
    // of a mono source; null for none), taking framesNeeded(n, increment)
    // frames from `source` (interleaved, `channels` floats per frame).
    // Returns the number of frames taken.
    int render(float* left, float* right, int n, float const* source, int channels, float increment);

    // The head's fraction between the last two frames pushed.
    float fraction() const { return phase_; }

private:
    struct Channel {
        float before = 0.0f;  // the frame held before the last one
        float held = 0.0f;    // the last frame pushed
        float pending = 0.0f; // the output not yet delivered
        float carry = 0.0f;   // correction for the output after the next
    };
    static constexpr int MaxOutputs = 64;  // stereo renders without a right buffer go in parts of this
    static float clampIncrement(float increment);
    template <int Channels>
    int renderChannels(float* const* out, int n, float const* source, float increment);

    Channel channel_[2];
    float phase_ = 0.0f;  // 0…1: the head's position past the last frame pushed
};

}  // namespace tarvo
