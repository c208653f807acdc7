#pragma once
// The container's block-compressed sample form and its decoder.
//
// A compressed sample is a stream of blocks of 256 frames (channels
// interleaved) plus a block index of little-endian 32-bit integers: element 0
// is the block count B, elements 1..B+1 the byte offsets of blocks 0..B in the
// stream (the last one is the stream's end). A block starts with a mode byte:
// bit 5 set means a 24-bit source, the other bits are the delta width g.
// g = 0 stores the samples (16-bit: one pad byte, then little-endian 16-bit
// values; 24-bit: 3-byte little-endian values right after the mode byte).
// g > 0 is an LSB-first bit stream: the first frame as h-bit fields
// (value + 2^(h-1)), every further frame as g-bit deltas (delta + 2^(g-1)).
//
// The decoder trusts nothing: the block count is checked against the index's
// real length, offsets must be non-decreasing, g must be below 32, and no
// block is read past its own end.
//
// Threads: one object, one thread (getCompressedData may reuse a buffer).

#include <cstddef>
#include <cstdint>

namespace tarvo {

constexpr int CompressedBlockFrames = 256;

class LosslessAudio {
public:
    virtual ~LosslessAudio() = default;
    // `bytes` bytes of the compressed stream starting at `offset`, or null
    // when that range is not available.
    virtual uint8_t const* getCompressedData(int offset, int bytes) = 0;

    // Decodes frames [startFrame, endFrame) into `out` ((endFrame - startFrame)
    // × channels floats, full scale ±1). `index` holds `indexBytes` bytes of
    // the block index. False when anything does not add up; `out` may then be
    // partly written.
    bool expand(float* out, uint8_t const* index, size_t indexBytes, int channels, int startFrame,
                int endFrame);
};

// Decodes one block of `frames` frames from `block` (`blockBytes` long),
// skipping the first `skip` frames of output. Exposed for tests and fuzzing.
bool decodeCompressedBlock(float* out, uint8_t const* block, size_t blockBytes, int channels, int frames,
                           int skip);

}  // namespace tarvo
