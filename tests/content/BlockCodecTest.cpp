// The container's block-compressed form: the encoder's choices, bit-exact
// round trips through a container, and the decoder's refusal of damaged
// indexes and blocks.

#include <gtest/gtest.h>

#include "engine/content/BlockEncoder.h"
#include "engine/content/ByteOrder.h"
#include "engine/content/ContainerSampleReader.h"
#include "engine/content/LosslessAudio.h"
#include "engine/content/TEBlobFileReader.h"
#include "tests/content/ContainerFixtures.h"

using namespace tarvo;
using namespace tarvo::testing;

namespace {

// Decodes from a compressed stream held in memory.
class MemoryStream final : public LosslessAudio {
public:
    // Takes the stream bytes by value, so each case's vector is moved in and owned by this stream
    // for its lifetime.
    explicit MemoryStream(std::vector<uint8_t> data) : data_(std::move(data)) {}
    // Returns null for a negative offset, a non-positive length or a range that runs past the held
    // bytes, so any read beyond the stream gets null instead of a pointer.
    uint8_t const* getCompressedData(int offset, int bytes) override {
        if (offset < 0 || bytes <= 0 || size_t(offset) + size_t(bytes) > data_.size())
            return nullptr;
        return data_.data() + offset;
    }

private:
    std::vector<uint8_t> data_;
};

// Writes each word as 4 little-endian bytes; the uint32_t cast keeps the two's complement bits, so
// -1 becomes FF FF FF FF and cases can write negative counts and offsets.
std::vector<uint8_t> indexOf(std::initializer_list<int32_t> words) {
    Bytes b;
    for (int32_t w : words)
        b.le32(uint32_t(w));
    return b.v;
}

// Scales by the exact power of two 2^-(bits-1), e.g. 16384 at 16 bits or 0x400000 at 24 bits gives
// 0.5, so decoded floats can be compared with exact equality.
float expectedValue(int32_t v, int bits) { return float(v) * std::ldexp(1.0f, -(bits - 1)); }

}  // namespace

TEST(BlockEncoder, FollowsTheLayoutTheDecoderReads) {
    for (int bits : {16, 24}) {
        for (Wave wave : {Wave::Silence, Wave::Sine, Wave::Noise, Wave::Steps}) {
            SCOPED_TRACE(::testing::Message() << bits << " bits, wave " << int(wave));
            auto const values = makeWave(wave, 2, 1000, bits);
            EncodedBlocks blocks;
            ASSERT_TRUE(encodeBlocks(values.data(), 2, 1000, bits, blocks));
            // 1000 frames make 4 blocks of up to 256 frames (256, 256, 256, 232); the index is one
            // count word plus 5 offsets, one more than the blocks, hence 6 words or 24 bytes.
            ASSERT_EQ(blocks.index.size(), size_t(4 + 2) * 4);
            EXPECT_EQ(bytes::le32(blocks.index.data()), 4u);
            EXPECT_EQ(bytes::le32(blocks.index.data() + 4), 0u) << "offsets are relative to the data";
            EXPECT_EQ(bytes::le32(blocks.index.data() + 20), blocks.data.size()) << "the last offset is the data size";
            for (int b = 0; b < 4; ++b) {
                uint32_t const start = bytes::le32(blocks.index.data() + 4 * (b + 1));
                uint32_t const end = bytes::le32(blocks.index.data() + 4 * (b + 2));
                ASSERT_LT(start, end);
                // Each block's first byte is its mode: bit 0x20 flags 24-bit values and the rest
                // is the width g, where 0 marks a stored block.
                int const mode = blocks.data[start];
                EXPECT_EQ((mode & 0x20) != 0, bits == 24);
                int const g = mode & ~0x20;
                EXPECT_LT(g, 26);
                if (g > 0) {
                    EXPECT_EQ((end - start) % 4, 0u) << "coded blocks are padded to 4 bytes";
                }
                if (wave == Wave::Noise) {
                    EXPECT_EQ(g, 0) << "full-range noise is cheaper stored";
                }
                // Since g 0 means stored, silence, whose deltas are all zero, is expected at the
                // smallest coded width 1.
                if (wave == Wave::Silence) {
                    EXPECT_EQ(g, 1);
                }
            }
        }
    }
    EncodedBlocks blocks;
    // 40000 is above the 16-bit maximum 32767; a 20-bit signed value reaches 524287, so the second
    // call is refused for its bit depth alone.
    std::vector<int32_t> const outOfRange = {40000};
    EXPECT_FALSE(encodeBlocks(outOfRange.data(), 1, 1, 16, blocks));
    EXPECT_FALSE(encodeBlocks(outOfRange.data(), 1, 1, 20, blocks));
}

TEST(BlockCodec, RoundTripThroughContainerIsBitExact) {
    struct Shape {
        int bits, channels, frames;
    };
    // Frame counts sit on and just past the 256-frame block size (1, 256, 257, 2561) and include 8
    // channels; every shape is built for three waves.
    Shape const shapes[] = {{16, 1, 1},   {16, 2, 256},  {16, 1, 257},  {16, 2, 1000}, {24, 1, 200},
                            {24, 2, 256}, {24, 1, 1300}, {24, 2, 2561}, {16, 8, 700}};
    std::vector<MonolithSample> samples;
    std::vector<std::vector<int32_t>> sources;
    for (auto const& shape : shapes)
        for (Wave wave : {Wave::Sine, Wave::Noise, Wave::Steps}) {
            // The sample's position is passed as the seed, so each sample gets different values.
            sources.push_back(makeWave(wave, shape.channels, shape.frames, shape.bits, unsigned(samples.size())));
            samples.push_back(makeSample("s" + std::to_string(samples.size()) + ".wav", sources.back(), shape.channels,
                                         shape.bits));
        }
    MemoryBlob blob(buildContainer({{"kit", "{}"}}, samples, true));
    BlobAccessAdapter adapter(&blob);
    TEContentManager content;
    content.setBlobAccessAdapter(&adapter);
    std::vector<BlobSampleIndex> index;
    ASSERT_TRUE(content.getSampleIndex(&index)) << content.lastError();
    ASSERT_EQ(index.size(), samples.size());

    for (size_t k = 0; k < samples.size(); ++k) {
        auto const& record = index[k];
        SCOPED_TRACE(record.name);
        ASSERT_EQ(record.compressed, 1u);
        // A compressed record is expected to start at its header, with its data directly after the
        // header.
        EXPECT_EQ(record.startOffset, record.headerOffset);
        EXPECT_EQ(record.dataOffset, record.headerOffset + record.headerSize);
        ContainerSampleReader reader(content, record);
        int const channels = record.channels;
        int const frames = record.frames;
        auto const& source = sources[k];
        // Every sub-range starting on a block boundary, with ends inside the
        // first block, on the next boundary, beyond it, and at the end.
        for (int start = 0; start < frames; start += 256) {
            // Each length is clamped below to the sample, e.g. start 256 with length 300 in a
            // 257-frame sample reads only frame 256.
            for (int length : {1, 255, 256, 300, frames}) {
                int const end = std::min(frames, start + length);
                // 9.0 lies outside the decoded range, so a value the reader failed to write cannot
                // match.
                std::vector<float> out(size_t(end - start) * size_t(channels), 9.0f);
                ASSERT_TRUE(reader.readFloats(out.data(), start, end)) << start << ".." << end;
                for (size_t i = 0; i < out.size(); ++i)
                    ASSERT_EQ(out[i], expectedValue(source[size_t(start) * size_t(channels) + i], record.bits))
                        << "range " << start << ".." << end << " value " << i;
            }
        }
        // A range that does not start on a block boundary.
        if (frames > 300) {
            // Frames 100 to 300 start inside block 0 and end inside block 1, so the reader must
            // skip part of one block and continue into the next.
            std::vector<float> out(size_t(200) * size_t(channels));
            ASSERT_TRUE(reader.readFloats(out.data(), 100, 300));
            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_EQ(out[i], expectedValue(source[size_t(100) * size_t(channels) + i], record.bits));
        }
    }
}

TEST(BlockDecoder, StoredBlocksStartAfterTheirHeader) {
    // 16-bit: mode, pad, values. 24-bit: mode, values.
    MemoryStream sixteen(Bytes().u8(0x00).u8(0xEE).le16(0x4000).le16(0xC000).v);
    float out[2];
    // One block spanning bytes 0 to 6; 0x4000 is 16384 and 0xC000 is -16384, giving 0.5 and -0.5,
    // and the nonzero pad byte 0xEE would show if it were read as a value.
    ASSERT_TRUE(sixteen.expand(out, indexOf({1, 0, 6}).data(), 12, 1, 0, 2));
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[1], -0.5f);
    // The 24-bit stored block has no pad: mode byte, then 3-byte little-endian values 0x400000 and
    // 0xC00000, 7 bytes in all.
    MemoryStream twentyFour(Bytes().u8(0x20).u8(0).u8(0).u8(0x40).u8(0).u8(0).u8(0xC0).v);
    ASSERT_TRUE(twentyFour.expand(out, indexOf({1, 0, 7}).data(), 12, 1, 0, 2));
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[1], -0.5f);
}

TEST(BlockDecoder, RefusesDamagedInput) {
    auto const values = makeWave(Wave::Sine, 2, 600, 16);
    EncodedBlocks good;
    ASSERT_TRUE(encodeBlocks(values.data(), 2, 600, 16, good));
    uint32_t const size = uint32_t(good.data.size());
    // 600 frames give 3 blocks (256, 256, 88); these are the start offsets of blocks 1 and 2, at
    // index bytes 8 and 12.
    uint32_t const o1 = bytes::le32(good.index.data() + 8);
    uint32_t const o2 = bytes::le32(good.index.data() + 12);

    // Copies the good data and replaces block 0's mode byte: 0x40 leaves width 64, and 0x7F is the
    // 24-bit flag plus 0x5F, width 95.
    auto withMode = [&](uint8_t mode) {
        auto data = good.data;
        data[0] = mode;
        return data;
    };
    struct Case {
        char const* name;
        std::vector<uint8_t> index;
        std::vector<uint8_t> data;
        int channels, start, end;
    };
    Case const cases[] = {
        {"block count beyond the index", indexOf({5, 0, int32_t(o1), int32_t(o2), int32_t(size)}), good.data, 2, 0, 600},
        {"negative block count", indexOf({-1, 0, int32_t(o1), int32_t(o2), int32_t(size)}), good.data, 2, 0, 600},
        {"index shorter than its count word", {0x03, 0x00}, good.data, 2, 0, 600},
        {"decreasing offsets", indexOf({3, 0, int32_t(o2), int32_t(o1), int32_t(size)}), good.data, 2, 0, 600},
        {"negative first offset", indexOf({3, -4, int32_t(o1), int32_t(o2), int32_t(size)}), good.data, 2, 0, 600},
        {"offsets past the data", indexOf({3, 0, int32_t(o1), int32_t(o2), int32_t(size + 64)}), good.data, 2, 0, 600},
        {"range beyond the blocks", good.index, good.data, 2, 0, 800},
        {"empty range", good.index, good.data, 2, 256, 256},
        {"negative start", good.index, good.data, 2, -256, 256},
        {"zero channels", good.index, good.data, 0, 0, 600},
        {"17 channels", good.index, good.data, 17, 0, 600},
        {"delta width 64", good.index, withMode(0x40), 2, 0, 256},
        {"delta width 95 with the 24-bit flag", good.index, withMode(0x7F), 2, 0, 256},
        {"block cut short", indexOf({3, 0, 8, int32_t(o2), int32_t(size)}), good.data, 2, 0, 256},
        {"stored block cut short", indexOf({1, 0, 100}), Bytes().u8(0).zeros(99).v, 2, 0, 256},
        // The block ends at byte 100; the stream goes on, so reading past the
        // block would find bytes rather than a sanitizer report.
        {"24-bit stored block cut short", indexOf({1, 0, 100}), Bytes().u8(0x20).zeros(1999).v, 2, 0, 256},
        {"zero-length stream", indexOf({1, 0, 0}), good.data, 2, 0, 10},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryStream stream(c.data);
        // The clamped range plus one frame, times 17, the largest channel count tried, so a
        // decoder writing the whole range before refusing still stays inside the buffer; e.g.
        // -256..256 gives 257 × 17 floats.
        std::vector<float> out(size_t(std::max(c.end - std::max(c.start, 0), 0) + 1) * 17);
        EXPECT_FALSE(stream.expand(out.data(), c.index.data(), c.index.size(), c.channels, c.start, c.end));
    }
    MemoryStream stream(good.data);
    std::vector<float> out(1200);
    // The same stream undamaged decodes, so each refusal above comes from its damage alone.
    EXPECT_TRUE(stream.expand(out.data(), good.index.data(), good.index.size(), 2, 0, 600)) << "the unchanged stream";
}

TEST(BlockDecoder, WidestDeltaStaysInsideTheBlock) {
    // g = 31: a mono block of 256 frames needs 16 + 255 × 31 bits.
    size_t const bits = 16 + 255 * 31;
    // The first 4 bytes hold the mode and the first 24 bits, the rest is whole 4-byte words: 7921
    // bits give 4 + 4 × 247 = 992 bytes.
    size_t const bytes = 4 + 4 * ((bits - 24 + 31) / 32);
    // 0xFF everywhere makes every delta its widest value; byte 0 is then set to mode 31, a 16-bit
    // block.
    std::vector<uint8_t> block(bytes, 0xFF);
    block[0] = 31;
    float out[256];
    // The exact size must decode, and one byte less must be refused rather than read past the
    // block.
    EXPECT_TRUE(decodeCompressedBlock(out, block.data(), block.size(), 1, 256, 0));
    EXPECT_FALSE(decodeCompressedBlock(out, block.data(), block.size() - 1, 1, 256, 0));
}
