// Effect costs per 64-sample stereo block: each effect while it processes
// signal, while it rings out a silent tail, and idle, plus a sleeping effect
// bus, each next to a plain copy of one stereo block measured in the same run
// (the "x_copy" counter is the ratio). A tail block dearer than an active one
// points at denormals. Compare figures of one run, never across machines.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bench/BenchBlock.h"
#include "engine/dsp/Bus.h"
#include "engine/dsp/EffectBus.h"
#include "engine/dsp/effects/Effect.h"
#include "engine/model/Context.h"
#include "engine/model/ModuleFactory.h"
#include "engine/model/TextSink.h"

using namespace tarvo;

namespace {

using namespace bench_block;

// Runs `body` once per iteration and reports its cost against the copy.
template <class Body>
void measure(benchmark::State& state, Body&& body) {
    double const start = threadNanos();
    int64_t count = 0;
    for (auto _ : state) {
        body();
        ++count;
    }
    double const took = threadNanos() - start;
    double const baseline = copyNanos(count);
    state.counters["x_copy"] = count > 0 ? took / double(count) / baseline : 0.0;
}

struct Solo {
    explicit Solo(char const* type) : bus(nullptr, 2, Frames) {
        setTextSink(&quiet);
        effect.reset(static_cast<Effect*>(ModuleFactory::create(type, nullptr, -1)));
        // Slow releases, so tails last long enough to be measured.
        Param const* table = effect->getParameterList();
        for (int i = 0; table[i].name != nullptr; ++i)
            if (std::strstr(table[i].name, "Release") != nullptr && table[i].type == Param::Normalized)
                effect->setNumber(i, 0.9);
        effect->initAudio(&context);
    }
    ~Solo() {
        Module::destruct(effect.release());
        setTextSink(nullptr);
    }
    void prime() {
        for (int b = 0; b < 200; ++b) {
            copyInto(bus);
            effect->renderAudio(&bus, Frames);
        }
    }
    Quiet quiet;
    Context context;
    Bus bus;
    std::unique_ptr<Effect> effect;
};

char const* const kEffects[] = {"EffectBusCompressor", "EffectCompressor",       "EffectLimiter",
                                "EffectTransient",     "EffectEnvelopeFollower", "EffectMultiband",
                                "EffectDelay",         "EffectMultiTapDelay",    "EffectChorus",
                                "EffectFlanger",       "EffectPhaser",           "EffectRotary",
                                "EffectTremoloPan",    "EffectSubBass",          "EffectWidth",
                                "EffectPan"};
constexpr int kEffectCount = int(sizeof(kEffects) / sizeof(kEffects[0]));

void BM_Copy(benchmark::State& state) {
    Bus bus(nullptr, 2, Frames);
    measure(state, [&] {
        copyInto(bus);
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_Copy);

void BM_Active(benchmark::State& state) {
    Solo s(kEffects[state.range(0)]);
    state.SetLabel(kEffects[state.range(0)]);
    measure(state, [&] {
        copyInto(s.bus);
        s.effect->renderAudio(&s.bus, Frames);
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_Active)->DenseRange(0, kEffectCount - 1);

// The floor under the delay: a bare interleaved four-second ring buffer,
// one read and one write per channel and sample, on the same block.
void BM_DelayRing(benchmark::State& state) {
    Bus bus(nullptr, 2, Frames);
    int const size = 2 * (4 * 44100 + 2);
    std::vector<float> ring(size_t(size), 0.0f);
    int write = 0;
    int const tap = 2 * 22050;
    measure(state, [&] {
        copyInto(bus);
        float* l = bus.channels[0];
        float* r = bus.channels[1];
        for (int i = 0; i < Frames; ++i) {
            int a = write + tap;
            if (a >= size)
                a -= size;
            float const wl = ring[size_t(a)];
            float const wr = ring[size_t(a + 1)];
            ring[size_t(write)] = l[i] + 0.5f * wl;
            ring[size_t(write + 1)] = r[i] + 0.5f * wr;
            write = write == 0 ? size - 2 : write - 2;
            l[i] += wl;
            r[i] += wr;
        }
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_DelayRing);

// Silent blocks while the effect rings out; when the tail ends it is primed
// again (rarely, with the slow releases set above). The transient shaper has
// no tail: its silent block is the idle one.
void BM_Tail(benchmark::State& state) {
    Solo s(kEffects[state.range(0)]);
    state.SetLabel(kEffects[state.range(0)]);
    s.prime();
    measure(state, [&] {
        if (s.effect->isIdle())
            s.prime();
        s.bus.activeMask = 0;
        s.effect->renderAudio(&s.bus, Frames);
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_Tail)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->Arg(5)->DenseRange(6, 11);

void BM_Idle(benchmark::State& state) {
    Solo s(kEffects[state.range(0)]);
    state.SetLabel(kEffects[state.range(0)]);
    measure(state, [&] {
        s.bus.activeMask = 0;
        s.effect->renderAudio(&s.bus, Frames);
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_Idle)->DenseRange(0, kEffectCount - 1);

// An effect bus holding every dynamics effect, asleep: a counter addition.
void BM_SleepingBus(benchmark::State& state) {
    Quiet quiet;
    setTextSink(&quiet);
    Context context;
    EffectBus bus(nullptr);
    for (char const* type : kEffects)
        ModuleFactory::create(type, &bus, EffectBus::kEffects);
    bus.initAudio(&context);
    measure(state, [&] {
        bus.renderAudio(Frames);
        benchmark::ClobberMemory();
    });
    setTextSink(nullptr);
}
BENCHMARK(BM_SleepingBus);

}  // namespace
