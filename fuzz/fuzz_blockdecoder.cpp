// The sample decoders on any bytes, and the encoders' round trips.
// The first byte chooses:
//   0: block decoder on a hostile block index and stream
//   1: block encoder -> decoder round trip (must be bit-exact)
//   2: lossless codec on hostile words
//   3: lossless codec round trip (must be exact)

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/content/BlockEncoder.h"
#include "engine/content/Lossless.h"
#include "engine/content/LosslessAudio.h"

namespace {

// A LosslessAudio source over its own copy of the fuzz bytes, so every pointer it hands out stays
// valid for the stream's lifetime.
class Stream final : public tarvo::LosslessAudio {
public:
    Stream(uint8_t const* data, size_t size) : data_(data, data + size) {}
    uint8_t const* getCompressedData(int offset, int bytes) override {
        // The sum is taken in size_t, so an offset near the int maximum cannot wrap. A negative
        // offset or a byte count of zero or less is refused. With 10 bytes held, offset 8 and 4
        // bytes gives 12 > 10, so the result is null.
        if (offset < 0 || bytes <= 0 || size_t(offset) + size_t(bytes) > data_.size())
            return nullptr;
        return data_.data() + offset;
    }

private:
    std::vector<uint8_t> data_;
};

void hostileBlocks(uint8_t const* data, size_t size) {
    if (size < 6)
        return;
    int const channels = data[0] % 18;
    int const start = (data[1] % 8) * 256 + (data[2] & 1 ? data[2] : 0);
    int const end = start + 1 + ((data[3] << 8) | data[4]) % 2048;
    size_t const indexBytes = data[5] < size - 6 ? data[5] : size - 6;
    Stream stream(data + 6 + indexBytes, size - 6 - indexBytes);
    // The buffer counts at least one channel, so a zero-channel request still gets a real buffer.
    // The result of expand is ignored, because only a crash counts here.
    std::vector<float> out(size_t(end - start) * size_t(channels > 0 ? channels : 1));
    stream.expand(out.data(), data + 6, indexBytes, channels, start, end);
}

void blockRoundTrip(uint8_t const* data, size_t size) {
    if (size < 2)
        return;
    // 16-bit 2-channel frames take 4 bytes each, so 14 bytes after the two header bytes give 3
    // frames.
    int const bits = data[0] & 1 ? 24 : 16;
    int const channels = 1 + data[1] % 4;
    int const width = bits / 8;
    int const frames = int((size - 2) / size_t(width * channels));
    if (frames == 0)
        return;
    std::vector<int32_t> values(size_t(frames) * size_t(channels));
    for (size_t i = 0; i < values.size(); ++i) {
        uint8_t const* p = data + 2 + i * size_t(width);
        uint32_t v = p[0] | (p[1] << 8) | (width == 3 ? p[2] << 16 : 0);
        // This sign-extends by moving the top used bit to bit 31 and shifting back arithmetically:
        // 16-bit 0xFFFF becomes -1.
        values[i] = int32_t(v << (32 - bits)) >> (32 - bits);
    }
    tarvo::EncodedBlocks blocks;
    // The encoder must take any in-range values, so a refusal traps like a mismatch does.
    if (!tarvo::encodeBlocks(values.data(), channels, frames, bits, blocks))
        __builtin_trap();
    Stream stream(blocks.data.data(), blocks.data.size());
    std::vector<float> out(values.size());
    if (!stream.expand(out.data(), blocks.index.data(), blocks.index.size(), channels, 0, frames))
        __builtin_trap();
    // The scale is 2^-(bits-1), so 16-bit 32767 maps just under 1.0. Integers of up to 24 bits and
    // power-of-two scaling are exact in float, which is why the test compares with !=.
    float const scale = std::ldexp(1.0f, -(bits - 1));
    for (size_t i = 0; i < values.size(); ++i)
        if (out[i] != float(values[i]) * scale)
            __builtin_trap();
}

void hostileWords(uint8_t const* data, size_t size) {
    if (size < 1)
        return;
    int const channels = 1 + (data[0] & 1);
    // Trailing 1..3 bytes that do not fill a word are dropped. memcpy avoids reading unaligned
    // words.
    std::vector<uint32_t> words((size - 1) / 4);
    // An empty vector's data() may be null, and memcpy from or to null is
    // undefined even for zero bytes.
    if (!words.empty())
        std::memcpy(words.data(), data + 1, words.size() * 4);
    tarvo::Lossless decoder;
    decoder.init();
    std::vector<float> out(size_t(2000) * size_t(channels));
    // The second call reuses the decoder without a new init, for 2000 frames. out holds 2000
    // frames of each channel, so both calls fit.
    decoder.expand(out.data(), channels, 1000, 1.0f, words.data(), words.size());
    decoder.expand(out.data(), channels, 2000, 1.0f, words.data(), words.size());
}

void losslessRoundTrip(uint8_t const* data, size_t size) {
    if (size < 3)
        return;
    int const channels = 1 + (data[0] & 1);
    // Repeat the input to the codec's minimum length.
    size_t const values = size_t(tarvo::Lossless::MinFrames + data[0]) * size_t(channels);
    std::vector<int16_t> samples(values);
    // At least 1, since size is 3 or more; inputs shorter than the needed length repeat modulo
    // this count.
    size_t const available = (size - 1) / 2;
    for (size_t i = 0; i < values; ++i) {
        uint8_t const* p = data + 1 + (i % available) * 2;
        samples[i] = int16_t(p[0] | (p[1] << 8));
    }
    int const frames = int(values / size_t(channels));
    int bytes = 0;
    auto const words = tarvo::Lossless::compress(samples.data(), channels, frames, bytes);
    // An empty result means the codec declined the input, which is not a failure.
    if (words.empty())
        return;
    tarvo::Lossless decoder;
    decoder.init();
    std::vector<float> out(values);
    if (!decoder.expand(out.data(), channels, frames, 1.0f, words.data(), words.size()))
        __builtin_trap();
    for (size_t i = 0; i < values; ++i)
        if (out[i] != float(samples[i]) * 0x1p-15f)
            __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    if (size < 1)
        return 0;
    // The selector byte is consumed; each case sees only the bytes after it.
    switch (data[0] % 4) {
    case 0: hostileBlocks(data + 1, size - 1); break;
    case 1: blockRoundTrip(data + 1, size - 1); break;
    case 2: hostileWords(data + 1, size - 1); break;
    case 3: losslessRoundTrip(data + 1, size - 1); break;
    }
    return 0;
}
