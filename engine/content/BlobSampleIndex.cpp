/*
 * Converts one sample-index record between its 304-byte little-endian form and the struct, and
 * checks the decoded fields against each other. decode and encode mirror each other field by field
 * at fixed offsets. Both force the last name byte to zero, and setName fills the name field the
 * same way, so the name is terminated wherever it comes from. fieldError reports only the first
 * inconsistency it finds, in the order it checks.
 */
#include "engine/content/BlobSampleIndex.h"

#include <cmath>
#include <cstring>

#include "engine/content/ByteOrder.h"

namespace tarvo {

BlobSampleIndex BlobSampleIndex::decode(uint8_t const* r) {
    BlobSampleIndex s;
    s.headerOffset = bytes::le64(r + 0);
    s.dataOffset = bytes::le64(r + 8);
    s.startOffset = bytes::le64(r + 16);
    s.headerSize = bytes::le32(r + 24);
    s.dataSize = bytes::le32(r + 28);
    s.compressed = bytes::le32(r + 32);
    s.startSize = bytes::le32(r + 36);
    s.frames = int32_t(bytes::le32(r + 40));
    s.sampleRate = bytes::bitsToFloat(bytes::le32(r + 44));
    s.channels = bytes::le16(r + 48);
    s.bits = bytes::le16(r + 50);
    std::memcpy(s.name, r + 52, NameBytes);
    // Terminates the name even when all 252 name bytes in the record are non-zero.
    s.name[NameBytes - 1] = 0;
    return s;
}

void BlobSampleIndex::encode(uint8_t* r) const {
    bytes::putLe64(r + 0, headerOffset);
    bytes::putLe64(r + 8, dataOffset);
    bytes::putLe64(r + 16, startOffset);
    bytes::putLe32(r + 24, headerSize);
    bytes::putLe32(r + 28, dataSize);
    bytes::putLe32(r + 32, compressed);
    bytes::putLe32(r + 36, startSize);
    bytes::putLe32(r + 40, uint32_t(frames));
    bytes::putLe32(r + 44, bytes::floatToBits(sampleRate));
    bytes::putLe16(r + 48, channels);
    bytes::putLe16(r + 50, bits);
    std::memcpy(r + 52, name, NameBytes);
    // The record gets the terminator too, so a name field filled to its last byte still encodes as
    // a terminated string.
    r[52 + NameBytes - 1] = 0;
}

void BlobSampleIndex::setName(std::string const& text) {
    std::memset(name, 0, NameBytes);
    // Copies at most 251 bytes and the memset leaves the rest zero; a 300-character text keeps its
    // first 251 characters and is still terminated.
    std::memcpy(name, text.data(), text.size() < NameBytes - 1 ? text.size() : NameBytes - 1);
}

std::string BlobSampleIndex::fieldError() const {
    if (name[0] == 0)
        return "empty sample name";
    if (channels < 1 || channels > 8)
        return "channel count " + std::to_string(channels) + " outside 1..8";
    if (bits != 16 && bits != 24 && bits != 32)
        return "bits per sample " + std::to_string(bits) + " not 16, 24 or 32";
    if (frames < 0)
        return "negative frame count";
    // Written as a negated comparison so that NaN, for which every comparison is false, also
    // fails.
    if (!(sampleRate > 0.0f) || !std::isfinite(sampleRate))
        return "sample rate not positive";
    if (compressed > 1)
        return "compressed flag neither 0 nor 1";
    if (compressed) {
        if (bits == 32)
            return "float samples cannot be block-compressed";
        // One block per 256 frames, rounded up, and the index holds a count plus blocks + 1
        // offsets; 1000 frames give 4 blocks and need 24 bytes, 0 frames need 8.
        uint64_t const blocks = (uint64_t(frames) + 255) / 256;
        if (headerSize < (blocks + 2) * 4)
            return "block index too short for the frame count";
    } else {
        if (headerSize != 0)
            return "uncompressed sample with a block index";
        // The audio may be split between the start portion and the data, so only their sum must
        // cover it; 1000 stereo 24-bit frames need 6000 bytes.
        uint64_t const expected = uint64_t(frames) * channels * (bits / 8);
        if (uint64_t(dataSize) + startSize < expected)
            return "data shorter than the frame count";
    }
    return {};
}

}  // namespace tarvo
