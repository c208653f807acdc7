#pragma once
// The engine's own lossless codec for 16-bit mono or stereo sample data
// (sample format code 0), used for data the engine keeps in memory.
//
// Stream: 32-bit words in blocks of at most 960 frames, ended by one 0 word.
// A block is a header word (bits 0..7 width W, 8..15 mode M, 16..31 frames F),
// the predictor states before the block (previous value of channel 0 and 1,
// previous first difference of channel 0 and 1), then F × channels values of
// W bits. M = predictor P (0 samples, 1 first, 2 second differences) + 4 for
// stereo. Values are stored as value + 2^(W-1), least significant first;
// widths that are powers of two fill all 32 bits of a word, the others
// (3, 5, 6, 10) only the low 30, so no value spans two words.
//
// Threads: `compress` is a pure function; a decoder object is used by one
// thread (it carries its position across calls).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarvo {

class Lossless {
public:
    static constexpr int BlockFrames = 960;
    static constexpr int MinFrames = 4800;

    // The compressed words (terminator included) and their size in bytes; an
    // empty result when the input is not mono/stereo, shorter than MinFrames,
    // or the result would not save at least 10 %.
    static std::vector<uint32_t> compress(int16_t const* samples, int channels, int frames, int& bytes);

    // Restarts decoding at the first word.
    void init();
    // Decodes the next `frames` frames (continuing where the previous call
    // stopped) as value × gain × 2^-15. The stream is checked as it is read:
    // an invalid header, a channel count that does not match, or running out
    // of its `wordCount` words zeroes the rest of `out` and returns false.
    bool expand(float* out, int channels, int frames, float gain, uint32_t const* words, size_t wordCount);

private:
    int framesLeft_ = 0;
    size_t word_ = 0;
    int mode_ = 0;
    int width_ = 0;
    int bit_ = 0;
    uint32_t offset_ = 0;
    uint32_t mask_ = 0;
    int bitsPerWord_ = 32;
    int32_t value_[2] = {0, 0};
    int32_t difference_[2] = {0, 0};
};

// Bits per value for residuals whose extreme is m = max(largest, -1 - smallest).
int losslessWidthFor(int m);

}  // namespace tarvo
