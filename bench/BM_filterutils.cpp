// The per-voice utility processors: nanoseconds per voice-frame for 64 stereo
// voices of one module, on a signal and on silence (a silent run dearer than
// a loud one points at denormals), each against a plain transposed direct
// form II biquad over the same voices measured right after it in the same
// run ("x_biquad"). The bus frequency shifter per 64-sample block against a
// bare tanh waveshaper on the same block ("x_tanh"). Compare figures of one
// run, never across machines.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/dsp/Bus.h"
#include "engine/dsp/effects/Effect.h"
#include "engine/dsp/filters/Filter.h"
#include "engine/model/Context.h"
#include "engine/model/ModuleFactory.h"

using namespace tarvo;

namespace {

constexpr int Frames = 64;
constexpr int Voices = 64;

double threadNanos() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

// A minimal voice: pitch 0, key 60, velocity 100. getInfo answers context, key and velocity, and
// null for anything else. No memory buffer is given, and mod-source writes are dropped.
struct BenchVoice : VoiceInfo {
    float pitch = 0.0f;
    int key = 60;
    int velocity = 100;
    Context* context = nullptr;
    float const* getPitch(bool) override { return &pitch; }
    void const* getInfo(int what) const override {
        switch (what) {
        case InfoContext: return context;
        case InfoKey: return &key;
        case InfoVelocity: return &velocity;
        default: return nullptr;
        }
    }
    void* getMemoryBuffer(int) override { return nullptr; }
    void setModSource(int, float) override {}
};

struct Audio {
    // Seed 3. When `silent` is set, the data stays zero. The layout is voice, then channel, 64
    // frames each; channel(1, 1) starts at (1·2+1)·64 = 192.
    explicit Audio(bool silent) : data(size_t(Voices) * 2 * Frames, 0.0f) {
        std::mt19937 generator(3);
        std::uniform_real_distribution<float> dist(-0.8f, 0.8f);
        if (!silent)
            for (float& x : data)
                x = dist(generator);
    }
    float* channel(int voice, int c) { return data.data() + (size_t(voice) * 2 + size_t(c)) * Frames; }
    std::vector<float> data;
};

// 64 voices of a lowpass biquad (RBJ, 1 kHz, Q 0.707) in transposed direct form II.
double biquadNanos(int64_t blocks, Audio& audio) {
    double const w = 2.0 * 3.14159265358979323846 * 1000.0 / 44100.0, alpha = std::sin(w) / (2.0 * 0.70710678);
    double const a0 = 1.0 + alpha;
    float const b0 = float((1.0 - std::cos(w)) / 2.0 / a0), b1 = float((1.0 - std::cos(w)) / a0), b2 = b0;
    float const a1 = float(-2.0 * std::cos(w) / a0), a2 = float((1.0 - alpha) / a0);
    // Four floats per voice: two delay elements per channel, at v·4 + c·2.
    std::vector<float> z(size_t(Voices) * 4, 0.0f);
    double const start = threadNanos();
    for (int64_t b = 0; b < blocks; ++b) {
        for (int v = 0; v < Voices; ++v)
            for (int c = 0; c < 2; ++c) {
                float* x = audio.channel(v, c);
                float z1 = z[size_t(v * 4 + c * 2)], z2 = z[size_t(v * 4 + c * 2 + 1)];
                for (int i = 0; i < Frames; ++i) {
                    float const in = x[i];
                    float const y = b0 * in + z1;
                    z1 = b1 * in - a1 * y + z2;
                    z2 = b2 * in - a2 * y;
                    x[i] = y;
                }
                z[size_t(v * 4 + c * 2)] = z1;
                z[size_t(v * 4 + c * 2 + 1)] = z2;
            }
        benchmark::ClobberMemory();
    }
    return threadNanos() - start;
}

// Ten types, matching the index range 0..9 registered below.
char const* const kUtilities[] = {"FilterGain",    "FilterSend",  "FilterDownmix", "FilterMatrix",      "FilterEnvFollower",
                                  "FilterLimiter", "FilterLoFi",  "FilterShaper",  "FilterFreqShifter", "FilterModWaveform"};

void BM_Utility(benchmark::State& state) {
    char const* type = kUtilities[state.range(0)];
    bool const silent = state.range(1) != 0;
    state.SetLabel(std::string(type) + (silent ? " silence" : " signal"));
    Context context;
    std::unique_ptr<Filter> filter(static_cast<Filter*>(ModuleFactory::create(type, nullptr, -1)));
    filter->initAudio(&context, Frames);
    std::vector<BenchVoice> voices(Voices);
    std::vector<FilterState> states(Voices);
    for (int v = 0; v < Voices; ++v) {
        voices[size_t(v)].context = &context;
        states[size_t(v)].filter = filter.get();
        filter->init(&states[size_t(v)], &voices[size_t(v)], context.samplePeriod);
    }
    // Filled once; each round processes the previous round's output in place. Silence stays zero.
    Audio audio(silent);
    double const start = threadNanos();
    int64_t blocks = 0;
    for (auto _ : state) {
        for (int v = 0; v < Voices; ++v) {
            float* channels[2] = {audio.channel(v, 0), audio.channel(v, 1)};
            int count = 2;
            filter->render(&states[size_t(v)], channels, Frames, count);
        }
        benchmark::ClobberMemory();
        ++blocks;
    }
    double const took = threadNanos() - start;
    Audio baseline(silent);
    // The baseline runs at least 200 blocks and is divided by the same number; a run of 50 blocks
    // is compared with 200 biquad blocks.
    double const reference = biquadNanos(std::max<int64_t>(blocks, 200), baseline) / double(std::max<int64_t>(blocks, 200));
    // States are freed before the module they refer to is destroyed.
    for (FilterState& s : states)
        filter->free(&s);
    Module::destruct(filter.release());
    double const perBlock = blocks > 0 ? took / double(blocks) : 0.0;
    state.counters["ns_per_voice_frame"] = perBlock / double(Voices * Frames);
    // Zero guards keep empty runs from dividing by zero.
    state.counters["x_biquad"] = reference > 0.0 ? perBlock / reference : 0.0;
}
// 10 types × signal and silence = 20 runs.
BENCHMARK(BM_Utility)->ArgsProduct({benchmark::CreateDenseRange(0, 9, 1), {0, 1}});

void BM_EffectFreqShifter(benchmark::State& state) {
    Context context;
    std::unique_ptr<Effect> effect(static_cast<Effect*>(ModuleFactory::create("EffectFreqShifter", nullptr, -1)));
    effect->initAudio(&context);
    Bus bus(nullptr, 2, Frames);
    Audio audio(false);
    double const start = threadNanos();
    int64_t blocks = 0;
    for (auto _ : state) {
        // The bus is refilled from voice 0 every round, and mask 3 marks both channels, bits 0 and
        // 1, as active.
        for (int c = 0; c < 2; ++c)
            std::copy_n(audio.channel(0, c), Frames, bus.channels[c]);
        bus.activeMask = 3;
        effect->renderAudio(&bus, Frames);
        benchmark::ClobberMemory();
        ++blocks;
    }
    double const took = threadNanos() - start;
    // The tanh pass runs at least 10000 blocks, writing tanh(2x) into the same bus.
    int64_t const count = std::max<int64_t>(blocks, 10000);
    double const tanhStart = threadNanos();
    for (int64_t b = 0; b < count; ++b) {
        for (int c = 0; c < 2; ++c) {
            float const* in = audio.channel(0, c);
            for (int i = 0; i < Frames; ++i)
                bus.channels[c][i] = std::tanh(2.0f * in[i]);
        }
        benchmark::ClobberMemory();
    }
    double const tanhBlock = (threadNanos() - tanhStart) / double(count);
    Module::destruct(effect.release());
    // Per-block shifter time over per-block tanh time; 0 when either is missing.
    state.counters["x_tanh"] = blocks > 0 && tanhBlock > 0.0 ? took / double(blocks) / tanhBlock : 0.0;
}
BENCHMARK(BM_EffectFreqShifter);

}  // namespace
