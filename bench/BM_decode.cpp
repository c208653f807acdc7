// Decode throughput of the container's block decoder and of the resident
// data conversion, in frames per second, each next to a plain memcpy of the
// same decoded bytes measured in the same run ("x_memcpy": how many times
// longer than that memcpy the decode takes).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "engine/content/BlockEncoder.h"
#include "engine/content/LosslessAudio.h"
#include "engine/content/SampleConversion.h"

namespace {

// One signal is 65536 frames; with two channels that is 131072 samples. Throughput counters count
// frames, not samples.
constexpr int Frames = 1 << 16;
constexpr int Channels = 2;

// The fixed seed gives every run the same input. Samples are scaled to the largest positive value
// of a signed `bits`-bit sample, for example 32767 at 16 bits. The envelope is at most 1 and the
// bracket lies within ±0.9, so values stay within ±0.9·top and never clip.
std::vector<int32_t> drumLikeSignal(int bits) {
    // A decaying tone with noise: what drum samples mostly look like.
    std::mt19937 rng(1);
    double const top = double((1 << (bits - 1)) - 1);
    std::vector<int32_t> out(size_t(Frames) * Channels);
    for (int f = 0; f < Frames; ++f)
        for (int c = 0; c < Channels; ++c) {
            // The decay reaches about e^-5.46 ≈ 0.004 at the last frame, 65535, so the end of the
            // signal is near silence.
            double const envelope = std::exp(-double(f) / 12000.0);
            // rng() % 2001 gives 0..2000, which maps to -1..1 in steps of 0.001 and is weighted
            // 0.2 as noise.
            double const v = envelope * (0.7 * std::sin(0.05 * f + c) + 0.2 * (double(rng() % 2001) / 1000.0 - 1.0));
            out[size_t(f) * Channels + size_t(c)] = int32_t(std::lround(v * top));
        }
    return out;
}

// Hands the decoder its bytes from an owned vector. Requests with a negative offset, a
// non-positive length, or a range past the end get null. The sum is taken in size_t so a large
// offset plus length cannot wrap an int.
class Stream final : public tarvo::LosslessAudio {
public:
    explicit Stream(std::vector<uint8_t> data) : data_(std::move(data)) {}
    uint8_t const* getCompressedData(int offset, int bytes) override {
        if (offset < 0 || bytes <= 0 || size_t(offset) + size_t(bytes) > data_.size())
            return nullptr;
        return data_.data() + offset;
    }

private:
    std::vector<uint8_t> data_;
};

// Seconds per memcpy of the decoded floats of the whole signal.
double memcpySeconds() {
    // The static lambda runs once, on the first call, and every later benchmark reuses the figure.
    // Averaging 400 copies evens out timer resolution. DoNotOptimize and ClobberMemory keep the
    // copies from being removed.
    static double const seconds = [] {
        std::vector<float> from(size_t(Frames) * Channels, 0.25f), to(from.size());
        auto const start = std::chrono::steady_clock::now();
        int const rounds = 400;
        for (int i = 0; i < rounds; ++i) {
            std::memcpy(to.data(), from.data(), from.size() * sizeof(float));
            benchmark::DoNotOptimize(to.data());
            benchmark::ClobberMemory();
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
    }();
    return seconds;
}

// Times the whole state loop with steady_clock, then divides by the number of rounds. For example,
// 2 ms per round against a 0.05 ms memcpy gives x_memcpy 40. The frames/s rate counter is divided
// by the library's own measured time. With zero rounds, x_memcpy is left out.
template <typename Body>
void timed(benchmark::State& state, Body body) {
    auto const start = std::chrono::steady_clock::now();
    int64_t rounds = 0;
    for (auto _ : state) {
        body();
        ++rounds;
    }
    double const seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetItemsProcessed(rounds * Frames);
    state.counters["frames/s"] = benchmark::Counter(double(rounds) * Frames, benchmark::Counter::kIsRate);
    if (rounds > 0)
        state.counters["x_memcpy"] = seconds / double(rounds) / memcpySeconds();
}

void BM_BlockDecode(benchmark::State& state) {
    int const bits = int(state.range(0));
    auto const signal = drumLikeSignal(bits);
    tarvo::EncodedBlocks blocks;
    // Encoding happens once, outside the timed loop; if it fails, the benchmark is marked as an
    // error.
    if (!tarvo::encodeBlocks(signal.data(), Channels, Frames, bits, blocks)) {
        state.SkipWithError("encoding failed");
        return;
    }
    // The constructor takes its vector by value, so the stream holds its own copy of the encoded
    // bytes.
    Stream stream(blocks.data);
    std::vector<float> out(signal.size());
    // Encoded data plus index bytes over raw bytes at bits/8 per sample. At 16 bits the raw size
    // is 131072 × 2 = 262144 bytes, so 100000 encoded bytes would read about 0.38.
    state.counters["ratio_bytes"] =
        double(blocks.data.size() + blocks.index.size()) / double(signal.size() * size_t(bits / 8));
    timed(state, [&] {
        // Each round decodes every frame from frame 0, through the index.
        if (!stream.expand(out.data(), blocks.index.data(), blocks.index.size(), Channels, 0, Frames))
            state.SkipWithError("decoding failed");
        benchmark::DoNotOptimize(out.data());
    });
}
BENCHMARK(BM_BlockDecode)->Arg(16)->Arg(24);

void BM_ToFloatBuffer(benchmark::State& state) {
    // Positive 16 and 24 are packed integers, and 32 is float. For 32, a 24-bit signal is scaled
    // by 2^-23, so 8388607 becomes about 0.99999988.
    int const format = int(state.range(0));
    int const bytesPerValue = std::abs(format) / 8;
    auto const signal = drumLikeSignal(format == 32 ? 24 : std::abs(format));
    std::vector<uint8_t> raw(signal.size() * size_t(bytesPerValue));
    for (size_t i = 0; i < signal.size(); ++i) {
        if (format == 32) {
            float const f = float(signal[i]) * 0x1p-23f;
            std::memcpy(raw.data() + i * 4, &f, 4);
        } else {
            // Little-endian bytes, lowest first. At 24 bits the shift is arithmetic, so the top
            // byte carries the sign.
            for (int b = 0; b < bytesPerValue; ++b)
                raw[i * size_t(bytesPerValue) + size_t(b)] = uint8_t(signal[i] >> (8 * b));
        }
    }
    tarvo::ResidentSampleData const source{raw.data(), raw.size(), format, Channels, false};
    std::vector<float> out(signal.size());
    timed(state, [&] {
        tarvo::toFloatBuffer(out.data(), source, 0, Frames, 0.8f, nullptr);
        benchmark::DoNotOptimize(out.data());
    });
}
BENCHMARK(BM_ToFloatBuffer)->Arg(16)->Arg(24)->Arg(32);

// Runs the same copy that memcpySeconds measures through timed, so its x_memcpy compares the copy
// with itself.
void BM_MemcpyDecodedFloats(benchmark::State& state) {
    std::vector<float> from(size_t(Frames) * Channels, 0.25f), to(from.size());
    timed(state, [&] {
        std::memcpy(to.data(), from.data(), from.size() * sizeof(float));
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_MemcpyDecodedFloats);

}  // namespace
