// Voice engine costs: note-on with a full pool, per-block overhead, and voice
// rendering per quality next to a bare linear-interpolation loop (the floor).
// Compare the figures of one run with each other, never across machines.
#include <benchmark/benchmark.h>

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
    Engine(int maxVoices, int quality, bool withSample) : output(nullptr, 2, 64) {
        setTextSink(&quiet);
        pool.adoptVoicePool(new VoicePool, [](VoicePool* p) { delete p; });
        std::string const text =
            "{ 'Module':'Instrument', 'Voice Groups':[ { 'Module':'VoiceGroup', 'Max Voices':" +
            std::to_string(maxVoices) + " } ], 'Groups':[ { 'Module':'Group', 'Quality':'" + kQualities[quality] +
            "', 'Zones':[ { 'Module':'Zone', 'Sample':'loop', 'Low Key':0, 'High Key':127, 'Loop':'On',"
            " 'Loop Start':0, 'Loop End':4096, 'End':4096 } ] } ] }";
        instrument = static_cast<Instrument*>(deserialize(text.c_str(), &pool));
        instrument->initAudio(&context);
        outputs[0] = &output;
        context.outputs = outputs;
        context.outputCount = 1;
        if (withSample)
            makeResident();
    }
    ~Engine() {
        Module::destruct(instrument);
        context.outputs = nullptr;
        setTextSink(nullptr);
    }
    void makeResident() {
        Sample* sample = static_cast<Zone*>(instrument->getList(Instrument::kGroups)->at(0)->getList(Group::kZones)->at(0))
                             ->sample();
        std::vector<float> data(4096 * 2);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = float(std::sin(double(i) * 0.01));
        sample->channels = 2;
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
void BM_BareLinearLoop(benchmark::State& state) {
    double const increment = double(state.range(0)) / 10.0;
    int const voices = int(state.range(1));
    std::vector<float> data(4096 * 2 + 4);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = float(std::sin(double(i) * 0.01));
    std::vector<double> positions(size_t(voices), 0.0);
    float left[64], right[64];
    for (auto _ : state) {
        std::memset(left, 0, sizeof(left));
        std::memset(right, 0, sizeof(right));
        for (int v = 0; v < voices; ++v) {
            double pos = positions[size_t(v)];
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
            positions[size_t(v)] = pos;
        }
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(right);
    }
    state.SetItemsProcessed(state.iterations() * 64 * voices);
}
BENCHMARK(BM_BareLinearLoop)->ArgsProduct({{10, 5, 15, 23}, {16, 64, 256}});

}  // namespace
