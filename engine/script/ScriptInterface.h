#pragma once
// The script event layer of an instrument: every note, controller, pressure
// and pitch-bend message, every release, control change and transport change
// becomes a ScriptEvent from a fixed pool of 512, is offered to the
// instrument's scripts in list order and, unless a script ignored it, carried
// out (a note goes to Instrument::noteEvent, a controller to
// Instrument::controllerEvent). Suspended callbacks and delayed events wait in
// a queue measured in samples that the render loop drains at their exact
// sample. It also holds what the scripts share: the engine variables, the
// program-global keys ("pgs_") and the MIDI phrase cursor.
//
// Threads: everything event-related runs on the audio thread (initAudio and
// initScript also on the message thread before audio starts or under the
// render lock) and allocates nothing. Program-global keys are created while
// compiling (message thread). drainMessages runs on the message thread.
// Host-side control changes only bump counters (any thread); their callbacks
// run at the next block.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/model/Context.h"
#include "engine/script/MidiFile.h"
#include "engine/script/ScriptEvent.h"
#include "engine/script/ScriptMessages.h"
#include "engine/script/Variable.h"
#include "engine/voice/EventLayer.h"
#include "engine/voice/KeyboardState.h"

namespace tarvo {

class Instrument;
class Script;
class VM;

// Watches what the event layer lets through (the offline tool and tests).
// Called on the audio thread; implementations must not block.
class IScriptEventObserver {
public:
    virtual ~IScriptEventObserver() = default;
    virtual void notePlayed(ScriptEvent const& event, int64_t samplePos) = 0;
    virtual void noteReleased(ScriptEvent const& event, int64_t samplePos) = 0;
};

constexpr int SCRIPT_GLOBAL_KEY_ELEMENTS = 256;

class ScriptInterface : public EventLayer {
public:
    static constexpr int IdStep = SCRIPT_EVENT_SLOTS;
    static constexpr int IdLimit = 1 << 25;
    // Zero-length waits (after stop_wait with its flag) resume at most this
    // many callbacks per drain; the rest wait for the next call, so a script
    // that waits in a loop cannot hold the audio thread.
    static constexpr int MaxResumesPerDrain = 2 * SCRIPT_EVENT_SLOTS;
    // Events one chain may offer to the scripts before the rest are dropped.
    static constexpr int MaxChainEvents = 4 * SCRIPT_EVENT_SLOTS;

    explicit ScriptInterface(Instrument* instrument = nullptr);
    ~ScriptInterface() override;
    ScriptInterface(ScriptInterface const&) = delete;
    ScriptInterface& operator=(ScriptInterface const&) = delete;

    // ---- EventLayer
    void initAudio(Context* context) override;
    void midi(MIDI const& message, float tuneSemitones) override;
    int renderScriptEvents(int offset, int maxSamples) override;
    void updateSync() override;
    void lastVoiceDetached(ScriptEvent* event) override;
    void mappingChanged() override;
    // A MIDI file selected with load_midi_file that leaves: the scripts then see no file.
    void moduleLeaving(Module* root) override;
    // Level meters attached to host outputs receive this block's peaks.
    void outputLevels(float const* peaks, int count) override;
    void setNumGroups(int groups) override;
    void setSustainMode(int mode) override { sustainMode_ = mode; }
    void setGlideMode(int mode) override { glideMode_ = mode; }
    int activeEvents() const override { return taken_; }

    // ---- shared names
    Variable* externVariable(int index);
    // The program-global key of that name (created on first use): an integer
    // array of 256 elements that a string write turns into a string.
    Variable* globalVariable(char const* name, int length);

    // ---- scripts
    Instrument* instrument() const { return instrument_; }
    Context* context() const { return context_; }
    int scriptCount() const;
    Script* script(int index) const;
    int indexOf(Script const* script) const;
    // Runs the script's "on init" code to its end and returns the VM result
    // (-1 error, 0 done). Waits inside "on init" do not pause it: the code goes
    // on at once, and the whole of "on init" counts as one run for the jump and
    // work limits, so a waiting loop cannot run forever.
    int initScript(Script* script);
    // The script's bytecode is about to be replaced: its suspended callbacks
    // can never resume.
    void scriptReplaced(Script* script);
    // A host-side change of control `controlIndex` of `script`: the callback
    // runs at once when the script is in the list (audio thread).
    void uiControlChanged(Script* script, int controlIndex);
    void audioOutputConnected(int bus, bool connected);
    // A program-global key changed: queues a "pgs_changed" event.
    void pgsChanged();

    // ---- pool and queues
    ScriptEvent* getFreeEvent();
    void freeEvent(ScriptEvent* event);
    // A new event offered after the current one (null when none could be had).
    ScriptEvent* appendEvent();
    // The live event with that id, or null.
    ScriptEvent* getEvent(int id);
    ScriptEvent* currentEvent() const { return current_; }
    ScriptEvent* slotOf(int id) { return &pool_[size_t(id & (SCRIPT_EVENT_SLOTS - 1))]; }
    void delayEvent(ScriptEvent* event, int samples);
    int callScripts(ScriptEvent* event);
    void releaseNotes(int key, int channel, int releaseVelocity);

    // ---- what built-ins do to events
    int playNote(int note, int velocity, int offsetMicroseconds, int durationMicroseconds);
    void noteOff(int id);
    void ignoreEvent(int id);
    void ignoreController();
    int getEventPar(int id, int par, int index);
    void setEventPar(int id, int par, int value, bool relative, int index);
    void allowGroup(ScriptEvent* event, int group, bool allow);
    void fadeOutAfter(int id, int delayMicroseconds, int timeMicroseconds);
    void stopWait(int id, bool noWait);
    void setMarks(int id, int marks, bool set);
    int eventStatus(int id);
    int getEventIds(int32_t* out, int capacity);
    void setController(int cc, int value);
    void setControllerHd(int channel, int cc, int value, int range);
    void setRpn(bool nrpn, int address, int value);
    void printActiveEvents();

    // ---- musical time (script units)
    int barPositionTicks() const;
    int distanceBarStart() const;
    int songPositionTicks() const;
    int uptimeMilliseconds() const;
    int kspTimer() const;
    void resetKspTimer();
    void setBarStart(int ticks);
    double beatsPerSecond() const { return beatsPerSecond_; }
    // Engine sample clock of the sample being processed.
    int64_t samplePosition() const;

    // ---- text output
    // message/print: straight to the sinks while "on init" runs on the message
    // thread, through the queue otherwise.
    void print(char const* text, int line, bool error = false);
    // Hands queued texts to the text sinks (message thread); returns how many.
    int drainMessages();
    bool popMessage(ScriptMessage& out) { return messages_.pop(out); }
    // "on init" is running (message thread): declarations may allocate.
    bool inInit() const { return runningInit_; }

    void setObserver(IScriptEventObserver* observer) { observer_ = observer; }
    // make_perfview: released notes keep their waiting callbacks.
    bool keepReleasedWaiting = false;

    // ---- MIDI phrase cursor (load_midi_file, "mf_" built-ins)
    MidiFile* currentMidiFile = nullptr;
    MidiEvent currentMidiEvent{};

private:
    struct GlobalKey {
        std::string name;
        std::unique_ptr<Variable> variable;
    };

    int32_t& ext(int index) { return externs_[index].scalar; }
    int32_t* extArray(int index) { return externs_[index].ints; }
    ScriptEvent* takeSlot(bool countSteal);
    void activate(ScriptEvent* event);
    void unlinkActive(ScriptEvent* event);
    void unlinkWaiting(ScriptEvent* event);
    bool isWaiting(ScriptEvent const* event) const;
    bool validEvent(ScriptEvent const* event) const { return event != nullptr && !event->isFree; }
    int waitToSamples(ScriptEvent* event, int microseconds);
    void setCallbackVariables(ScriptEvent* event);
    void runScripts(ScriptEvent* event);
    int defaultAction(ScriptEvent* event);
    void controllerDefault(ScriptEvent* event);
    void releaseDefault(ScriptEvent* event);
    void releaseHeldByPedal() { releaseNotes(ScriptEvent::RefHeldByPedal, 0, 64); }
    void allNotesOff();
    void clearKeyDownArrays();
    void setKeyDown(int key, int channel, bool down);
    void checkControlChanges();
    void zeroPolyphonicVariables();
    void applyFade(ScriptEvent* event, float rate, bool stops);
    template <class F>
    void forEvents(int id, F&& action);

    Instrument* instrument_ = nullptr;
    Context defaultContext_;
    Context* context_ = &defaultContext_;
    std::unique_ptr<ScriptEvent[]> pool_;
    ScriptEvent* free_ = nullptr;
    ScriptEvent* active_ = nullptr;
    ScriptEvent* waiting_ = nullptr;
    ScriptEvent* current_ = nullptr;
    int taken_ = 0;
    int sustainMode_ = 1;
    int glideMode_ = 0;
    bool pedalDown_ = false;
    int lastNote_ = -1;
    uint16_t keyChannels_[128] = {};
    int numGroups_ = 0;
    double beatsPerSecond_ = 2.0;
    double beatsPerBar_ = 4.0;
    double durationQuarter_ = 500000.0;
    int64_t timerBase_ = 0;
    int64_t lastControlCheck_ = -1;
    uint32_t seenUiChanges_ = 0;
    bool runningInit_ = false;
    std::unique_ptr<Variable[]> externs_;
    std::vector<GlobalKey> globalKeys_;
    ScriptMessageQueue messages_;
    IScriptEventObserver* observer_ = nullptr;

public:
    // Bumped by host-side control changes (any thread).
    std::atomic<uint32_t> uiChanges{0};
};

}  // namespace tarvo
