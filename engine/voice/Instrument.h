#pragma once
// The root of a loaded instrument: lists of groups, mappings, voice groups,
// effect buses, wavetables, MIDI files, data files and scripts; the MIDI
// controller assignment table; the controller values, keyswitch, alternate and
// random state that conditions read; the keyboard state; a short list of
// parameters being smoothed; and the render loop split at scheduled events.
//
// Threads: MIDI, rendering and initAudio run on the audio thread (initAudio
// also on the message thread before audio starts or under the render lock).
// List changes happen only before audio or under the render lock. The
// instrument takes no lock itself.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/dsp/EffectHost.h"
#include "engine/dsp/filters/osc/SampleOscHost.h"
#include "engine/dsp/filters/utility/WaveformSource.h"
#include "engine/model/Module.h"
#include "engine/model/RandomSource.h"
#include "engine/voice/KeyboardState.h"

namespace tarvo {

class Bus;
class Context;
class EffectBus;
class EventLayer;
class SamplePool;
class VoicePool;
class Zone;
struct ScriptEvent;

// Told when a value changed inside the engine without the host asking.
class ParameterChangeCallback {
public:
    virtual ~ParameterChangeCallback() = default;
    virtual void parameterChanged(Module* module, int index) = 0;
};

// Told of every note that starts a voice in a group: the sample (counted
// from the start of audio), the key, the velocity and the group's index.
// Called on the audio thread: an observer must not allocate or wait.
class NoteStartObserver {
public:
    virtual ~NoteStartObserver() = default;
    virtual void noteStarted(int64_t sample, int key, int velocity, int group) noexcept = 0;
};

class AudioRenderLock;

class Instrument : public Module, public IEffectHost, public ISampleOscHost, public IWaveformSource {
public:
    enum Index {
        kModule, kName, kBlobNumber, kBlobPath, kVolume, kTune, kOutput, kVoices, kSustainPedal, kGlide,
        kDefaultKeyswitch, kPitchBendRange, kActiveEvents, kScriptDefines, kOverviewSize, kVersion,
        kEditorData, kGroups, kMappings, kVoiceGroups, kFxBusses, kWavetables, kMidiFiles, kDataFiles,
        kScripts, kCount
    };

    static constexpr char const* EngineVersion = "1.1.8";
    static constexpr int ControllerSlots = 130;   // 0..127, 128 pitch bend, 129 channel pressure
    static constexpr int AssignmentSlots = 120;   // 0 is the learn entry, 1..119 controllers
    static constexpr int OutgoingControllerSlots = 64;
    static constexpr int SmoothingSlots = 8;
    static constexpr int MaxMaskedGroups = 256;   // groups a script event's group mask can name

    explicit Instrument(Module* parent);
    ~Instrument() override;
    void setParameter(int index, ParamValue& value) override;

    // The instrument a module belongs to (itself for an instrument), or null.
    static Instrument* of(Module* module);

    bool checkVersion() const;
    static int64_t versionNumber(char const* text);

    void initAudio(Context* context);
    void midi(MIDI const& message, float tuneSemitones);
    void noteEvent(ScriptEvent* event);
    void controllerEvent(ScriptEvent* event);
    void renderVoices(int offset, int length);
    void renderEffects(int length);

    void setMasterTune(double semitones);
    double getTune() const { return totalTune_; }
    bool setMidiCCAssignment(int controller, Module* module, int index);
    Module* assignedModule(int controller) const;
    // The parameter index of a controller's assignment (0 when none).
    int assignedIndex(int controller) const;
    void smoothParameter(Module* module, int index, double current, double target);
    void recalcConditionRanges();
    Bus* getBus(int output, float& gain) const override;
    // The instrument's random generator (31 bits): random conditions, loop
    // phases, script random(), effects.
    uint32_t nextRandom() override;
    float const* controllerSlot(int controller) const override;
    // A controller set from inside the engine (an envelope follower's output).
    void writeController(int controller, float normalized) override;
    Zone* findZone(int id) const;
    // The zone of mapping `mapping` (1-based) answering key and velocity, or
    // null; a stale key lookup is rebuilt first (audio thread, no allocation).
    Zone* mappingZone(int mapping, int key, int velocity);

    // The chain's readers of other mappings' zones (InstrumentZones.cpp):
    // both read the sample's first resident buffer, holding its use count.
    bool openMappingZone(int mapping, int key, int velocity, StreamBufferPlayer& player,
                         SampleOscZone& zone) override;
    bool acquireWaveform(int mapping, VoiceInfo const& voice, int keyOffset, WaveformRegion& region) override;
    void readWaveformFrame(WaveformRegion const& region, int64_t frame, float* out) override;
    void releaseWaveform(WaveformRegion& region) override;

    // Paths into the module tree ("Groups/0/Zones/3/Volume"); see InstrumentPaths.cpp.
    // Resolves a path: the owning module, parameter index, type, element index
    // (-1 for the whole parameter), current element count and definition count.
    Module* find(char const* path, int& index, Param::Type& type, int& element, int& count, int& definitionCount);
    // The module and parameter index, or for a path ending at a list element
    // that element module with index -1.
    Module* find(char const* path, int& index);
    // Writes the path of `module`'s parameter `index` (-1: the module's own
    // path) into `buffer` of `capacity` bytes; returns its length, or -1 when
    // the module is not in this tree or the buffer is too small.
    int find(char* buffer, int capacity, Module* module, int index);
    ParamValue* get(char const* path, Param::Type& type, int& element);
    // Writes through a path, taking the render lock (and re-initialising audio)
    // for structural parameters; keepLock batches several changes under one lock.
    bool set(char const* path, Param::Type type, ParamValue value, bool keepLock);
    bool exitSet(bool keepLock, char const* error, char const* path);
    // A path change holds the render lock (kept for a batch of changes).
    bool holdsRenderLock() const { return renderLockState_ != 0; }
    // Zone changes ask for the zone lookups to be rebuilt at the end of a path change.
    void requestLookupRecalc() { lookupRecalcRequested_ = true; }

    // Forget every controller assignment, smoothing entry and script
    // selection that points into `root`'s subtree: it is about to be destroyed.
    void forgetSubtree(Module* root) override;
    void lastVoiceDetached(ScriptEvent* event);
    void requestPreloadUpdate();

    // Condition state.
    int controllerValue(int controller) const;
    int currentKeyswitch() const { return keyswitch_; }
    int alternatePosition() const { return alternatePosition_; }
    int randomPosition() const { return randomPosition_; }
    int lowestKeyswitch() const { return lowestKeyswitch_; }
    int highestKeyswitch() const { return highestKeyswitch_; }
    int alternateMaximum() const { return alternateMax_; }
    int randomConditionCount() const { return randomCount_; }
    // Replaces the random source's state (tests make sequences repeatable).
    void seedRandom(uint64_t seed) { random_.seed(seed); }
    // The generator random modulation draws from (the same one as the conditions).
    RandomSource& random() { return random_; }

    float normalizedController(int controller, int channel = -1) const;
    // The normalised controller values (128 CCs, pitch bend, channel pressure)
    // of one MIDI channel, or the channel-less copy for -1: routings read them live.
    float const* normalizedControllers(int channel = -1) const {
        return channel >= 0 && channel < 16 ? normalizedByChannel_[channel] : normalized_;
    }
    // A controller value a voice's filter writes (value 0..1).
    void setControllerFromVoice(int controller, float value) {
        if (controller < 0 || controller >= ControllerSlots)
            return;
        normalized_[controller] = value;
        controllers_[controller] = int32_t(value * 127.999f);
    }
    // The pitch-bend range in octaves, which "Pitch Bend" to "Tune" routings scale by.
    float const* pitchBendOctaves() const { return &pitchBendOctaves_; }
    float outputGain() const { return outputGain_; }
    Context* context() const { return context_; }
    SamplePool* samplePool() const;
    VoicePool* voicePool() const { return voicePool_; }
    Bus* voiceBus() const { return voiceBus_.get(); }
    Bus* groupBus() const { return groupBus_.get(); }
    KeyboardState& keyboardState() { return keyboard_; }
    EventLayer* eventLayer() const { return events_.get(); }
    // Installs the script event layer (the pass-through is used until then).
    void setEventLayer(std::unique_ptr<EventLayer> layer);
    bool audioInitialised() const { return !audioPending_; }
    uint32_t internalChangeCounter() const { return internalChanges_.load(std::memory_order_acquire); }
    // A value changed inside the engine (a script set a control or a module
    // parameter): the editor re-reads the engine's values when the counter
    // moves, and the host hears of script controls through the script callback.
    void scriptControlChanged(Module* module, int index) {
        internalChanges_.fetch_add(1, std::memory_order_acq_rel);
        if (scriptCallback_ != nullptr)
            scriptCallback_->parameterChanged(module, index);
    }
    void internalParameterChanged(Module* module, int index) {
        internalChanges_.fetch_add(1, std::memory_order_acq_rel);
        if (internalCallback_ != nullptr)
            internalCallback_->parameterChanged(module, index);
    }

    // Controller words the scripts send out (controllers from 133 on, control
    // voltages for the host). The audio thread adds, one reader on any other
    // thread takes them in order; a full ring refuses the newest word.
    bool pushOutgoingController(uint32_t word);
    // Output meters: once asked, every block's output peaks go to the event
    // layer after the effects have run.
    static constexpr int MeteredOutputs = 8;
    void requestOutputLevels() { outputLevelsWanted_ = true; }
    bool popOutgoingController(uint32_t& word);

    void setAudioRenderLock(AudioRenderLock* lock) { renderLock_ = lock; }
    AudioRenderLock* audioRenderLock() const { return renderLock_; }
    void setScriptParameterChangeCallback(ParameterChangeCallback* callback) { scriptCallback_ = callback; }
    void setInternalParameterChangeCallback(ParameterChangeCallback* callback) { internalCallback_ = callback; }
    // Set before audio starts (tools and tests watch what plays).
    void setNoteStartObserver(NoteStartObserver* observer) { noteObserver_ = observer; }

    TextValue name;
    int32_t blobNumber = 1;
    TextValue blobPath;
    double volume = 0.629960525;
    double tune = 0.0;
    int32_t output = 1;
    int32_t voices = 0;
    int32_t sustainPedal = 1;
    int32_t glide = 0;
    int32_t defaultKeyswitch = 36;
    int32_t pitchBendRange = 12;
    int32_t activeEvents = 0;
    TextValue scriptDefines;
    int32_t overviewSize = 0;  // used only without a sample pool (the pool holds the value)
    TextValue version;
    TextValue editorData;

private:
    struct Assignment {
        Module* module = nullptr;
        int index = 0;
    };
    struct Smoothing {
        Module* module = nullptr;
        int index = 0;
        double current = 0.0;
        double target = 0.0;
    };

    void changeList(int index, ParamValue& value);
    void renumberBuses();
    void pointVoicesAtFirstVoiceGroup();
    void applySmoothingNow();

    std::atomic<uint32_t> internalChanges_{0};  // written on the audio thread, read by the message thread
    bool outputLevelsWanted_ = false;
    std::array<uint32_t, OutgoingControllerSlots> outgoing_{};
    std::atomic<uint32_t> outgoingWritten_{0};
    std::atomic<uint32_t> outgoingRead_{0};
    KeyboardState keyboard_;
    Assignment assignments_[AssignmentSlots];
    bool audioPending_ = true;
    Context* context_ = nullptr;
    int32_t lastSyncCounter_ = 0;
    VoicePool* voicePool_ = nullptr;
    float outputGain_ = 1.0f;
    AudioRenderLock* renderLock_ = nullptr;
    double masterTune_ = 0.0;
    double totalTune_ = 0.0;
    float pitchBendOctaves_ = 1.0f;
    Smoothing smoothing_[SmoothingSlots];
    int smoothingCount_ = 0;
    double smoothingCoefficient_ = 3000.0 / 44100.0;
    std::unique_ptr<EventLayer> events_;
    ParameterChangeCallback* scriptCallback_ = nullptr;
    ParameterChangeCallback* internalCallback_ = nullptr;
    NoteStartObserver* noteObserver_ = nullptr;
    int32_t controllers_[ControllerSlots] = {};
    float normalized_[ControllerSlots] = {};
    float normalizedByChannel_[16][ControllerSlots] = {};
    int keyswitch_ = 0;
    int alternatePosition_ = 0;
    int randomPosition_ = 0;
    int lowestKeyswitch_ = 127;
    int highestKeyswitch_ = 0;
    int alternateMax_ = 0;
    int randomCount_ = 0;
    bool rangesStale_ = true;
    RandomSource random_;
    std::unique_ptr<Bus> voiceBus_;
    std::unique_ptr<Bus> groupBus_;
    int renderLockState_ = 0;  // 0 not held, 1 held, 2 held and audio re-initialised
    bool lookupRecalcRequested_ = false;
};

}  // namespace tarvo
