/*
 * Builds audio-file test fixtures in memory, one byte at a time, through the chaining Bytes
 * buffer. The body builders (fmtBody, extensibleFmtBody, commBody) produce chunk payloads. The
 * chunk builders wrap a payload with its id and a size field in each format's byte order. The file
 * builders place a header in front of already built chunks. Callers nest them in that order: body,
 * then chunk, then file.
 */
#pragma once
// Builders for the small binary fixtures the content tests need: RIFF, AIFF
// and CAF files chunk by chunk, and containers. Everything is generated in
// memory; nothing binary lives in the repository.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace tarvo::testing {

// Each method appends to v and returns *this so writes chain; le16(0x1234) appends 34 12,
// be16(0x1234) appends 12 34.
struct Bytes {
    std::vector<uint8_t> v;

    Bytes& u8(unsigned x) { v.push_back(uint8_t(x)); return *this; }
    Bytes& le16(unsigned x) { return u8(x).u8(x >> 8); }
    Bytes& le32(uint32_t x) { return le16(x).le16(x >> 16); }
    Bytes& le64(uint64_t x) { return le32(uint32_t(x)).le32(uint32_t(x >> 32)); }
    Bytes& be16(unsigned x) { return u8(x >> 8).u8(x); }
    Bytes& be32(uint32_t x) { return be16(x >> 16).be16(x); }
    Bytes& be64(uint64_t x) { return be32(uint32_t(x >> 32)).be32(uint32_t(x)); }
    // The float's bit pattern is copied unchanged into an integer of the same width and written in
    // the stated byte order.
    Bytes& f32be(float f) { uint32_t b; std::memcpy(&b, &f, 4); return be32(b); }
    Bytes& f64be(double d) { uint64_t b; std::memcpy(&b, &d, 8); return be64(b); }
    Bytes& f64le(double d) { uint64_t b; std::memcpy(&b, &d, 8); return le64(b); }
    Bytes& text(std::string const& s) { v.insert(v.end(), s.begin(), s.end()); return *this; }
    Bytes& zeros(size_t n) { v.insert(v.end(), n, 0); return *this; }
    Bytes& add(std::vector<uint8_t> const& other) { v.insert(v.end(), other.begin(), other.end()); return *this; }
    size_t size() const { return v.size(); }
};

// A RIFF chunk: little-endian size, pad byte after an odd body unless `pad` is false.
inline std::vector<uint8_t> riffChunk(std::string const& id, std::vector<uint8_t> const& body, bool pad = true) {
    Bytes b;
    // The size field counts only the body, not the id, the size field or the pad byte: a 3-byte
    // body gives size 3, one pad byte, 12 bytes in all.
    b.text(id).le32(uint32_t(body.size())).add(body);
    if (pad && body.size() % 2)
        b.u8(0);
    return b.v;
}

// AIFF chunk: big-endian size, and an odd body is always padded.
inline std::vector<uint8_t> aiffChunk(std::string const& id, std::vector<uint8_t> const& body) {
    Bytes b;
    b.text(id).be32(uint32_t(body.size())).add(body);
    if (body.size() % 2)
        b.u8(0);
    return b.v;
}

inline std::vector<uint8_t> cafChunk(std::string const& id, std::vector<uint8_t> const& body) {
    // CAF chunk: 64-bit big-endian size and no padding.
    return Bytes().text(id).be64(body.size()).add(body).v;
}

// `extraSize` is added to the size field (to claim more than the file holds).
inline std::vector<uint8_t> riffFile(std::initializer_list<std::vector<uint8_t>> chunks, int extraSize = 0) {
    Bytes body;
    body.text("WAVE");
    for (auto const& c : chunks)
        body.add(c);
    // The size covers "WAVE" plus the chunks but not the 8-byte RIFF header; one 12-byte chunk
    // gives 16, and extraSize 4 gives 20. A negative extraSize claims less.
    return Bytes().text("RIFF").le32(uint32_t(int(body.size()) + extraSize)).add(body.v).v;
}

inline std::vector<uint8_t> formFile(std::string const& type, std::initializer_list<std::vector<uint8_t>> chunks) {
    Bytes body;
    body.text(type);
    for (auto const& c : chunks)
        body.add(c);
    return Bytes().text("FORM").be32(uint32_t(body.size())).add(body.v).v;
}

inline std::vector<uint8_t> cafFile(std::initializer_list<std::vector<uint8_t>> chunks) {
    Bytes b;
    // Type, version 1 and flags 0, with no size field; the chunks follow directly.
    b.text("caff").be16(1).be16(0);
    for (auto const& c : chunks)
        b.add(c);
    return b.v;
}

inline std::vector<uint8_t> fmtBody(unsigned tag, unsigned channels, uint32_t rate, unsigned bits) {
    // Block align is channels·bits/8 in integer arithmetic: 2 channels of 16 bits give 4, and at
    // 44100 Hz a byte rate of 176400.
    unsigned const align = channels * bits / 8;
    return Bytes().le16(tag).le16(channels).le32(rate).le32(rate * align).le16(align).le16(bits).v;
}

inline std::vector<uint8_t> extensibleFmtBody(unsigned channels, uint32_t rate, unsigned bits, unsigned subTag,
                                              bool goodGuid = true) {
    Bytes b;
    // After the plain fields: extension size 22, valid bits equal to bits, channel mask 0, then a
    // 16-byte GUID that opens with subTag; goodGuid false changes only its last byte.
    b.add(fmtBody(0xFFFE, channels, rate, bits)).le16(22).le16(bits).le32(0).le16(subTag);
    b.le16(0x0000).le16(0x0000).le16(0x0010).u8(0x80).u8(0).u8(0).u8(0xAA).u8(0).u8(0x38).u8(0x9B).u8(goodGuid ? 0x71 : 0x72);
    return b.v;
}

// The 80-bit extended float of an AIFF "COMM" chunk for integer rates.
inline Bytes& extended(Bytes& b, uint32_t rate) {
    // Shifts rate left until bit 31 is set, lowering the exponent from 31 once per shift; 44100
    // needs 16 shifts, so the exponent is 15 and the biased field 16398. Rate must be non-zero, or
    // the loop never ends.
    int exponent = 31;
    while (!(rate & 0x80000000u)) {
        rate <<= 1;
        --exponent;
    }
    return b.be16(uint16_t(16383 + exponent)).be32(rate).be32(0);
}

inline std::vector<uint8_t> commBody(unsigned channels, uint32_t frames, unsigned bits, uint32_t rate,
                                     std::string const& compression = "") {
    Bytes b;
    b.be16(channels).be32(frames).be16(bits);
    extended(b, rate);
    // With a compression type, the four characters are followed by a zero length byte and a pad
    // byte.
    if (!compression.empty())
        b.text(compression).u8(0).u8(0);
    return b.v;
}

}  // namespace tarvo::testing
