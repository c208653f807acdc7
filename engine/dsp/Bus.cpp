/*
 * Implements channel storage and the per-block operations of a bus. The constructor either wraps
 * the caller's pointers or carves one owned allocation into MaxChannels aligned channels. clear,
 * isSilent, peakLevel and mix only touch channels whose activeMask bit is set. mix moves signal
 * between buses, ramping the gain and marking destination channels active as it writes them.
 */
#include "engine/dsp/Bus.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/dsp/VectorMath.h"

namespace tarvo {

Bus::Bus(float** external, int count, int blockLength) : length(blockLength) {
    channelCount = std::clamp(count, 0, MaxChannels);
    if (external != nullptr) {
        external_ = external;
        channels = external;
        // e.g. a count of 2 gives mask 0b11; an owned bus starts with the mask at 0.
        activeMask = (1 << channelCount) - 1;
        return;
    }
    // The stride is rounded up to a multiple of 4 floats: a block length of 10 gives 12.
    int const stride = ((std::max(blockLength, 1) + 3) / 4) * 4;  // keeps every channel 16-byte aligned
    // The 4 spare floats leave room for the loop below to move base forward to a 16-byte boundary.
    owned_ = new float[size_t(MaxChannels) * size_t(stride) + 4]();
    float* base = owned_;
    while ((reinterpret_cast<uintptr_t>(base) & 15) != 0)
        ++base;
    for (int i = 0; i < MaxChannels; ++i)
        ownedPointers_[i] = base + size_t(i) * size_t(stride);
    channels = ownedPointers_;
}

Bus::~Bus() { delete[] owned_; }

void Bus::clear(int n) {
    for (int c = 0; c < channelCount; ++c)
        if (isActive(c))
            VectorMath::clear(channels[c], n);
    activeMask = 0;
}

bool Bus::isSilent(int n, float threshold) const {
    for (int c = 0; c < channelCount; ++c)
        if (isActive(c))
            for (int i = 0; i < n; ++i)
                if (std::fabs(channels[c][i]) > threshold)
                    return false;
    return true;
}

float Bus::peakLevel(int n) const {
    float peak = 0.0f;
    for (int c = 0; c < channelCount; ++c)
        if (isActive(c))
            peak = std::max(peak, VectorMath::peakLevel(channels[c], n));
    return peak;
}

void Bus::mix(Bus* destination, int offset, int n, float& gainState, float target) const {
    // Nothing is written when the current gain and the target sum to zero.
    if (gainState + target == 0.0f || destination == nullptr || n <= 0)
        return;
    float step = 0.0f;
    // A gap above 0.001 is spread as a step of gap × 0.0015625 (0 towards 1 gives 0.0015625); a
    // smaller gap snaps straight to the target.
    if (std::fabs(target - gainState) > 0.001f)
        step = (target - gainState) * 0.0015625f;
    else
        gainState = target;
    float after = gainState;
    for (int c = 0; c < channelCount && c < destination->channelCount; ++c) {
        if (!isActive(c))
            continue;
        float* out = destination->channels[c];
        if (destination->isActive(c)) {
            after = VectorMath::mix(out + offset, channels[c], n, gainState, step);
        } else {
            // A channel that starts holding signal mid-block must not leave the
            // samples before `offset` as garbage.
            VectorMath::clear(out, offset);
            after = VectorMath::copy(out + offset, channels[c], n, gainState, step);
            destination->setActive(c);
        }
    }
    // Every channel starts from the same gainState, so `after` is the shared gain after the ramp.
    // With no active channel it stays at the start value.
    gainState = after;
}

}  // namespace tarvo
