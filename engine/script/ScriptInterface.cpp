// The event layer's core: the pool, the active list, the wait queue, incoming
// MIDI, offering event chains to the scripts and the default actions.
#include "engine/script/ScriptInterface.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/model/TextSink.h"
#include "engine/script/Script.h"
#include "engine/script/ScriptTables.h"
#include "engine/script/UIControl.h"
#include "engine/voice/Instrument.h"

namespace tarvo {

// Owns the fixed pool of events and the lists that link them. The free list and each chain run
// through next, the active notes run through nextActive with the newest first, and the wait queue
// runs through nextWaiting, whose waitSamples count from the entry before. Incoming MIDI,
// transport changes, UI control changes and output connections each take a slot and hand it to
// callScripts, while renderScriptEvents counts samples down the queue and offers events whose wait
// ran out. A note stays taken from note-on until it is released and its last voice detaches, and
// then lastVoiceDetached frees it. Each taking advances the slot's id by IdStep, so getEvent
// rejects ids of earlier events.
ScriptInterface::ScriptInterface(Instrument* instrument)
    : instrument_(instrument), pool_(new ScriptEvent[SCRIPT_EVENT_SLOTS]()), externs_(createExternVars()) {
    if (instrument_ != nullptr) {
        sustainMode_ = instrument_->sustainPedal;
        glideMode_ = instrument_->glide;
    }
    // Builds the free list and clears the key and polyphonic state.
    initAudio(nullptr);
}

ScriptInterface::~ScriptInterface() = default;

Variable* ScriptInterface::externVariable(int index) {
    return index >= 0 && index < EXTERN_VARIABLE_COUNT ? &externs_[index] : nullptr;
}

Variable* ScriptInterface::globalVariable(char const* name, int length) {
    std::string_view const key(name, size_t(length));
    // Keys are found by a linear search over the names; a new name adds a key.
    for (GlobalKey& global : globalKeys_)
        if (global.name == key)
            return global.variable.get();
    GlobalKey& added = globalKeys_.emplace_back();
    added.name.assign(key);
    // Each key's Variable lives on the heap, so pointers handed out stay valid when globalKeys_
    // grows; its name points into the stored string.
    added.variable = std::make_unique<Variable>();
    added.variable->name = added.name.c_str();
    added.variable->nameLength = length;
    // Both storages exist from the start: a key switches between integer and
    // string on the audio thread, where nothing may be allocated.
    added.variable->makeString();
    added.variable->kind = Variable::Integer;
    added.variable->allocArray(SCRIPT_GLOBAL_KEY_ELEMENTS);
    return added.variable.get();
}

// ------------------------------------------------------------------ scripts

int ScriptInterface::scriptCount() const {
    ModuleList const* list = instrument_ != nullptr ? instrument_->getList(Instrument::kScripts) : nullptr;
    return list != nullptr ? list->size() : 0;
}

Script* ScriptInterface::script(int index) const {
    ModuleList const* list = instrument_ != nullptr ? instrument_->getList(Instrument::kScripts) : nullptr;
    return list != nullptr ? static_cast<Script*>(list->at(index)) : nullptr;
}

int ScriptInterface::indexOf(Script const* wanted) const {
    int const n = scriptCount();
    for (int i = 0; i < n; ++i)
        if (script(i) == wanted)
            return i;
    return -1;
}

int ScriptInterface::initScript(Script* target) {
    // Entry 0 of the callback table is the init callback; 0 there means the script has none.
    int const entry = target->compiled().callbackEntries[0];
    if (entry == 0)
        return 0;
    ScriptEvent* const saved = current_;
    // A taken Init event serves as current_, so built-ins that append events have a chain to
    // append to.
    ScriptEvent* event = getFreeEvent();
    current_ = event;
    if (event != nullptr) {
        event->type = ScriptEvent::Init;
        event->inChain = true;
    }
    ext(EXTERN_NI_CALLBACK_TYPE) = 0;
    // SCRIPT_EVENT_SLOTS is one past the last slot number, so this poly id matches no event.
    ext(EXTERN_POLY_ID) = SCRIPT_EVENT_SLOTS;
    ext(EXTERN_CURRENT_SCRIPT_SLOT) = std::max(indexOf(target), 0);
    runningInit_ = true;
    VM& vm = target->vm();
    int wait = 0;
    int result = vm.run(entry, wait);
    // Init runs to its end here: every wait resumes at once without taking time.
    while (result > 0)
        result = vm.resume(result, wait);
    runningInit_ = false;
    if (result < 0)
        errorText(target->getStatus());
    ScriptEvent* appended = nullptr;
    if (event != nullptr) {
        // Events the init callback appended are detached and offered as a chain of their own once
        // current_ is restored.
        appended = event->next;
        event->next = nullptr;
        event->inChain = false;
        freeEvent(event);
    }
    current_ = saved;
    if (appended != nullptr)
        callScripts(appended);
    return result;
}

void ScriptInterface::scriptReplaced(Script* replaced) {
    int const index = indexOf(replaced);
    if (index < 0)
        return;
    for (ScriptEvent* event = waiting_; event != nullptr;) {
        ScriptEvent* next = event->nextWaiting;
        // Runs suspended in the replaced script's slot are dropped along with their resume
        // positions; active notes stay taken and the others are freed.
        if (event->resumePos != 0 && event->scriptIndex == index) {
            unlinkWaiting(event);
            event->resumePos = 0;
            if (!event->isActive)
                freeEvent(event);
        }
        event = next;
    }
}

void ScriptInterface::uiControlChanged(Script* owner, int controlIndex) {
    int const index = indexOf(owner);
    if (index < 0)
        return;
    ScriptEvent* event = getFreeEvent();
    if (event == nullptr)
        return;
    event->type = ScriptEvent::UiControl;
    // runScripts starts a UiControl event at scriptIndex and offers it to the owner alone.
    event->sourceScript = index;
    event->scriptIndex = index;
    event->ref = controlIndex;
    callScripts(event);
}

void ScriptInterface::checkControlChanges() {
    // Three change counters are compared with their last seen values, first for all controls, then
    // for each script and then for each control, so only changed controls raise a callback.
    uint32_t const changes = uiChanges.load(std::memory_order_acquire);
    // At most once per block: the split render calls of one block share the
    // sample clock.
    if (changes == seenUiChanges_ || int64_t(context_->sampleCounter) == lastControlCheck_)
        return;
    seenUiChanges_ = changes;
    lastControlCheck_ = context_->sampleCounter;
    int const n = scriptCount();
    for (int i = 0; i < n; ++i) {
        Script* owner = script(i);
        if (owner == nullptr)
            continue;
        uint32_t const scriptChanges = owner->uiChangeCounter.load(std::memory_order_acquire);
        if (scriptChanges == owner->seenUiChanges)
            continue;
        owner->seenUiChanges = scriptChanges;
        std::vector<UIControl*> const& controls = owner->getUIControls();
        for (size_t c = 0; c < controls.size(); ++c) {
            UIControl* control = controls[c];
            uint32_t const counter = control->changeCounter.load(std::memory_order_acquire);
            if (counter == control->seenCounter)
                continue;
            control->seenCounter = counter;
            uiControlChanged(owner, int(c));
        }
    }
}

void ScriptInterface::audioOutputConnected(int bus, bool connected) {
    ScriptEvent* event = getFreeEvent();
    if (event == nullptr)
        return;
    event->type = ScriptEvent::Io;
    // Buses are reported to the scripts counting from 1.
    event->ref = bus + 1;
    event->value = connected ? 1 : 0;
    callScripts(event);
}

void ScriptInterface::outputLevels(float const* peaks, int count) {
    // The meter shows -50 dB .. 0 dB.
    constexpr float FloorDb = -50.0f;
    int const n = scriptCount();
    for (int i = 0; i < n; ++i) {
        Script* owner = script(i);
        if (owner == nullptr)
            continue;
        for (UIControl* control : owner->getUIControls()) {
            int const output = control->outputMeter;
            if (output < 1 || output > count)
                continue;
            // outputMeter counts outputs from 1, and values below 1 show nothing. A peak of 0.1 is
            // -20 dB, shown as (-20 + 50) / 50 = 0.6.
            float const peak = peaks[output - 1];
            float const db = peak > 0.0f ? 20.0f * std::log10(peak) : FloorDb;
            control->meterValue(std::clamp((db - FloorDb) / -FloorDb, 0.0f, 1.0f));
        }
    }
}

void ScriptInterface::mappingChanged() {
    ScriptEvent* event = getFreeEvent();
    if (event == nullptr)
        return;
    event->type = ScriptEvent::Ui;
    callScripts(event);
}

void ScriptInterface::pgsChanged() {
    if (current_ == nullptr)
        return;
    int guard = 0;
    // At most one Pgs event is appended per chain, looking from the current event onward; outside
    // a callback, none is made.
    for (ScriptEvent* e = current_; e != nullptr && guard < MaxChainEvents; e = e->next, ++guard)
        if (e->type == ScriptEvent::Pgs)
            return;
    if (ScriptEvent* event = appendEvent())
        event->type = ScriptEvent::Pgs;
}

void ScriptInterface::moduleLeaving(Module* root) {
    // Clears the current MIDI file when it lies in the leaving module's subtree.
    for (Module* m = currentMidiFile; m != nullptr; m = m->getParent()) {
        if (m == root) {
            currentMidiFile = nullptr;
            currentMidiEvent = MidiEvent{};
            return;
        }
    }
}

void ScriptInterface::setNumGroups(int groups) {
    // 256 groups is what the 32-byte group mask holds.
    numGroups_ = std::clamp(groups, 0, 256);
    ext(EXTERN_NUM_GROUPS) = numGroups_;
}

// ------------------------------------------------------------------- audio

void ScriptInterface::initAudio(Context* context) {
    if (context != nullptr)
        context_ = context;
    free_ = active_ = waiting_ = current_ = nullptr;
    taken_ = 0;
    // Built backwards so slot 0 heads the free list and is taken first.
    for (int i = SCRIPT_EVENT_SLOTS - 1; i >= 0; --i) {
        ScriptEvent& event = pool_[size_t(i)];
        std::memset(&event, 0, sizeof(event));
        event.id = i;
        event.isFree = true;
        event.owner = this;
        event.next = free_;
        free_ = &event;
    }
    clearKeyDownArrays();
    zeroPolyphonicVariables();
    pedalDown_ = false;
    lastNote_ = -1;
    currentMidiFile = nullptr;
    currentMidiEvent = MidiEvent{};
    if (context_ == &defaultContext_)
        return;
    updateSync();
    // The wait queue was just emptied, so this only picks up UI control changes.
    renderScriptEvents(0, 0);
    // An all-notes-off controller on MIDI channel 1 goes through the normal MIDI path, so the
    // scripts and the instrument both see it.
    midi(MIDI{0xB0, 123, 0}, 0.0f);
}

void ScriptInterface::zeroPolyphonicVariables() {
    int const n = scriptCount();
    for (int i = 0; i < n; ++i) {
        Script* owner = script(i);
        if (owner == nullptr)
            continue;
        CompiledScript& compiled = owner->compiled();
        for (int v = 0; v < compiled.variableCount; ++v) {
            Variable& variable = compiled.variables[size_t(v)];
            if (variable.polyphonic && variable.kind == Variable::IntegerArray)
                std::fill_n(variable.ints, variable.count, 0);
        }
    }
}

void ScriptInterface::clearKeyDownArrays() {
    std::memset(keyChannels_, 0, sizeof(keyChannels_));
    std::fill_n(extArray(EXTERN_KEY_DOWN), 128, 0);
    std::fill_n(extArray(EXTERN_KEY_DOWN_OCT), 12, 0);
}

void ScriptInterface::setKeyDown(int key, int channel, bool down) {
    // keyChannels_ holds one bit per MIDI channel for each key; EXTERN_KEY_DOWN is 1 while any
    // channel holds the key.
    uint16_t const bit = uint16_t(1u << (channel & 15));
    int32_t& octaves = extArray(EXTERN_KEY_DOWN_OCT)[key % 12];
    // EXTERN_KEY_DOWN_OCT has one entry per pitch class with a bit per octave: key 61 sets bit 5
    // of entry 1.
    int32_t const octaveBit = int32_t(1) << (key / 12);
    if (down) {
        keyChannels_[key] |= bit;
        bool const controlKey = instrument_ != nullptr && (instrument_->keyboardState().displayWord(key) & 32) != 0;
        if (!controlKey)
            octaves |= octaveBit;
    } else {
        keyChannels_[key] &= uint16_t(~bit);
        // Key-up clears the octave bit even while another channel still holds the key.
        octaves &= ~octaveBit;
    }
    extArray(EXTERN_KEY_DOWN)[key] = keyChannels_[key] != 0 ? 1 : 0;
}

int64_t ScriptInterface::samplePosition() const {
    // The block's start on the sample clock plus the offset inside the block.
    return int64_t(context_->sampleCounter) + context_->blockOffset;
}

// ------------------------------------------------------------ pool, lists

ScriptEvent* ScriptInterface::getFreeEvent() {
    ScriptEvent* event = free_;
    if (event != nullptr) {
        free_ = event->next;
    } else {
        // Steal a silent, idle note; never the newest, the current event or
        // one still waiting in a chain.
        ScriptEvent* candidate = active_ != nullptr ? active_->nextActive : nullptr;
        while (candidate != nullptr && (candidate->voices != nullptr || candidate->resumePos != 0 ||
                                        candidate->inChain || candidate->waiting || candidate == current_))
            candidate = candidate->nextActive;
        // The message is printed even when no note can be stolen.
        print("NO FREE EVENTS - STEALING", -1);
        if (candidate == nullptr)
            return nullptr;
        unlinkActive(candidate);
        // Decremented here because the stolen event is counted again below.
        --taken_;
        event = candidate;
    }
    // The id advances by IdStep and wraps past IdLimit, so ids of the slot's earlier events stop
    // matching in getEvent.
    int id = event->id + IdStep;
    if (id > IdLimit)
        id = event->id + IdStep - IdLimit;
    std::memset(event, 0, sizeof(*event));
    event->id = id;
    event->owner = this;
    // -1 makes runScripts offer the event from the first script.
    event->sourceScript = -1;
    event->timeStamp = context_->sampleCounter;
    event->volume = 1.0f;
    event->releaseVelocity = 64;
    ++taken_;
    return event;
}

void ScriptInterface::freeEvent(ScriptEvent* event) {
    // Freeing twice does nothing. next is reused for the free list, so a chain's next link must be
    // read before its event is freed.
    if (event == nullptr || event->isFree)
        return;
    if (event->isActive)
        unlinkActive(event);
    if (event->waiting)
        unlinkWaiting(event);
    event->isFree = true;
    event->inChain = false;
    event->next = free_;
    free_ = event;
    --taken_;
}

ScriptEvent* ScriptInterface::getEvent(int id) {
    // An id matches only while its slot is taken and still holds that id; ids below 1 never match.
    if (id < 1)
        return nullptr;
    ScriptEvent* event = slotOf(id);
    return !event->isFree && event->id == id ? event : nullptr;
}

ScriptEvent* ScriptInterface::appendEvent() {
    // Only a running callback can append, and the guard bounds the walk to the tail at
    // MaxChainEvents.
    if (current_ == nullptr)
        return nullptr;
    ScriptEvent* event = getFreeEvent();
    if (event == nullptr)
        return nullptr;
    ScriptEvent* tail = current_;
    for (int guard = 0; tail->next != nullptr && guard < MaxChainEvents; ++guard) {
        if (tail->next == event)
            return nullptr;
        tail = tail->next;
    }
    // The new event carries the running script's slot, so runScripts offers it only to later
    // scripts.
    event->sourceScript = ext(EXTERN_CURRENT_SCRIPT_SLOT);
    event->inChain = true;
    tail->next = event;
    return event;
}

void ScriptInterface::activate(ScriptEvent* event) {
    event->isActive = true;
    // Pushed at the head, so the active list runs newest first.
    event->nextActive = active_;
    active_ = event;
}

void ScriptInterface::unlinkActive(ScriptEvent* event) {
    if (!event->isActive)
        return;
    for (ScriptEvent** p = &active_; *p != nullptr; p = &(*p)->nextActive)
        if (*p == event) {
            *p = event->nextActive;
            break;
        }
    event->nextActive = nullptr;
    event->isActive = false;
}

void ScriptInterface::delayEvent(ScriptEvent* event, int samples) {
    int wait = std::max(samples, 0);
    ScriptEvent** p = &waiting_;
    // Delays are stored as deltas. With deltas 100 and 50 queued, a wait of 120 passes the first
    // entry (20 left) and stops before the second, whose delta drops to 30. Equal due times go
    // behind those already queued.
    while (*p != nullptr && wait >= (*p)->waitSamples) {
        wait -= (*p)->waitSamples;
        p = &(*p)->nextWaiting;
    }
    event->waitSamples = wait;
    event->nextWaiting = *p;
    if (*p != nullptr)
        (*p)->waitSamples -= wait;
    *p = event;
    event->waiting = true;
}

void ScriptInterface::unlinkWaiting(ScriptEvent* event) {
    if (!event->waiting)
        return;
    for (ScriptEvent** p = &waiting_; *p != nullptr; p = &(*p)->nextWaiting)
        if (*p == event) {
            *p = event->nextWaiting;
            // The follower takes over the removed delta, so its due time stays the same.
            if (*p != nullptr)
                (*p)->waitSamples += event->waitSamples;
            break;
        }
    event->nextWaiting = nullptr;
    event->waiting = false;
}

int ScriptInterface::waitToSamples(ScriptEvent* event, int microseconds) {
    if (event->noWait)
        return 0;
    // The fraction carried from the last wait keeps rounding errors from adding up: at 44100 Hz,
    // 10 microseconds is 0.441 samples, and two such waits give 0 and then 1 sample.
    double const x = double(microseconds) * double(context_->sampleRate) * 1e-6 + double(event->waitFraction);
    double const samples = std::max(0.0, std::trunc(x + 0.5));
    event->waitFraction = float(x - samples);
    return int(std::min(samples, double(1 << 30)));
}

// Returns how many samples may be rendered before the next due event, at most maxSamples, and
// takes them off the head's delay; due events are offered first.
int ScriptInterface::renderScriptEvents(int offset, int maxSamples) {
    (void)offset;
    int n = std::max(maxSamples, 0);
    checkControlChanges();
    int resumes = 0;
    while (waiting_ != nullptr) {
        if (waiting_->waitSamples > 0) {
            // With 512 samples asked and 200 left on the head, 200 are returned and the head
            // becomes due at the next call.
            n = std::min(n, waiting_->waitSamples);
            waiting_->waitSamples -= n;
            return n;
        }
        // Bounds the callbacks run in one call to MaxResumesPerDrain.
        if (resumes++ >= MaxResumesPerDrain) {
            // The rest of the due events run at the next call; time still
            // moves for the ones behind them.
            for (ScriptEvent* e = waiting_; e != nullptr; e = e->nextWaiting)
                if (e->waitSamples > 0) {
                    n = std::min(n, e->waitSamples);
                    e->waitSamples -= n;
                    break;
                }
            return n;
        }
        ScriptEvent* event = waiting_;
        // The event leaves the queue before it is offered, so callScripts can free it or queue it
        // again.
        waiting_ = event->nextWaiting;
        event->nextWaiting = nullptr;
        event->waiting = false;
        event->next = nullptr;
        callScripts(event);
    }
    return n;
}

void ScriptInterface::updateSync() {
    // A tempo of 0 or less counts as 120 BPM.
    double const tempo = context_->tempo > 0.0 ? context_->tempo : 120.0;
    double const bps = tempo / 60.0;
    if (bps != beatsPerSecond_) {
        // Pending waits are rescaled to the new tempo: going from 120 to 240 BPM halves each
        // remaining wait.
        double const ratio = beatsPerSecond_ / bps;
        for (ScriptEvent* e = waiting_; e != nullptr; e = e->nextWaiting)
            e->waitSamples = int(std::min(std::trunc(ratio * double(e->waitSamples) + 0.5), double(1 << 30)));
        beatsPerSecond_ = bps;
    }
    // Microseconds per quarter: 120 BPM gives 500000.
    durationQuarter_ = 60000000.0 / tempo;
    auto const set = [this](int index, double value) {
        ext(index) = int32_t(std::clamp(std::trunc(value), -2147483648.0, 2147483647.0));
    };
    set(EXTERN_DURATION_QUARTER, durationQuarter_);
    set(EXTERN_DURATION_QUARTER_TRIPLET, durationQuarter_ * 2.0 / 3.0);
    set(EXTERN_DURATION_EIGHTH, durationQuarter_ / 2.0);
    set(EXTERN_DURATION_EIGHTH_TRIPLET, durationQuarter_ / 3.0);
    set(EXTERN_DURATION_SIXTEENTH, durationQuarter_ / 4.0);
    set(EXTERN_DURATION_SIXTEENTH_TRIPLET, durationQuarter_ / 6.0);
    int const numerator = context_->timeSigNumerator;
    int const denominator = context_->timeSigDenominator;
    // Bar length in quarters: 6/8 gives 3, and a missing signature counts as 4/4.
    beatsPerBar_ = numerator > 0 && denominator > 0 ? double(numerator) * 4.0 / double(denominator) : 4.0;
    set(EXTERN_DURATION_BAR, beatsPerBar_ * durationQuarter_);
    ext(EXTERN_SIGNATURE_NUM) = numerator;
    ext(EXTERN_SIGNATURE_DENOM) = denominator;
    int const playing = context_->playing ? 1 : 0;
    if (playing != ext(EXTERN_NI_TRANSPORT_RUNNING)) {
        ext(EXTERN_NI_TRANSPORT_RUNNING) = playing;
        ext(EXTERN_NI_SIGNAL_TYPE) = playing;
        // A transport start or stop raises a Listener callback.
        if (ScriptEvent* event = getFreeEvent()) {
            event->type = ScriptEvent::Listener;
            callScripts(event);
        }
    }
}

// --------------------------------------------------------------------- MIDI

void ScriptInterface::midi(MIDI const& message, float tuneSemitones) {
    int const status = message.status & 0xF0;
    int const channel = message.status & 0x0F;
    int const data1 = message.data1;
    int const data2 = message.data2;
    // Data bytes are 7-bit: anything else is not a MIDI message.
    if (data1 < 0 || data1 > 127 || data2 < 0 || data2 > 127)
        return;
    // A note-on with velocity 0 is a note-off with release velocity 64.
    if (status == 0x80 || (status == 0x90 && data2 == 0)) {
        setKeyDown(data1, channel, false);
        if (instrument_ != nullptr)
            instrument_->keyboardState().setKeyDown(data1, false);
        releaseNotes(data1, channel, status == 0x80 ? data2 : 64);
        return;
    }
    if (status != 0x90 && status != 0xA0 && status != 0xB0 && status != 0xD0 && status != 0xE0)
        return;
    int ref = data1, value = data2;
    if (status == 0xD0) {
        // Channel pressure and pitch bend use controller slots 129 and 128. Pitch bend is centred:
        // bytes 0 and 64 give 0, and the range is -8192..8191.
        ref = 129;
        value = data1;
    } else if (status == 0xE0) {
        ref = 128;
        value = data1 + 128 * data2 - 8192;
    }
    if (status == 0xB0 || status == 0xD0 || status == 0xE0)
        extArray(EXTERN_CC)[ref] = value;
    if (status == 0x90)
        setKeyDown(data1, channel, true);

    ScriptEvent* event = getFreeEvent();
    if (event == nullptr) {
        // A controller still reaches the instrument without a slot.
        if (instrument_ != nullptr && status != 0x90 && status != 0xA0) {
            ScriptEvent detached{};
            detached.type = ScriptEvent::Controller;
            detached.channel = channel;
            detached.ref = ref;
            detached.value = value;
            instrument_->controllerEvent(&detached);
        }
        return;
    }
    event->channel = channel;
    switch (status) {
    case 0x90: {
        if (pedalDown_) {
            // With the pedal down, sustainMode_ 2 releases all held notes at each new note-on;
            // other modes handle only earlier notes of the same key and channel.
            if (sustainMode_ == 2) {
                releaseHeldByPedal();
            } else {
                for (ScriptEvent* held = active_; held != nullptr;) {
                    ScriptEvent* next = held->nextActive;
                    if (held->ref == ScriptEvent::RefHeldByPedal && held->key == data1 && held->channel == channel) {
                        // Mode 3 binds the held note to its key again, so the key can release it.
                        if (sustainMode_ == 3)
                            held->ref = held->key;
                        if (!held->noReleaseTrigger) {
                            held->noReleaseTrigger = true;
                            // Each such note loses its release trigger, and a silent, idle one is
                            // freed at once.
                            if (held->voices == nullptr && held->resumePos == 0 && !held->waiting) {
                                unlinkActive(held);
                                freeEvent(held);
                            }
                        }
                    }
                    held = next;
                }
            }
        }
        event->type = ScriptEvent::Note;
        event->note = event->key = event->ref = data1;
        event->value = data2;
        if (tuneSemitones != 0.0f) {
            // Rounds half up for negative shifts too: -0.3 gives 0 and -0.7 gives -1, leaving 0.3
            // / 12 octave as tune.
            int const shift = int(std::trunc(double(tuneSemitones) + 1000.5)) - 1000;
            event->note = std::clamp(data1 + shift, 0, 127);
            event->tune = (tuneSemitones - float(shift)) / 12.0f;
        }
        activate(event);
        if (instrument_ != nullptr)
            instrument_->keyboardState().setKeyDown(data1, true);
        break;
    }
    case 0xA0:
        event->type = ScriptEvent::PolyAt;
        event->ref = data1;
        event->value = data2;
        extArray(EXTERN_POLY_AT)[data1] = data2;
        break;
    default:
        event->type = ScriptEvent::Controller;
        event->ref = ref;
        event->value = value;
        break;
    }
    callScripts(event);
}

void ScriptInterface::releaseNotes(int key, int channel, int releaseVelocity) {
    bool const pedal = key == ScriptEvent::RefHeldByPedal;
    // With the pedal down, a key-up only rebinds the key's notes to the pedal, storing the key in
    // key; the pedal's release later releases them.
    if (!pedal && pedalDown_) {
        for (ScriptEvent* e = active_; e != nullptr; e = e->nextActive)
            if (!e->released && e->ref == key && e->channel == channel) {
                e->key = key;
                e->ref = ScriptEvent::RefHeldByPedal;
            }
        return;
    }
    // Collect first: the release callbacks may take and steal slots.
    int ids[SCRIPT_EVENT_SLOTS];
    int count = 0;
    for (ScriptEvent* e = active_; e != nullptr && count < SCRIPT_EVENT_SLOTS; e = e->nextActive)
        if (!e->released && (pedal ? e->ref == ScriptEvent::RefHeldByPedal : (e->ref == key && e->channel == channel)))
            ids[count++] = e->id;
    int released = 0;
    for (int i = 0; i < count; ++i) {
        ScriptEvent* note = getEvent(ids[i]);
        if (note == nullptr || note->released)
            continue;
        note->releaseVelocity = releaseVelocity;
        if (pedal) {
            note->ref = note->key;
            // Past 16 notes in one pedal release, notes get no release trigger.
            if (++released > 16)
                note->noReleaseTrigger = true;
        }
        ScriptEvent* release = getFreeEvent();
        if (release == nullptr)
            continue;
        release->type = ScriptEvent::Release;
        release->ref = note->id;
        release->channel = note->channel;
        // The release carries the note's timestamp.
        release->timeStamp = note->timeStamp;
        callScripts(release);
    }
}

// Frees a note once its last voice has detached, if it was released, lost its release trigger or
// was played unbound.
void ScriptInterface::lastVoiceDetached(ScriptEvent* event) {
    if (!validEvent(event))
        return;
    bool const unbound = event->type == ScriptEvent::Note && event->ref == ScriptEvent::RefUnbound;
    if (!(event->released || event->noReleaseTrigger || unbound))
        return;
    unlinkActive(event);
    // keepReleasedWaiting lets a suspended callback of the note go on after its voices have ended.
    if (event->waiting && !keepReleasedWaiting) {
        unlinkWaiting(event);
        event->resumePos = 0;
    }
    // A chain still being offered frees its own events when it passes them.
    if (!event->waiting && !event->inChain)
        freeEvent(event);
}

}  // namespace tarvo
