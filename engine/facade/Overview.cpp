/*
 * Builds a waveform overview from raw sample bytes. calculate splits the values into equal ranges,
 * one per point, and finds each range's minimum and maximum through readValue. It takes the scale
 * from the overall peak unless one is given, then writes a three-byte header and a min/max byte
 * pair per point through toByte. sizeInBytes gives the padded length, which serves as the
 * allocation size and as the size handed back in `points`.
 */
#include "engine/facade/Overview.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tarvo {
namespace {

// Maps a signed 16-bit value onto -1..1: -32768 gives -1 and 32767 just under 1.
constexpr float IntegerScale = 1.0f / 32768.0f;

float readValue(unsigned char const* bytes, int format, int i) {
    switch (format) {
    case 32: {
        float v;
        std::memcpy(&v, bytes + size_t(i) * 4, 4);
        return v;
    }
    // The four bytes are reversed before reinterpreting, for floats stored in the other byte
    // order.
    case -32: {
        unsigned char swapped[4];
        for (int b = 0; b < 4; ++b)
            swapped[b] = bytes[size_t(i) * 4 + size_t(3 - b)];
        float v;
        std::memcpy(&v, swapped, 4);
        return v;
    }
    case 16: {
        unsigned char const* p = bytes + size_t(i) * 2;
        return float(int16_t(uint16_t(p[0] | (p[1] << 8)))) * IntegerScale;
    }
    case -16: {
        unsigned char const* p = bytes + size_t(i) * 2;
        return float(int16_t(uint16_t(p[1] | (p[0] << 8)))) * IntegerScale;
    }
    case 24: {  // the top two bytes of each little-endian value
        unsigned char const* p = bytes + size_t(i) * 3;
        return float(int16_t(uint16_t(p[1] | (p[2] << 8)))) * IntegerScale;
    }
    // In big-endian order p[0] and p[1] are the top two bytes, so the lowest byte p[2] is dropped,
    // as in the little-endian case.
    case -24: {
        unsigned char const* p = bytes + size_t(i) * 3;
        return float(int16_t(uint16_t(p[1] | (p[0] << 8)))) * IntegerScale;
    }
    default: return 0.0f;
    }
}

bool knownFormat(int format) { return format == 32 || format == -32 || format == 16 || format == -16 || format == 24 || format == -24; }

// Centres zero on 128 with 128 per unit. For v 0.5 and scale 1: 0.5*128+128.5 is 192.5, which
// truncates to 192. For v -1 the result is 0, which the clamp lifts to 1, so a data byte is never
// 0.
unsigned char toByte(float v, float scale) {
    double const b = std::trunc(double(v) * scale * 128.0 + 128.5);
    return (unsigned char)std::clamp(b, 1.0, 255.0);
}

}  // namespace

int Overview::sizeInBytes(int points) {
    if (points <= 0)
        return 0;
    // The three header bytes plus two per point, rounded up to a multiple of 4. For 10 points: 23
    // bytes round up to 24.
    return ((2 * points + 3) + 3) / 4 * 4;
}

unsigned char* Overview::calculate(void const* data, int values, int format, int& points, float scale,
                                   unsigned char* out) {
    int const requested = points;
    int const size = sizeInBytes(requested);
    if (size == 0 || data == nullptr || values <= 0 || !knownFormat(format)) {
        points = 0;
        return nullptr;
    }
    auto const* bytes = static_cast<unsigned char const*>(data);
    std::vector<float> minimum(static_cast<size_t>(requested)), maximum(static_cast<size_t>(requested));
    int from = 0;
    for (int j = 0; j < requested; ++j) {
        // Last index of range j. With 10 values and 4 points the ranges end at 2, 5, 7 and 10, and
        // the last is capped to 9.
        int const last = std::min(int((int64_t(j) + 1) * values / requested), values - 1);
        // The first point starts from silence; later ones from an empty range.
        float lo = j == 0 ? 0.0f : 1.0f;
        float hi = j == 0 ? 0.0f : -1.0f;
        for (int i = from; i <= last; ++i) {
            float const v = readValue(bytes, format, i);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        minimum[size_t(j)] = lo;
        maximum[size_t(j)] = hi;
        from = last;  // adjacent points share their boundary value
    }
    float peak = 0.01f;
    for (int j = 0; j < requested; ++j)
        peak = std::max({peak, std::fabs(minimum[size_t(j)]), maximum[size_t(j)]});
    // The peak never counts below 0.01. A peak of 0.5 gives s = 1.1/0.6 ≈ 1.83, so the peak draws
    // at about 0.92 of full height.
    float const s = scale > 0.0f ? scale : 1.1f / (peak + 0.1f);

    if (out == nullptr)
        out = new unsigned char[size_t(size)];
    std::memset(out, 0, size_t(size));
    out[0] = 1;
    // For 20 points: 321 & 0xFF is 65, and 20/16 is 1.
    out[1] = (unsigned char)((requested * 16 + 1) & 0xFF);
    out[2] = (unsigned char)(requested / 16);
    for (int j = 0; j < requested; ++j) {
        out[3 + 2 * j] = toByte(minimum[size_t(j)], s);
        out[4 + 2 * j] = toByte(maximum[size_t(j)], s);
    }
    // On success `points` now holds the buffer's byte size, not the point count.
    points = size;
    return out;
}

}  // namespace tarvo
