#pragma once
// What the per-block effect benchmarks share: a fixed stereo noise block, the
// thread's CPU clock (the machine may be shared: wall time would measure the
// neighbours too), the plain copy of one block that the "x_copy" ratios
// divide by, and a quiet text sink.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <random>

#include "engine/dsp/Bus.h"
#include "engine/model/TextSink.h"

namespace bench_block {

constexpr int Frames = 64;

struct Block {
    Block() {
        std::mt19937 generator(1);
        std::uniform_real_distribution<float> dist(-0.8f, 0.8f);
        for (auto& channel : data)
            for (float& x : channel)
                x = dist(generator);
    }
    float data[2][Frames];
};

inline Block const& noise() {
    static Block const block;
    return block;
}

inline void copyInto(tarvo::Bus& bus) {
    std::memcpy(bus.channels[0], noise().data[0], sizeof(float) * Frames);
    std::memcpy(bus.channels[1], noise().data[1], sizeof(float) * Frames);
    bus.activeMask = 3;
}

inline double threadNanos() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

// Nanoseconds per call of `body`, over `count` calls (clamped to a range that
// gives a stable figure without dragging on).
template <class Body>
double nanosPer(int64_t count, Body&& body) {
    count = std::clamp<int64_t>(count, 10000, 2000000);
    double const start = threadNanos();
    for (int64_t i = 0; i < count; ++i) {
        body();
        benchmark::ClobberMemory();
    }
    return (threadNanos() - start) / double(count);
}

// One plain stereo block copy, measured right after each benchmark so both
// figures see the same machine load.
inline double copyNanos(int64_t count) {
    tarvo::Bus bus(nullptr, 2, Frames);
    return nanosPer(count, [&] { copyInto(bus); });
}

class Quiet : public tarvo::ITextSink {
    void debugText(char const*, int) override {}
    void errorText(char const*, int) override {}
};

}  // namespace bench_block
