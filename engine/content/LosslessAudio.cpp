/*
 * Decodes the block-compressed sample format into floats. LosslessAudio::expand checks an index of
 * block offsets and fetches the bytes of the needed blocks in one getCompressedData call. It then
 * hands each block to decodeCompressedBlock, along with the frames to skip at that block's start.
 * A block holds either raw 16- or 24-bit PCM, or one full-width first value per channel followed
 * by fixed-width deltas read through BlockBits.
 */
#include "engine/content/LosslessAudio.h"

#include <cmath>
#include <cstring>

#include "engine/content/ByteOrder.h"
#include "engine/content/SampleHeader.h"

namespace tarvo {

namespace {

// LSB-first bit reader over one block. The first 24 bits come from bytes
// 1..3; each refill appends the next 4 bytes above the bits still unread,
// and never reads past the block.
class BlockBits {
public:
    BlockBits(uint8_t const* block, size_t bytes) : block_(block), bytes_(bytes) {
        bits_ = uint64_t(block[1]) | (uint64_t(block[2]) << 8) | (uint64_t(block[3]) << 16);
        available_ = 24;
        position_ = 4;
    }
    bool take(int width, uint32_t& field) {
        // One refill suffices: a field is at most 31 bits wide, and fewer than 31 buffered bits
        // plus 32 new ones fit in 64.
        if (available_ < width) {
            if (position_ + 4 > bytes_)
                return false;
            bits_ |= uint64_t(bytes::le32(block_ + position_)) << available_;
            available_ += 32;
            position_ += 4;
        }
        field = uint32_t(bits_ & ((uint64_t(1) << width) - 1));
        bits_ >>= width;
        available_ -= width;
        return true;
    }

private:
    uint8_t const* block_;
    size_t bytes_;
    uint64_t bits_ = 0;
    int available_ = 0;
    size_t position_ = 0;
};

}  // namespace

bool decodeCompressedBlock(float* out, uint8_t const* block, size_t blockBytes, int channels, int frames,
                           int skip) {
    if (blockBytes < 1 || channels < 1 || channels > MaxSampleChannels || frames < 1 ||
        frames > CompressedBlockFrames || skip < 0 || skip >= frames)
        return false;
    // Bit 0x20 selects 24-bit source samples; the other bits give the delta width, where 0 means
    // uncompressed PCM.
    int const mode = block[0];
    bool const source24 = mode & 0x20;
    int const width = source24 ? 24 : 16;
    int const deltaWidth = mode & ~0x20;
    size_t const values = size_t(frames) * size_t(channels);
    size_t const skipped = size_t(skip) * size_t(channels);

    if (deltaWidth == 0) {
        if (source24) {
            // 24-bit PCM starts at byte 1 as three little-endian bytes per value. Each value is
            // placed in the top of an int32, so scaling by 2^-31 gives -1..1.
            if (1 + values * 3 > blockBytes)
                return false;
            uint8_t const* p = block + 1 + skipped * 3;
            for (size_t i = skipped; i < values; ++i, p += 3) {
                int32_t const v = int32_t((uint32_t(p[0]) << 8) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 24));
                *out++ = float(v) * 0x1p-31f;
            }
        } else {
            if (2 + values * 2 > blockBytes)
                return false;
            uint8_t const* p = block + 2 + skipped * 2;
            for (size_t i = skipped; i < values; ++i, p += 2)
                *out++ = float(int16_t(bytes::le16(p))) * 0x1p-15f;
        }
        return true;
    }

    if (deltaWidth >= 32 || blockBytes < 4)
        return false;
    float const scale = std::ldexp(1.0f, -(width - 1));
    // Fields are stored biased; a 16-bit first field 0x8005 means 5, which becomes 5 × 2^-15.
    int64_t const firstBias = int64_t(1) << (width - 1);
    int64_t const deltaBias = int64_t(1) << (deltaWidth - 1);
    int64_t previous[MaxSampleChannels];
    BlockBits bits(block, blockBytes);
    uint32_t field = 0;
    for (int c = 0; c < channels; ++c) {
        if (!bits.take(width, field))
            return false;
        previous[c] = int64_t(field) - firstBias;
        if (skip == 0)
            *out++ = float(previous[c]) * scale;
    }
    // Skipped frames are still summed, since every value depends on all earlier deltas; only
    // frames from skip on are written.
    for (int f = 1; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            if (!bits.take(deltaWidth, field))
                return false;
            // 64-bit sums cannot overflow within 256 frames of 31-bit deltas.
            previous[c] += int64_t(field) - deltaBias;
            if (f >= skip)
                *out++ = float(previous[c]) * scale;
        }
    }
    return true;
}

bool LosslessAudio::expand(float* out, uint8_t const* index, size_t indexBytes, int channels, int startFrame,
                           int endFrame) {
    if (!out || !index || indexBytes < 4 || startFrame < 0 || endFrame <= startFrame || channels < 1 ||
        channels > MaxSampleChannels)
        return false;
    size_t const indexWords = indexBytes / 4;
    // The index holds a block count followed by blockCount + 1 boundary offsets, all 32-bit
    // little-endian.
    int64_t const blockCount = int32_t(bytes::le32(index));
    // With B frames per block, startFrame B + 10 and endFrame 3B give blocks 1 and 2 (first 1,
    // last 3).
    int64_t const first = startFrame / CompressedBlockFrames;
    int64_t const last = (int64_t(endFrame) + CompressedBlockFrames - 1) / CompressedBlockFrames;
    if (blockCount < 0 || uint64_t(blockCount) + 2 > indexWords || first >= last || blockCount < last)
        return false;

    auto offset = [&](int64_t block) { return int64_t(int32_t(bytes::le32(index + 4 * (block + 1)))); };
    int64_t const begin = offset(first);
    if (begin < 0)
        return false;
    for (int64_t b = first; b < last; ++b)
        if (offset(b + 1) < offset(b))
            return false;
    int64_t const total = offset(last) - begin;
    if (total <= 0)
        return false;
    uint8_t const* data = getCompressedData(int(begin), int(total));
    if (!data)
        return false;

    float* cursor = out;
    for (int64_t b = first; b < last; ++b) {
        int64_t const blockStart = b * CompressedBlockFrames;
        int64_t const from = blockStart > startFrame ? blockStart : startFrame;
        int64_t const to = blockStart + CompressedBlockFrames < endFrame ? blockStart + CompressedBlockFrames : endFrame;
        // frames counts from the block start because the skipped frames must be rebuilt too. For
        // example, endFrame 3B - 5 gives frames B - 5 in block 2.
        int const frames = int(to - blockStart);
        int const skip = int(from - blockStart);
        if (!decodeCompressedBlock(cursor, data + (offset(b) - begin), size_t(offset(b + 1) - offset(b)), channels,
                                   frames, skip))
            return false;
        cursor += (to - from) * channels;
    }
    return true;
}

}  // namespace tarvo
