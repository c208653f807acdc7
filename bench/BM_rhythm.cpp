// SPDX-License-Identifier: GPL-3.0-or-later
// Rhythm and pitch effect costs per 64-sample stereo block while they process
// signal, each next to a bare tanh waveshaper over the same block measured in
// the same run (the "x_tanh" counter is the ratio): the grain pitch shifter
// and the beat cutter at their defaults (the host playing at 120 bpm), and the
// grain pitch shifter at its densest grain rate (Density 4 x, Grain Size
// 8 ms: a grain every 44 samples, eight at once) with De-Glitch off and on.
// Compare figures of one run, never across machines.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <string>

#include "engine/dsp/Bus.h"
#include "engine/dsp/effects/Effect.h"
#include "engine/dsp/effects/rhythm/EffectGrainPitch.h"
#include "engine/model/Context.h"
#include "engine/model/ModuleFactory.h"
#include "engine/model/TextSink.h"

using namespace tarvo;

namespace {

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

Block const& noise() {
    static Block const block;
    return block;
}

void copyInto(Bus& bus) {
    std::memcpy(bus.channels[0], noise().data[0], sizeof(float) * Frames);
    std::memcpy(bus.channels[1], noise().data[1], sizeof(float) * Frames);
    bus.activeMask = 3;
}

double threadNanos() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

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

class Quiet : public ITextSink {
    void debugText(char const*, int) override {}
    void errorText(char const*, int) override {}
};

struct Solo {
    Solo(char const* type, float rate) : bus(nullptr, 2, Frames) {
        setTextSink(&quiet);
        context.setSampleRate(rate);
        context.setTempo(120.0);
        context.playing = true;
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

char const* const kEffects[] = {"EffectGrainPitch", "EffectBeatCutter"};
constexpr int kEffectCount = int(sizeof(kEffects) / sizeof(kEffects[0]));

void BM_Tanh(benchmark::State& state) {
    Bus bus(nullptr, 2, Frames);
    measure(state, 1, [&] {
        tanhBlock(bus);
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_Tanh);

// The song moves on with every block, so the cutter crosses its steps.
void runBlock(Solo& s) {
    copyInto(s.bus);
    s.effect->renderAudio(&s.bus, Frames);
    s.context.songPosition += Frames * s.context.beatsPerSample;
    benchmark::ClobberMemory();
}

void BM_RhythmBlock(benchmark::State& state) {
    Solo s(kEffects[state.range(0)], 44100.0f);
    state.SetLabel(kEffects[state.range(0)]);
    measure(state, 1, [&] { runBlock(s); });
}
BENCHMARK(BM_RhythmBlock)->DenseRange(0, kEffectCount - 1);

void BM_GrainPitchDensest(benchmark::State& state) {
    Solo s("EffectGrainPitch", 44100.0f);
    s.effect->setNumber(EffectGrainPitch::kDensity, 1.0);
    s.effect->setNumber(EffectGrainPitch::kGrainSize, 0.0);
    s.effect->setNumber(EffectGrainPitch::kDelay, 0.3);
    s.effect->setNumber(EffectGrainPitch::kDeGlitch, double(state.range(0)));
    state.SetLabel(state.range(0) != 0 ? "De-Glitch on" : "De-Glitch off");
    measure(state, 1, [&] { runBlock(s); });
}
BENCHMARK(BM_GrainPitchDensest)->Arg(0)->Arg(1);

}  // namespace
