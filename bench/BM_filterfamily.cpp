// Per-voice cost of the ladder, multimode, MS12, state-variable, comb and
// phase-mod filters: 64 stereo voices, one 64-frame block each, with signal
// and with silence (a silent figure far above the signal one points at
// denormals). Each figure sits next to a plain RBJ low-pass biquad in
// transposed direct form II over the same voices, measured right after it in
// the same run: "x_biquad" is the ratio, "ns_voice_frame" the cost of one
// frame of one voice. Compare figures of one run, never across machines.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "engine/dsp/filters/Filter.h"
#include "engine/model/Context.h"
#include "engine/model/ModuleFactory.h"
#include "tests/support/FilterHarness.h"

namespace {

constexpr int Voices = 64;
constexpr int Frames = 64;

double threadNanos() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

struct Signal {
    std::vector<float> data[2];
    Signal() {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> u(-0.5f, 0.5f);
        for (auto& channel : data) {
            channel.resize(Frames);
            for (float& x : channel)
                x = u(rng);
        }
    }
};

Signal const& signal() {
    static Signal const s;
    return s;
}

// Copies the input into the voices' buffers: the same for filters and baseline.
void feed(std::vector<float>& buffer, bool silent) {
    for (int v = 0; v < Voices; ++v)
        for (int c = 0; c < 2; ++c) {
            float* to = buffer.data() + (size_t(v) * 2 + size_t(c)) * Frames;
            if (silent)
                std::fill(to, to + Frames, 0.0f);
            else
                std::copy(signal().data[c].begin(), signal().data[c].end(), to);
        }
}

// RBJ low-pass at 1 kHz, Q 0.707, transposed direct form II.
struct Biquad {
    float b0, b1, b2, a1, a2;
    Biquad() {
        double const w = 2.0 * std::numbers::pi * 1000.0 / 44100.0;
        double const alpha = std::sin(w) / (2.0 * 0.70710678);
        double const a0 = 1.0 + alpha;
        b1 = float((1.0 - std::cos(w)) / a0);
        b0 = b2 = b1 * 0.5f;
        a1 = float(-2.0 * std::cos(w) / a0);
        a2 = float((1.0 - alpha) / a0);
    }
};

struct BiquadState {
    float z1 = 0.0f, z2 = 0.0f;
};

double biquadNanos(int64_t rounds, bool silent) {
    Biquad const q;
    std::vector<BiquadState> states(Voices * 2);
    std::vector<float> buffer(size_t(Voices) * 2 * Frames);
    rounds = std::clamp<int64_t>(rounds, 200, 20000);
    double const start = threadNanos();
    for (int64_t r = 0; r < rounds; ++r) {
        feed(buffer, silent);
        for (int s = 0; s < Voices * 2; ++s) {
            BiquadState& st = states[size_t(s)];
            float* io = buffer.data() + size_t(s) * Frames;
            for (int i = 0; i < Frames; ++i) {
                float const x = io[i];
                float const y = q.b0 * x + st.z1;
                st.z1 = q.b1 * x - q.a1 * y + st.z2;
                st.z2 = q.b2 * x - q.a2 * y;
                io[i] = y;
            }
        }
        benchmark::ClobberMemory();
    }
    return (threadNanos() - start) / double(rounds);
}

char const* const kTypes[] = {"FilterLadder", "FilterMultiMode", "FilterMS12",
                              "FilterStateVariable", "FilterComb", "FilterPhaseMod"};

// Arguments: type index, silent (0/1).
void BM_Filter(benchmark::State& state) {
    bool const silent = state.range(1) != 0;
    tarvo::Context context;
    std::unique_ptr<tarvo::Filter> filter(
        static_cast<tarvo::Filter*>(tarvo::ModuleFactory::create(kTypes[state.range(0)], nullptr, -1)));
    filter->setNumber(4, 0.5);  // some resonance (the comb: Keytrack, clamped)
    filter->initAudio(&context, Frames);
    std::vector<filter_harness::FakeVoice> voices(Voices);
    std::vector<tarvo::FilterState> states(Voices);
    for (int v = 0; v < Voices; ++v) {
        voices[size_t(v)].context = &context;
        filter->init(&states[size_t(v)], &voices[size_t(v)], context.samplePeriod);
    }
    std::vector<float> buffer(size_t(Voices) * 2 * Frames);
    auto block = [&] {
        feed(buffer, silent);
        for (int v = 0; v < Voices; ++v) {
            float* channels[2] = {buffer.data() + size_t(v) * 2 * Frames, buffer.data() + (size_t(v) * 2 + 1) * Frames};
            int count = 2;
            filter->render(&states[size_t(v)], channels, Frames, count);
        }
        benchmark::ClobberMemory();
    };
    for (int i = 0; i < 2000; ++i)  // past the attack: silence is measured on decayed states
        block();
    double const start = threadNanos();
    int64_t rounds = 0;
    for (auto _ : state) {
        block();
        ++rounds;
    }
    double const took = (threadNanos() - start) / double(std::max<int64_t>(rounds, 1));
    state.counters["ns_voice_frame"] = took / (Voices * Frames);
    state.counters["x_biquad"] = took / biquadNanos(rounds, silent);
    for (int v = 0; v < Voices; ++v)
        filter->free(&states[size_t(v)]);
    tarvo::Module::destruct(filter.release());
}
BENCHMARK(BM_Filter)->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1}});

}  // namespace
