#pragma once
// The processor over the sample engine: it finds the content, loads the
// engine's first instrument, publishes the engine's host parameters, and per
// host block passes transport and MIDI to the engine, rendering between MIDI
// positions. When the instrument needs whole blocks (a convolution), output
// is double-buffered through a ring and delayed by one engine block, which is
// reported as latency.
//
// Thread contract:
// - message thread: construction (content search, possibly a prompt when a
//   display exists), retrieveAllDspParameters, getChangeSet, the keyboard
//   timer, associateBlobFile.
// - audio thread: prepareToPlay (never concurrently with processBlock),
//   processBlock, renderAudio, triggerMidiFromUI. They allocate nothing and
//   never wait; the keyboard state is only compared and flagged there.
// - any thread: setParameterInDspLib (host automation) - a single engine
//   parameter change without a lock.

#include "plugin/base/PluginProcessorBase.h"
#include "plugin/te/HostTransport.h"
#include "plugin/te/NKSHost.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace tarvo {
class IBlobAccess;
class TEPub;
}  // namespace tarvo

namespace tesk {

class PluginProcessorTE : public PluginProcessorBase {
public:
    static constexpr const char* MESSAGE_TITLE = "Pulsemill TESK";

    // Content from `access` when given (the engine takes it), else from the
    // content file found by ContentLocator.
    explicit PluginProcessorTE(tarvo::IBlobAccess* access);
    ~PluginProcessorTE() override;

    void prepareToPlay(double sampleRate, int blockSize) override;
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using PluginProcessorBase::processBlock;
    // Bypassed, an instrument has no input to pass on: it plays silence,
    // whatever latency it reports (the framework's default asserts when the
    // latency is not 0, and logging that allocates on the audio thread).
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { buffer.clear(); }
    using PluginProcessorBase::processBlockBypassed;

    // Without an instrument (content missing or damaged) there are no
    // parameters to take a state: the last state document the host gave is
    // kept as it came and handed back on save, so a session saved while the
    // content is away loses nothing the user set.
    void getStateInformation(juce::MemoryBlock& destination) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool hasInstrument() const { return instrumentName.isNotEmpty(); }

    void retrieveAllDspParameters() override;
    void setParameterInDspLib(int dspIndex, float value) override;
    void updateDSPValue(DSPParameter* parameter) override;
    std::set<int> getChangeSet() override;
    // Message thread: after the engine changed values itself, marks every
    // parameter in the change set and tells the host of each published value
    // that moved. Returns how many the host was told of.
    int refreshFromEngine();
    void triggerMidiFromUI(int status, int data1, int data2) override;

    // The editor's "re-associate content" action: asks for the file and stores
    // it for the next start. False when nothing was stored.
    void associateBlobFile(std::function<void(bool stored)> done = {});
    // Keyboard colours and names for hosts that show them (message thread).
    void handleKeyboardUpdate();
    // Property requests of such hosts; false for anything not listed.
    bool notifyNKSPlugin(uint32_t type, void* data, size_t size);
    void setNKSHost(INKSHost* host) { nksHost = host != nullptr ? host : &refusingHost; }

    // The LV2 entry point's time input (not owned; it outlives the processor).
    void setLV2TimeInput(LV2TimeInput* input) { lv2Time = input; }
    static PositionReport reportOf(const juce::AudioPlayHead::PositionInfo& position) noexcept;

    tarvo::TEPub* getEngine() const { return engine.get(); }
    const juce::String& getInstrumentName() const { return instrumentName; }
    const juce::String& getContentPath() const { return contentPath; }
    bool contentErrorWasShown() const { return contentErrorShown; }
    int getLatencyBlock() const { return latencyBlock; }

protected:
    void messageThreadTick() override;

    void renderAudio(int frames) noexcept;

private:

    void setupInstrument(tarvo::IBlobAccess* access);
    bool loadFirstInstrument();
    void askForContent(const juce::StringArray& searched);
    void showContentError(const juce::String& detail);
    static void storeChosenContent(const juce::File& chosen, const std::function<void(bool)>& done);
    void pollKeyboardState() noexcept;
    void updateTransport() noexcept;
    void onValueChanged(DSPParameter* parameter);

    int ringPosition = 0;
    int latencyBlock = 0;
    std::vector<float> ring;
    int block = 0;
    std::array<float*, 2> outputs{nullptr, nullptr};
    bool contentErrorShown = false;
    bool promptsOpened = false;
    bool streamingPending = true;
    juce::String instrumentName;
    juce::String contentPath;
    juce::MemoryBlock heldState;  // the host's last state while no instrument is loaded
    std::unique_ptr<tarvo::TEPub> engine;
    std::atomic<int> keyboardCounter{0};
    std::atomic<bool> keyboardChanged{false};
    int pressedCounter = 0;
    std::array<juce::uint8, 16> keyLights{};
    int keyInfoCounter = 0;
    std::array<int, 128> keyInfo{};
    std::atomic<bool> keyNotifyEnabled{true};
    HostTransport transport;
    LV2TimeInput* lv2Time = nullptr;
    RefusingNKSHost refusingHost;
    INKSHost* nksHost = &refusingHost;
};

}  // namespace tesk
