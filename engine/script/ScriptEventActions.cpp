// What the event built-ins do to events: playing and releasing notes,
// ignoring, event parameters, group permissions, fades, waits, controllers,
// musical time and text output.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/model/TextSink.h"
#include "engine/script/CompiledScript.h"
#include "engine/script/ScriptInterface.h"
#include "engine/script/ScriptTables.h"
#include "engine/voice/Instrument.h"
#include "engine/voice/Voice.h"

namespace tarvo {
namespace {

// Carries out the event built-ins the scripts call: creating notes and releases, ignoring events,
// reading and writing event parameters and group permissions, fades, waits, marks, controllers,
// musical time and text output. Most setters go through forEvents, which resolves an id, 0 or a
// negated mark mask to the matching events and applies one action to each. New events come from
// appendEvent, so they join the current chain and run after the current event; with no current
// event, none is made. Script integers and event floats convert with fixed scales, and toInt
// saturates each conversion back, sending NaN to INT32_MIN.
int32_t toInt(double value) {
    if (!(value > -2147483648.0))
        return INT32_MIN;
    if (!(value < 2147483647.0))
        return INT32_MAX;
    return int32_t(value);
}

// Parameter numbers for getEventPar and setEventPar; 1..8 address parInt and parFloat.
enum EventPar {
    ParFirst = 1, ParLast = 8, ParAllowGroup = 9, ParAltMapping = 10, ParChannel = 11, ParNote = 12,
    ParPan = 13, ParPlayPos = 14, ParStartPos = 15, ParSource = 16, ParTune = 17, ParVelocity = 18,
    ParVolume = 19, ParZoneId = 20, ParFadeIn = 21, ParFadeOut = 22,
};

// Pan and volume stay where a voice can render them: script values are
// unbounded integers.
constexpr float MaxPan = 0.5f;
constexpr float MaxVolume = 1.0e6f;  // +120 dB
constexpr int FirstOutgoingController = 133;
constexpr uint32_t OutgoingControllerBias = 2071597568u;

}  // namespace

template <class F>
void ScriptInterface::forEvents(int id, F&& action) {
    // A positive id names one event. 0 selects all active notes, and a negative id selects the
    // notes whose marks share a bit with its negation, so -3 matches mark bits 1 or 2. Subtracting
    // in uint32_t keeps INT32_MIN from overflowing.
    if (id >= 1) {
        if (ScriptEvent* event = getEvent(id))
            action(event);
        return;
    }
    // Collect first: actions may take slots (and so steal active events).
    uint32_t const marks = uint32_t(0) - uint32_t(id);
    int ids[SCRIPT_EVENT_SLOTS];
    int count = 0;
    for (ScriptEvent* e = active_; e != nullptr && count < SCRIPT_EVENT_SLOTS; e = e->nextActive)
        if (e->type == ScriptEvent::Note && (id == 0 || (uint32_t(e->marks) & marks) != 0))
            ids[count++] = e->id;
    for (int i = 0; i < count; ++i)
        if (ScriptEvent* event = getEvent(ids[i]))
            action(event);
}

int ScriptInterface::playNote(int note, int velocity, int offsetMicroseconds, int durationMicroseconds) {
    ScriptEvent* const cause = current_;
    ScriptEvent* event = appendEvent();
    if (event == nullptr)
        return 0;
    event->type = ScriptEvent::Note;
    event->channel = cause != nullptr ? cause->channel : 0;
    // A duration of -1 with a note as cause binds the new note to the cause's key, so releasing
    // that key also releases it; otherwise the note stays unbound.
    if (durationMicroseconds == -1 && cause != nullptr && cause->type == ScriptEvent::Note) {
        event->ref = cause->ref;
        event->key = cause->key;
    } else {
        event->ref = event->key = ScriptEvent::RefUnbound;
    }
    int const clamped = std::clamp(note, 0, 127);
    event->note = clamped;
    // The part outside 0..127 goes to tune in octaves: note 130 plays 127 with tune raised by 3 /
    // 12 = 0.25.
    event->tune += float((double(note) - clamped) / 12.0);
    event->value = std::clamp(velocity, 0, 127);
    event->releaseVelocity = 64;
    event->startPos = float(double(offsetMicroseconds) * 1e-6);
    activate(event);
    // Group permissions come from the cause, or from the note a release cause refers to.
    ScriptEvent const* permission = cause;
    if (cause != nullptr && cause->type == ScriptEvent::Release)
        if (ScriptEvent* playing = getEvent(cause->ref))
            permission = playing;
    if (permission != nullptr) {
        event->groupState = permission->groupState;
        std::copy(std::begin(permission->groupMask), std::end(permission->groupMask), event->groupMask);
    }
    if (durationMicroseconds > 0) {
        // The timed release skips the chain. It waits in the queue, and because sourceScript is
        // set to the calling script, it is offered only to the later scripts.
        if (ScriptEvent* release = getFreeEvent()) {
            release->type = ScriptEvent::Release;
            release->ref = event->id;
            release->channel = event->channel;
            release->sourceScript = ext(EXTERN_CURRENT_SCRIPT_SLOT);
            delayEvent(release, waitToSamples(release, durationMicroseconds));
        }
    }
    return event->id;
}

void ScriptInterface::noteOff(int id) {
    // Only active notes get a release. A release already queued for the note is dropped first,
    // unless it is the current event or in a chain.
    auto const release = [this](ScriptEvent* note) {
        if (!note->isActive)
            return;
        for (ScriptEvent* w = waiting_; w != nullptr;) {
            ScriptEvent* next = w->nextWaiting;
            if (w->type == ScriptEvent::Release && w->ref == note->id && w != current_ && !w->inChain)
                freeEvent(w);
            w = next;
        }
        if (ScriptEvent* event = appendEvent()) {
            event->type = ScriptEvent::Release;
            event->ref = note->id;
            event->channel = note->channel;
        }
    };
    forEvents(id, release);
}

void ScriptInterface::ignoreEvent(int id) {
    if (id < 1)
        return;
    ScriptEvent* cause = current_;
    // When the release being run is ignored, it gets no default action. The note still counts as
    // released and, if it has no voices, is freed now or by callScripts once it leaves the wait
    // queue or chain.
    if (cause != nullptr && cause->type == ScriptEvent::Release && cause->ref == id) {
        cause->ignored = true;
        if (ScriptEvent* note = getEvent(id)) {
            note->released = true;
            if (note->voices == nullptr) {
                unlinkActive(note);
                if (!note->waiting && !note->inChain)
                    freeEvent(note);
            }
        }
        return;
    }
    if (ScriptEvent* event = getEvent(id))
        event->ignored = true;
}

void ScriptInterface::ignoreController() {
    if (current_ != nullptr)
        current_->ignored = true;
}

int ScriptInterface::getEventPar(int id, int par, int index) {
    // Reads the slot without checking the id: a stale id reads the slot's
    // current event.
    ScriptEvent const* e = slotOf(id);
    switch (par) {
    case ParAllowGroup:
        if (e->groupState == 0)
            return 1;
        if (index < 0 || index >= numGroups_ || index >= 256)
            return 0;
        return (e->groupMask[index >> 3] >> (index & 7)) & 1;
    case ParAltMapping: return e->altMapping;
    case ParChannel: return e->channel;
    case ParNote: return e->note;
    // Pan is stored in -0.5..0.5 and read as -1000..1000.
    case ParPan: return toInt(std::trunc(double(e->pan) * 2000.0));
    case ParStartPos: return toInt(std::trunc(double(e->startPos) * 1e6));
    case ParSource: return e->sourceScript;
    // Tune is stored in octaves and read in millicents: 0.25 octave gives 300000.
    case ParTune: return toInt(std::trunc(double(e->tune) * 1200000.0));
    case ParVelocity: return e->value;
    // Volume is stored as a gain and read in millidecibels: gain 2 gives 20000 * log10(2), about
    // 6020, and a zero or negative gain reads INT32_MIN.
    case ParVolume: return e->volume > 0.0f ? toInt(std::trunc(std::log(double(e->volume)) * 8685.886)) : INT32_MIN;
    default:
        if (par >= ParFirst && par <= ParLast)
            return e->parInt[par - ParFirst];
        return 0;
    }
}

void ScriptInterface::setEventPar(int id, int par, int value, bool relative, int index) {
    auto const apply = [&](ScriptEvent* e) {
        switch (par) {
        case ParAllowGroup: allowGroup(e, index, value != 0); break;
        case ParAltMapping: e->altMapping = value; break;
        case ParChannel: e->channel = value & 15; break;
        case ParNote:
            if (value >= 0 && value <= 127) {
                e->note = value;
            } else {
                // Out-of-range notes clamp and keep the excess as tune: -5 plays note 0 with tune
                // lowered by 5 / 12.
                e->note = value < 1 ? 0 : 127;
                e->tune += float((double(value) - e->note) / 12.0);
            }
            break;
        case ParPan:
            // Relative pan adds to the current value; a value of 1000 reaches the clamp at 0.5.
            e->pan = std::clamp(float((relative ? double(e->pan) : 0.0) + double(value) * 0.0005), -MaxPan, MaxPan);
            break;
        case ParStartPos: e->startPos = float(double(value) * 1e-6); break;
        case ParTune: e->tune = float((relative ? double(e->tune) : 0.0) + double(value) / 1200000.0); break;
        case ParVelocity: e->value = std::clamp(value, 1, 127); break;
        case ParVolume: {
            // This is the inverse of the read scale: 6020 millidecibels multiplies the gain by
            // about 2, relative to the current gain or to 1.
            double const volume = std::exp(double(value) * 0.0001151293) * (relative ? double(e->volume) : 1.0);
            e->volume = float(std::clamp(volume, 0.0, double(MaxVolume)));
            break;
        }
        case ParFadeIn: {
            // The value plus one sets the fade length, and a negative value gives the same length
            // as 0. The rate is positive for a fade-in and negative for a fade-out.
            double const length = value < 0 ? 1.0 : double(value) + 1.0;
            applyFade(e, float(64000000.0 / (double(context_->sampleRate) * length)), false);
            break;
        }
        case ParFadeOut: {
            double const length = value < 0 ? -1.0 : -(double(value) + 1.0);
            // The relative flag becomes the stops flag applied to the voices.
            applyFade(e, float(64000000.0 / (double(context_->sampleRate) * length)), relative);
            break;
        }
        default:
            if (par >= ParFirst && par <= ParLast) {
                e->parInt[par - ParFirst] = value;
                e->parFloat[par - ParFirst] = float(double(value) * 1e-6);
            }
            break;
        }
    };
    forEvents(id, apply);
}

// A fade set before any voice exists is kept as pending on the event. Otherwise each voice not
// already fading starts it, a fading voice keeps its own fade, and stops is set only for negative
// rates.
void ScriptInterface::applyFade(ScriptEvent* event, float rate, bool stops) {
    if (event->voices == nullptr) {
        event->pendingFadeRate = rate;
        event->pendingFadeStops = stops;
        return;
    }
    for (Voice* voice = event->voices; voice != nullptr; voice = voice->nextInEvent)
        if (!voice->fading) {
            // A fade-in starts from where the gain is (0 after a fade-out that kept the voice).
            voice->fadeStep = rate;
            voice->fading = true;
            if (rate < 0.0f)
                voice->fadeStops = stops;
        }
}

// groupState 0 allows all groups, 1 allows none, and 2 allows those with a bit set in groupMask; a
// negative group switches between all and none.
void ScriptInterface::allowGroup(ScriptEvent* e, int group, bool allow) {
    bool const inRange = group >= 0 && group < numGroups_;
    if (group < 0) {
        if (e->groupState == 2)
            std::fill(std::begin(e->groupMask), std::end(e->groupMask), uint8_t(0));
        e->groupState = allow ? 0 : 1;
        return;
    }
    if (!inRange)
        return;
    uint8_t const bit = uint8_t(1u << (group & 7));
    if (allow) {
        // Allowing a group in state 0 changes nothing; from state 1, the cleared mask gets this
        // one bit.
        if (e->groupState != 0) {
            e->groupState = 2;
            e->groupMask[group >> 3] |= bit;
        }
        return;
    }
    if (e->groupState == 1)
        return;
    // Disallowing from state 0 starts from a full mask: group 10 then clears bit 2 of byte 1.
    if (e->groupState == 0)
        std::fill(std::begin(e->groupMask), std::end(e->groupMask), uint8_t(0xFF));
    e->groupMask[group >> 3] &= uint8_t(~bit);
    e->groupState = 2;
}

void ScriptInterface::fadeOutAfter(int id, int delayMicroseconds, int timeMicroseconds) {
    if (ScriptEvent* e = getEvent(id)) {
        e->fadeAfterDelay = float(double(delayMicroseconds) * 1e-6);
        e->fadeAfterTime = float(double(timeMicroseconds) * 1e-6);
    }
}

// Moves a waiting event to the queue's head with no wait left, so the next renderScriptEvents
// offers it at once. Unlinking adds its remaining time to the event behind it, so the others keep
// their due times.
void ScriptInterface::stopWait(int id, bool noWait) {
    ScriptEvent* e = getEvent(id);
    if (e == nullptr || !e->waiting)
        return;
    // noWait also makes the event's later waits take no time, through waitToSamples.
    if (noWait)
        e->noWait = true;
    unlinkWaiting(e);
    e->waitSamples = 0;
    e->nextWaiting = waiting_;
    waiting_ = e;
    e->waiting = true;
}

void ScriptInterface::setMarks(int id, int marks, bool set) {
    ScriptEvent* e = id < 1 ? current_ : getEvent(id);
    if (e == nullptr)
        return;
    if (set)
        e->marks |= marks;
    else
        e->marks &= ~marks;
}

int ScriptInterface::eventStatus(int id) {
    ScriptEvent const* e = id < 1 ? current_ : getEvent(id);
    return e != nullptr && !e->isFree && e->voices != nullptr ? 1 : 0;
}

// Writes active ids newest first and a 0 after them when room is left; returns how many ids were
// written.
int ScriptInterface::getEventIds(int32_t* out, int capacity) {
    int written = 0;
    for (ScriptEvent* e = active_; e != nullptr && written < capacity; e = e->nextActive)
        out[written++] = e->id;
    if (written < capacity)
        out[written] = 0;
    return written;
}

void ScriptInterface::setController(int cc, int value) {
    // Controllers 0..127, pitch bend 128 and channel pressure 129 reach the
    // instrument; from 133 on they are control voltages for the host, packed
    // with their number into one word of the instrument's outgoing ring.
    if (cc >= FirstOutgoingController) {
        if (instrument_ != nullptr)
            instrument_->pushOutgoingController(uint32_t(value) + uint32_t(cc) * (1u << 24) + OutgoingControllerBias);
        return;
    }
    if (cc < 0 || cc >= Instrument::ControllerSlots)
        return;
    extArray(EXTERN_CC)[cc] = value;
    // The value is in EXTERN_CC before the appended event reaches the instrument through
    // controllerDefault. Without a free slot, the instrument gets it at once and no script sees
    // it.
    ScriptEvent* event = appendEvent();
    if (event == nullptr) {
        if (instrument_ != nullptr) {
            ScriptEvent detached{};
            detached.type = ScriptEvent::Controller;
            detached.ref = cc;
            detached.value = value;
            instrument_->controllerEvent(&detached);
        }
        return;
    }
    event->type = ScriptEvent::Controller;
    event->channel = current_ != nullptr ? current_->channel : 0;
    event->ref = cc;
    event->value = value;
}

void ScriptInterface::setControllerHd(int channel, int cc, int value, int range) {
    if (cc < 0 || cc > 127 || range == 0)
        return;
    ScriptEvent* event = appendEvent();
    if (event == nullptr)
        return;
    // value / range is the position in the controller's range: 1 of 2 gives 63 as the 7-bit value
    // and 0.5 in parFloat[0].
    double const fraction = double(value) / double(range);
    event->type = ScriptEvent::Controller;
    event->channel = channel & 15;
    event->ref = cc;
    event->value = std::clamp(toInt(fraction * 127.0), 0, 127);
    event->parFloat[0] = float(std::clamp(fraction, 0.0, 1.0));
}

void ScriptInterface::setRpn(bool nrpn, int address, int value) {
    ScriptEvent* event = appendEvent();
    if (event == nullptr)
        return;
    event->type = nrpn ? ScriptEvent::Nrpn : ScriptEvent::Rpn;
    event->channel = current_ != nullptr ? current_->channel : 0;
    event->ref = address;
    event->value = value;
}

void ScriptInterface::printActiveEvents() {
    char line[SCRIPT_STRING_BYTES];
    print("### Note Events ###", -1);
    for (ScriptEvent* e = active_; e != nullptr; e = e->nextActive) {
        std::snprintf(line, sizeof(line), "%s %d key=%d vel=%d", callbackName(e->type), e->id, e->key, e->value);
        print(line, -1);
    }
    // Waiting entries print their delay from the entry before them, since the queue stores deltas.
    print("### Delayed Events ###", -1);
    for (ScriptEvent* e = waiting_; e != nullptr; e = e->nextWaiting) {
        std::snprintf(line, sizeof(line), "%s %d del=%d", callbackName(e->type), e->id, e->waitSamples);
        print(line, -1);
    }
}

// -------------------------------------------------------------- musical time

namespace {

double songPositionNow(Context const* context) {
    // Song position in beats at the current sample: the block's start position plus its offset,
    // converted with beatsPerSample.
    return double(context->blockOffset) * context->beatsPerSample + context->songPosition;
}

double barPosition(Context const* context, double beatsPerBar) {
    double position = std::fmod(songPositionNow(context) - context->barStart, beatsPerBar);
    // fmod keeps the sign, so a position before barStart wraps: -1 in a 4-beat bar becomes 3.
    if (position < 0.0)
        position += beatsPerBar;
    return position;
}

}  // namespace

// There are 960 ticks per beat, so 1.5 beats give 1440.
int ScriptInterface::barPositionTicks() const { return toInt(barPosition(context_, beatsPerBar_) * 960.0); }

int ScriptInterface::distanceBarStart() const {
    // Beats times the quarter's length in microseconds.
    return toInt(barPosition(context_, beatsPerBar_) * durationQuarter_);
}

int ScriptInterface::songPositionTicks() const { return toInt(songPositionNow(context_) * 960.0); }

int ScriptInterface::uptimeMilliseconds() const {
    return toInt(double(samplePosition()) / double(context_->sampleRate) * 1000.0);
}

int ScriptInterface::kspTimer() const {
    double const now = double(samplePosition()) / double(context_->sampleRate) * 1e6;
    return toInt(now - double(timerBase_));
}

void ScriptInterface::resetKspTimer() {
    timerBase_ = int64_t(double(samplePosition()) / double(context_->sampleRate) * 1e6);
}

void ScriptInterface::setBarStart(int ticks) { context_->scriptBarStart = double(ticks) / 960.0; }

// ------------------------------------------------------------------- texts

void ScriptInterface::print(char const* text, int line, bool error) {
    // During init the text goes out at once; otherwise it is queued with its sample position for
    // drainMessages.
    if (runningInit_) {
        if (error)
            errorText(text, line);
        else
            debugText(text, line);
        return;
    }
    messages_.push(text, line, samplePosition(), error);
}

int ScriptInterface::drainMessages() {
    ScriptMessage message;
    int count = 0;
    while (messages_.pop(message)) {
        if (message.error)
            errorText(message.text, message.line);
        else
            debugText(message.text, message.line);
        ++count;
    }
    return count;
}

}  // namespace tarvo
