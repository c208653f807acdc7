// Offering event chains to the scripts, and what happens to an event when no
// script ignored it (the default actions).
#include <algorithm>
#include <cmath>

#include "engine/model/TextSink.h"
#include "engine/script/Script.h"
#include "engine/script/ScriptInterface.h"
#include "engine/script/ScriptTables.h"
#include "engine/script/UIControl.h"
#include "engine/voice/Instrument.h"

namespace tarvo {

// Offers each event of a chain to the scripts in slot order, then runs the default action for
// events that no script ignored or suspended. callScripts walks the chain through next. runScripts
// sets the callback variables and runs each script's entry for the event type until one ignores
// the event or suspends it in the wait queue. defaultAction then hands notes, releases and
// controllers to the instrument. Events the scripts append during a run are linked behind the
// chain's tail, so they are offered in the same pass. current_ points at the event being run and
// is saved and restored around each chain.
int ScriptInterface::callScripts(ScriptEvent* event) {
    ScriptEvent* const saved = current_;
    // -1 means no note-on in the chain; otherwise this is the last note the default actions
    // played, which also becomes lastNote_.
    int played = -1;
    int offered = 0;
    for (ScriptEvent* e = event; e != nullptr;) {
        e->inChain = true;
        // The count includes events that scripts appended during this pass, so a chain that keeps
        // appending stops after MaxChainEvents offers.
        if (++offered > MaxChainEvents) {
            // A chain that keeps growing is cut here; its remaining events go.
            while (e != nullptr) {
                ScriptEvent* next = e->next;
                e->next = nullptr;
                e->inChain = false;
                if (!e->waiting)
                    freeEvent(e);
                e = next;
            }
            break;
        }
        runScripts(e);
        // A suspended event's default action runs only after its resumed run finishes, in the
        // callScripts call that renderScriptEvents makes.
        bool const suspended = e->waiting && e->resumePos != 0;
        if (!suspended && !e->ignored && !e->isFree) {
            int const note = defaultAction(e);
            if (note >= 0)
                played = note;
        }
        // Read only now, because the scripts may have appended events behind e.
        ScriptEvent* next = e->next;
        e->next = nullptr;
        e->inChain = false;
        // Active notes stay taken until lastVoiceDetached frees them, and waiting events stay
        // taken until their wait runs out.
        if (!e->isFree && !e->waiting && !e->isActive)
            freeEvent(e);
        e = next;
    }
    current_ = saved;
    if (played >= 0)
        lastNote_ = played;
    return played;
}

void ScriptInterface::setCallbackVariables(ScriptEvent* e) {
    ext(EXTERN_NI_CALLBACK_TYPE) = e->type;
    ext(EXTERN_EVENT_ID) = e->id;
    ext(EXTERN_NI_CALLBACK_ID) = e->id;
    switch (e->type) {
    case ScriptEvent::Note:
        ext(EXTERN_POLY_ID) = e->id & (SCRIPT_EVENT_SLOTS - 1);
        ext(EXTERN_EVENT_NOTE) = e->note;
        ext(EXTERN_EVENT_VELOCITY) = e->value;
        ext(EXTERN_MIDI_CHANNEL) = e->channel;
        extArray(EXTERN_NOTE_DURATION)[0] = 0;
        ext(EXTERN_NOTE_HELD) = e->releaseSeen ? 0 : 1;
        break;
    case ScriptEvent::Release: {
        ext(EXTERN_EVENT_ID) = e->ref;
        ext(EXTERN_POLY_ID) = e->ref & (SCRIPT_EVENT_SLOTS - 1);
        if (ScriptEvent* note = getEvent(e->ref)) {
            ext(EXTERN_EVENT_NOTE) = note->note;
            ext(EXTERN_EVENT_VELOCITY) = note->value;
            ext(EXTERN_EVENT_RELEASE_VEL) = note->releaseVelocity;
            ext(EXTERN_MIDI_CHANNEL) = note->channel;
            // Duration from the note's arrival to now: 48000 samples at 48000 Hz give 1,000,000
            // microseconds, clamped to 0..INT32_MAX.
            double const samples = double(context_->sampleCounter) - double(note->timeStamp);
            double const microseconds = samples * 1e6 / double(context_->sampleRate);
            extArray(EXTERN_NOTE_DURATION)[0] = int32_t(std::clamp(microseconds, 0.0, 2147483647.0));
            note->releaseSeen = true;
            ext(EXTERN_NOTE_HELD) = 0;
        }
        break;
    }
    case ScriptEvent::Controller:
        ext(EXTERN_CC_NUM) = e->ref;
        if (e->ref >= 0 && e->ref < Instrument::ControllerSlots)
            extArray(EXTERN_CC_TOUCHED)[e->ref] = 1;
        ext(EXTERN_MIDI_CHANNEL) = e->channel;
        break;
    case ScriptEvent::Rpn:
    case ScriptEvent::Nrpn:
        ext(EXTERN_RPN_ADDRESS) = e->ref;
        ext(EXTERN_RPN_VALUE) = e->value;
        ext(EXTERN_MIDI_CHANNEL) = e->channel;
        break;
    case ScriptEvent::Io:
        ext(EXTERN_BUS_INDEX) = e->ref;
        ext(EXTERN_BUS_CONNECTED) = e->value;
        break;
    case ScriptEvent::PolyAt:
        ext(EXTERN_POLY_AT_NUM) = e->ref;
        ext(EXTERN_MIDI_CHANNEL) = e->channel;
        break;
    default: break;
    }
}

// Runs script entries in slot order, starting after the script that produced the event, or at the
// suspended script when resuming. sourceScript is -1 for events from outside the scripts, so every
// script sees those.
void ScriptInterface::runScripts(ScriptEvent* e) {
    setCallbackVariables(e);
    current_ = e;
    int const count = scriptCount();
    bool resuming = e->resumePos != 0;
    int controlEntry = 0;
    int first = resuming ? e->scriptIndex : e->sourceScript + 1;
    if (e->type == ScriptEvent::UiControl && !resuming) {
        // Only the script that owns the control runs its callback.
        first = e->scriptIndex;
        e->ignored = true;
        Script* owner = script(first);
        std::vector<UIControl*> const* controls = owner != nullptr ? &owner->getUIControls() : nullptr;
        if (controls != nullptr && e->ref >= 0 && e->ref < int(controls->size()))
            controlEntry = (*controls)[size_t(e->ref)]->callbackPosition;
        if (controlEntry == 0)
            return;
    }
    for (int i = std::max(first, 0); i < count; ++i) {
        Script* target = script(i);
        int entry = 0;
        if (resuming)
            entry = e->resumePos;
        else if (controlEntry != 0)
            entry = controlEntry;
        else if (target != nullptr && e->type >= 0 && e->type < SCRIPT_CALLBACK_TYPES)
            entry = target->compiled().callbackEntries[e->type];
        // The resume position or control entry applies only to the first script; later scripts use
        // their own entry for the event type.
        resuming = false;
        controlEntry = 0;
        e->resumePos = 0;
        if (entry != 0 && target != nullptr && target->isCompiled()) {
            ext(EXTERN_CURRENT_SCRIPT_SLOT) = i;
            int wait = 0;
            // run returns a negative value on error, 0 when the callback finished, and a positive
            // resume position when it waits.
            int const result = target->vm().run(entry, wait);
            if (result < 0) {
                print(target->getStatus(), -1, true);
            } else if (result > 0) {
                // The event waits for the converted time and then goes on in this same script;
                // later scripts see it only after that run finishes.
                e->scriptIndex = i;
                e->resumePos = result;
                delayEvent(e, waitToSamples(e, wait));
                return;
            }
        }
        if (e->ignored || e->isFree)
            return;
    }
}

// Returns the note number a note-on hands to the instrument, else -1; controllers and releases run
// their own defaults.
int ScriptInterface::defaultAction(ScriptEvent* e) {
    switch (e->type) {
    case ScriptEvent::Controller: controllerDefault(e); return -1;
    case ScriptEvent::Release: releaseDefault(e); return -1;
    case ScriptEvent::Note: break;
    default: return -1;
    }
    if (e->value <= 0 || instrument_ == nullptr)
        return -1;
    // Glide is in octaves from the origin note: lastNote_ 60 and note 64 give (60 - 64) / 12 =
    // -0.333.
    if (glideMode_ == 1 && lastNote_ >= 0) {
        e->glide = float(lastNote_ - e->note) / 12.0f;
    } else if (glideMode_ == 2) {
        // The active list runs newest first, so this finds the latest unreleased older note; a
        // note taken at the same sample clock value is skipped.
        for (ScriptEvent* older = e->nextActive; older != nullptr; older = older->nextActive)
            if (!older->released && older->timeStamp != e->timeStamp) {
                e->glide = float(older->note - e->note) / 12.0f;
                break;
            }
    }
    e->played = true;
    instrument_->noteEvent(e);
    if (observer_ != nullptr)
        observer_->notePlayed(*e, samplePosition());
    int const note = e->note;
    return note;
}

void ScriptInterface::controllerDefault(ScriptEvent* e) {
    if (instrument_ != nullptr)
        instrument_->controllerEvent(e);
    if (e->ref < 0 || e->ref >= Instrument::ControllerSlots)
        return;
    extArray(EXTERN_CC_TOUCHED)[e->ref] = 0;
    int32_t* cc = extArray(EXTERN_CC);
    switch (e->ref) {
    case 123: allNotesOff(); break;
    case 121:
        // Resets pitch bend 128, channel pressure 129 and the pedal and modulation controllers to
        // 0, and expression 11 to 127.
        for (int reset : {129, 128, 66, 67, 64, 1})
            cc[reset] = 0;
        cc[11] = 127;
        if (pedalDown_) {
            pedalDown_ = false;
            releaseHeldByPedal();
        }
        break;
    case 64: {
        // Values 64..127 press the pedal; with sustainMode_ 0 the pedal never counts as down.
        bool const down = e->value > 63 && sustainMode_ != 0;
        bool const wasDown = pedalDown_;
        pedalDown_ = down;
        if (wasDown && !down)
            releaseHeldByPedal();
        break;
    }
    default: break;
    }
}

// Releases unreleased active notes straight to the instrument, without release callbacks; notes
// held by the pedal are skipped.
void ScriptInterface::allNotesOff() {
    int ids[SCRIPT_EVENT_SLOTS];
    int count = 0;
    for (ScriptEvent* e = active_; e != nullptr && count < SCRIPT_EVENT_SLOTS; e = e->nextActive)
        if (e->type == ScriptEvent::Note && e->ref != ScriptEvent::RefHeldByPedal && !e->released)
            ids[count++] = e->id;
    for (int i = 0; i < count; ++i) {
        ScriptEvent* note = getEvent(ids[i]);
        if (note == nullptr)
            continue;
        note->released = true;
        if (instrument_ != nullptr)
            instrument_->noteEvent(note);
        if (observer_ != nullptr && note->played)
            observer_->noteReleased(*note, samplePosition());
        if (note->voices == nullptr)
            lastVoiceDetached(note);
    }
    clearKeyDownArrays();
    if (instrument_ != nullptr)
        instrument_->keyboardState().allNotesOff();
}

void ScriptInterface::releaseDefault(ScriptEvent* e) {
    ScriptEvent* note = getEvent(e->ref);
    // Unknown ids and notes already released are left alone, so a duplicate release does nothing.
    if (note == nullptr || note->released)
        return;
    // A released note's own callback does not go on after its release.
    if (note->waiting) {
        unlinkWaiting(note);
        note->resumePos = 0;
    }
    note->released = true;
    if (instrument_ != nullptr)
        instrument_->noteEvent(note);
    if (observer_ != nullptr && note->played)
        observer_->noteReleased(*note, samplePosition());
    e->pendingFadeRate = 0.0f;
    if (!note->isFree && note->voices == nullptr)
        lastVoiceDetached(note);
}

}  // namespace tarvo
