// The engine's lossless 16-bit codec (format code 0) and the conversion of
// resident sample data of every format code to floats.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "engine/content/Lossless.h"
#include "engine/content/SampleConversion.h"

using namespace tarvo;

namespace {

enum class Signal { Silence, SlowRamp, Sine, QuietNoise, LoudBurst };

// Returns interleaved frames; SlowRamp steps 3 per frame on channel 0 and 6 on channel 1, and the
// burst covers frames 960 to 1919 with values over the whole 16-bit range.
std::vector<int16_t> makeSignal(Signal kind, int channels, int frames, unsigned seed = 1) {
    std::vector<int16_t> out(size_t(frames) * size_t(channels));
    std::mt19937 rng(seed);
    for (int f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            int v = 0;
            switch (kind) {
            case Signal::Silence: v = 0; break;
            case Signal::SlowRamp: v = 3 * f * (c + 1) - 8000; break;
            case Signal::Sine: v = int(12000 * std::sin(0.01 * f + c)); break;
            case Signal::QuietNoise: v = int(rng() % 601) - 300; break;
            // Mostly silence with one full-scale noisy block.
            case Signal::LoudBurst: v = (f >= 960 && f < 1920) ? int(rng() % 65536) - 32768 : 0; break;
            }
            out[size_t(f) * size_t(channels) + size_t(c)] = int16_t(v);
        }
    }
    return out;
}

// Prefills with -9 so unwritten values show, and checks that a fresh decoder expands the whole
// stream in one call.
std::vector<float> expandAll(std::vector<uint32_t> const& words, int channels, int frames, float gain = 1.0f) {
    Lossless decoder;
    decoder.init();
    std::vector<float> out(size_t(frames) * size_t(channels), -9.0f);
    EXPECT_TRUE(decoder.expand(out.data(), channels, frames, gain, words.data(), words.size()));
    return out;
}

// A block header keeps the width in its low byte, the mode in the next byte and the frame count in
// the top 16 bits.
int blockWidth(uint32_t header) { return int(header & 0xFF); }
int blockMode(uint32_t header) { return int((header >> 8) & 0xFF); }

// Index of the header word of the block after the one at `header`.
size_t nextBlock(std::vector<uint32_t> const& words, size_t header, int channels) {
    int const width = blockWidth(words[header]);
    // Power-of-two widths fill all 32 bits of a word, other widths only the low 30: width 2 holds
    // 16 values, width 10 holds 3 and width 16 holds 2.
    size_t const perWord = size_t((width & (width - 1)) == 0 ? 32 : 30) / size_t(width);
    size_t const values = size_t(words[header] >> 16) * size_t(channels);
    // Skips the 5 header words and the value words, rounded up; 960 mono frames at width 10 take
    // 320 words.
    return header + 5 + (values + perWord - 1) / perWord;
}

}  // namespace

TEST(Lossless, RoundTripIsExact) {
    struct Case {
        Signal signal;
        int channels;
        int frames;
    };
    // Frame counts of 5000, 9607 and 961 × 5 are not multiples of the 960-frame block, so the last
    // block is short.
    Case const cases[] = {
        {Signal::Silence, 1, 4800},   {Signal::SlowRamp, 1, 5000}, {Signal::Sine, 2, 9607},
        {Signal::QuietNoise, 1, 4800}, {Signal::QuietNoise, 2, 6000}, {Signal::LoudBurst, 1, 19200},
        {Signal::Sine, 1, 961 * 5},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.signal) << " channels " << c.channels << " frames " << c.frames);
        auto const input = makeSignal(c.signal, c.channels, c.frames);
        int bytes = 0;
        auto const words = Lossless::compress(input.data(), c.channels, c.frames, bytes);
        ASSERT_FALSE(words.empty());
        EXPECT_EQ(bytes, int(words.size() * 4));
        // The stream ends with a zero word, the same end marker tested alone in the damaged cases.
        EXPECT_EQ(words.back(), 0u);
        auto const out = expandAll(words, c.channels, c.frames, 0.5f);
        for (size_t i = 0; i < input.size(); ++i)
            ASSERT_EQ(out[i], float(input[i]) * 0.5f * 0x1p-15f) << "value " << i;
    }
}

TEST(Lossless, ChoosesWidthAndPredictor) {
    int bytes = 0;
    auto const silence = Lossless::compress(makeSignal(Signal::Silence, 1, 4800).data(), 1, 4800, bytes);
    ASSERT_FALSE(silence.empty());
    EXPECT_EQ(blockWidth(silence[0]), 2);
    EXPECT_EQ(blockMode(silence[0]), 0);  // ties keep the samples themselves
    // 960 frames in the first block, read from the header's top 16 bits.
    EXPECT_EQ(silence[0] >> 16, 960u);

    auto const ramp = Lossless::compress(makeSignal(Signal::SlowRamp, 2, 4800).data(), 2, 4800, bytes);
    ASSERT_FALSE(ramp.empty());
    // The first block starts with a jump from 0; from the second on the ramp
    // has constant second differences.
    EXPECT_EQ(blockMode(ramp[nextBlock(ramp, 0, 2)]), 2 + 4);

    // Quiet noise: samples need 10 bits, differences more, so the samples are
    // stored with three values per word (the low 30 bits).
    auto const noise = makeSignal(Signal::QuietNoise, 1, 4800);
    auto const packed = Lossless::compress(noise.data(), 1, 4800, bytes);
    ASSERT_FALSE(packed.empty());
    EXPECT_EQ(blockWidth(packed[0]), 10);
    EXPECT_EQ(blockMode(packed[0]), 0);
    // Values fill only the low 30 bits, so the top 2 are zero; each is stored plus 512, mapping
    // -300..300 to 212..812, with the first value at bit 0 and the third at bit 20.
    EXPECT_EQ(packed[5] >> 30, 0u);
    EXPECT_EQ(packed[5] & 0x3FF, uint32_t(noise[0] + 512));
    EXPECT_EQ((packed[5] >> 20) & 0x3FF, uint32_t(noise[2] + 512));
    // 960 values at 3 per word take 320 words, so the next header sits at 5 + 320.
    EXPECT_EQ(blockWidth(packed[5 + 320]), 10) << "the second block starts after 320 words";

    // A full-scale block is stored with width 16, two values per word.
    auto const burst = makeSignal(Signal::LoudBurst, 1, 19200);
    auto const loud = Lossless::compress(burst.data(), 1, 19200, bytes);
    ASSERT_FALSE(loud.empty());
    // The silent first block takes 5 header words and 960 / 16 = 60 value words.
    size_t const second = 5 + 960 / 16;  // first block: silence at width 2
    EXPECT_EQ(blockWidth(loud[second]), 16);
    // Two values per word, each offset by 32768, the first in the low half.
    EXPECT_EQ(loud[second + 5], uint32_t(uint16_t(burst[960] + 32768)) | (uint32_t(uint16_t(burst[961] + 32768)) << 16));
}

TEST(Lossless, RefusesWhatItCannotCompress) {
    // Starts at 7 so the reset to 0 on refusal is visible.
    int bytes = 7;
    // One frame below 4800 is refused, as are 3 channels in the next call.
    EXPECT_TRUE(Lossless::compress(makeSignal(Signal::Silence, 1, 4799).data(), 1, 4799, bytes).empty());
    EXPECT_EQ(bytes, 0);
    EXPECT_TRUE(Lossless::compress(makeSignal(Signal::Silence, 3, 4800).data(), 3, 4800, bytes).empty());
    // Full-scale noise does not save 10 %.
    std::mt19937 rng(3);
    std::vector<int16_t> noise(4800);
    for (auto& v : noise)
        v = int16_t(rng());
    EXPECT_TRUE(Lossless::compress(noise.data(), 1, 4800, bytes).empty());
}

TEST(Lossless, SplitCallsContinueAcrossBlocks) {
    auto const input = makeSignal(Signal::Sine, 2, 4800);
    int bytes = 0;
    auto const words = Lossless::compress(input.data(), 2, 4800, bytes);
    ASSERT_FALSE(words.empty());
    auto const whole = expandAll(words, 2, 1000);
    Lossless decoder;
    decoder.init();
    std::vector<float> split(2000);
    // The decoder keeps its position between calls: the second 500-frame call reads frames 500 to
    // 999 and crosses the block boundary at frame 960.
    ASSERT_TRUE(decoder.expand(split.data(), 2, 500, 1.0f, words.data(), words.size()));
    ASSERT_TRUE(decoder.expand(split.data() + 1000, 2, 500, 1.0f, words.data(), words.size()));
    EXPECT_EQ(split, whole);
}

TEST(Lossless, DamagedStreamsStopCleanly) {
    auto const input = makeSignal(Signal::Sine, 1, 4800);
    int bytes = 0;
    auto const words = Lossless::compress(input.data(), 1, 4800, bytes);
    ASSERT_FALSE(words.empty());

    struct Case {
        char const* name;
        std::vector<uint32_t> words;
        int channels;
    };
    auto badWidth = words;
    // Width 7 replaces the low byte; widths 2, 10 and 16 are the ones shown accepted.
    badWidth[0] = (badWidth[0] & ~0xFFu) | 7;
    auto badMode = words;
    badMode[0] |= 3u << 8;
    auto tooManyFrames = words;
    // Keeps width and mode but sets the frame count to 961, one more than a block's 960.
    tooManyFrames[0] = (tooManyFrames[0] & 0xFFFF) | (961u << 16);
    Case const cases[] = {
        {"truncated in the values", std::vector<uint32_t>(words.begin(), words.begin() + 40), 1},
        {"truncated in a header", std::vector<uint32_t>(words.begin(), words.begin() + 3), 1},
        {"invalid width", badWidth, 1},
        {"invalid predictor", badMode, 1},
        {"block longer than 960 frames", tooManyFrames, 1},
        {"mono stream read as stereo", words, 2},
        {"only the end marker", {0u}, 1},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Lossless decoder;
        decoder.init();
        std::vector<float> out(size_t(4800) * size_t(c.channels), 5.0f);
        EXPECT_FALSE(decoder.expand(out.data(), c.channels, 4800, 1.0f, c.words.data(), c.words.size()));
        // Each refusal must leave the rest of the buffer, prefilled with 5.0, set to zero.
        EXPECT_EQ(out.back(), 0.0f) << "the undecoded rest is silence";
    }
}

TEST(ToFloatBuffer, EveryFormatCode) {
    // Two stereo frames: (max, -1), (min, 1) in each format.
    std::vector<uint8_t> const le16 = {0xFF, 0x7F, 0xFF, 0xFF, 0x00, 0x80, 0x01, 0x00};
    std::vector<uint8_t> const be16 = {0x7F, 0xFF, 0xFF, 0xFF, 0x80, 0x00, 0x00, 0x01};
    std::vector<uint8_t> const le24 = {0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x01, 0x00, 0x00};
    std::vector<uint8_t> const be24 = {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00, 0x00, 0x01};
    float const f[4] = {0.75f, -0.5f, -1.0f, 0.25f};
    std::vector<uint8_t> lef(16), bef(16);
    std::memcpy(lef.data(), f, 16);
    // Reverses the 4 bytes of each float to make the big-endian copy.
    for (int i = 0; i < 4; ++i)
        for (int b = 0; b < 4; ++b)
            bef[size_t(i * 4 + b)] = lef[size_t(i * 4 + 3 - b)];

    struct Case {
        char const* name;
        std::vector<uint8_t> const& bytes;
        int format;
        bool floats;
        std::vector<float> expected;
    };
    // The largest positive values, 32767/32768 and 8388607/8388608; the most negative decode to
    // exactly -1.
    float const max16 = 32767.0f / 32768.0f, max24 = 8388607.0f / 8388608.0f;
    // A negative format code means big-endian here; with the floats flag set the bytes are read as
    // floats although the code says 24.
    Case const cases[] = {
        {"16 little-endian", le16, 16, false, {max16, -0x1p-15f, -1.0f, 0x1p-15f}},
        {"16 big-endian", be16, -16, false, {max16, -0x1p-15f, -1.0f, 0x1p-15f}},
        {"24 little-endian", le24, 24, false, {max24, -0x1p-23f, -1.0f, 0x1p-23f}},
        {"24 big-endian", be24, -24, false, {max24, -0x1p-23f, -1.0f, 0x1p-23f}},
        {"float little-endian", lef, 32, false, {0.75f, -0.5f, -1.0f, 0.25f}},
        {"float big-endian", bef, -32, false, {0.75f, -0.5f, -1.0f, 0.25f}},
        {"decoded floats", lef, 24, true, {0.75f, -0.5f, -1.0f, 0.25f}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ResidentSampleData source{c.bytes.data(), c.bytes.size(), c.format, 2, c.floats};
        for (float gain : {1.0f, 0.5f}) {
            std::vector<float> out(4, 9.0f);
            ASSERT_TRUE(toFloatBuffer(out.data(), source, 0, 2, gain, nullptr));
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(out[size_t(i)], c.expected[size_t(i)] * gain) << "value " << i;
            // Backwards from frame 1: frame order reversed, channels in order.
            std::vector<float> reversed(4, 9.0f);
            // Start 1 with count -2 reads frame 1 then frame 0.
            ASSERT_TRUE(toFloatBuffer(reversed.data(), source, 1, -2, gain, nullptr));
            std::vector<float> const expected = {c.expected[2] * gain, c.expected[3] * gain, c.expected[0] * gain,
                                                 c.expected[1] * gain};
            EXPECT_EQ(reversed, expected);
        }
        std::vector<float> out(8);
        // Start 1 with count 2 would need frame 2, past the two frames held; the next calls reach
        // before frame 0.
        EXPECT_FALSE(toFloatBuffer(out.data(), source, 1, 2, 1.0f, nullptr)) << "past the end";
        EXPECT_FALSE(toFloatBuffer(out.data(), source, 0, -2, 1.0f, nullptr)) << "before the start";
        EXPECT_FALSE(toFloatBuffer(out.data(), source, -1, 1, 1.0f, nullptr));
    }
    // Format code 8 is not one of the accepted codes and is refused.
    ResidentSampleData bad{le16.data(), le16.size(), 8, 2, false};
    float out[4];
    EXPECT_FALSE(toFloatBuffer(out, bad, 0, 1, 1.0f, nullptr));
}

TEST(ToFloatBuffer, BigEndianFullScale) {
    uint8_t const bytes[2] = {0x7F, 0xFF};
    ResidentSampleData source{bytes, 2, -16, 1, false};
    float out = 0;
    ASSERT_TRUE(toFloatBuffer(&out, source, 0, 1, 1.0f, nullptr));
    // 0x7FFF read big-endian is 32767, so 32767/32768 ≈ 0.99997.
    EXPECT_NEAR(out, 0.99997f, 1e-5f);
}

TEST(ToFloatBuffer, LosslessStreams) {
    auto const input = makeSignal(Signal::Sine, 2, 4800);
    int bytes = 0;
    auto const words = Lossless::compress(input.data(), 2, 4800, bytes);
    ASSERT_FALSE(words.empty());
    ResidentSampleData source{words.data(), size_t(bytes), 0, 2, false};
    Lossless decoder;
    decoder.init();
    std::vector<float> out(9600);
    // Format 0 is decoded only through a decoder, so passing null is refused.
    EXPECT_FALSE(toFloatBuffer(out.data(), source, 0, 4800, 1.0f, nullptr)) << "needs a decoder";
    // Gain 2 times 2^-15 gives the 2^-14 scale checked below.
    ASSERT_TRUE(toFloatBuffer(out.data(), source, 0, 4800, 2.0f, &decoder));
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ(out[i], float(input[i]) * 0x1p-14f);
}
