// Voice engine costs: note-on with a full pool, per-block overhead, voice
// rendering per quality next to a bare linear-interpolation loop (the floor),
// and the cost of modulation next to voices without it.
// Compare the figures of one run with each other, never across machines.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/content/StreamBuffer.h"
#include "engine/content/StreamedSample.h"
#include "engine/dsp/Bus.h"
#include "engine/model/Context.h"
#include "engine/model/Description.h"
#include "engine/model/TextSink.h"
#include "engine/voice/Group.h"
#include "engine/voice/Instrument.h"
#include "engine/voice/SamplePool.h"
#include "engine/voice/VoiceGroup.h"
#include "engine/voice/VoicePool.h"
#include "engine/voice/Zone.h"

using namespace tarvo;

namespace {

class Quiet : public ITextSink {
    void debugText(char const*, int) override {}
    void errorText(char const*, int) override {}
};

char const* const kQualities[] = {"Eco", "Mid", "High", "Lagrange", "Hermite", "Sinc 8", "Vintage"};

struct Engine {
    // `groupExtra` is added inside the group's description (sources, routings).
    Engine(int maxVoices, int quality, bool withSample, std::string const& groupExtra = "", int channels = 2)
        : output(nullptr, 2, 64) {
        setTextSink(&quiet);
        pool.adoptVoicePool(new VoicePool, [](VoicePool* p) { delete p; });
        std::string const text =
            "{ 'Module':'Instrument', 'Voice Groups':[ { 'Module':'VoiceGroup', 'Max Voices':" +
            std::to_string(maxVoices) + " } ], 'Groups':[ { 'Module':'Group', 'Quality':'" + kQualities[quality] +
            "'" + groupExtra + ", 'Zones':[ { 'Module':'Zone', 'Sample':'loop', 'Low Key':0, 'High Key':127, 'Loop':'On',"
            " 'Loop Start':0, 'Loop End':4096, 'End':4096 } ] } ] }";
        instrument = static_cast<Instrument*>(deserialize(text.c_str(), &pool));
        instrument->initAudio(&context);
        outputs[0] = &output;
        context.outputs = outputs;
        context.outputCount = 1;
        if (withSample)
            makeResident(channels);
    }
    ~Engine() {
        Module::destruct(instrument);
        context.outputs = nullptr;
        setTextSink(nullptr);
    }
    void makeResident(int channels) {
        Sample* sample = static_cast<Zone*>(instrument->getList(Instrument::kGroups)->at(0)->getList(Group::kZones)->at(0))
                             ->sample();
        std::vector<float> data(4096 * size_t(channels));
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = float(std::sin(double(i) * 0.01));
        sample->channels = channels;
        sample->frames = 4096;
        sample->format = 32;
        auto* buffer = new StreamBuffer(static_cast<StreamedSample*>(sample), 0, 4096);
        buffer->reserveOwnData(int(data.size() * sizeof(float)));
        std::memcpy(buffer->data, data.data(), data.size() * sizeof(float));
        buffer->dataSize = int(data.size() * sizeof(float));
        buffer->state.store(StreamBuffer::Ready);
        sample->preloadBuffers.store(buffer);
    }
    void note(int key) { instrument->midi(MIDI{0x90, key, 100}, 0.0f); }
    void block() {
        output.activeMask = 0;
        instrument->renderVoices(0, 64);
        instrument->renderEffects(64);
        context.sampleCounter += 64;
        context.sampleCounter += 64;
    }

    Quiet quiet;
    SamplePool pool;
    Context context;
    Instrument* instrument = nullptr;
    Bus output;
    Bus* outputs[1] = {};
};

// Note-on when every voice is taken, so stealing has to scan the voice lists.
void BM_NoteOnFullPool(benchmark::State& state) {
    int const voices = int(state.range(0));
    Engine engine(voices, 0, false);
    for (int i = 0; i < voices; ++i)
        engine.note(i % 128);
    int key = 0;
    for (auto _ : state) {
        engine.note(key);
        key = (key + 1) & 127;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NoteOnFullPool)->Arg(64)->Arg(256)->Arg(1024);

// The same note-on with room to spare: the baseline the full-pool figures compare with.
void BM_NoteOnWithRoom(benchmark::State& state) {
    Engine engine(1024, 0, false);
    int key = 0;
    for (auto _ : state) {
        engine.note(key);
        key = (key + 1) & 127;
        state.PauseTiming();
        engine.instrument->voicePool()->freeAll();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_NoteOnWithRoom);

// Per-block cost of the instrument with 0 or N sounding voices (cheapest quality).
void BM_BlockOverhead(benchmark::State& state) {
    int const voices = int(state.range(0));
    Engine engine(std::max(voices, 1), 6, true);
    for (int i = 0; i < voices; ++i)
        engine.note(i % 128);
    for (auto _ : state)
        engine.block();
    state.counters["voices"] = double(engine.instrument->voicePool()->voiceGroup(0)->voices);
}
BENCHMARK(BM_BlockOverhead)->Arg(0)->Arg(256);

// Voice rendering in ns per voice-frame, by quality, increment and voice count.
void BM_RenderVoices(benchmark::State& state) {
    int const quality = int(state.range(0));
    double const increment = double(state.range(1)) / 10.0;
    int const voices = int(state.range(2));
    Engine engine(voices, quality, true);
    double const semitones = 12.0 * std::log2(increment);
    for (int i = 0; i < voices; ++i)
        engine.instrument->midi(MIDI{0x90, 60, 100}, float(semitones));
    for (auto _ : state)
        engine.block();
    state.SetItemsProcessed(state.iterations() * 64 * voices);
    state.SetLabel(std::string(kQualities[quality]) + " x" + std::to_string(increment).substr(0, 4));
}
void renderArgs(benchmark::internal::Benchmark* b) {
    for (int quality = 0; quality < 7; ++quality)
        for (int increment : {10, 5, 15, 23})
            for (int voices : {16, 64, 256})
                b->Args({quality, increment, voices});
}
BENCHMARK(BM_RenderVoices)->Apply(renderArgs);

// The physical floor: a bare stereo linear-interpolation loop over the same
// data, no window, no buffers, no gain ramps.
struct BareLoop {
    BareLoop(double increment, int voices) : increment(increment), data(4096 * 2 + 4), positions(size_t(voices), 0.0) {
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = float(std::sin(double(i) * 0.01));
    }
    void block() {
        std::memset(left, 0, sizeof(left));
        std::memset(right, 0, sizeof(right));
        for (double& position : positions) {
            double pos = position;
            for (int i = 0; i < 64; ++i) {
                int const k = int(pos);
                float const f = float(pos - k);
                float const* p = &data[size_t(k) * 2];
                left[i] += p[0] + (p[2] - p[0]) * f;
                right[i] += p[1] + (p[3] - p[1]) * f;
                pos += increment;
                if (pos >= 4095.0)
                    pos -= 4095.0;
            }
            position = pos;
        }
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(right);
    }
    double increment;
    std::vector<float> data;
    std::vector<double> positions;
    float left[64], right[64];
};

void BM_BareLinearLoop(benchmark::State& state) {
    int const voices = int(state.range(1));
    BareLoop loop(double(state.range(0)) / 10.0, voices);
    for (auto _ : state)
        loop.block();
    state.SetItemsProcessed(state.iterations() * 64 * voices);
}
BENCHMARK(BM_BareLinearLoop)->ArgsProduct({{10, 5, 15, 23}, {16, 64, 256}});

}  // namespace

namespace {

// Modulation set-ups of a group: (a) none, (b) an ADSR multiplying the
// volume, (c) four sources of every kind and sixteen routings into volume,
// pan, tune, sample start and the sources' own rates and levels.
std::string modulation(int setup) {
    auto routing = [](std::string const& source, std::string const& dest, double depth) {
        return "{ 'Module':'ModRouting', 'Source':'" + source + "', 'Dest':'" + dest +
               "', 'Depth':" + std::to_string(depth) + " }";
    };
    switch (setup) {
    case 0: return "";
    case 1:
        return ", 'ModSources':[ { 'Module':'ModSourceADSR', 'Attack':0.2, 'Sustain':0.7 } ], 'ModRoutings':[ " +
               routing("Mod 1", "Volume", 1.0) + " ]";
    default: {
        std::string const sources =
            ", 'ModSources':[ { 'Module':'ModSourceADSR', 'Attack':0.2, 'Sustain':0.7, 'ModRoutings':[ " +
            routing("Velocity", "Decay", 0.5) + " ] }, { 'Module':'ModSourceLFO', 'ModRoutings':[ " +
            routing("Mod 3", "Rate", 0.3) + " ] }, { 'Module':'ModSourceStepSeq', 'ModRoutings':[ " +
            routing("MIDI CC", "Intensity", 1.0) + " ] }, { 'Module':'ModSourceCustom', 'ModRoutings':[ " +
            routing("Key", "Level 2", 0.2) + " ] } ]";
        std::string routings = ", 'ModRoutings':[ " + routing("Mod 1", "Volume", 1.0);
        char const* dests[] = {"Pan", "Tune", "Sample Start", "Volume"};
        for (int i = 0; i < 11; ++i)
            routings += ", " + routing("Mod " + std::to_string(1 + i % 4), dests[i % 4], 0.2);
        return sources + routings + " ]";  // 4 routings of the sources' own + 12 of the group
    }
    }
}

char const* const kSetups[] = {"(a) no sources", "(b) ADSR on volume", "(c) 4 sources, 16 routings"};

// CPU time of this thread: other work on the machine does not count.
double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// 64 voices with each modulation set-up, rendered block by block in turn
// with 64 voices without sources: ns per voice-frame and the ratio to (a)
// from the same iterations (the goal for (b): at most 1.15).
void BM_RenderModulation(benchmark::State& state) {
    int const setup = int(state.range(0));
    constexpr int Voices = 64;
    Engine plain(Voices, 0, true);
    Engine modulated(Voices, 0, true, modulation(setup));
    for (int i = 0; i < Voices; ++i) {
        plain.note(40 + i % 40);
        modulated.note(40 + i % 40);
    }
    double plainTime = 0.0, modulatedTime = 0.0;
    for (auto _ : state) {
        double const t0 = threadSeconds();
        plain.block();
        double const t1 = threadSeconds();
        modulated.block();
        double const t2 = threadSeconds();
        plainTime += t1 - t0;
        modulatedTime += t2 - t1;
        state.SetIterationTime(t2 - t1);
    }
    double const frames = double(state.iterations()) * 64.0 * Voices;
    state.counters["ns_per_voice_frame"] = 1e9 * modulatedTime / frames;
    state.counters["ns_per_voice_frame_a"] = 1e9 * plainTime / frames;
    state.counters["ratio_to_a"] = modulatedTime / plainTime;
    state.counters["voices"] = double(modulated.instrument->voicePool()->voiceGroup(0)->voices);
    state.SetLabel(kSetups[setup]);
}
BENCHMARK(BM_RenderModulation)->DenseRange(0, 2)->UseManualTime();

// Note-on with set-up (c) next to the same note-on without sources (as in
// BM_NoteOnWithRoom), in turn within each iteration.
void BM_NoteOnModulated(benchmark::State& state) {
    // With a sample: a zone without one starts no modulation.
    Engine plain(1024, 0, true);
    Engine modulated(1024, 0, true, modulation(2));
    double plainTime = 0.0, modulatedTime = 0.0;
    int key = 0;
    for (auto _ : state) {
        double const t0 = threadSeconds();
        plain.note(key);
        double const t1 = threadSeconds();
        modulated.note(key);
        double const t2 = threadSeconds();
        plainTime += t1 - t0;
        modulatedTime += t2 - t1;
        state.SetIterationTime(t2 - t1);
        key = (key + 1) & 127;
        state.PauseTiming();
        plain.instrument->voicePool()->freeAll();
        modulated.instrument->voicePool()->freeAll();
        state.ResumeTiming();
    }
    state.counters["ns_per_note"] = 1e9 * modulatedTime / double(state.iterations());
    state.counters["ns_per_note_without"] = 1e9 * plainTime / double(state.iterations());
    state.counters["ratio_to_without"] = modulatedTime / plainTime;
}
BENCHMARK(BM_NoteOnModulated)->UseManualTime();

}  // namespace

namespace {

// 64 voices of one quality and channel count, rendered block by block in
// turn with the bare stereo loop at the same increment: the ratio of their
// CPU times from the same iterations. Goals: "Eco" at most 1.5, the factory
// content's "Lagrange" on mono samples at most 2.
void BM_VoiceToBareLoop(benchmark::State& state) {
    int const quality = int(state.range(0));
    int const channels = int(state.range(1));
    double const increment = double(state.range(2)) / 10.0;
    constexpr int Voices = 64;
    Engine engine(Voices, quality, true, "", channels);
    double const semitones = 12.0 * std::log2(increment);
    for (int i = 0; i < Voices; ++i)
        engine.instrument->midi(MIDI{0x90, 60, 100}, float(semitones));
    BareLoop bare(increment, Voices);
    double voiceTime = 0.0, bareTime = 0.0;
    for (auto _ : state) {
        double const t0 = threadSeconds();
        bare.block();
        double const t1 = threadSeconds();
        engine.block();
        double const t2 = threadSeconds();
        bareTime += t1 - t0;
        voiceTime += t2 - t1;
        state.SetIterationTime(t2 - t1);
    }
    double const frames = double(state.iterations()) * 64.0 * Voices;
    state.counters["ns_per_voice_frame"] = 1e9 * voiceTime / frames;
    state.counters["ns_per_bare_frame"] = 1e9 * bareTime / frames;
    state.counters["ratio_to_bare"] = voiceTime / bareTime;
    state.counters["goal"] = quality == 0 ? 1.5 : 2.0;
    state.counters["voices"] = double(engine.instrument->voicePool()->voiceGroup(0)->voices);
    state.SetLabel(std::string(kQualities[quality]) + (channels == 1 ? " mono x" : " stereo x") +
                   std::to_string(increment).substr(0, 4));
}
BENCHMARK(BM_VoiceToBareLoop)
    ->ArgsProduct({{0}, {2, 1}, {10, 5, 15, 23}})
    ->ArgsProduct({{3}, {1, 2}, {10, 5, 15, 23}})
    ->UseManualTime();

}  // namespace
