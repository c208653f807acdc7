#pragma once
// One record of the content container's sample index: 304 bytes,
// little-endian, in this field order.
//
//   0  u64 header offset (block index)    28 u32 data size
//   8  u64 data offset                    32 u32 compressed flag (1 = blocks)
//  16  u64 start portion offset           36 u32 start portion size
//  24  u32 header size (0: uncompressed)  40 i32 frame count
//  44  f32 sample rate   48 u16 channels   50 u16 bits   52 name[252]
//
// In the file the offsets are relative to the container's data area; the
// content manager hands them out absolute (for the sizes that are non-zero).

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarvo {

struct BlobSampleIndex {
    static constexpr size_t RecordBytes = 304;
    static constexpr size_t NameBytes = 252;

    uint64_t headerOffset = 0;
    uint64_t dataOffset = 0;
    uint64_t startOffset = 0;
    uint32_t headerSize = 0;
    uint32_t dataSize = 0;
    uint32_t compressed = 0;
    uint32_t startSize = 0;
    int32_t frames = 0;
    float sampleRate = 0.0f;
    uint16_t channels = 0;
    uint16_t bits = 0;
    char name[NameBytes] = {};

    // The name is always terminated inside its field after decoding.
    static BlobSampleIndex decode(uint8_t const* record);
    void encode(uint8_t* record) const;
    void setName(std::string const& text);

    // Checks the fields that do not depend on the file: channels 1..8, bits
    // 16/24/32, frame count >= 0, a finite positive rate, a name, a compressed
    // flag of 0 or 1 with a block index exactly when compressed (16/24-bit only,
    // long enough for the frames), and uncompressed data that covers the
    // frames. Empty when valid, else the reason.
    std::string fieldError() const;
};

}  // namespace tarvo
