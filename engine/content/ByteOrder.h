#pragma once
// Reading and writing fixed-width integers from byte buffers in a stated byte
// order. File formats here mix little- and big-endian data, so every field is
// decoded explicitly instead of being cast in place (which also keeps reads
// of hostile buffers free of alignment traps).

#include <cstdint>
#include <cstring>

namespace tarvo::bytes {

inline uint16_t le16(void const* p) {
    auto const* b = static_cast<uint8_t const*>(p);
    return uint16_t(b[0] | (b[1] << 8));
}
inline uint32_t le32(void const* p) {
    auto const* b = static_cast<uint8_t const*>(p);
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}
inline uint64_t le64(void const* p) {
    auto const* b = static_cast<uint8_t const*>(p);
    return uint64_t(le32(b)) | (uint64_t(le32(b + 4)) << 32);
}
inline uint16_t be16(void const* p) {
    auto const* b = static_cast<uint8_t const*>(p);
    return uint16_t((b[0] << 8) | b[1]);
}
inline uint32_t be32(void const* p) {
    auto const* b = static_cast<uint8_t const*>(p);
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}
inline uint64_t be64(void const* p) {
    auto const* b = static_cast<uint8_t const*>(p);
    return (uint64_t(be32(b)) << 32) | uint64_t(be32(b + 4));
}
inline double bitsToDouble(uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}
inline float bitsToFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
inline uint32_t floatToBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

inline void putLe16(void* p, uint16_t v) {
    auto* b = static_cast<uint8_t*>(p);
    b[0] = uint8_t(v);
    b[1] = uint8_t(v >> 8);
}
inline void putLe32(void* p, uint32_t v) {
    auto* b = static_cast<uint8_t*>(p);
    b[0] = uint8_t(v);
    b[1] = uint8_t(v >> 8);
    b[2] = uint8_t(v >> 16);
    b[3] = uint8_t(v >> 24);
}
inline void putLe64(void* p, uint64_t v) {
    putLe32(p, uint32_t(v));
    putLe32(static_cast<uint8_t*>(p) + 4, uint32_t(v >> 32));
}

// Four-character codes compare as the big-endian reading of their bytes:
// "fmt " is 'f' 'm' 't' ' ' in the file whatever the file's byte order.
constexpr uint32_t fourcc(char const (&s)[5]) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

}  // namespace tarvo::bytes
