#pragma once
// Plays a sample's first resident buffer as a looped waveform (the sample
// oscillator's source): positions are relative to the buffer's start, reads
// wrap from the loop end to the loop start, and anything outside the buffer
// reads as silence.
//
// Threads: init and reset where the oscillator is set up (before audio or
// under the render lock); fetch on the audio thread (no allocation, no lock).
// The player holds the buffer's use count from init until reset/destruction,
// so the disk thread never frees it underneath.

namespace tarvo {

class Sample;
class StreamBuffer;
class Zone;

class StreamBufferPlayer {
public:
    StreamBufferPlayer() = default;
    ~StreamBufferPlayer() { reset(); }
    StreamBufferPlayer(StreamBufferPlayer const&) = delete;
    StreamBufferPlayer& operator=(StreamBufferPlayer const&) = delete;

    // False when the sample has no ready first buffer.
    bool init(Sample* sample, Zone* zone);
    void reset() noexcept;

    // Writes |frames| frames (all channels) from `position` on, backwards
    // for a negative count, then the last frame once more for
    // interpolation: `out` holds (|frames| + 1) × channels floats. Advances
    // `position`. Returns the channel count, or 0 when nothing was read.
    int fetch(float* out, int frames, int& position) noexcept;

    int channels() const { return channels_; }
    int start() const { return start_; }
    int loopStart() const { return loopStart_; }
    int loopEnd() const { return loopEnd_; }

private:
    bool readFrame(float* out, int position) const noexcept;

    StreamBuffer* buffer_ = nullptr;
    int channels_ = 0;
    int length_ = 0;
    int start_ = 0;
    int loopStart_ = 0;
    int loopEnd_ = 0;  // inclusive
    bool loop_ = false;
};

}  // namespace tarvo
