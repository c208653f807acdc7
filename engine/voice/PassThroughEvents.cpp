/*
 * Turns incoming MIDI messages into events from a fixed pool of PoolSize slots and hands them
 * straight to the instrument. Events come off an intrusive free list; note events also join an
 * active list, newest first, and stay there until they are released and have no voices left. Each
 * note-off walks that list, matching on key and channel. When the pool runs dry, the first
 * voiceless event after the newest one is reused. Controller events go back to the pool right
 * after the instrument sees them.
 */
#include "engine/voice/PassThroughEvents.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/model/Context.h"
#include "engine/model/TextSink.h"
#include "engine/voice/Instrument.h"

namespace tarvo {
namespace {

// Each reuse of a slot raises its id by this step. The limit is a multiple of the step, so an id
// modulo 512 always remains the slot index: slot 5 gets ids 5, 517, 1029 and so on.
constexpr int IdStep = 512;
constexpr int IdLimit = 1 << 25;

}  // namespace

PassThroughEvents::PassThroughEvents(Instrument* instrument) : instrument_(instrument) {
    initAudio(nullptr);
}

void PassThroughEvents::initAudio(Context* context) {
    if (context != nullptr)
        context_ = context;
    free_ = nullptr;
    active_ = nullptr;
    taken_ = 0;
    // The list is built backwards so that free_ ends at pool_[0] and slots are handed out in index
    // order.
    for (int i = PoolSize - 1; i >= 0; --i) {
        ScriptEvent& event = pool_[size_t(i)];
        std::memset(&event, 0, sizeof(event));
        event.id = i;
        event.isFree = true;
        event.next = free_;
        free_ = &event;
    }
}

ScriptEvent* PassThroughEvents::takeEvent() {
    ScriptEvent* event = free_;
    if (event != nullptr) {
        free_ = event->next;
    } else {
        // Pool exhausted: take the first silent event after the newest one.
        ScriptEvent* candidate = active_ ? active_->nextActive : nullptr;
        while (candidate != nullptr && candidate->voices != nullptr)
            candidate = candidate->nextActive;
        debugText("NO FREE EVENTS - STEALING");
        if (candidate == nullptr)
            return nullptr;
        unlinkActive(candidate);
        event = candidate;
        // The stolen event was already counted; this offsets the increment below.
        --taken_;
    }
    int id = event->id + IdStep;
    if (id > IdLimit)
        id = event->id + IdStep - IdLimit;
    std::memset(event, 0, sizeof(*event));
    event->id = id;
    event->sourceScript = -1;
    event->volume = 1.0f;
    event->releaseVelocity = 64;
    event->timeStamp = context_ ? context_->sampleCounter : 0;
    ++taken_;
    return event;
}

void PassThroughEvents::freeEvent(ScriptEvent* event) {
    if (event == nullptr || event->isFree)
        return;
    event->isFree = true;
    event->next = free_;
    free_ = event;
    --taken_;
}

void PassThroughEvents::unlinkActive(ScriptEvent* event) {
    for (ScriptEvent** p = &active_; *p != nullptr; p = &(*p)->nextActive)
        if (*p == event) {
            *p = event->nextActive;
            event->nextActive = nullptr;
            event->isActive = false;
            return;
        }
}

void PassThroughEvents::lastVoiceDetached(ScriptEvent* event) {
    // A released note whose last voice ended has nothing left to do.
    if (event != nullptr && event->released && !event->isFree) {
        unlinkActive(event);
        freeEvent(event);
    }
}

void PassThroughEvents::releaseNotes(int key, int channel, int releaseVelocity) {
    for (ScriptEvent* event = active_; event != nullptr;) {
        // next is read first because this event may be unlinked and freed below.
        ScriptEvent* next = event->nextActive;
        if (!event->released && event->ref == key && event->channel == channel) {
            event->releaseVelocity = releaseVelocity;
            event->released = true;
            instrument_->noteEvent(event);
            // Events that still have voices stay active; lastVoiceDetached frees them when their
            // last voice ends.
            if (event->voices == nullptr) {
                unlinkActive(event);
                freeEvent(event);
            }
        }
        event = next;
    }
}

void PassThroughEvents::releaseAll() {
    for (ScriptEvent* event = active_; event != nullptr;) {
        ScriptEvent* next = event->nextActive;
        if (!event->released)
            releaseNotes(event->ref, event->channel, 64);
        event = next;
    }
    instrument_->keyboardState().allNotesOff();
}

void PassThroughEvents::midi(MIDI const& message, float tuneSemitones) {
    int const status = message.status & 0xF0;
    int const channel = message.status & 0x0F;
    int const data1 = std::clamp(message.data1, 0, 127);
    int const data2 = std::clamp(message.data2, 0, 127);
    // A note-on with velocity 0 counts as a note-off, with the default release velocity of 64.
    if (status == 0x80 || (status == 0x90 && data2 == 0)) {
        instrument_->keyboardState().setKeyDown(data1, false);
        releaseNotes(data1, channel, status == 0x80 ? data2 : 64);
        return;
    }
    if (status != 0x90 && status != 0xB0 && status != 0xD0 && status != 0xE0)
        return;
    ScriptEvent* event = takeEvent();
    if (event == nullptr)
        return;
    event->channel = channel;
    if (status == 0x90) {
        event->type = ScriptEvent::Note;
        event->key = event->ref = data1;
        event->value = data2;
        int shift = 0;
        // Rounds to the nearest semitone, halves upward; the 1000 offset keeps the argument of
        // trunc positive for negative tunings. For a tuning of 2.7, trunc(1003.2) - 1000 gives a
        // shift of 3 and a residual of (2.7 - 3) / 12 = -0.025.
        if (tuneSemitones != 0.0f)
            shift = int(std::trunc(tuneSemitones + 1000.5f)) - 1000;
        event->note = std::clamp(data1 + shift, 0, 127);
        event->tune = (tuneSemitones - float(shift)) / 12.0f;
        event->isActive = true;
        event->nextActive = active_;
        active_ = event;
        instrument_->keyboardState().setKeyDown(data1, true);
        instrument_->noteEvent(event);
        return;
    }
    event->type = ScriptEvent::Controller;
    if (status == 0xB0) {
        event->ref = data1;
        event->value = data2;
    } else if (status == 0xD0) {
        // Channel pressure and pitch bend are stored under refs 129 and 128, above the controller
        // numbers 0 to 127.
        event->ref = 129;
        event->value = data1;
    } else {
        event->ref = 128;
        // This combines the two 7-bit bytes into -8192..8191; data1 0 with data2 64 gives 0.
        event->value = data1 + 128 * data2 - 8192;
    }
    instrument_->controllerEvent(event);
    freeEvent(event);
    // Controller 123 is the MIDI All Notes Off message.
    if (event->ref == 123)
        releaseAll();
}

}  // namespace tarvo
