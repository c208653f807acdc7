#pragma once
// A set of channel buffers for one engine block plus a mask of the channels
// that hold signal this block, so silent channels cost nothing. A channel whose
// mask bit is clear holds garbage and must not be read.
//
// Threads: audio thread only, after construction on the message thread.

#include <cstdint>

namespace tarvo {

class Bus {
public:
    static constexpr int MaxChannels = 8;

    // With `channels` the bus refers to external channel pointers (all `count`
    // marked active); with null it owns count x length zeroed floats.
    Bus(float** channels, int count, int length);
    ~Bus();
    Bus(Bus const&) = delete;
    Bus& operator=(Bus const&) = delete;

    // Zeroes the first n samples of every active channel, then clears the mask.
    void clear(int n);
    bool isSilent(int n, float threshold) const;
    float peakLevel(int n) const;
    // Adds (or copies into inactive channels) this bus into `destination` at
    // `offset` for n samples with a gain ramp from `gainState` towards `target`;
    // leaves `gainState` at the gain after the last sample.
    void mix(Bus* destination, int offset, int n, float& gainState, float target) const;

    bool isActive(int channel) const { return (activeMask >> channel) & 1; }
    void setActive(int channel) { activeMask |= 1 << channel; }

    int channelCount = 0;
    int32_t activeMask = 0;
    float** channels = nullptr;
    int length = 0;

private:
    float* owned_ = nullptr;
    float* ownedPointers_[MaxChannels] = {};
    float** external_ = nullptr;
};

}  // namespace tarvo
