#pragma once
// How FilterModWaveform reads a zone's sample without knowing the voice
// engine: the instrument implements this interface (it owns the mappings,
// zones and samples); the filter finds it among its parents at initAudio.
//
// Threads: audio thread (note start, render, voice free).

#include <cstdint>

namespace tarvo {

class VoiceInfo;

// One zone's playable stretch of a sample, in the sample's frames.
struct WaveformRegion {
    void* sample = nullptr;  // the source's handle; a use count is held while set
    int64_t start = 0;       // first frame of the region
    int64_t length = 0;      // frames in the region, at least 1
    int32_t loops = 0;       // 1: the region is the zone's loop (Start … Loop End)
    int32_t channels = 1;    // 1 or 2
    float sampleRate = 44100.0f;
    int32_t rootKey = 60;
};

class IWaveformSource {
public:
    // The zone of mapping `mapping` (1-based) for key = clamp(the voice's
    // played key + keyOffset, 0, 127) and the voice's velocity. Fills `region`
    // (Start…End, or Start, at most Loop Start, to Loop End when the zone
    // loops, both clamped to the sample) and holds a use count on the sample.
    // False when the mapping or zone does not exist.
    virtual bool acquireWaveform(int mapping, VoiceInfo const& voice, int keyOffset, WaveformRegion& region) = 0;
    // Channels 0 and 1 of frame `frame` (region.start ≤ frame < region.start +
    // region.length); a mono sample writes out[0] only.
    virtual void readWaveformFrame(WaveformRegion const& region, int64_t frame, float* out) = 0;
    // Gives the use count back.
    virtual void releaseWaveform(WaveformRegion& region) = 0;

protected:
    ~IWaveformSource() = default;
};

}  // namespace tarvo
