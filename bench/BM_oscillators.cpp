// Generator costs in nanoseconds per voice-frame: 64 voices of one chain
// generator rendering 64-frame stereo blocks, next to a naive saw loop of our
// own over the same voices measured in the same run (the "x_naive_saw"
// counter is the ratio). Compare figures of one run, never across machines.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>
#include <vector>

#include "engine/dsp/filters/Filter.h"
#include "engine/model/Context.h"
#include "engine/model/ModuleFactory.h"

using namespace tarvo;

namespace {

constexpr int Voices = 64;
constexpr int Frames = 64;

double threadNanos() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

struct BenchVoice : VoiceInfo {
    float pitch = 0.0f;
    Context* context = nullptr;
    int key = 60;
    int velocity = 100;
    std::vector<float> memory;
    float const* getPitch(bool) override { return &pitch; }
    void const* getInfo(int what) const override {
        return what == InfoContext ? static_cast<void const*>(context) : what == InfoKey ? &key : &velocity;
    }
    void* getMemoryBuffer(int bytes) override {
        if (memory.size() * sizeof(float) < size_t(bytes))
            memory.assign(size_t(bytes) / sizeof(float) + 1, 0.0f);
        return memory.data();
    }
    void setModSource(int, float) override {}
};

// Nanoseconds per voice-frame of a naive saw over the same voices.
double naiveSawNanos(int64_t blocks) {
    std::vector<float> phase(Voices), inc(Voices);
    for (int v = 0; v < Voices; ++v) {
        phase[size_t(v)] = float(v) / Voices;
        inc[size_t(v)] = 0.001f * float(v + 1);
    }
    float out[2][Frames];
    blocks = std::clamp<int64_t>(blocks, 200, 20000);
    double const start = threadNanos();
    for (int64_t b = 0; b < blocks; ++b)
        for (int v = 0; v < Voices; ++v) {
            float p = phase[size_t(v)];
            for (int i = 0; i < Frames; ++i) {
                p += inc[size_t(v)];
                p -= p >= 1.0f ? 1.0f : 0.0f;
                float const x = 1.0f - 2.0f * p;
                out[0][i] += x;
                out[1][i] += x;
            }
            phase[size_t(v)] = p;
            benchmark::DoNotOptimize(out);
        }
    return (threadNanos() - start) / double(blocks * Voices * Frames);
}

void generator(benchmark::State& state, char const* type) {
    Context context;
    context.setSampleRate(48000.0f);
    std::unique_ptr<Filter> filter(static_cast<Filter*>(ModuleFactory::create(type, nullptr, -1)));
    filter->initAudio(&context, Frames);
    std::vector<BenchVoice> voices(Voices);
    std::vector<FilterState> states(Voices);
    for (int v = 0; v < Voices; ++v) {
        voices[size_t(v)].context = &context;
        voices[size_t(v)].pitch = -1.0f + 3.0f * float(v) / Voices;
        states[size_t(v)].filter = filter.get();
        filter->init(&states[size_t(v)], &voices[size_t(v)], context.samplePeriod);
    }
    float buffers[2][Frames] = {};
    double const start = threadNanos();
    int64_t blocks = 0;
    for (auto _ : state) {
        for (int v = 0; v < Voices; ++v) {
            float* channels[2] = {buffers[0], buffers[1]};
            int count = 2;
            filter->render(&states[size_t(v)], channels, Frames, count);
        }
        benchmark::DoNotOptimize(buffers);
        ++blocks;
    }
    double const perFrame = (threadNanos() - start) / double(std::max<int64_t>(1, blocks) * Voices * Frames);
    state.counters["ns_per_voice_frame"] = perFrame;
    state.counters["x_naive_saw"] = perFrame / naiveSawNanos(blocks);
    for (int v = 0; v < Voices; ++v)
        filter->free(&states[size_t(v)]);
    Module::destruct(filter.release());
}

}  // namespace

BENCHMARK_CAPTURE(generator, analog, "FilterAnalogOsc");
BENCHMARK_CAPTURE(generator, super, "FilterSuperOsc");
BENCHMARK_CAPTURE(generator, sine, "FilterSineOsc");
BENCHMARK_CAPTURE(generator, fm, "FilterFMOsc");
