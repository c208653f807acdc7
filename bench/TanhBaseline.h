#pragma once
// What the effect benchmarks measured against a bare tanh shaper share: a
// fixed noise block, the tanh baseline timed on the thread's CPU clock, the
// measurement that turns a body's cost into the "x_tanh" ratio, and one
// effect alone on a stereo bus.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>

#include "bench/BenchBlock.h"
#include "engine/dsp/Bus.h"
#include "engine/dsp/effects/Effect.h"
#include "engine/model/Context.h"
#include "engine/model/ModuleFactory.h"
#include "engine/model/TextSink.h"

namespace tanh_baseline {

using namespace tarvo;
using bench_block::copyInto;
using bench_block::Frames;
using bench_block::noise;
using bench_block::Quiet;
using bench_block::threadNanos;

// The baseline: the same block copied in and shaped by tanh on both channels.
void tanhBlock(Bus& bus) {
    copyInto(bus);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < Frames; ++i)
            bus.channels[c][i] = std::tanh(2.0f * bus.channels[c][i]);
}

double tanhNanos(int64_t count, int blocksPerIteration) {
    Bus bus(nullptr, 2, Frames);
    count = std::clamp<int64_t>(count, 2000, 500000);
    double const start = threadNanos();
    for (int64_t i = 0; i < count; ++i) {
        for (int b = 0; b < blocksPerIteration; ++b)
            tanhBlock(bus);
        benchmark::ClobberMemory();
    }
    return (threadNanos() - start) / double(count);
}

template <class Body>
void measure(benchmark::State& state, int blocksPerIteration, Body&& body) {
    double const start = threadNanos();
    int64_t count = 0;
    for (auto _ : state) {
        body();
        ++count;
    }
    double const took = threadNanos() - start;
    double const baseline = tanhNanos(count, blocksPerIteration);
    state.counters["x_tanh"] = count > 0 ? took / double(count) / baseline : 0.0;
}

// One effect alone on a stereo bus at a rate; `playing` starts the host
// transport at 120 bpm (for effects that follow it).
struct Solo {
    Solo(char const* type, float rate, bool playing = false) : bus(nullptr, 2, Frames) {
        setTextSink(&quiet);
        context.setSampleRate(rate);
        if (playing) {
            context.setTempo(120.0);
            context.playing = true;
        }
        effect.reset(static_cast<Effect*>(ModuleFactory::create(type, nullptr, -1)));
        effect->initAudio(&context);
    }
    ~Solo() {
        Module::destruct(effect.release());
        setTextSink(nullptr);
    }
    Quiet quiet;
    Context context;
    Bus bus;
    std::unique_ptr<Effect> effect;
};

}  // namespace tanh_baseline
