// Costs of the delay, modulation and tone effects per 64-sample stereo block
// at 44.1 kHz, each next to a plain copy of one stereo block measured in the
// same run (the "x_copy" counter is the ratio):
// - every effect while it processes signal (BM_ToneActive), while it rings
//   out a silent tail (BM_ToneTail) and idle on a silent bus (BM_ToneIdle); the crossover and the send run in an instrument
//   with three effect buses, so their bands and sends reach real buses;
// - the delay next to a bare ring-buffer write and read of the same block
//   ("x_ring");
// - the EQ with four active bands next to four biquads of our own (cookbook
//   low shelf, two peaking bands, high shelf; transposed direct form II) on
//   the same block ("x_biquads").
// Compare figures of one run, never across machines.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchBlock.h"
#include "engine/dsp/Bus.h"
#include "engine/dsp/EffectBus.h"
#include "engine/dsp/effects/Effect.h"
#include "engine/dsp/effects/tone/EffectEQ.h"
#include "engine/dsp/effects/tone/EffectIsolatorEQ.h"
#include "engine/dsp/effects/tone/EffectMasterFilter.h"
#include "engine/dsp/effects/tone/EffectSend.h"
#include "engine/model/Context.h"
#include "engine/model/Description.h"
#include "engine/model/ModuleFactory.h"
#include "engine/model/TextSink.h"
#include "engine/voice/Instrument.h"
#include "engine/voice/SamplePool.h"
#include "engine/voice/VoicePool.h"

using namespace tarvo;

namespace {

using namespace bench_block;

constexpr double Rate = 44100.0;

// Runs `body` once per iteration and reports its cost against the copy.
template <class Body>
int64_t measure(benchmark::State& state, Body&& body) {
    double const start = threadNanos();
    int64_t count = 0;
    for (auto _ : state) {
        body();
        benchmark::ClobberMemory();
        ++count;
    }
    double const took = count > 0 ? (threadNanos() - start) / double(count) : 0.0;
    state.counters["x_copy"] = took / copyNanos(count);
    state.counters["ns"] = took;
    return count;
}

// An instrument with three effect buses; the measured effect sits on the
// first, so the crossover and the send find the buses they feed.
struct Rig {
    explicit Rig(char const* type) {
        setTextSink(&quiet);
        pool.adoptVoicePool(new VoicePool, [](VoicePool* p) { delete p; });
        context.setSampleRate(float(Rate));
        for (int i = 0; i < 2; ++i) {
            outputs[i] = std::make_unique<Bus>(nullptr, 2, Frames);
            outputTable[i] = outputs[i].get();
        }
        context.outputs = outputTable;
        context.outputCount = 2;
        instrument = static_cast<Instrument*>(
            deserialize("{ 'Module':'Instrument', 'Name':'bench', 'FX Busses':[ { 'Module':'EffectBus' }, "
                        "{ 'Module':'EffectBus' }, { 'Module':'EffectBus' } ] }",
                        &pool));
        EffectBus* first = bus(0);
        effect = static_cast<Effect*>(ModuleFactory::create(type, first, EffectBus::kEffects));
        configure(type);
        instrument->initAudio(&context);
        signal = std::make_unique<Bus>(nullptr, 2, Frames);
    }
    ~Rig() {
        Module::destruct(instrument);
        setTextSink(nullptr);
    }
    EffectBus* bus(int i) const {
        return static_cast<EffectBus*>(instrument->getList(Instrument::kFxBusses)->at(i));
    }
    // Settings that keep every stage of the effect busy.
    void configure(std::string const& type) {
        if (type == "EffectEQ") {
            effect->setNumber(EffectEQ::kLowGain, 0.8);
            effect->setNumber(EffectEQ::kMid1Gain, 0.7);
            effect->setNumber(EffectEQ::kMid2Gain, 0.3);
            effect->setNumber(EffectEQ::kHighGain, 0.2);
        } else if (type == "EffectIsolatorEQ") {
            effect->setNumber(EffectIsolatorEQ::kMid, 0.5);
        } else if (type == "EffectMasterFilter") {
            effect->setNumber(EffectMasterFilter::kCutoff, 0.3);
            effect->setNumber(EffectMasterFilter::kLowBoost, 0.5);
            effect->setNumber(EffectMasterFilter::kHighBoost, 0.5);
        } else if (type == "EffectSend") {
            effect->setNumber(EffectSend::kOutput, -2);
        }
    }
    // One block of signal through the effect; the buses it feeds start empty.
    void active() {
        copyInto(*signal);
        for (int i = 1; i < 3; ++i)
            bus(i)->input().activeMask = 0;
        effect->renderAudio(signal.get(), Frames);
    }
    void idle() {
        signal->activeMask = 0;
        effect->renderAudio(signal.get(), Frames);
    }

    Quiet quiet;
    SamplePool pool;
    Context context;
    std::unique_ptr<Bus> outputs[2];
    Bus* outputTable[2] = {};
    Instrument* instrument = nullptr;
    Effect* effect = nullptr;
    std::unique_ptr<Bus> signal;
};

char const* const kEffects[] = {"EffectDelay",  "EffectMultiTapDelay", "EffectChorus",   "EffectFlanger",
                                "EffectPhaser", "EffectRotary",        "EffectTremoloPan", "EffectEQ",
                                "EffectIsolatorEQ", "EffectMasterFilter", "EffectFilter", "EffectVocoder",
                                "EffectCrossover",  "EffectSubBass",      "EffectWidth",  "EffectPan",
                                "EffectSend"};
constexpr int kEffectCount = int(sizeof(kEffects) / sizeof(kEffects[0]));

void BM_Copy(benchmark::State& state) {
    Bus bus(nullptr, 2, Frames);
    measure(state, [&] { copyInto(bus); });
}
BENCHMARK(BM_Copy);

void BM_ToneActive(benchmark::State& state) {
    Rig rig(kEffects[state.range(0)]);
    state.SetLabel(kEffects[state.range(0)]);
    for (int b = 0; b < 100; ++b)
        rig.active();
    measure(state, [&] { rig.active(); });
}
BENCHMARK(BM_ToneActive)->DenseRange(0, kEffectCount - 1);

// Silent blocks while the effect rings out: each iteration primes the effect
// with signal (not timed) and then times its whole tail block by block. A
// tail block dearer than an active one points at denormals.
void BM_ToneTail(benchmark::State& state) {
    Rig rig(kEffects[state.range(0)]);
    state.SetLabel(kEffects[state.range(0)]);
    double spent = 0.0;
    int64_t blocks = 0;
    for (auto _ : state) {
        for (int b = 0; b < 100; ++b)
            rig.active();
        double const start = threadNanos();
        while (!rig.effect->isIdle()) {
            rig.idle();
            benchmark::ClobberMemory();
            ++blocks;
        }
        spent += threadNanos() - start;
    }
    double const perBlock = blocks > 0 ? spent / double(blocks) : 0.0;
    state.counters["ns"] = perBlock;
    state.counters["x_copy"] = perBlock / copyNanos(blocks);
}
BENCHMARK(BM_ToneTail)->DenseRange(0, kEffectCount - 4)->Arg(kEffectCount - 3);  // pan and send have no tail

void BM_ToneIdle(benchmark::State& state) {
    Rig rig(kEffects[state.range(0)]);
    state.SetLabel(kEffects[state.range(0)]);
    measure(state, [&] { rig.idle(); });
}
BENCHMARK(BM_ToneIdle)->DenseRange(0, kEffectCount - 1);

// A four-second stereo ring with one write and one read per channel and
// sample at the delay's default one-second tap, with the same feedback.
struct Ring {
    static constexpr int Length = int(4 * Rate) + 2;
    std::vector<float> left = std::vector<float>(Length, 0.0f), right = std::vector<float>(Length, 0.0f);
    int write = 0;
    int tap = int(Rate);

    void run(Bus& bus) {
        float* l = bus.channels[0];
        float* r = bus.channels[1];
        for (int i = 0; i < Frames; ++i) {
            int read = write - tap;
            if (read < 0)
                read += Length;
            float const wl = left[size_t(read)];
            float const wr = right[size_t(read)];
            left[size_t(write)] = l[i] + 0.5f * wl;
            right[size_t(write)] = r[i] + 0.5f * wr;
            if (++write == Length)
                write = 0;
            l[i] += wl;
            r[i] += wr;
        }
    }
};

void BM_DelayVsRing(benchmark::State& state) {
    Rig rig("EffectDelay");
    for (int b = 0; b < 100; ++b)
        rig.active();
    int64_t const count = measure(state, [&] { rig.active(); });
    double const delay = state.counters["ns"];
    Ring ring;
    Bus bus(nullptr, 2, Frames);
    double const floor = nanosPer(count, [&] {
        copyInto(bus);
        ring.run(bus);
    });
    state.counters["x_ring"] = delay / floor;
}
BENCHMARK(BM_DelayVsRing);

// Cookbook biquads in transposed direct form II, coefficients set once.
struct Biquad {
    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    float z1[2] = {}, z2[2] = {};

    void set(double nb0, double nb1, double nb2, double a0, double na1, double na2) {
        b0 = float(nb0 / a0);
        b1 = float(nb1 / a0);
        b2 = float(nb2 / a0);
        a1 = float(na1 / a0);
        a2 = float(na2 / a0);
    }
    void peaking(double hz, double q, double gainDb) {
        double const A = std::pow(10.0, gainDb / 40.0), w = 2.0 * std::numbers::pi * hz / Rate;
        double const alpha = std::sin(w) / (2.0 * q), c = std::cos(w);
        set(1.0 + alpha * A, -2.0 * c, 1.0 - alpha * A, 1.0 + alpha / A, -2.0 * c, 1.0 - alpha / A);
    }
    void shelf(double hz, double gainDb, bool high) {
        double const A = std::pow(10.0, gainDb / 40.0), w = 2.0 * std::numbers::pi * hz / Rate;
        double const c = std::cos(w), beta = 2.0 * std::sqrt(A) * std::sin(w) / 2.0 * std::sqrt(2.0);
        double const s = high ? -1.0 : 1.0;
        set(A * ((A + 1.0) - s * (A - 1.0) * c + beta), s * 2.0 * A * ((A - 1.0) - s * (A + 1.0) * c),
            A * ((A + 1.0) - s * (A - 1.0) * c - beta), (A + 1.0) + s * (A - 1.0) * c + beta,
            -s * 2.0 * ((A - 1.0) + s * (A + 1.0) * c), (A + 1.0) + s * (A - 1.0) * c - beta);
    }
    void run(float* x, int c) {
        float s1 = z1[c], s2 = z2[c];
        for (int i = 0; i < Frames; ++i) {
            float const in = x[i];
            float const y = b0 * in + s1;
            s1 = b1 * in - a1 * y + s2;
            s2 = b2 * in - a2 * y;
            x[i] = y;
        }
        z1[c] = s1;
        z2[c] = s2;
    }
};

void BM_EQVsBiquads(benchmark::State& state) {
    Rig rig("EffectEQ");
    for (int b = 0; b < 100; ++b)
        rig.active();
    int64_t const count = measure(state, [&] { rig.active(); });
    double const eq = state.counters["ns"];
    Biquad bands[4];
    bands[0].shelf(100.0, 5.6, false);
    bands[1].peaking(800.0, 1.0, 3.7);
    bands[2].peaking(2500.0, 1.0, -3.7);
    bands[3].shelf(8000.0, -12.0, true);
    Bus bus(nullptr, 2, Frames);
    double const floor = nanosPer(count, [&] {
        copyInto(bus);
        for (Biquad& b : bands)
            for (int c = 0; c < 2; ++c)
                b.run(bus.channels[c], c);
    });
    state.counters["x_biquads"] = eq / floor;
}
BENCHMARK(BM_EQVsBiquads);

}  // namespace
