// The product processor over the factory content, in process: publication, MIDI split, ring latency,
// mono output, state and allocation-free rendering.

#include "TestSupport.h"
#include "tests/te/BuiltContent.h"

#include "engine/facade/TEParameter.h"
#include "engine/facade/TEPub.h"
#include "plugin/te/ContentLocator.h"
#include "plugin/te/DSPParameterTE.h"
#include "plugin/te/ZeravuzAudioProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

// The plug-in's factory; the tests create the processor the way a host does and cast the result to
// the product class.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace tesk::test {
namespace {

constexpr double RATE = 48000.0;
constexpr int BLOCK = 512;

class ProcessorTest : public IsolatedTest {
protected:
    void SetUp() override
    {
        // The variable must be set before the processor is created so that its search finds the
        // build's content first; ASSERT_NO_FATAL_FAILURE stops the setup if it is missing.
        ASSERT_NO_FATAL_FAILURE(useBuiltContent());
        // Tests call SetUp again for a fresh instance; reset destroys the previous processor
        // before the new one takes its place.
        processor.reset(static_cast<ZeravuzAudioProcessor*>(createPluginFilter()));
        // Rate and block size are given before prepareToPlay, as a host does.
        processor->setRateAndBufferSizeDetails(RATE, BLOCK);
        processor->prepareToPlay(RATE, BLOCK);
    }
    void TearDown() override
    {
        // The processor is destroyed before the variable is cleared.
        processor.reset();
        unsetenv(ContentLocator::CONTENT_ENVIRONMENT_VARIABLE);
    }

    // Renders `length` samples in host blocks of `block`, with the events.
    std::vector<float> render(int length, int block, const std::vector<std::pair<int, int>>& notes, int channels = 2)
    {
        std::vector<float> out(static_cast<size_t>(length));
        juce::AudioBuffer<float> buffer(channels, block);
        juce::MidiBuffer midi;
        for (int start = 0; start < length; start += block) {
            const int n = std::min(block, length - start);
            // The view wraps the buffer's own channels with length n, so the last, shorter block
            // (4096 in blocks of 480 ends with 256) needs no new buffer.
            juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), channels, n);
            midi.clear();
            for (const auto& [time, key] : notes)
                if (time >= start && time < start + n)
                    midi.addEvent(juce::MidiMessage::noteOn(1, key, static_cast<juce::uint8>(100)), time - start);
            processor->processBlock(view, midi);
            std::copy_n(view.getReadPointer(0), n, out.data() + start);
        }
        return out;
    }

    // Index of the first sample whose magnitude exceeds `level`, or -1 when no sample does.
    static int firstAbove(const std::vector<float>& signal, float level)
    {
        for (size_t i = 0; i < signal.size(); ++i)
            if (std::abs(signal[i]) > level)
                return static_cast<int>(i);
        return -1;
    }

    std::unique_ptr<ZeravuzAudioProcessor> processor;
};

TEST_F(ProcessorTest, PublishesTheScriptControlsWithTheirKeysAsIds)
{
    ASSERT_NE(processor->getEngine()->getInstrument(), nullptr);
    EXPECT_FALSE(processor->contentErrorWasShown());
    // The first seven controls must be published in this order, each with its key as host id and
    // its position as DSP index.
    const std::vector<juce::String> keys{"kit", "character", "style", "characteramount", "special", "swing", "speed"};
    ASSERT_GT(processor->getNumDSPParameters(), static_cast<int>(keys.size()));
    for (size_t i = 0; i < keys.size(); ++i) {
        auto* parameter = processor->getDSPParameter(static_cast<int>(i));
        ASSERT_NE(parameter, nullptr);
        EXPECT_EQ(parameter->getKey(), keys[i]);
        EXPECT_EQ(parameter->paramID, keys[i]) << "host automation follows the key";
        EXPECT_EQ(parameter->getDSPIndex(), static_cast<int>(i));
    }
    auto* kit = processor->getDSPParameter(0);
    EXPECT_EQ(kit->getNumSteps(), 3);
    // With three steps, 0.5 falls on the middle step.
    EXPECT_EQ(kit->getText(0.5f), "808");
    EXPECT_EQ(kit->getPersistentStepName(2), "Synth") << "menu values start at the first item's value";
}

TEST_F(ProcessorTest, HostValuesReachTheScriptAndReadBackFromTheEngine)
{
    auto* kit = processor->getDSPParameter(0);
    kit->setValueNotifyingHost(1.0f);
    // Setting the host value must reach the engine's parameter of the same key.
    auto* engineKit = processor->getEngine()->getParamsByKey().at("kit");
    EXPECT_FLOAT_EQ(engineKit->getValue(), 1.0f);
    EXPECT_FLOAT_EQ(kit->getValue(), 1.0f);
    auto* swing = processor->getDSPParameter(processor->getParameterIndex("swing"));
    ASSERT_NE(swing, nullptr);
    swing->setValue(0.25f);
    EXPECT_NEAR(swing->getValue(), 0.25f, 1.0e-6f);
}

// "volume" is the output's volume: it reaches hits that are already ringing,
// without waiting for the next note.
TEST_F(ProcessorTest, VolumeActsOnRingingTailsAtOnce)
{
    // Root mean square over the samples from `from` up to, but not including, `to`.
    const auto rms = [](const std::vector<float>& x, size_t from, size_t to) {
        double sum = 0.0;
        for (size_t i = from; i < to; ++i)
            sum += double(x[i]) * double(x[i]);
        return std::sqrt(sum / double(to - from));
    };
    const int crash = 49;
    // The crash is struck and rendered for 4096 samples, then 8192 more without notes; samples
    // 6144 to 8192 of that second part measure the tail.
    const auto reference = [&] {
        render(4096, BLOCK, {{0, crash}});
        return render(8192, BLOCK, {});
    }();
    ASSERT_GT(rms(reference, 6144, 8192), 1.0e-4) << "the crash still rings";
    // -200 tenths of a dB should lower the tail by 20 dB; -400 is the bottom of the range, where
    // the output is off.
    for (const auto& [tenthsOfDb, expectedDb] : {std::pair{-200, -20.0}, std::pair{-400, -200.0}}) {
        // A fresh processor gets the same history as the reference, except for the volume change
        // made after the hit.
        SetUp();
        auto* volume = processor->getDSPParameter(processor->getParameterIndex("volume"));
        ASSERT_NE(volume, nullptr);
        render(4096, BLOCK, {{0, crash}});
        // The control covers 460 tenths from -40 to +6 dB: -200 gives 200/460, about 0.435, and
        // -400 gives 0.
        volume->setValueNotifyingHost(float(tenthsOfDb + 400) / 460.0f);  // -40 .. +6 dB
        const auto quieter = render(8192, BLOCK, {});
        // The instrument glides to the new volume over a few tens of ms.
        const double db = 20.0 * std::log10(std::max(rms(quieter, 6144, 8192), 1.0e-10) / rms(reference, 6144, 8192));
        if (expectedDb < -100.0)
            EXPECT_LT(db, -100.0) << "at -40 dB the output is off";
        else
            EXPECT_NEAR(db, expectedDb, 0.5);
        // No click: the change ramps in, it does not jump within a sample.
        for (size_t i = 1; i < 512; ++i)
            EXPECT_LT(std::abs(quieter[i] - quieter[i - 1]), 0.05f) << i;
    }
}

// The factory drums hold a convolution reverb, which works on whole engine
// blocks: the processor reports one block of latency and every note keeps
// its place relative to the others.
TEST_F(ProcessorTest, NotesStartAtTheirSamplePositionAfterOneBlockOfLatency)
{
    // The reported latency is exactly one engine block, and it must be above zero.
    EXPECT_EQ(processor->getLatencySamples(), processor->getEngine()->getMaxBlockSize());
    EXPECT_GT(processor->getLatencySamples(), 0);
    const auto reference = render(8192, BLOCK, {{0, 36}});
    const int onset = firstAbove(reference, 1.0e-5f);
    ASSERT_GE(onset, 0) << "a kick sounds";
    // A block of 1 gives every sample its own call, while 17 and 480 put the note at odd offsets;
    // in each case the onset must fall exactly 1000 samples after the reference onset.
    for (int block : {1, 17, 64, 480}) {
        SetUp();
        const auto shifted = render(4096, block, {{1000, 36}});
        EXPECT_EQ(firstAbove(shifted, 1.0e-5f), onset + 1000) << "host blocks of " << block;
    }
}

// The host's block size must not change the sound: released notes fade and a
// closed hi-hat chokes the open one, both inside blocks of any length.
TEST_F(ProcessorTest, OutputDoesNotDependOnTheHostBlockSize)
{
    // A rate other than the fixture's; `play` creates and prepares a new processor for each block
    // size, so earlier runs cannot affect the next.
    constexpr double rate = 44100.0;
    // The open hi-hat (46) is followed by the closed one (42) at 10003, an odd time that falls
    // inside most blocks, so the choke must happen mid-block; the note-offs test releases inside
    // blocks.
    const std::vector<std::pair<int, juce::MidiMessage>> events = {
        {0, juce::MidiMessage::noteOn(1, 36, static_cast<juce::uint8>(100))},
        {5000, juce::MidiMessage::noteOff(1, 36)},
        {7000, juce::MidiMessage::noteOn(1, 46, static_cast<juce::uint8>(100))},
        {10003, juce::MidiMessage::noteOn(1, 42, static_cast<juce::uint8>(90))},
        {12000, juce::MidiMessage::noteOn(1, 38, static_cast<juce::uint8>(110))},
        {15000, juce::MidiMessage::noteOff(1, 38)},
    };
    const int length = 30000;
    const auto play = [&](int block) {
        processor.reset(static_cast<ZeravuzAudioProcessor*>(createPluginFilter()));
        processor->setRateAndBufferSizeDetails(rate, block);
        processor->prepareToPlay(rate, block);
        std::vector<float> out(static_cast<size_t>(length));
        juce::AudioBuffer<float> buffer(2, block);
        juce::MidiBuffer midi;
        for (int start = 0; start < length; start += block) {
            const int n = std::min(block, length - start);
            juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), 2, n);
            midi.clear();
            for (const auto& [time, message] : events)
                if (time >= start && time < start + n)
                    midi.addEvent(message, time - start);
            processor->processBlock(view, midi);
            std::copy_n(view.getReadPointer(0), n, out.data() + start);
        }
        return out;
    };
    // Blocks of 32, 100 and 4096 must match the 512-sample run to within 1e-5 at every sample.
    const auto reference = play(512);
    ASSERT_GT(*std::max_element(reference.begin(), reference.end()), 0.01f);
    for (int block : {32, 100, 4096}) {
        const auto other = play(block);
        float worst = 0.0f;
        for (size_t i = 0; i < other.size(); ++i)
            worst = std::max(worst, std::abs(other[i] - reference[i]));
        // The message gives the worst difference in dBFS, 20 * log10 of the magnitude.
        EXPECT_LT(worst, 1.0e-5f) << "blocks of " << block << " differ by " << 20.0f * std::log10(worst) << " dBFS";
    }
}

TEST_F(ProcessorTest, MonoOutputCarriesTheSound)
{
    // A one-channel buffer: the snare must still reach channel 0.
    const auto mono = render(8192, BLOCK, {{0, 38}}, 1);
    EXPECT_GE(firstAbove(mono, 1.0e-4f), 0);
}

TEST_F(ProcessorTest, StateRoundTripIsByteIdenticalAndKeepsTheOneShotKey)
{
    processor->getDSPParameter(0)->setValue(0.5f);
    // The state is saved, two values are changed, and the saved state is restored; saving again
    // must give the same bytes and restore the one-shot key.
    processor->getDSPParameter(2)->setValue(0.75f);
    processor->setLastOneShotKeyPressed(41);
    juce::MemoryBlock first;
    processor->getStateInformation(first);
    processor->getDSPParameter(0)->setValue(0.0f);
    processor->setLastOneShotKeyPressed(36);
    processor->setStateInformation(first.getData(), static_cast<int>(first.getSize()));
    juce::MemoryBlock second;
    processor->getStateInformation(second);
    EXPECT_EQ(first, second);
    EXPECT_EQ(processor->getLastOneShotKeyPressed(), 41);
    EXPECT_FLOAT_EQ(processor->getDSPParameter(0)->getValue(), 0.5f);
}

// A host's "reset to default" must give the sound of a fresh instance: the
// default is where the script's "on init" left each control.
TEST_F(ProcessorTest, DefaultsAreTheValuesOnInitLeaves)
{
    const std::pair<const char*, const char*> cases[] = {{"speed", "Normal"}, {"decay1", "100"}, {"decay16", "100"},
                                                         {"characteramount", "100"}, {"latch", "Off"}};
    for (const auto& [key, text] : cases) {
        SCOPED_TRACE(key);
        auto* parameter = processor->getDSPParameter(processor->getParameterIndex(key));
        ASSERT_NE(parameter, nullptr);
        EXPECT_EQ(parameter->getText(parameter->getDefaultValue(), 64), text);
        // The control is moved to the other end (1 when the default is 0, else 0) and a block is
        // rendered so the engine acts on it; then the default is set and rendered again, and the
        // text must read as at the start.
        parameter->setValue(0.0f == parameter->getDefaultValue() ? 1.0f : 0.0f);
        render(BLOCK, BLOCK, {});
        parameter->setValue(parameter->getDefaultValue());
        render(BLOCK, BLOCK, {});
        EXPECT_EQ(parameter->getText(parameter->getValue(), 64), text) << "the engine is back where it started";
    }
}

// What only shows the instrument's doings (the phrase playing, a solo state)
// is neither stored nor restored: once a phrase has played, restore then save
// still gives the same bytes.
TEST_F(ProcessorTest, ReadOnlyDisplaysAreNotStored)
{
    juce::MemoryBlock before;
    processor->getStateInformation(before);
    // One second with key 60 playing lets the read-only displays change.
    render(static_cast<int>(RATE), BLOCK, {{0, 60}});  // a phrase key
    juce::MemoryBlock after;
    processor->getStateInformation(after);
    // The quotes make each test match a JSON key, not a longer key that happens to contain the
    // word.
    for (const char* key : {"\"phrase\"", "\"phraseinque\"", "\"solostate1\""})
        EXPECT_FALSE(after.toString().contains(key)) << key;
    processor->setStateInformation(before.getData(), static_cast<int>(before.getSize()));
    juce::MemoryBlock again;
    processor->getStateInformation(again);
    EXPECT_EQ(again, before);
}

TEST_F(ProcessorTest, AStateWithoutProductPartKeepsTheOneShotKey)
{
    // A state holding only dsp_settings leaves the one-shot key at 36.
    const juce::String state = R"({"dsp_settings": []})";
    processor->setStateInformation(state.toRawUTF8(), static_cast<int>(state.getNumBytesAsUTF8()));
    EXPECT_EQ(processor->getLastOneShotKeyPressed(), 36) << "a new instance's key";
}

TEST_F(ProcessorTest, ValuesTheScriptChangesItselfAreToldToTheHost)
{
    struct HostListener : juce::AudioProcessorListener {
        std::vector<std::pair<int, float>> changes;
        void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
        {
            changes.emplace_back(index, value);
        }
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    } host;
    // The script copies the modulation wheel into its "modhwheel" control.
    auto* wheel = processor->getDSPParameter(processor->getParameterIndex("modhwheel"));
    auto* swing = processor->getDSPParameter(processor->getParameterIndex("swing"));
    ASSERT_NE(wheel, nullptr);
    ASSERT_NE(swing, nullptr);
    ASSERT_TRUE(wheel->hasPersistence(DSPParameter::PUBLISHED_TO_HOST));
    ASSERT_EQ(wheel->getValue(), 0.0f);
    processor->addListener(&host);
    // A value the host set itself must not be reported back; changes are cleared so only later
    // reports count.
    swing->setValue(0.25f);  // as host automation does: the host knows this value
    host.changes.clear();
    // refreshFromEngine returns how many values the script changed and reports each one to the
    // host's listeners.
    EXPECT_EQ(processor->refreshFromEngine(), 0) << "nothing the script did";

    juce::AudioBuffer<float> buffer(2, BLOCK);
    juce::MidiBuffer midi;
    // Controller 1 at 127 on channel 1; the script copies it into "modhwheel", which reaches the
    // host as 1.0.
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 1, 127), 10);
    processor->processBlock(buffer, midi);
    EXPECT_EQ(processor->refreshFromEngine(), 1);
    ASSERT_EQ(host.changes.size(), 1u) << "only the value the script changed, not the host's own";
    EXPECT_EQ(host.changes[0].first, wheel->getParameterIndex());
    EXPECT_EQ(host.changes[0].second, 1.0f);
    midi.clear();
    processor->processBlock(buffer, midi);
    // A block without new events changes nothing, so the same change is not reported twice.
    EXPECT_EQ(processor->refreshFromEngine(), 0) << "told once";
    processor->removeListener(&host);
}

TEST_F(ProcessorTest, RenderingAllocatesNothing)
{
    // A warm-up render first, so that allocations made on first use happen before counting starts.
    render(BLOCK * 4, BLOCK, {{0, 36}});
    juce::AudioBuffer<float> buffer(2, BLOCK);
    juce::MidiBuffer midi;
    // Space for the events is reserved beforehand, so addEvent inside the counted rounds needs no
    // new memory.
    midi.ensureSize(256);
    long allocations = 0;
    {
        AllocationCounter counter;
        for (int round = 0; round < 32; ++round) {
            midi.clear();
            // Keys 36 to 47 cycle over the rounds; with only 32 rounds, round % BLOCK is just the
            // round number.
            midi.addEvent(juce::MidiMessage::noteOn(1, 36 + round % 12, static_cast<juce::uint8>(100)), round % BLOCK);
            midi.addEvent(juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(100)), 100);
            processor->processBlock(buffer, midi);
        }
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0);
}

TEST_F(ProcessorTest, NksRequestsAreAnsweredAsListedAndHostNotificationsStopWhenRefused)
{
    uint32_t value = 7;
    // Each request packs its kind in the upper 16 bits and an index in the lower ones. Reading
    // index 12 replaces the 7 with 0.
    EXPECT_TRUE(processor->notifyNKSPlugin((nks::READ_VALUE << 16) | 12, &value, sizeof(value)));
    EXPECT_EQ(value, 0u);
    unsigned char described[9] = {};
    // Describing index 32 fills nine bytes; only the first and the last are checked.
    EXPECT_TRUE(processor->notifyNKSPlugin((nks::DESCRIBE << 16) | 32, described, sizeof(described)));
    EXPECT_EQ(described[0], 8);
    EXPECT_EQ(described[8], 1);
    uint64_t on = 1;
    EXPECT_TRUE(processor->notifyNKSPlugin((nks::WRITE_VALUE << 16) | 32, &on, sizeof(on)));
    // Writing index 12, reading index 99 and reading into a null buffer are all refused.
    EXPECT_FALSE(processor->notifyNKSPlugin((nks::WRITE_VALUE << 16) | 12, &value, sizeof(value)));
    EXPECT_FALSE(processor->notifyNKSPlugin((nks::READ_VALUE << 16) | 99, &value, sizeof(value)));
    EXPECT_FALSE(processor->notifyNKSPlugin((nks::READ_VALUE << 16) | 12, nullptr, 4));
}

}  // namespace
}  // namespace tesk::test
