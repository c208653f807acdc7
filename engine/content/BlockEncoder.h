#pragma once
// Encoder for the container's block-compressed sample form (see
// LosslessAudio.h for the format). For each 256-frame block it picks the
// narrowest delta width that holds every frame-to-frame difference and keeps
// the block stored instead when that is not smaller or the width would reach
// 26 bits. Coded blocks are padded to a multiple of 4 bytes, exactly the bytes
// the decoder reads. Block offsets are relative to the start of the data
// (first 0, last = data size).
//
// Threads: pure functions.

#include <cstdint>
#include <vector>

namespace tarvo {

struct EncodedBlocks {
    std::vector<uint8_t> index;  // (B + 2) little-endian 32-bit integers
    std::vector<uint8_t> data;
};

// Widest delta the encoder uses; the decoder accepts up to 31.
constexpr int MaxEncodedDeltaWidth = 25;

// `samples` holds frames × channels interleaved integers of `bits` (16 or 24)
// bits. False for other widths, channel counts outside 1..16, values out of
// range, or a stream that would not fit 32-bit offsets.
bool encodeBlocks(int32_t const* samples, int channels, int frames, int bits, EncodedBlocks& out);

}  // namespace tarvo
