/*
 * Turns resident sample bytes into interleaved float frames with a gain applied, for every sample
 * format code. Code-0 data that is not yet decoded goes to the Lossless decoder as 32-bit words.
 * All other data is range-checked against the buffer's byte count before any output is written. It
 * is then decoded value by value through the convert template, which takes one small decoder per
 * byte layout. Data that already holds native floats is copied directly when the gain is one and
 * the walk is forward.
 */
#include "engine/content/SampleConversion.h"

#include <cstdint>
#include <bit>
#include <cstring>

#include "engine/content/Lossless.h"

namespace tarvo {

namespace {

// One converter per source layout: `decode` turns the value starting at a
// byte pointer into a float at unit gain. Forward runs are simple loops the
// compiler vectorises.
template <int Bytes, typename Decode>
void convert(float* out, uint8_t const* base, int channels, int startFrame, int frames, float gain, Decode decode) {
    // stride is the byte size of one frame; for example, 6 for stereo 24-bit.
    size_t const stride = size_t(Bytes) * size_t(channels);
    if (frames >= 0) {
        uint8_t const* p = base + size_t(startFrame) * stride;
        size_t const values = size_t(frames) * size_t(channels);
        for (size_t i = 0; i < values; ++i)
            out[i] = decode(p + i * Bytes) * gain;
        return;
    }
    // Walking backwards, frame f is startFrame - f, but each frame's channels are still written in
    // order.
    for (int f = 0; f < -frames; ++f) {
        uint8_t const* p = base + size_t(startFrame - f) * stride;
        for (int c = 0; c < channels; ++c)
            *out++ = decode(p + size_t(c) * Bytes) * gain;
    }
}

// Assembles the bits byte by byte so the result does not depend on the host's byte order; memcpy
// reinterprets them as a float without breaking aliasing rules.
float floatLe(uint8_t const* p) {
    uint32_t bits = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

float floatBe(uint8_t const* p) {
    uint32_t bits = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

}  // namespace

bool toFloatBuffer(float* out, ResidentSampleData const& source, int startFrame, int frames, float gain,
                   Lossless* lossless) {
    int const channels = source.channels;
    // Null data is accepted only for an empty request.
    if (!out || channels < 1 || (frames != 0 && !source.data))
        return false;
    auto const* base = static_cast<uint8_t const*>(source.data);

    if (!source.decodedFloats && source.format == 0) {
        // The lossless stream is read forward from its own position, so a backward request cannot
        // be served; bytes / 4 is the data's word count.
        if (!lossless || frames < 0)
            return false;
        return lossless->expand(out, channels, frames, gain, static_cast<uint32_t const*>(source.data),
                                source.bytes / 4);
    }

    // Bytes per value come from the magnitude of the format code, so 24 and -24 both give 3.
    int const bytesPerValue = source.decodedFloats ? 4 : (source.format < 0 ? -source.format : source.format) / 8;
    if (bytesPerValue != 2 && bytesPerValue != 3 && bytesPerValue != 4)
        return false;
    // Counts only the frames the buffer really holds; a trailing partial frame is ignored.
    size_t const totalFrames = source.bytes / (size_t(bytesPerValue) * size_t(channels));
    // The frames touched: [startFrame, startFrame + frames) forward,
    // (startFrame + frames, startFrame] backwards.
    int64_t const lowest = frames >= 0 ? int64_t(startFrame) : int64_t(startFrame) + frames + 1;
    // Example: startFrame 10 with frames -3 touches frames 10, 9 and 8, giving lowest 8 and
    // highest 11, and highest must not exceed totalFrames.
    int64_t const highest = frames >= 0 ? int64_t(startFrame) + frames : int64_t(startFrame) + 1;
    if (lowest < 0 || uint64_t(highest) > totalFrames)
        return false;
    if (frames == 0)
        return true;

    if (source.decodedFloats) {
        if (frames > 0 && gain == 1.0f) {
            std::memcpy(out, base + size_t(startFrame) * size_t(channels) * 4, size_t(frames) * size_t(channels) * 4);
            return true;
        }
        convert<4>(out, base, channels, startFrame, frames, gain, [](uint8_t const* p) {
            float f;
            std::memcpy(&f, p, 4);
            return f;
        });
        return true;
    }

    switch (source.format) {
    case 32:
        // A straight copy is only correct when the stored little-endian floats match the host's
        // byte order.
        if (std::endian::native == std::endian::little && frames > 0 && gain == 1.0f) {
            std::memcpy(out, base + size_t(startFrame) * size_t(channels) * 4, size_t(frames) * size_t(channels) * 4);
            return true;
        }
        convert<4>(out, base, channels, startFrame, frames, gain, floatLe);
        return true;
    case -32:
        convert<4>(out, base, channels, startFrame, frames, gain, floatBe);
        return true;
    case 24:
        // Integers are packed into the top bits of an int32 and scaled by 2^-31, so full scale
        // maps to ±1.
        convert<3>(out, base, channels, startFrame, frames, gain, [](uint8_t const* p) {
            return float(int32_t((uint32_t(p[0]) << 8) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 24))) * 0x1p-31f;
        });
        return true;
    case -24:
        convert<3>(out, base, channels, startFrame, frames, gain, [](uint8_t const* p) {
            return float(int32_t((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8))) * 0x1p-31f;
        });
        return true;
    case 16:
        // 16-bit values are scaled by 2^-15: 0x8000 becomes -1.0, and 0x7FFF lands just under 1.
        convert<2>(out, base, channels, startFrame, frames, gain, [](uint8_t const* p) {
            return float(int16_t(uint16_t(p[0] | (p[1] << 8)))) * 0x1p-15f;
        });
        return true;
    case -16:
        // Big-endian 16-bit puts the first byte on top and uses the same 2^-31 scaling as the
        // 24-bit decoders.
        convert<2>(out, base, channels, startFrame, frames, gain, [](uint8_t const* p) {
            return float(int32_t((uint32_t(p[1]) << 16) | (uint32_t(p[0]) << 24))) * 0x1p-31f;
        });
        return true;
    default:
        return false;
    }
}

}  // namespace tarvo
