// The product processor used from three threads at once, as a host uses it:
// one thread renders the factory groove in blocks of varied sizes with the
// host transport playing and a phrase key held, a second sets random values
// on every host parameter the way a host's automation does, and the test's
// own thread, the message thread, does the message thread's work (the
// processor's ticks, the editor's change set, state saves, value texts).
// `make test-tsan` runs it under ThreadSanitizer, where any unsynchronised
// access between the three fails the run.

#include "TestSupport.h"
#include "tests/te/BuiltContent.h"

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
        processor.reset(static_cast<ZeravuzAudioProcessor*>(createPluginFilter()));
        processor->addListener(&listener);
        processor->setPlayHead(&transport);
        processor->setRateAndBufferSizeDetails(RATE, MAX_BLOCK);
        processor->prepareToPlay(RATE, MAX_BLOCK);
        buffer.setSize(2, MAX_BLOCK);
        midi.ensureSize(1024);
    }
    void TearDown() override
    {
        if (processor != nullptr)
            processor->removeListener(&listener);
        processor.reset();
        unsetenv(ContentLocator::CONTENT_ENVIRONMENT_VARIABLE);
    }

    // One host block: the phrase key at the very start and, once the groove
    // plays, a one-shot hit now and then. Returns the block's peak, or NaN
    // when a sample was not finite.
    float playBlock(int round, bool oneShots)
    {
        const int frames = BLOCK_SIZES[static_cast<size_t>(round) % std::size(BLOCK_SIZES)];
        juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), 2, frames);
        midi.clear();
        if (round == 0)
            midi.addEvent(juce::MidiMessage::noteOn(1, PHRASE_KEY, static_cast<juce::uint8>(100)), 0);
        if (oneShots && round % 40 == 20)
            midi.addEvent(juce::MidiMessage::noteOn(1, FIRST_ONE_SHOT_KEY + round % 16, static_cast<juce::uint8>(100)),
                          frames / 2);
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
    float warmUpPeak = 0.0f;
    for (int rendered = 0; rendered < 3 * static_cast<int>(RATE) && warmUpPeak <= 1.0e-3f; ++round) {
        warmUpPeak = std::max(warmUpPeak, playBlock(round, false));
        rendered += BLOCK_SIZES[static_cast<size_t>(round) % std::size(BLOCK_SIZES)];
    }
    ASSERT_GT(warmUpPeak, 1.0e-3f) << "the phrase key plays";

    std::vector<juce::AudioProcessorParameter*> automated;
    for (auto* parameter : processor->getParameters())
        if (parameter->isAutomatable())
            automated.push_back(parameter);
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
    const auto end = std::chrono::steady_clock::now() + RUN_TIME;
    while (std::chrono::steady_clock::now() < end) {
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
    EXPECT_GT(blocks.load(), 100);
    EXPECT_GT(automationRounds.load(), 10);
    EXPECT_GT(saves, 10);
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

}  // namespace
}  // namespace tesk::test
