#pragma once
// Shared pieces of the plug-in tests: an isolated XDG environment, a small
// processor standing in for the engine-backed one, a parameter with stored
// step names, message pumping and an allocation counter.

#include "plugin/base/PluginProcessorBase.h"
#include "plugin/base/ProgramManagerBase.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tesk::test {

// HOME and every XDG variable point into a fresh temporary folder for the
// lifetime of the object; the shared preset catalogue is forgotten on both
// ends so each test scans its own folders. DISPLAY names a display no server
// answers: tests run headless.
class IsolatedEnvironment {
public:
    IsolatedEnvironment();
    ~IsolatedEnvironment();
    const juce::File& root() const { return folder; }
    juce::File configHome() const { return folder.getChildFile("config"); }
    juce::File dataHome() const { return folder.getChildFile("data"); }
    juce::File systemData() const { return folder.getChildFile("system-data"); }

private:
    juce::File folder;
    std::map<std::string, std::optional<std::string>> saved;
};

class IsolatedTest : public ::testing::Test {
protected:
    IsolatedEnvironment environment;
};

// getPersistentStepName gives the step names, as the engine-backed parameter
// does with the engine's own list.
class StepNamedParameter : public DSPParameter {
public:
    using DSPParameter::DSPParameter;
    juce::String getPersistentStepName(int step) const override;
    // Counts calls, and stops a restore that walks far more positions than
    // any real step list has.
    mutable long stepNameCalls = 0;
};

struct MidiEvent {
    int status, data1, data2;
    bool operator==(const MidiEvent&) const = default;
};

// The engine side replaced by records of what reached it.
class FakeProcessor : public PluginProcessorBase {
public:
    FakeProcessor();
    ~FakeProcessor() override;

    // Definitions registered by retrieveAllDspParameters, in this order, as
    // StepNamedParameters unless useStepNames is off.
    std::vector<DSPParameter::Definition> definitions;
    bool useStepNames = true;

    // (dsp index, value) pairs, in order; preallocated so the audio path
    // does not allocate while recording.
    std::vector<std::pair<int, float>> dspWrites;
    std::vector<MidiEvent> uiMidi;
    juce::var productState;
    juce::var restoredProductState;

    void retrieveAllDspParameters() override;
    void setParameterInDspLib(int dspIndex, float value) override;
    void triggerMidiFromUI(int status, int data1, int data2) override;
    juce::var getPluginSpecificStateData() override { return productState; }
    void processPluginSpecificStateData(juce::DynamicObject* state) override { restoredProductState = juce::var(state); }
    // A generic editor when asked for: only its presence matters.
    juce::AudioProcessorEditor* createEditor() override;
    bool provideEditor = false;

    DSPParameter* byKey(const juce::String& key) const { return getDSPParameter(getParameterIndex(key)); }
    juce::String stateText();
    void restoreStateText(const juce::String& text);
};

// A parameter definition in one line.
DSPParameter::Definition definition(const juce::String& key, int flags = DSPParameter::ALL_PERSISTENCE,
                                    std::vector<juce::String> stepNames = {});

// Runs the message loop until nothing is pending (and at least minimumMs).
void pumpMessages(int minimumMs = 0);

// Counts heap allocations made by this thread while alive.
class AllocationCounter {
public:
    AllocationCounter();
    ~AllocationCounter();
    long count() const;
};

juce::String readText(const juce::File& file);
void writeText(const juce::File& file, const juce::String& text);
// A preset document with the given category, author and values by key.
juce::String presetText(const juce::String& category, const juce::String& author,
                        const std::vector<std::pair<juce::String, double>>& values = {});

}  // namespace tesk::test
