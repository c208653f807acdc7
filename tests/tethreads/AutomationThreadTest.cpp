// The product processor used from three threads at once, as a host uses it:
// one thread renders the factory groove in blocks of varied sizes with the
// host transport playing and a phrase key held, a second sets random values
// on every host parameter the way a host's automation does, and the test's
// own thread, the message thread, does the message thread's work (the
// processor's ticks, the editor's change set, state saves, value texts; in
// the second test also preset loads, program changes, state restores and the
// open editor with its timers).
// `make test-tsan` runs it under ThreadSanitizer, where any unsynchronised
// access between the three fails the run.

#include "TestSupport.h"
#include "tests/te/BuiltContent.h"

#include "plugin/base/PlatformPaths.h"
#include "plugin/base/ProgramManagerBase.h"
#include "plugin/te/ContentLocator.h"
#include "plugin/te/ZeravuzAudioProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <map>
#include <random>
#include <thread>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace tesk::test {
namespace {

constexpr double RATE = 48000.0;
constexpr int MAX_BLOCK = 512;
// Host block sizes the audio thread cycles through, up to the prepared size.
constexpr int BLOCK_SIZES[] = {512, 1, 17, 64, 480, 256, 3, 128};
constexpr int PHRASE_KEY = 60;  // held: the intro, then the style's first groove
constexpr int FIRST_ONE_SHOT_KEY = 36;
constexpr auto RUN_TIME = std::chrono::seconds(2);
// Least work each thread does in a run, however loaded the machine is.
constexpr long MIN_BLOCKS = 100;
constexpr long MIN_ROUNDS = 10;

// A host transport playing from the start at 120 bpm in 4/4. Only the audio
// thread reads and advances it.
class PlayingTransport : public juce::AudioPlayHead {
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        const double quarters = static_cast<double>(samples) / RATE * 2.0;
        PositionInfo info;
        info.setBpm(120.0);
        info.setTimeSignature(TimeSignature{4, 4});
        info.setPpqPosition(quarters);
        info.setPpqPositionOfLastBarStart(std::floor(quarters / 4.0) * 4.0);
        info.setTimeInSamples(samples);
        info.setIsPlaying(true);
        return info;
    }
    void advance(int frames) { samples += frames; }

private:
    int64_t samples = 0;
};

// What a host wrapper listens to: parameter changes arrive on whichever
// thread made them.
class CountingListener : public juce::AudioProcessorListener {
public:
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override { ++parameterChanges; }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    std::atomic<long> parameterChanges{0};
};

// True while a run goes on: for its time, and longer until every thread did
// its share of work (a loaded machine slows them all), yet never past a minute.
bool keepRunning(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::duration time, bool workDone)
{
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return elapsed < std::chrono::minutes(1) && (elapsed < time || !workDone);
}

// Counts the MIDI program changes the program manager carried out.
class ProgramChangeCounter : public IProgramListener {
public:
    void programRestored() override {}
    void programChangeTriggered(int) override { ++changes; }
    long changes = 0;  // message thread only
};

// The value the engine keeps for a host value: stepped parameters hold whole steps.
float engineValueFor(const juce::AudioProcessorParameter& parameter, float value)
{
    const int steps = parameter.getNumSteps();
    if (steps < 2 || steps > DSPParameter::MAX_RESOLUTION)
        return value;
    return std::round(value * static_cast<float>(steps - 1)) / static_cast<float>(steps - 1);
}

class ProcessorThreads : public IsolatedTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(useBuiltContent());
        createProcessor();
        buffer.setSize(2, MAX_BLOCK);
        midi.ensureSize(1024);
    }
    void TearDown() override
    {
        dropProcessor();
        unsetenv(ContentLocator::CONTENT_ENVIRONMENT_VARIABLE);
    }
    void createProcessor()
    {
        processor.reset(static_cast<ZeravuzAudioProcessor*>(createPluginFilter()));
        processor->addListener(&listener);
        processor->setPlayHead(&transport);
        processor->setRateAndBufferSizeDetails(RATE, MAX_BLOCK);
        processor->prepareToPlay(RATE, MAX_BLOCK);
    }
    void dropProcessor()
    {
        if (processor != nullptr)
            processor->removeListener(&listener);
        processor.reset();
    }

    // Plays blocks until the phrase sounds (from the next bar line), three
    // seconds at most; returns the peak, `round` the next block's number.
    float warmUp(int& round)
    {
        float peak = 0.0f;
        for (int rendered = 0; rendered < 3 * static_cast<int>(RATE) && peak <= 1.0e-3f; ++round) {
            peak = std::max(peak, playBlock(round, false));
            rendered += BLOCK_SIZES[static_cast<size_t>(round) % std::size(BLOCK_SIZES)];
        }
        return peak;
    }

    std::vector<juce::AudioProcessorParameter*> automatableParameters() const
    {
        std::vector<juce::AudioProcessorParameter*> automated;
        for (auto* parameter : processor->getParameters())
            if (parameter->isAutomatable())
                automated.push_back(parameter);
        return automated;
    }

    // One host block: the phrase key at the very start and, once the groove
    // plays, a one-shot hit now and then. Returns the block's peak, or NaN
    // when a sample was not finite.
    // With programs > 0, a MIDI program change (0 to programs - 1, in turn)
    // now and then as well.
    float playBlock(int round, bool oneShots, int programs = 0)
    {
        const int frames = BLOCK_SIZES[static_cast<size_t>(round) % std::size(BLOCK_SIZES)];
        juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), 2, frames);
        midi.clear();
        if (round == 0)
            midi.addEvent(juce::MidiMessage::noteOn(1, PHRASE_KEY, static_cast<juce::uint8>(100)), 0);
        if (oneShots && round % 40 == 20)
            midi.addEvent(juce::MidiMessage::noteOn(1, FIRST_ONE_SHOT_KEY + round % 16, static_cast<juce::uint8>(100)),
                          frames / 2);
        if (programs > 0 && round % 300 == 150)
            midi.addEvent(juce::MidiMessage::programChange(1, (round / 300) % programs), 0);
        processor->processBlock(view, midi);
        transport.advance(frames);
        float peak = 0.0f;
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < frames; ++i) {
                const float sample = view.getSample(channel, i);
                if (!std::isfinite(sample))
                    return std::numeric_limits<float>::quiet_NaN();
                peak = std::max(peak, std::abs(sample));
            }
        return peak;
    }

    std::unique_ptr<ZeravuzAudioProcessor> processor;
    CountingListener listener;
    PlayingTransport transport;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};

TEST_F(ProcessorThreads, HostAutomationFromAnotherThreadWhileAudioAndMessageThreadRun)
{
    // The phrase sounds (from the next bar line) before anything else starts.
    int round = 0;
    ASSERT_GT(warmUp(round), 1.0e-3f) << "the phrase key plays";
    const auto automated = automatableParameters();
    ASSERT_GT(automated.size(), 50u) << "the factory content publishes its controls";

    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::atomic<long> nonFiniteBlocks{0};
    std::thread audio([&] {
        for (int r = round; !stop.load(); ++r) {
            if (std::isnan(playBlock(r, true)))
                ++nonFiniteBlocks;
            ++blocks;
        }
    });

    // The last value the automation gave each parameter; read after the join.
    std::vector<float> lastSet(automated.size(), -1.0f);
    std::atomic<long> automationRounds{0};
    std::thread automation([&] {
        std::mt19937 random(4711);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (bool notify = false; !stop.load(); notify = !notify) {
            for (size_t i = 0; i < automated.size(); ++i) {
                const float value = unit(random);
                if (notify)
                    automated[i]->setValueNotifyingHost(value);
                else
                    automated[i]->setValue(value);
                lastSet[i] = value;
            }
            ++automationRounds;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });

    long saves = 0;
    long changesSeen = 0;
    const auto start = std::chrono::steady_clock::now();
    while (keepRunning(start, RUN_TIME,
                       blocks.load() > MIN_BLOCKS && automationRounds.load() > MIN_ROUNDS && saves > MIN_ROUNDS)) {
        pumpMessages();  // the processor's ticks
        changesSeen += static_cast<long>(processor->getChangeSet().size());
        juce::MemoryBlock state;
        processor->getStateInformation(state);
        saves += state.getSize() > 0 ? 1 : 0;
        for (auto* parameter : automated)
            parameter->getCurrentValueAsText();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop = true;
    audio.join();
    automation.join();

    RecordProperty("blocks", static_cast<int>(blocks.load()));
    RecordProperty("automation_rounds", static_cast<int>(automationRounds.load()));
    RecordProperty("state_saves", static_cast<int>(saves));
    EXPECT_EQ(nonFiniteBlocks.load(), 0);
    // All three really ran side by side.
    EXPECT_GT(blocks.load(), MIN_BLOCKS);
    EXPECT_GT(automationRounds.load(), MIN_ROUNDS);
    EXPECT_GT(saves, MIN_ROUNDS);
    EXPECT_GT(changesSeen, 0) << "the editor's change set saw the automation";
    EXPECT_GT(listener.parameterChanges.load(), 0) << "the host heard of the automation";

    // The engine holds what the automation set last: the value the host
    // reads back and the value a state save stores.
    juce::MemoryBlock saved;
    processor->getStateInformation(saved);
    const auto document = juce::JSON::parse(saved.toString());
    std::map<juce::String, double> stored;
    if (const auto* settings = document.getProperty("dsp_settings", {}).getArray())
        for (const auto& entry : *settings)
            stored[entry.getProperty("key", {}).toString()] = static_cast<double>(entry.getProperty("value", -1.0));
    for (size_t i = 0; i < automated.size(); ++i) {
        const auto* dsp = dynamic_cast<const DSPParameter*>(automated[i]);
        ASSERT_NE(dsp, nullptr);
        const float expected = engineValueFor(*dsp, lastSet[i]);
        EXPECT_NEAR(dsp->getValue(), expected, 1.0e-5f) << dsp->getKey() << " set to " << lastSet[i];
        if (dsp->hasPersistence(DSPParameter::STORED_IN_HOST_STATE)) {
            ASSERT_EQ(stored.count(dsp->getKey()), 1u) << dsp->getKey() << " is in the state";
            EXPECT_NEAR(stored[dsp->getKey()], expected, 1.0e-5) << dsp->getKey() << " in the state";
        }
    }
}

// The drum content's effects on (its low-pass "filter" below 100, its
// convolution "reverb" above 0) while the audio thread also sends program
// changes, the automation moves every parameter and the message thread, with
// the editor open and its timers running, loads presets, saves and restores
// the state. The output stays finite and below clipping, and the last state
// the message thread saved loads back as it was.
TEST_F(ProcessorThreads, EffectsPresetsStateAndTheOpenEditorAlongsideAudioAndAutomation)
{
    // Again over the bank the build wrote, with a MIDI program number for
    // every factory preset.
    dropProcessor();
    const juce::File built(TESK_FACTORY_PRESETS);
    ASSERT_TRUE(built.isDirectory());
    ASSERT_TRUE(built.copyDirectoryTo(PlatformPaths::factoryPresetsDir()));
    ProgramManagerBase::resetSharedCatalogue();
    createProcessor();
    std::vector<const Program*> presets;
    juce::Array<juce::var> changeList;
    for (const auto& [category, names] : ProgramManagerBase::getPrograms()[ProgramManagerBase::FACTORY_BANK])
        for (const auto& [name, program] : names) {
            auto* entry = new juce::DynamicObject();
            entry->setProperty("bank", ProgramManagerBase::FACTORY_BANK);
            entry->setProperty("category", category);
            entry->setProperty("name", name);
            entry->setProperty("midi_note", static_cast<int>(presets.size()));
            changeList.add(juce::var(entry));
            presets.push_back(&program);
        }
    ASSERT_GE(presets.size(), 2u) << "the init patch and the characters";
    ASSERT_TRUE(PlatformPaths::userSettingsDir().createDirectory().wasOk());
    ASSERT_TRUE(PlatformPaths::userSettingsDir()
                    .getChildFile("ProgramChange.json")
                    .replaceWithText(juce::JSON::toString(juce::var(changeList))));
    auto& programs = *processor->getProgramManager();
    programs.loadProgramChangeList();
    ASSERT_EQ(ProgramManagerBase::getProgramChangeList().size(), presets.size());

    auto* filter = processor->getDSPParameter(processor->getParameterIndex("filter"));
    auto* reverb = processor->getDSPParameter(processor->getParameterIndex("reverb"));
    ASSERT_NE(filter, nullptr);
    ASSERT_NE(reverb, nullptr);
    // Host values that keep each effect on: the filter at most 90, the reverb at least 10.
    const float filterOnAtMost = filter->calculateDSPValue(90.0f);
    const float reverbOnAtLeast = reverb->calculateDSPValue(10.0f);
    filter->setValueNotifyingHost(filterOnAtMost);
    reverb->setValueNotifyingHost(1.0f);

    ProgramChangeCounter programChanges;
    programs.addProgramListener(&programChanges);
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor->createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(processor->getActiveEditor(), editor.get());

    const int programCount = static_cast<int>(presets.size());
    int round = 0;
    ASSERT_GT(warmUp(round), 1.0e-3f) << "the phrase key plays";
    const auto automated = automatableParameters();

    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    long nonFiniteBlocks = 0;  // these two are read only after the join
    float peak = 0.0f;
    std::thread audio([&] {
        for (int r = round; !stop.load(); ++r) {
            const float blockPeak = playBlock(r, true, programCount);
            if (std::isnan(blockPeak))
                ++nonFiniteBlocks;
            else
                peak = std::max(peak, blockPeak);
            ++blocks;
        }
    });
    std::atomic<long> automationRounds{0};
    std::thread automation([&] {
        std::mt19937 random(815);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (bool notify = false; !stop.load(); notify = !notify) {
            for (auto* parameter : automated) {
                float value = unit(random);
                if (parameter == filter)
                    value *= filterOnAtMost;
                else if (parameter == reverb)
                    value = reverbOnAtLeast + value * (1.0f - reverbOnAtLeast);
                if (notify)
                    parameter->setValueNotifyingHost(value);
                else
                    parameter->setValue(value);
            }
            ++automationRounds;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });

    long presetLoads = 0;
    long restores = 0;
    long snapshots = 0;
    juce::MemoryBlock lastSaved;
    const auto start = std::chrono::steady_clock::now();
    for (int step = 0; keepRunning(start, 2 * RUN_TIME,
                                   blocks.load() > MIN_BLOCKS && automationRounds.load() > MIN_ROUNDS
                                       && presetLoads > MIN_ROUNDS && restores > 2 && snapshots > 0
                                       && programChanges.changes > 0);
         ++step) {
        pumpMessages(10);  // the editor's and the processor's timers
        try {
            programs.loadProgram(step % 3 == 0 ? programs.getPrevOrNextProgram(true)
                                               : presets[static_cast<size_t>(step) % presets.size()]);
            ++presetLoads;
        } catch (const ProgramError& error) {
            ADD_FAILURE() << "a factory preset fails to load: " << error.message();
        }
        juce::MemoryBlock state;
        processor->getStateInformation(state);
        if (step % 4 == 3 && lastSaved.getSize() > 0) {
            processor->setStateInformation(lastSaved.getData(), static_cast<int>(lastSaved.getSize()));
            ++restores;
        }
        lastSaved = state;
        if (step % 25 == 0) {  // what a repaint of the window reads
            editor->createComponentSnapshot(editor->getLocalBounds());
            ++snapshots;
        }
    }
    stop = true;
    audio.join();
    automation.join();
    pumpMessages(50);

    RecordProperty("blocks", static_cast<int>(blocks.load()));
    RecordProperty("automation_rounds", static_cast<int>(automationRounds.load()));
    RecordProperty("preset_loads", static_cast<int>(presetLoads));
    RecordProperty("state_restores", static_cast<int>(restores));
    RecordProperty("peak", juce::String(peak).toStdString());
    EXPECT_EQ(nonFiniteBlocks, 0);
    EXPECT_LT(peak, 1.0f) << "below clipping";
    EXPECT_GT(peak, 1.0e-3f) << "the kit sounded";
    // All of it really ran side by side.
    EXPECT_GT(blocks.load(), MIN_BLOCKS);
    EXPECT_GT(automationRounds.load(), MIN_ROUNDS);
    EXPECT_GT(presetLoads, MIN_ROUNDS);
    EXPECT_GT(restores, 2);
    EXPECT_GT(snapshots, 0);
    EXPECT_GT(programChanges.changes, 0) << "the editor's timer carried out the MIDI program changes";

    // The last state saved while everything ran loads back unchanged.
    ASSERT_GT(lastSaved.getSize(), 0u);
    processor->setStateInformation(lastSaved.getData(), static_cast<int>(lastSaved.getSize()));
    juce::MemoryBlock again;
    processor->getStateInformation(again);
    EXPECT_EQ(juce::JSON::toString(juce::JSON::parse(again.toString())),
              juce::JSON::toString(juce::JSON::parse(lastSaved.toString())));

    editor.reset();
    programs.removeProgramListener(&programChanges);
    pumpMessages();
}

#if defined(__SSE__)
// A host's playhead, asked inside the render: it reads the floating-point
// control register there.
class ControlRegisterProbe : public juce::AudioPlayHead {
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        inside = _mm_getcsr();
        ++calls;
        return {};
    }
    mutable unsigned inside = 0;
    mutable int calls = 0;
};

// The audio thread's render flushes denormal numbers (flush-to-zero and
// denormals-are-zero on) whatever the host set, and hands the host's own
// settings back when it returns.
TEST_F(ProcessorThreads, RenderFlushesDenormalsAndHandsBackTheHostsFlags)
{
    constexpr unsigned FLUSH_TO_ZERO = 0x8000u;
    constexpr unsigned DENORMALS_ARE_ZERO = 0x0040u;
    constexpr unsigned TOWARD_ZERO = 0x6000u;  // the rounding field
    constexpr unsigned CONTROL_BITS = 0xFFC0u;  // the six low bits are sticky status flags
    struct Case {
        const char* host;
        unsigned set;
    };
    const Case cases[] = {
        {"denormals kept", 0u},
        {"denormals kept, rounding toward zero", TOWARD_ZERO},
        {"flush-to-zero only", FLUSH_TO_ZERO},
        {"denormals-are-zero only", DENORMALS_ARE_ZERO},
        {"both on already", FLUSH_TO_ZERO | DENORMALS_ARE_ZERO},
    };
    ControlRegisterProbe probe;
    processor->setPlayHead(&probe);
    const unsigned original = _mm_getcsr();
    for (const auto& c : cases) {
        const unsigned host = (original & ~(FLUSH_TO_ZERO | DENORMALS_ARE_ZERO | TOWARD_ZERO)) | c.set;
        probe.inside = 0;
        const int callsBefore = probe.calls;
        midi.clear();
        buffer.clear();
        _mm_setcsr(host);
        processor->processBlock(buffer, midi);
        const unsigned after = _mm_getcsr();
        _mm_setcsr(original);
        ASSERT_EQ(probe.calls, callsBefore + 1) << c.host << ": the render asks the playhead once";
        EXPECT_EQ(probe.inside & (FLUSH_TO_ZERO | DENORMALS_ARE_ZERO), FLUSH_TO_ZERO | DENORMALS_ARE_ZERO) << c.host;
        EXPECT_EQ(probe.inside & TOWARD_ZERO, c.set & TOWARD_ZERO) << c.host << ": rounding is the host's";
        EXPECT_EQ(after & CONTROL_BITS, host & CONTROL_BITS) << c.host;
    }
    processor->setPlayHead(&transport);
}
#endif

}  // namespace
}  // namespace tesk::test
