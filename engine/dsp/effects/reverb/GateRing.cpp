/*
 * Sizes the shared ring, places each stage's taps for a gate length, and clears the ring in
 * bounded pieces.
 */
#include "engine/dsp/effects/reverb/GateRing.h"

#include <algorithm>

namespace tarvo {
namespace {

constexpr int BaseLengths[GateRing::Stages] = {959, 1131, 1271, 1477};
constexpr int BaseOffsets[GateRing::Stages] = {99, 123, 171, 203};

}  // namespace

void GateRing::init(double sampleRate, int longestGate) {
    // At 48 kHz the stage lengths sum to 4838; above 64 kHz and above 128 kHz every length doubles
    // or quadruples.
    int const scale = sampleRate <= 64000.0 ? 1 : sampleRate <= 128000.0 ? 2 : 4;
    int sum = 0;
    for (int k = 0; k < Stages; ++k) {
        length_[k] = BaseLengths[k] * scale;
        offset_[k] = BaseOffsets[k] * scale;
        sum += length_[k];
    }
    size_ = std::max(int(0.7 * sampleRate), sum + std::max(0, longestGate) + 1);
    ring_.assign(size_t(size_), 0u);
    cleared_ = size_;
    setTaps(0);
}

void GateRing::setTaps(int gate) {
    int const sum = length_[0] + length_[1] + length_[2] + length_[3];
    gate = std::clamp(gate, 0, size_ - sum - 1);
    int start = 0;
    for (int k = 0; k < Stages; ++k) {
        a_[k] = start;
        b_[k] = start + length_[k] - offset_[k];
        // The gate tap is S plus the largest multiple of L_k not above the gate: gate 4800 with
        // L_0 = 959 gives 4838 + 4795 = 9633.
        g_[k] = sum + gate - gate % length_[k];
        start += length_[k];
    }
    a_[Stages] = sum;
}

bool GateRing::clearSome(int count) {
    int const end = std::min(size_, cleared_ + std::max(0, count));
    std::fill(ring_.begin() + cleared_, ring_.begin() + end, 0u);
    cleared_ = end;
    return cleared_ >= size_;
}

}  // namespace tarvo
