#pragma once
// The engine-independent half of the plug-in's audio processor: the registry
// of DSPParameters, the change set the editor polls, the MIDI handling every
// product shares (held keys, wheels, learned controllers, program change) and
// the state document that is both the host's saved state and the preset file.
// The engine-backed processor supplies retrieveAllDspParameters and
// setParameterInDspLib.
//
// Thread contract:
// - audio thread: processBlock, handleMidiEvent (and through it setValue of
//   learned parameters and ChangeSet::mark). Nothing there allocates, locks or
//   posts messages: program changes and learn notifications are left in
//   atomics that a message-thread timer delivers (deliverPendingWork).
// - any thread: DSPParameter::setValue (host automation).
// - message thread: everything else, including state save and restore.
// The registry is built during set-up, before audio starts, and not changed
// afterwards.

#include "plugin/base/MessageThreadTicker.h"
#include "plugin/base/ChangeSet.h"
#include "plugin/base/DSPParameter.h"
#include "plugin/base/EnhancedImage.h"
#include "plugin/base/KeyboardStateManager.h"
#include "plugin/base/MidiLearnManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace tesk {

class ProgramManagerBase;
struct Program;

class PluginProcessorBase : public juce::AudioProcessor {
public:
    static constexpr const char* PRODUCT_NAME = "PM-TESK";
    // How often the message thread picks up work the audio thread left.
    static constexpr int PENDING_WORK_INTERVAL_MS = 20;

    using MidiBytes = std::array<juce::uint8, 3>;

    explicit PluginProcessorBase(const BusesProperties& buses = stereoOutput());
    ~PluginProcessorBase() override;

    static BusesProperties stereoOutput();

    // Fixed answers of the framework interface.
    const juce::String getName() const override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int) override;
    const juce::String getProgramName(int) override;
    void changeProgramName(int, const juce::String&) override;
    void prepareToPlay(double, int) override;
    void releaseResources() override;
    // The base only turns the on-screen keyboard's and wheels' requests into
    // MIDI through triggerMidiFromUI.
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void getStateInformation(juce::MemoryBlock& destination) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    // Registry. A parameter with the published flag is registered with the
    // host and takes its host index; others take the next free index. A
    // parameter displaced from its index moves to the end, so indices stay
    // dense from 0. Returns the parameter's index; the processor (or, for
    // published ones, the framework) owns it.
    int addDSPParameter(std::unique_ptr<DSPParameter> parameter);
    const std::map<int, DSPParameter*>& getDSPParameters() const { return registry; }
    DSPParameter* getDSPParameter(int index) const;
    // Index of the first parameter (in index order) with this key, else -1.
    int getParameterIndex(const juce::String& key) const;
    int getNumDSPParameters() const { return static_cast<int>(registry.size()); }
    bool areParametersInitialised() const { return parametersInitialised; }

    // Indices changed since the last call, in ascending order.
    virtual std::set<int> getChangeSet();
    virtual DSPParameter* addMeterParam(const juce::String& name, bool inverted);
    virtual void addMeterParams() {}
    virtual void updateMeterParamsAndAddToChangeSet() {}
    bool hasMeters() const { return meters; }

    virtual void initializeAllParameters();
    virtual void reinitializeAllParameters();
    virtual void retrieveAllDspParameters() = 0;
    virtual void setParameterInDspLib(int dspIndex, float value) = 0;
    virtual void updateDSPValue(DSPParameter* parameter);
    // The usual value-changed callback: engine first, then the change set.
    virtual void updateDSPValueAndAddToChangeSet(DSPParameter* parameter);

    // State document. collectStateInformation describes the program manager's
    // current program; the Program overload describes the given one (a preset
    // being saved under a new name).
    virtual juce::var collectStateInformation(bool includeProgramInfo, bool forPreset);
    juce::var collectStateInformation(const Program* program, bool includeProgramInfo, bool forPreset);
    virtual void processStateInformation(const juce::DynamicObject* state, bool isHostState);
    virtual juce::var getPluginSpecificStateData();
    virtual void processPluginSpecificStateData(juce::DynamicObject* state);

    // MIDI. handleMidiEvent reads exactly three bytes; use completeMidiEvent
    // (or handleMidiMessage) for events of other lengths. Returns true when
    // the event was consumed and must not reach the engine.
    virtual bool handleMidiEvent(const juce::uint8* bytes);
    bool handleMidiMessage(const juce::uint8* data, int size);
    // The first three bytes of an event, zero-filled when it is shorter.
    static MidiBytes completeMidiEvent(const juce::uint8* data, int size) noexcept;
    virtual void triggerMidiFromUI(int status, int data1, int data2);
    virtual int getArpeggiatorActiveStep();

    // The last program number received by MIDI, once; -1 when there is none
    // new. The editor's timer calls it while an editor is open.
    int getPendingMidiProgramChange();
    // Passes a new MIDI program number to the program manager (message thread).
    virtual void handlePendingProgramChange();
    // Message thread: program changes when no editor is open, MIDI-learn and
    // program-manager notifications. A timer calls it; tests may too.
    void deliverPendingWork();

    MidiLearnManager& getMidiLearnManager() { return midiLearn; }
    KeyboardStateManager& getKeyboardStateManager() { return keyboardState; }
    void setProgramManager(ProgramManagerBase* manager) { programManager = manager; }
    ProgramManagerBase* getProgramManager() const { return programManager; }

    // State kept across editor instances.
    std::map<juce::String, juce::String>& getUIStates() { return uiStates; }
    std::map<juce::String, juce::var>& getControlValues() { return controlValues; }
    // Decoded UI images by resource key, filled by the first editor.
    std::map<juce::String, EnhancedImage>& getImageCache() { return imageCache; }

    // The most-derived processor starts the message-thread work at the end of
    // its constructor and stops it first thing in its destructor, so the work
    // never sees a half-built or half-destroyed processor.
    void startMessageThreadWork() { ticker.start(); }
    void stopMessageThreadWork() { ticker.stop(); }

protected:
    // Message thread, every PENDING_WORK_INTERVAL_MS while started.
    virtual void messageThreadTick() { deliverPendingWork(); }

private:
    void sendUIRequestsAsMidi();
    void restoreParameterEntry(const juce::DynamicObject& entry, bool isHostState);

    ChangeSet changeSet;
    MessageThreadTicker ticker{PENDING_WORK_INTERVAL_MS, [this] { messageThreadTick(); }};
    std::map<int, DSPParameter*> registry;
    std::vector<std::unique_ptr<DSPParameter>> unpublishedParameters;
    bool parametersInitialised = false;
    std::map<juce::String, juce::String> uiStates;
    std::map<juce::String, juce::var> controlValues;
    std::map<juce::String, EnhancedImage> imageCache;
    KeyboardStateManager keyboardState;
    MidiLearnManager midiLearn;
    ProgramManagerBase* programManager = nullptr;
    std::atomic<int> pendingProgramChange{-1};
    std::atomic<int> handledProgramChange{-1};
    bool meters = false;
};

}  // namespace tesk
