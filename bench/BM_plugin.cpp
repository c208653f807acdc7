// The product processor's costs, each next to a baseline measured in the same
// run:
// - CPU of the audio thread per second of audio while the factory groove
//   plays (the host transport at 120 bpm, a phrase key held, one-shot hits),
//   next to the same engine playing the same notes through its facade alone:
//   the processor's overhead factor, for host blocks of 64 and 512 samples.
//   Both render in turn inside one iteration, so load from other work on the
//   machine falls on both alike.
// - Time from constructing the processor to its first audible block, next to
//   the same steps taken with the facade alone.
// - Memory of one instance and of a second one over the same content while
//   the first lives: the second shares the first one's preloaded samples and
//   the transformed impulses of its convolution reverb.
// - Voices of the factory kit one core renders in real time at 48 kHz in
//   blocks of 64, dry and with the drums' "filter" and "reverb" at work.
// The figures are counters; compare those of one run with each other, never
// across machines.
#include <benchmark/benchmark.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include "engine/facade/TEParameter.h"
#include "engine/facade/TEPub.h"
#include "engine/model/TextSink.h"
#include "engine/voice/Group.h"
#include "engine/voice/Instrument.h"
#include "plugin/te/ContentLocator.h"
#include "plugin/te/ZeravuzAudioProcessor.h"

#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace {

constexpr double RATE = 48000.0;
constexpr int SECOND = 48000;
constexpr double TEMPO = 120.0;
constexpr int NOTE_ON = 0x90;
constexpr int NOTE_OFF = 0x80;
// Held, the first phrase key plays the style's intro and then its first groove.
constexpr int PHRASE_KEY = 60;
constexpr int KICK = 36;
constexpr int SNARE = 38;
constexpr int VELOCITY = 100;
// Long enough for the phrase to start on the next bar line and reach its groove.
constexpr int WARM_UP_SECONDS = 6;
// -60 dBFS.
constexpr float AUDIBLE = 0.001f;
constexpr double MB = 1024.0 * 1024.0;

struct Note {
    int offset;  // in the block
    int status, key, velocity;
};

// The groove's events of one second of audio, block by block: the phrase key
// pressed at the very start of the first second, and in every second a kick
// at its start and a snare in its middle. Built before timing starts.
using SecondOfNotes = std::vector<std::vector<Note>>;

SecondOfNotes notesOfSecond(bool first, int block)
{
    SecondOfNotes blocks;
    for (int position = 0; position < SECOND; position += block) {
        auto& notes = blocks.emplace_back();
        auto add = [&](int at, int status, int key, int velocity) {
            if (at >= position && at < position + block)
                notes.push_back({at - position, status, key, velocity});
        };
        if (first)
            add(0, NOTE_ON, PHRASE_KEY, VELOCITY);
        add(0, NOTE_ON, KICK, VELOCITY);
        add(SECOND / 4, NOTE_OFF, KICK, 0);
        add(SECOND / 2, NOTE_ON, SNARE, VELOCITY);
        add(3 * SECOND / 4, NOTE_OFF, SNARE, 0);
    }
    return blocks;
}

double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1.0e-9;
}

double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

float peakOf(const float* samples, int count)
{
    float peak = 0.0f;
    for (int i = 0; i < count; ++i)
        peak = std::max(peak, std::abs(samples[i]));
    return peak;
}

// A host transport that plays from the start at a fixed tempo in 4/4.
class PlayingTransport : public juce::AudioPlayHead {
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm(TEMPO);
        info.setTimeSignature(TimeSignature{4, 4});
        info.setPpqPosition(quarters());
        info.setPpqPositionOfLastBarStart(std::floor(quarters() / 4.0) * 4.0);
        info.setTimeInSamples(samples);
        info.setTimeInSeconds(static_cast<double>(samples) / RATE);
        info.setIsPlaying(true);
        return info;
    }
    tarvo::TEPub::TransportInfo facadeTransport() const
    {
        tarvo::TEPub::TransportInfo info;
        info.tempo = TEMPO;
        info.songPosition = quarters();
        info.barStart = std::floor(quarters() / 4.0) * 4.0;
        info.playing = true;
        return info;
    }
    void advance(int frames) { samples += frames; }

private:
    double quarters() const { return static_cast<double>(samples) / RATE * TEMPO / 60.0; }
    int64_t samples = 0;
};

// The product as a host runs it: the factory function, the play head, the
// rate and block size, then processBlock with the block's MIDI.
class PluginPlayer {
public:
    explicit PluginPlayer(int block)
        : processor(static_cast<tesk::ZeravuzAudioProcessor*>(createPluginFilter())), buffer(2, block)
    {
        processor->setPlayHead(&transport);
        processor->setRateAndBufferSizeDetails(RATE, block);
        processor->prepareToPlay(RATE, block);
        midi.ensureSize(4096);
    }
    // Content with a convolution renders whole engine blocks one block late;
    // the processor reports that block as its latency.
    bool usable() const
    {
        const int latency = processor->getLatencySamples();
        return processor->getEngine()->getInstrument() != nullptr
            && (latency == 0 || latency == processor->getEngine()->getMinBlockSize());
    }
    // Renders `frames` (at most the block size); the peak of the left channel.
    float process(const std::vector<Note>& notes, int frames)
    {
        juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), 2, frames);
        midi.clear();
        for (const auto& note : notes)
            midi.addEvent(juce::MidiMessage(note.status, note.key, note.velocity), note.offset);
        processor->processBlock(view, midi);
        transport.advance(frames);
        return peakOf(view.getReadPointer(0), frames);
    }
    const float* left() const { return buffer.getReadPointer(0); }
    int voices() const { return processor->getEngine()->getCurrentPolyphony(); }

private:
    PlayingTransport transport;
    std::unique_ptr<tesk::ZeravuzAudioProcessor> processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};

// The baseline: the steps the processor takes, through the facade alone.
// With `withoutEnvelopes` the drum groups' decay envelopes (their mod sources
// and routings) are taken out before audio starts.
class FacadePlayer {
public:
    explicit FacadePlayer(int block, bool withoutEnvelopes = false)
        : left(static_cast<size_t>(block)), right(static_cast<size_t>(block))
    {
        opened = engine.initialiseFromBlobFile(std::getenv(tesk::ContentLocator::CONTENT_ENVIRONMENT_VARIABLE));
        const auto names = engine.getInstrumentNames();
        opened = opened && !names.empty() && engine.loadInstrument(names.front().c_str());
        if (opened && withoutEnvelopes)
            removeEnvelopes();
        engine.startStreamingSampleData(true);
        engine.setSampleRate(static_cast<float>(RATE));
        engine.setAudioOutputBuffers(channels, COUNTS);
        engine.startAudio();
        renderBlock = engine.getMaxBlockSize();
        fixedBlock = engine.getMinBlockSize() > 0;
        for (auto& b : blocks)
            b.assign(static_cast<size_t>(2 * std::max(renderBlock, 1)), 0.0f);
    }
    bool usable() const { return opened && renderBlock > 0; }
    float process(const std::vector<Note>& notes, int frames)
    {
        std::fill_n(left.data(), frames, 0.0f);
        std::fill_n(right.data(), frames, 0.0f);
        channels[0] = left.data();
        channels[1] = right.data();
        engine.setOfflineRenderingMode(false);
        engine.syncToHostTransport(transport.facadeTransport());
        int cursor = 0;
        for (const auto& note : notes) {
            render(note.offset - cursor);
            cursor = std::max(cursor, note.offset);
            engine.receiveMidi(note.status, note.key, note.velocity, 0.0f);
        }
        render(frames - cursor);
        transport.advance(frames);
        return peakOf(left.data(), frames);
    }
    const float* leftChannel() const { return left.data(); }

    int voices() const { return engine.getCurrentPolyphony(); }
    int envelopes = 0;  // removed by removeEnvelopes
    // Sets a script control by key, as the host does (normalised 0..1).
    bool setControl(const char* key, float normalised)
    {
        const auto& params = engine.getParamsByKey();
        const auto found = params.find(key);
        if (found == params.end())
            return false;
        found->second->setValue(normalised);
        return true;
    }

private:
    void removeEnvelopes()
    {
        for (tarvo::Module* group : *engine.getInstrument()->getList(tarvo::Instrument::kGroups)) {
            for (int list : {tarvo::Group::kModSources, tarvo::Group::kModRoutings}) {
                while (group->getList(list)->size() > 0) {
                    tarvo::ParamValue last{nullptr, group->getList(list)->size() - 1};
                    group->setParameter(list, last);
                    envelopes += list == tarvo::Group::kModSources;
                }
            }
        }
    }

    void render(int frames)
    {
        if (fixedBlock) {
            renderWholeBlocks(frames);
            return;
        }
        while (frames > 0) {
            const int n = std::min(frames, renderBlock);
            engine.renderVoices(0, n);
            engine.renderEffects(n);
            channels[0] += n;
            channels[1] += n;
            frames -= n;
        }
    }

    // As the processor does with content that needs whole blocks: the
    // engine renders into one block while the host reads the one before, so
    // the output is one engine block late.
    void renderWholeBlocks(int frames)
    {
        float* out[2] = {channels[0], channels[1]};
        while (frames > 0) {
            const int n = std::min(frames, renderBlock - filled);
            std::vector<float>& writing = blocks[current];
            const std::vector<float>& reading = blocks[1 - current];
            float* target[2] = {writing.data(), writing.data() + renderBlock};
            channels[0] = target[0];
            channels[1] = target[1];
            engine.renderVoices(filled, n);
            std::copy_n(reading.data() + filled, n, out[0]);
            std::copy_n(reading.data() + renderBlock + filled, n, out[1]);
            out[0] += n;
            out[1] += n;
            filled += n;
            frames -= n;
            if (filled == renderBlock) {
                engine.renderEffects(renderBlock);
                current = 1 - current;
                std::fill(blocks[current].begin(), blocks[current].end(), 0.0f);
                filled = 0;
            }
        }
        channels[0] = out[0];
        channels[1] = out[1];
    }

    static constexpr int COUNTS[] = {2, 0};
    bool fixedBlock = false;
    std::vector<float> blocks[2];
    int current = 0;
    int filled = 0;
    tarvo::TEPub engine;
    bool opened = false;
    int renderBlock = 0;
    PlayingTransport transport;
    std::vector<float> left, right;
    float* channels[2] = {nullptr, nullptr};
};

// Plays one second of the groove in host blocks; the peak of the left channel.
template <typename Player>
float playSecond(Player& player, const SecondOfNotes& notes, int block)
{
    float peak = 0.0f;
    for (size_t i = 0; i < notes.size(); ++i) {
        const int frames = std::min(block, SECOND - static_cast<int>(i) * block);
        peak = std::max(peak, player.process(notes[i], frames));
    }
    return peak;
}

// ---- CPU per second of audio ----

void BM_GrooveCpu(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(0));
    PluginPlayer plugin(block);
    FacadePlayer facade(block);
    if (!plugin.usable() || !facade.usable()) {
        state.SkipWithError("the content did not load, or it needs whole-block rendering the baseline does not do");
        return;
    }
    const SecondOfNotes first = notesOfSecond(true, block);
    const SecondOfNotes later = notesOfSecond(false, block);
    for (int second = 0; second < WARM_UP_SECONDS; ++second) {
        playSecond(plugin, second == 0 ? first : later, block);
        playSecond(facade, second == 0 ? first : later, block);
    }
    double pluginCpu = 0.0;
    double facadeCpu = 0.0;
    float pluginPeak = 0.0f;
    int voices = 0;
    for (auto _ : state) {
        const double start = threadSeconds();
        pluginPeak = std::max(pluginPeak, playSecond(plugin, later, block));
        const double middle = threadSeconds();
        playSecond(facade, later, block);
        facadeCpu += threadSeconds() - middle;
        pluginCpu += middle - start;
        voices = std::max(voices, plugin.voices());
    }
    // Same engine, same notes, same transport: the last blocks must match,
    // or the baseline is not playing what the processor plays.
    const float* a = plugin.left();
    const float* b = facade.leftChannel();
    const int last = SECOND % block == 0 ? block : SECOND % block;
    for (int i = 0; i < last; ++i)
        if (a[i] != b[i]) {
            state.SkipWithError("the processor and the facade baseline rendered different audio");
            return;
        }
    if (pluginPeak < AUDIBLE) {
        state.SkipWithError("the groove stayed silent");
        return;
    }
    const double seconds = static_cast<double>(state.iterations());
    state.counters["plugin_ms_per_s"] = 1000.0 * pluginCpu / seconds;
    state.counters["facade_ms_per_s"] = 1000.0 * facadeCpu / seconds;
    state.counters["overhead_x"] = pluginCpu / facadeCpu;
    state.counters["peak_dBFS"] = 20.0 * std::log10(static_cast<double>(pluginPeak));
    state.counters["voices"] = voices;  // the most sounding at the end of a measured second
    state.SetLabel("blocks of " + std::to_string(block));
}
BENCHMARK(BM_GrooveCpu)->Arg(64)->Arg(512)->MinTime(5.0)->Unit(benchmark::kMillisecond);

// ---- the drums' decay envelopes ----

// The factory groove through the facade with the drum groups' decay
// envelopes (every note runs an ADSR on its volume) next to the same content
// with the envelopes taken out, in turn within each iteration. Note-offs
// release enveloped hits instead of fading them over the voice group's fade
// time, so the voice counts differ too.
void BM_GrooveDecayEnvelope(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(0));
    FacadePlayer with(block);
    FacadePlayer without(block, true);
    if (!with.usable() || !without.usable() || without.envelopes == 0) {
        state.SkipWithError("the content did not load, or its groups have no envelopes");
        return;
    }
    const SecondOfNotes first = notesOfSecond(true, block);
    const SecondOfNotes later = notesOfSecond(false, block);
    for (int second = 0; second < WARM_UP_SECONDS; ++second) {
        playSecond(with, second == 0 ? first : later, block);
        playSecond(without, second == 0 ? first : later, block);
    }
    double withCpu = 0.0;
    double withoutCpu = 0.0;
    int withVoices = 0;
    int withoutVoices = 0;
    for (auto _ : state) {
        const double start = threadSeconds();
        playSecond(with, later, block);
        const double middle = threadSeconds();
        playSecond(without, later, block);
        withoutCpu += threadSeconds() - middle;
        withCpu += middle - start;
        withVoices = std::max(withVoices, with.voices());
        withoutVoices = std::max(withoutVoices, without.voices());
    }
    const double seconds = static_cast<double>(state.iterations());
    state.counters["envelope_ms_per_s"] = 1000.0 * withCpu / seconds;
    state.counters["without_ms_per_s"] = 1000.0 * withoutCpu / seconds;
    state.counters["envelope_x"] = withCpu / withoutCpu;
    state.counters["voices"] = withVoices;
    state.counters["voices_without"] = withoutVoices;
    state.SetLabel("blocks of " + std::to_string(block));
}
BENCHMARK(BM_GrooveDecayEnvelope)->Arg(512)->MinTime(5.0)->Unit(benchmark::kMillisecond);

// ---- the drums' "filter" and "reverb" ----

// The factory groove through the facade with some controls set next to the
// same content dry ("filter" 100: the low-passes bypassed, "reverb" 0: the
// convolution asleep), in turn within each iteration. Counters: both costs
// in ms of CPU per second of audio and their ratio.
void grooveAgainstDry(benchmark::State& state, const std::vector<std::pair<const char*, float>>& controls,
                      const std::string& name)
{
    const int block = static_cast<int>(state.range(0));
    FacadePlayer wet(block);
    FacadePlayer dry(block);
    bool ok = wet.usable() && dry.usable() && dry.setControl("filter", 1.0f) && dry.setControl("reverb", 0.0f);
    for (const auto& [key, value] : controls)
        ok = ok && wet.setControl(key, value);
    if (!ok) {
        state.SkipWithError("the content did not load, or it lacks a control");
        return;
    }
    const SecondOfNotes first = notesOfSecond(true, block);
    const SecondOfNotes later = notesOfSecond(false, block);
    for (int second = 0; second < WARM_UP_SECONDS; ++second) {
        playSecond(wet, second == 0 ? first : later, block);
        playSecond(dry, second == 0 ? first : later, block);
    }
    double wetCpu = 0.0;
    double dryCpu = 0.0;
    for (auto _ : state) {
        const double start = threadSeconds();
        playSecond(wet, later, block);
        const double middle = threadSeconds();
        playSecond(dry, later, block);
        dryCpu += threadSeconds() - middle;
        wetCpu += middle - start;
    }
    const double seconds = static_cast<double>(state.iterations());
    state.counters[name + "_ms_per_s"] = 1000.0 * wetCpu / seconds;
    state.counters["dry_ms_per_s"] = 1000.0 * dryCpu / seconds;
    state.counters[name + "_x"] = wetCpu / dryCpu;
    state.SetLabel("blocks of " + std::to_string(block));
}

// "filter" at 50: every drum group's low-pass engaged at about 2.2 kHz.
void BM_GrooveFilter(benchmark::State& state) { grooveAgainstDry(state, {{"filter", 0.5f}}, "filter50"); }
BENCHMARK(BM_GrooveFilter)->Arg(512)->MinTime(5.0)->Unit(benchmark::kMillisecond);

// Every effect of the drum content at work: "filter" at 50 and "reverb" at 60.
void BM_GrooveEffects(benchmark::State& state)
{
    grooveAgainstDry(state, {{"filter", 0.5f}, {"reverb", 0.6f}}, "filter50_reverb60");
}
BENCHMARK(BM_GrooveEffects)->Arg(64)->Arg(512)->MinTime(5.0)->Unit(benchmark::kMillisecond);

// ---- time to the first audible block ----

// From construction to the first block whose peak exceeds -60 dBFS after a
// kick at the start of the first block; seconds, or a negative number when
// two seconds stayed silent. The player is destroyed outside the time.
template <typename Player>
double secondsToFirstAudibleBlock(int block)
{
    const double start = wallSeconds();
    auto player = std::make_unique<Player>(block);
    for (int position = 0; position < 2 * SECOND; position += block) {
        const std::vector<Note> notes = position == 0 ? std::vector<Note>{{0, NOTE_ON, KICK, VELOCITY}} : std::vector<Note>{};
        if (player->process(notes, block) > AUDIBLE)
            return wallSeconds() - start;
    }
    return -1.0;
}

void BM_FirstAudibleBlock(benchmark::State& state)
{
    constexpr int block = 512;
    double pluginTotal = 0.0;
    double facadeTotal = 0.0;
    for (auto _ : state) {
        const double plugin = secondsToFirstAudibleBlock<PluginPlayer>(block);
        const double facade = secondsToFirstAudibleBlock<FacadePlayer>(block);
        if (plugin < 0.0 || facade < 0.0) {
            state.SkipWithError("no audible block within two seconds");
            return;
        }
        pluginTotal += plugin;
        facadeTotal += facade;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["plugin_ms"] = 1000.0 * pluginTotal / runs;
    state.counters["facade_ms"] = 1000.0 * facadeTotal / runs;
    state.counters["plugin_over_facade"] = pluginTotal / facadeTotal;
}
BENCHMARK(BM_FirstAudibleBlock)->Iterations(10)->Unit(benchmark::kMillisecond);

// ---- memory of one and of two instances ----

// Resident set and its peak from /proc/self/status, in bytes.
struct Resident {
    double current = 0.0;
    double peak = 0.0;
};

Resident resident()
{
    Resident r;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        double kilobytes = 0.0;
        if (std::sscanf(line.c_str(), "VmRSS: %lf kB", &kilobytes) == 1)
            r.current = kilobytes * 1024.0;
        else if (std::sscanf(line.c_str(), "VmHWM: %lf kB", &kilobytes) == 1)
            r.peak = kilobytes * 1024.0;
    }
    return r;
}

// Heap in use as the allocator sees it (blocks parked in its per-thread
// caches count as used).
double heapInUse()
{
    const auto info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

// Heap in use exactly: the bytes of every live block from any thread, kept
// by the allocation functions of this program (below, after the namespace).
std::atomic<int64_t> liveHeapBytes{0};

// Starts a new peak at the current resident size; false when the kernel
// does not offer it.
bool resetResidentPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return clear.good();
}

// What one more instance costs: built, prepared and one second of the groove
// played, so its voices ran and its samples were preloaded.
struct Growth {
    double heap = 0.0;
    double live = 0.0;
    double peak = 0.0;
};

Growth addInstance(std::vector<std::unique_ptr<PluginPlayer>>& instances, int block)
{
    malloc_trim(0);
    resetResidentPeak();
    const double heapBefore = heapInUse();
    const double liveBefore = static_cast<double>(liveHeapBytes.load());
    const double residentBefore = resident().current;
    instances.push_back(std::make_unique<PluginPlayer>(block));
    playSecond(*instances.back(), notesOfSecond(true, block), block);
    return {heapInUse() - heapBefore, static_cast<double>(liveHeapBytes.load()) - liveBefore,
            resident().peak - residentBefore};
}

void BM_InstanceMemory(benchmark::State& state)
{
    constexpr int block = 512;
    if (!resetResidentPeak()) {
        state.SkipWithError("/proc/self/clear_refs cannot reset the resident peak here");
        return;
    }
    // One instance built and gone before measuring, so one-time costs of the
    // process (the preset scan, first use of the framework) are not counted.
    {
        std::vector<std::unique_ptr<PluginPlayer>> warmUp;
        addInstance(warmUp, block);
    }
    Growth first, second;
    for (auto _ : state) {
        std::vector<std::unique_ptr<PluginPlayer>> instances;
        first = addInstance(instances, block);
        second = addInstance(instances, block);
        if (!instances.front()->usable() || !instances.back()->usable()) {
            state.SkipWithError("the content did not load");
            return;
        }
        state.PauseTiming();
        instances.clear();
        state.ResumeTiming();
    }
    state.counters["first_heap_MB"] = first.heap / MB;
    state.counters["second_heap_MB"] = second.heap / MB;
    state.counters["heap_second_over_first"] = second.heap / first.heap;
    state.counters["first_live_MB"] = first.live / MB;
    state.counters["second_live_MB"] = second.live / MB;
    state.counters["live_second_over_first"] = second.live / first.live;
    state.counters["first_peak_rss_MB"] = first.peak / MB;
    state.counters["second_peak_rss_MB"] = second.peak / MB;
    state.counters["rss_second_over_first"] = second.peak / first.peak;
}
// Once: the figures are sizes, and a repeat would find pages the first run left mapped.
BENCHMARK(BM_InstanceMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- voices on one core ----

// Crash and ride of the factory kit: the longest hits, started again as
// others end so a set number of voices keeps sounding.
constexpr int CYMBALS[] = {49, 50};
constexpr int SCALE_BLOCK = 64;
constexpr double SCALE_BLOCK_SECONDS = SCALE_BLOCK / RATE;

// Plays `blocks` blocks of 64 keeping about `target` voices sounding (one
// more hit per block while fewer sound, never a note-off); adds the audio
// thread's CPU seconds and the voices sounding after each block.
struct VoiceLoad {
    double cpu = 0.0;
    double voiceBlocks = 0.0;
    double blocks = 0.0;
    float peak = 0.0f;
};

void holdVoices(FacadePlayer& player, int target, int blocks, VoiceLoad& load, int& next)
{
    std::vector<Note> hit;
    hit.reserve(1);
    for (int b = 0; b < blocks; ++b) {
        hit.clear();
        if (player.voices() < target)
            hit.push_back({0, NOTE_ON, CYMBALS[next++ % 2], VELOCITY});
        const double start = threadSeconds();
        const float peak = player.process(hit, SCALE_BLOCK);
        load.cpu += threadSeconds() - start;
        load.peak = std::max(load.peak, peak);
        load.voiceBlocks += player.voices();
        load.blocks += 1.0;
    }
}

// The factory kit's voices at 48 kHz in blocks of 64, dry ("filter" 100 and
// "reverb" 0) and with the drums' effects at work ("filter" 50, "reverb" 60).
// CPU per block grows linearly with the voices: two loads (about 8 and 88
// voices, under the drums' limit of 96) give the fixed cost per block and
// the cost per voice, and from them the voices whose block costs exactly
// its real-time duration (64 / 48000 s) on one core; core_share tells the
// measured part of a core the larger load takes. All four players render in turn within each
// iteration, so load from other work falls on them alike.
void BM_VoicesPerCore(benchmark::State& state)
{
    constexpr int FEW = 8;
    constexpr int MANY = 88;
    constexpr int BLOCKS = 375;  // half a second
    struct Config {
        FacadePlayer few{SCALE_BLOCK}, many{SCALE_BLOCK};
        VoiceLoad fewLoad, manyLoad;
        int next = 0;
    };
    Config dry, fx;
    bool ok = true;
    for (auto* player : {&dry.few, &dry.many, &fx.few, &fx.many})
        ok = ok && player->usable();
    for (auto* player : {&dry.few, &dry.many})
        ok = ok && player->setControl("filter", 1.0f) && player->setControl("reverb", 0.0f);
    for (auto* player : {&fx.few, &fx.many})
        ok = ok && player->setControl("filter", 0.5f) && player->setControl("reverb", 0.6f);
    if (!ok) {
        state.SkipWithError("the content did not load, or it lacks a control");
        return;
    }
    // Warm up: voices ramp to their targets and the stream settles.
    for (Config* c : {&dry, &fx}) {
        VoiceLoad ignored;
        holdVoices(c->few, FEW, 4 * BLOCKS, ignored, c->next);
        holdVoices(c->many, MANY, 4 * BLOCKS, ignored, c->next);
    }
    for (auto _ : state) {
        for (Config* c : {&dry, &fx}) {
            holdVoices(c->few, FEW, BLOCKS, c->fewLoad, c->next);
            holdVoices(c->many, MANY, BLOCKS, c->manyLoad, c->next);
        }
    }
    // cpu per block = fixed + perVoice * voices, through the two loads.
    auto voicesPerCore = [&](const Config& c, const char* name) {
        const double v1 = c.fewLoad.voiceBlocks / c.fewLoad.blocks;
        const double v2 = c.manyLoad.voiceBlocks / c.manyLoad.blocks;
        const double c1 = c.fewLoad.cpu / c.fewLoad.blocks;
        const double c2 = c.manyLoad.cpu / c.manyLoad.blocks;
        const double perVoice = (c2 - c1) / (v2 - v1);
        const double fixed = c1 - perVoice * v1;
        const std::string n(name);
        state.counters["voices_" + n] = v2;
        state.counters["us_per_voice_block_" + n] = 1.0e6 * perVoice;
        state.counters["fixed_us_per_block_" + n] = 1.0e6 * fixed;
        state.counters["core_share_" + n] = c2 / SCALE_BLOCK_SECONDS;
        return (SCALE_BLOCK_SECONDS - fixed) / perVoice;
    };
    for (const Config* c : {&dry, &fx})
        if (c->manyLoad.peak < AUDIBLE || c->manyLoad.voiceBlocks <= c->fewLoad.voiceBlocks * 1.5) {
            state.SkipWithError("the cymbals stayed silent, or the voices did not build up");
            return;
        }
    const double dryVoices = voicesPerCore(dry, "dry");
    const double fxVoices = voicesPerCore(fx, "fx");
    state.counters["voices_per_core_dry"] = dryVoices;
    state.counters["voices_per_core_fx"] = fxVoices;
    state.counters["fx_over_dry"] = fxVoices / dryVoices;
    state.SetLabel("48 kHz, blocks of 64; fx: filter 50, reverb 60");
}
BENCHMARK(BM_VoicesPerCore)->MinTime(4.0)->Unit(benchmark::kMillisecond);

class Quiet : public tarvo::ITextSink {
    void debugText(char const*, int) override {}
    void errorText(char const*, int) override {}
};

// Settings and presets come from a fresh folder, never the user's own, and
// no display is used: every run starts from the same state.
class ScratchHome {
public:
    ScratchHome()
    {
        folder = juce::File::createTempFile("tesk-bench");
        folder.createDirectory();
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_DIRS"})
            setenv(name, folder.getChildFile(name).getFullPathName().toRawUTF8(), 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
    }
    ~ScratchHome() { folder.deleteRecursively(); }

private:
    juce::File folder;
};

}  // namespace

// The C allocation functions of this program, over glibc's own, counting the
// usable bytes of live blocks for BM_InstanceMemory (operator new and every
// library allocate through them).
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

namespace {
void* counted(void* p)
{
    if (p != nullptr)
        liveHeapBytes.fetch_add(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    return p;
}
void uncount(void* p)
{
    if (p != nullptr)
        liveHeapBytes.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
}
}  // namespace

void* malloc(size_t size) { return counted(__libc_malloc(size)); }
void* calloc(size_t count, size_t size) { return counted(__libc_calloc(count, size)); }
void free(void* p)
{
    uncount(p);
    __libc_free(p);
}
void* realloc(void* p, size_t size)
{
    const int64_t old = p != nullptr ? static_cast<int64_t>(malloc_usable_size(p)) : 0;
    void* moved = __libc_realloc(p, size);
    if (moved != nullptr || size == 0)
        liveHeapBytes.fetch_sub(old, std::memory_order_relaxed);
    return counted(moved);
}
void* memalign(size_t alignment, size_t size) { return counted(__libc_memalign(alignment, size)); }
void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }
void* valloc(size_t size) { return memalign(static_cast<size_t>(sysconf(_SC_PAGESIZE)), size); }
void* pvalloc(size_t size)
{
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return memalign(page, (size + page - 1) / page * page);
}
int posix_memalign(void** out, size_t alignment, size_t size)
{
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* p = memalign(alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}
}

int main(int argc, char** argv)
{
    // The build's factory content unless the caller names another file.
    setenv(tesk::ContentLocator::CONTENT_ENVIRONMENT_VARIABLE, TESK_BENCH_CONTENT, 0);
    ScratchHome home;
    Quiet quiet;  // the engine's loading messages would bury the results
    tarvo::setTextSink(&quiet);
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    tarvo::setTextSink(nullptr);
    return 0;
}
