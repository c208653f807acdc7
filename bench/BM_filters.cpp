// SPDX-License-Identifier: GPL-3.0-or-later
// The per-voice chain's cost: every chain type that has a class (filters,
// utilities, oscillators, found by name in the catalogue, so new classes
// are measured without touching this file) over 64 stereo voices of
// 64-frame blocks, in nanoseconds per voice-frame. Each figure stands next
// to a plain cookbook biquad (transposed direct form II) over the same
// voices, measured in the same run ("x_biquad"), and next to the same type
// fed silence after a burst of signal ("silence_x_signal": above 1 points at
// denormals). BM_VoiceChain renders 64 engine voices through three filters
// against the same voices with no chain ("x_no_chain"). Compare figures of
// one run, never across machines.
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

#include "engine/content/StreamBuffer.h"
#include "engine/content/StreamedSample.h"
#include "engine/dsp/Bus.h"
#include "engine/dsp/filters/Filter.h"
#include "engine/model/Context.h"
#include "engine/model/Description.h"
#include "engine/model/ModuleFactory.h"
#include "engine/model/TextSink.h"
#include "engine/voice/Group.h"
#include "engine/voice/Instrument.h"
#include "engine/voice/SamplePool.h"
#include "engine/voice/Voice.h"
#include "engine/voice/VoicePool.h"
#include "engine/voice/Zone.h"
#include "tests/support/FilterHarness.h"

using namespace tarvo;

namespace {

// Counters per voice-frame divide a block's cost by Voices × Frames = 4096.
constexpr int Frames = 64;
constexpr int Voices = 64;
constexpr double Rate = 44100.0;

// Thread CPU time, so time while the thread is descheduled is not counted, unlike the library's
// wall-clock figures.
double threadNanos() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

// Every voice's stereo block of noise; `silent` gives zeros instead.
struct Blocks {
    // Seed 1 fixes the noise. `work` is the buffer that gets processed; it is reloaded before
    // every voice, so each round sees the same input rather than the previous output.
    Blocks() {
        std::mt19937 generator(1);
        std::uniform_real_distribution<float> dist(-0.8f, 0.8f);
        for (auto& voice : noise)
            for (auto& channel : voice)
                for (float& x : channel)
                    x = dist(generator);
    }
    // Each array holds 64 × 2 × 64 floats, which is 32 KiB.
    float noise[Voices][2][Frames];
    float work[Voices][2][Frames];
    void load(int v, bool silent) {
        if (silent)
            std::memset(work[v], 0, sizeof(work[v]));
        else
            std::memcpy(work[v], noise[v], sizeof(work[v]));
    }
};

// A function-local static, so all benchmarks share one instance, built on first use.
Blocks& blocks() {
    static Blocks b;
    return b;
}

// The baseline: an RBJ low-pass (1 kHz, Q 0.7071) per voice and channel in
// transposed direct form II.
struct Biquad {
    // The coefficients are divided by a0, so a0 is absent from the recursion.
    float b0, b1, b2, a1, a2;
    // Two delay elements per voice and channel. They persist between runs, so state carries across
    // blocks.
    float z[Voices][2][2] = {};
    Biquad() {
        // w0 = 2π·1000/44100 ≈ 0.1425 rad.
        double const w0 = 2.0 * std::numbers::pi * 1000.0 / Rate, cw = std::cos(w0);
        double const alpha = std::sin(w0) / (2.0 * 0.7071), a0 = 1.0 + alpha;
        b0 = float((1.0 - cw) / 2.0 / a0);
        b1 = float((1.0 - cw) / a0);
        b2 = b0;
        a1 = float(-2.0 * cw / a0);
        a2 = float((1.0 - alpha) / a0);
    }
    // The delay elements sit in locals for the sample loop and are stored back after each channel.
    void run(bool silent) {
        Blocks& data = blocks();
        for (int v = 0; v < Voices; ++v) {
            data.load(v, silent);
            for (int c = 0; c < 2; ++c) {
                float* x = data.work[v][c];
                float z1 = z[v][c][0], z2 = z[v][c][1];
                for (int i = 0; i < Frames; ++i) {
                    float const in = x[i];
                    float const y = b0 * in + z1;
                    z1 = b1 * in - a1 * y + z2;
                    z2 = b2 * in - a2 * y;
                    x[i] = y;
                }
                z[v][c][0] = z1;
                z[v][c][1] = z2;
            }
        }
        benchmark::ClobberMemory();
    }
};

// Discards debug and error text so module messages do not print during timing.
class Quiet : public ITextSink {
    void debugText(char const*, int) override {}
    void errorText(char const*, int) override {}
};

// One chain module and 64 voices' states.
struct Chain {
    // The sink is installed before the module is created, and the sample rate is set before
    // creation and initAudio. Each state is bound to the filter and to its own fake voice before
    // init.
    explicit Chain(char const* type) {
        setTextSink(&quiet);
        context.setSampleRate(float(Rate));
        filter.reset(static_cast<Filter*>(ModuleFactory::create(type, nullptr, -1)));
        filter->initAudio(&context, Voices);
        for (int v = 0; v < Voices; ++v) {
            voices[v].context = &context;
            states[v].filter = filter.get();
            filter->init(&states[v], &voices[v], context.samplePeriod);
        }
    }
    // States are freed while the filter they refer to still exists; the sink is removed last.
    ~Chain() {
        for (auto& state : states)
            filter->free(&state);
        Module::destruct(filter.release());
        setTextSink(nullptr);
    }
    // A fresh channel count of 2 is set up for every voice.
    void run(bool silent) {
        Blocks& data = blocks();
        for (int v = 0; v < Voices; ++v) {
            data.load(v, silent);
            float* channels[2] = {data.work[v][0], data.work[v][1]};
            int count = 2;
            filter->render(&states[v], channels, Frames, count);
        }
        benchmark::ClobberMemory();
    }
    Quiet quiet;
    Context context;
    std::unique_ptr<Filter> filter;
    filter_harness::FakeVoice voices[Voices];
    FilterState states[Voices];
};

// Runs `body` count times and returns nanoseconds per voice-frame; for example, 409600 ns per
// round / 4096 = 100. Count must be positive, and callers clamp it to at least 200.
template <class Body>
double nanosPerVoiceFrame(Body&& body, int64_t count) {
    double const start = threadNanos();
    for (int64_t i = 0; i < count; ++i)
        body();
    return (threadNanos() - start) / double(count) / double(Voices * Frames);
}

void BM_Biquad(benchmark::State& state) {
    Biquad biquad;
    double const start = threadNanos();
    int64_t count = 0;
    for (auto _ : state) {
        biquad.run(false);
        ++count;
    }
    // max(count, 1) avoids dividing by zero when no round ran.
    state.counters["ns_per_voice_frame"] = (threadNanos() - start) / double(std::max<int64_t>(count, 1)) / (Voices * Frames);
}
BENCHMARK(BM_Biquad);

// The signal figure comes from the library's loop. The extra runs then reuse its round count,
// clamped to 200..20000: 50000 rounds become 20000, and 30 become 200.
void BM_Filter(benchmark::State& state, std::string const& type) {
    Chain chain(type.c_str());
    double const start = threadNanos();
    int64_t count = 0;
    for (auto _ : state) {
        chain.run(false);
        ++count;
    }
    double const signal = (threadNanos() - start) / double(std::max<int64_t>(count, 1)) / (Voices * Frames);
    count = std::clamp<int64_t>(count, 200, 20000);
    // Silence after the signal: the states decay (into denormals, unless flushed).
    double const silence = nanosPerVoiceFrame([&] { chain.run(true); }, count);
    // A fresh biquad, measured after the chain in the same run.
    Biquad biquad;
    double const baseline = nanosPerVoiceFrame([&] { biquad.run(false); }, count);
    state.counters["ns_per_voice_frame"] = signal;
    state.counters["x_biquad"] = signal / baseline;
    // Above 1 means silence costs more than signal.
    state.counters["silence_x_signal"] = silence / signal;
}

// Every chain type with a class, registered by name before main runs.
int const registered = [] {
    for (std::string const& name : ModuleFactory::catalogue())
        if (name.rfind("Filter", 0) == 0 && ModuleFactory::hasClass(name.c_str()))
            benchmark::RegisterBenchmark(("BM_Filter/" + name).c_str(), BM_Filter, name);
    return 0;
}();

// 64 voices of a looping stereo sine through an engine group.
struct Engine {
    // The `filters` fragment is spliced into the group's description. One zone covers keys 0..127
    // and loops frames 0..4410. The zone's sample is then filled in by hand: 4410 frames at 44100
    // Hz is 0.1 s, exactly ten 100 Hz periods, so the loop end meets the start in phase.
    explicit Engine(std::string const& filters) : output(nullptr, 2, Frames) {
        setTextSink(&quiet);
        pool.adoptVoicePool(new VoicePool, [](VoicePool* p) { delete p; });
        std::string const description =
            "{ 'Module':'Instrument', 'Voice Groups':[ { 'Module':'VoiceGroup', 'Max Voices':128 } ], 'Groups':[ {"
            " 'Module':'Group', 'Quality':'Eco'" + filters +
            ", 'Zones':[ { 'Module':'Zone', 'Sample':'tone', 'Root Key':60, 'Low Key':0, 'High Key':127,"
            " 'Loop':'On', 'Loop Start':0, 'Loop End':4410 } ] } ] }";
        instrument = static_cast<Instrument*>(deserialize(description.c_str(), &pool));
        // The output bus is handed to the context before initAudio.
        outputs[0] = &output;
        context.outputs = outputs;
        context.outputCount = 1;
        context.setSampleRate(float(Rate));
        instrument->initAudio(&context);
        auto* group = static_cast<Group*>(instrument->getList(Instrument::kGroups)->at(0));
        Sample* sample = static_cast<Zone*>(group->zones()->at(0))->sample();
        int const frames = 4410;
        std::vector<float> data(size_t(2 * frames));
        for (int i = 0; i < frames; ++i)
            data[size_t(2 * i)] = data[size_t(2 * i + 1)] = 0.3f * float(std::sin(2.0 * std::numbers::pi * 100.0 * i / Rate));
        sample->channels = 2;
        sample->frames = frames;
        sample->sampleRate = float(Rate);
        // Format 32 matches the float data. dataSize is 8820 floats × 4 = 35280 bytes.
        sample->format = 32;
        auto* buffer = new StreamBuffer(static_cast<StreamedSample*>(sample), 0, frames);
        buffer->reserveOwnData(int(data.size() * sizeof(float)));
        std::memcpy(buffer->data, data.data(), data.size() * sizeof(float));
        buffer->compressed = false;
        buffer->dataSize = int(data.size() * sizeof(float));
        // The buffer is filled and marked Ready, and the sample marked Loaded, before the buffer
        // pointer is stored last.
        buffer->state.store(StreamBuffer::Ready);
        sample->setState(Sample::Loaded);
        sample->preloadBuffers.store(buffer);
        // 64 note-ons (status 0x90) on keys 30..93 at velocity 100, all inside the zone's key
        // range.
        for (int v = 0; v < Voices; ++v)
            instrument->midi(MIDI{0x90, 30 + v, 100}, 0.0f);
    }
    // Clears the context's pointer to this object's outputs array before the instrument is
    // destroyed.
    ~Engine() {
        context.outputs = nullptr;
        Module::destruct(instrument);
        setTextSink(nullptr);
    }
    // Walks the pool's sounding list through nextInPool.
    int sounding() const {
        int n = 0;
        for (Voice* v = pool.voicePool()->sounding(); v != nullptr; v = v->nextInPool)
            ++n;
        return n;
    }
    void block() {
        // The output's active mask is cleared before each block of voices and effects.
        output.activeMask = 0;
        instrument->renderVoices(0, Frames);
        instrument->renderEffects(Frames);
        benchmark::ClobberMemory();
    }
    Quiet quiet;
    SamplePool pool;
    Context context;
    Instrument* instrument = nullptr;
    Bus output;
    Bus* outputs[1] = {};
};

void BM_VoiceChain(benchmark::State& state) {
    Engine chained(", 'Filters':[ { 'Module':'FilterLP12', 'Cutoff':0.5, 'Resonance':0.3 }, { 'Module':'FilterEQ',"
                   " 'Gain':0.7 }, { 'Module':'FilterLP6', 'Cutoff':0.8 } ]");
    Engine plain("");
    // One block each starts the voices; if fewer than 64 sound in either engine, the run is
    // skipped.
    chained.block();
    plain.block();
    if (chained.sounding() != Voices || plain.sounding() != Voices) {
        state.SkipWithError("not every voice is sounding");
        return;
    }
    double const start = threadNanos();
    int64_t count = 0;
    for (auto _ : state) {
        chained.block();
        ++count;
    }
    double const took = (threadNanos() - start) / double(std::max<int64_t>(count, 1));
    // Multiplying by 4096 turns the per-voice-frame figure back into nanoseconds per block, so
    // x_no_chain is chained block time over plain block time.
    double const baseline = nanosPerVoiceFrame([&] { plain.block(); }, std::clamp<int64_t>(count, 200, 20000)) *
                            (Voices * Frames);
    state.counters["ns_per_voice_frame"] = took / (Voices * Frames);
    state.counters["x_no_chain"] = took / baseline;
    // The number of voices still sounding after the timed rounds.
    state.counters["voices"] = chained.sounding();
}
BENCHMARK(BM_VoiceChain);

}  // namespace
