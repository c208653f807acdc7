/*
 * Turns interleaved 16- or 24-bit integer samples into the container's block-compressed form: an
 * index of block offsets and a data stream of 256-frame blocks. For each block, encodeBlocks
 * measures the per-channel frame-to-frame deltas and picks a width with deltaWidthFor. It then
 * compares the padded coded size from codedBlockBytes with the stored size. A block is written
 * either whole by storeBlock or packed through a BitWriter, which adds fields least-significant
 * bit first to the caller's vector and must be flushed before the block is padded.
 */
#include "engine/content/BlockEncoder.h"

#include <limits>

#include "engine/content/ByteOrder.h"
#include "engine/content/LosslessAudio.h"
#include "engine/content/SampleHeader.h"

namespace tarvo {

namespace {

class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
    // Each field goes above the pending bits and whole bytes leave from the bottom; at most 7 bits
    // wait between calls, so a 32-bit field still fits the 64-bit accumulator.
    void put(uint32_t field, int width) {
        bits_ |= uint64_t(field) << count_;
        count_ += width;
        while (count_ >= 8) {
            out_.push_back(uint8_t(bits_));
            bits_ >>= 8;
            count_ -= 8;
        }
    }
    void flush() {
        // Emits the last partial byte with its unused high bits zero.
        if (count_ > 0)
            out_.push_back(uint8_t(bits_));
        bits_ = 0;
        count_ = 0;
    }

private:
    std::vector<uint8_t>& out_;
    uint64_t bits_ = 0;
    int count_ = 0;
};

// Smallest g with every delta in [-2^(g-1), 2^(g-1) - 1].
int deltaWidthFor(int64_t lowest, int64_t highest) {
    int g = 1;
    // Widens until both extremes fit the signed range of g bits; deltas -5 and 3 need g = 4, whose
    // range is -8..7.
    while (g < 40 && (lowest < -(int64_t(1) << (g - 1)) || highest > (int64_t(1) << (g - 1)) - 1))
        ++g;
    return g;
}

// Bytes the decoder consumes for a coded block of `bits` stream bits: the
// mode byte, three bytes, then whole 32-bit words.
size_t codedBlockBytes(uint64_t bits) {
    // The first 24 stream bits share a word with the mode byte and the rest take whole 32-bit
    // words; 100 bits give (100 - 24 + 31) / 32 = 3 words, so 16 bytes.
    uint64_t const words = bits <= 24 ? 0 : (bits - 24 + 31) / 32;
    return size_t(4 + 4 * words);
}

void storeBlock(std::vector<uint8_t>& out, int32_t const* block, size_t values, int bits) {
    if (bits == 24) {
        // The mode byte carries no width here, unlike a coded block's, and each value follows as
        // three little-endian bytes.
        out.push_back(0x20);
        for (size_t i = 0; i < values; ++i) {
            uint32_t const v = uint32_t(block[i]);
            out.push_back(uint8_t(v));
            out.push_back(uint8_t(v >> 8));
            out.push_back(uint8_t(v >> 16));
        }
    } else {
        out.push_back(0x00);
        out.push_back(0x00);  // pad: 16-bit values start at byte 2
        for (size_t i = 0; i < values; ++i) {
            uint32_t const v = uint32_t(block[i]);
            out.push_back(uint8_t(v));
            out.push_back(uint8_t(v >> 8));
        }
    }
}

}  // namespace

bool encodeBlocks(int32_t const* samples, int channels, int frames, int bits, EncodedBlocks& out) {
    out.index.clear();
    out.data.clear();
    if ((bits != 16 && bits != 24) || channels < 1 || channels > MaxSampleChannels || frames < 0 ||
        (frames > 0 && !samples))
        return false;
    // Signed range of a `bits`-bit sample, -32768..32767 for 16; one value outside it rejects the
    // whole input.
    int32_t const lowest = -(1 << (bits - 1));
    int32_t const highest = (1 << (bits - 1)) - 1;
    size_t const total = size_t(frames) * size_t(channels);
    for (size_t i = 0; i < total; ++i)
        if (samples[i] < lowest || samples[i] > highest)
            return false;

    int const blockCount = (frames + CompressedBlockFrames - 1) / CompressedBlockFrames;
    std::vector<uint32_t> offsets;
    offsets.reserve(size_t(blockCount) + 1);
    for (int b = 0; b < blockCount; ++b) {
        offsets.push_back(uint32_t(out.data.size()));
        // The last block may be short: 600 frames give blocks of 256, 256 and 88.
        int const n = frames - b * CompressedBlockFrames < CompressedBlockFrames ? frames - b * CompressedBlockFrames
                                                                                 : CompressedBlockFrames;
        int32_t const* block = samples + size_t(b) * CompressedBlockFrames * size_t(channels);
        size_t const values = size_t(n) * size_t(channels);

        // Starting both at 0 gives a one-frame block, which has no deltas, the width 1.
        int64_t low = 0, high = 0;
        for (size_t i = size_t(channels); i < values; ++i) {
            int64_t const delta = int64_t(block[i]) - block[i - size_t(channels)];
            low = delta < low ? delta : low;
            high = delta > high ? delta : high;
        }
        int const g = deltaWidthFor(low, high);
        // The first frame's values are written whole and every later value as a g-bit delta; 256
        // stereo 16-bit frames with g = 5 make 32 + 510 × 5 = 2582 bits, so 324 coded bytes
        // against 1026 stored.
        uint64_t const streamBits = uint64_t(channels) * uint64_t(bits) + uint64_t(values - size_t(channels)) * uint64_t(g);
        size_t const coded = codedBlockBytes(streamBits);
        size_t const stored = bits == 24 ? 1 + values * 3 : 2 + values * 2;
        // Storing also wins on a tie.
        if (g > MaxEncodedDeltaWidth || coded >= stored) {
            storeBlock(out.data, block, values, bits);
        } else {
            size_t const start = out.data.size();
            out.data.push_back(uint8_t((bits == 24 ? 0x20 : 0x00) | g));
            BitWriter writer(out.data);
            // Biases make every field unsigned: first values shift by half the sample range and
            // are masked to `bits`, deltas shift by half the delta range, so with g = 5 a delta of
            // -16 is written as 0.
            uint32_t const firstBias = uint32_t(1) << (bits - 1);
            uint32_t const deltaBias = uint32_t(1) << (g - 1);
            for (int c = 0; c < channels; ++c)
                writer.put((uint32_t(block[c]) + firstBias) & ((uint32_t(1) << bits) - 1), bits);
            for (size_t i = size_t(channels); i < values; ++i)
                writer.put(uint32_t(block[i] - block[i - size_t(channels)]) + deltaBias, g);
            writer.flush();
            // Zero-pads to the byte count codedBlockBytes gives, so each offset matches what the
            // decoder consumes.
            out.data.resize(start + coded, 0);
        }
        // Offsets are stored as 32-bit values; this keeps every one within the int32 range.
        if (out.data.size() > size_t(std::numeric_limits<int32_t>::max()))
            return false;
    }
    offsets.push_back(uint32_t(out.data.size()));

    // Layout: the block count, one start offset per block, then the data size as the final offset.
    out.index.resize((size_t(blockCount) + 2) * 4);
    bytes::putLe32(out.index.data(), uint32_t(blockCount));
    for (size_t i = 0; i < offsets.size(); ++i)
        bytes::putLe32(out.index.data() + 4 * (i + 1), offsets[i]);
    return true;
}

}  // namespace tarvo
