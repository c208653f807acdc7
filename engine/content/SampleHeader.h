#pragma once
// What a sample file's header tells about its audio: the part of a sample
// record that the file readers fill. The sample pool's `Sample` carries these
// fields; keeping them in their own struct lets the readers be used (and
// tested) without a pool.

#include <cstdint>
#include <vector>

namespace tarvo {

// Sample format code: magnitude = bits per sample (16, 24, or 32 meaning
// IEEE float), sign = byte order (negative big-endian); 0 = the engine's
// own lossless codec.
enum SampleFormat : int {
    SampleFormatLossless = 0,
    SampleFormatInt16 = 16,
    SampleFormatInt24 = 24,
    SampleFormatFloat32 = 32,
};

inline bool isSupportedSampleFormat(int code) {
    int const m = code < 0 ? -code : code;
    return m == 16 || m == 24 || m == 32;
}

// Largest channel count any reader accepts.
constexpr int MaxSampleChannels = 16;

struct SampleHeader {
    float sampleRate = 0.0f;
    int channels = 1;
    int frames = 0;
    int format = SampleFormatInt16;
    int8_t rootKey = -1;
    int8_t lowKey = -1;
    int8_t highKey = -1;
    int8_t lowVelocity = -1;
    uint8_t highVelocity = 255;
    int8_t musicalKey = -1;
    int loopStart = -1;
    int loopEnd = -1;  // exclusive
    float tune = -999.9f;  // fine tune in semitones
    float beats = 0.0f;
    // Empty, or: count n, n positions (the first 0, strictly increasing),
    // then after reading the frame count and -1.
    std::vector<int> slices;

    int sliceCount() const { return slices.empty() ? 0 : slices[0]; }
};

}  // namespace tarvo
