/*
 * Keeps a fixed set of preallocated voices on an intrusive free list and a newest-first sounding
 * list, and hands them out under voice-group polyphony rules. allocVoice first chokes voices of
 * other voice groups that share an exclusive number. It then lets steal pick at most one victim in
 * the requested voice group and one in voice group 0, and finally pops a free voice or forcibly
 * frees one through takeForImmediateUse. Each voice is threaded through up to four singly linked
 * lists (event, group, voice group, pool) by its own link fields, and detach unlinks it from all
 * of them while keeping the voice counters in step.
 */
#include "engine/voice/VoicePool.h"

#include "engine/model/Context.h"
#include "engine/script/ScriptEvent.h"
#include "engine/voice/Group.h"
#include "engine/voice/Instrument.h"
#include "engine/voice/Voice.h"
#include "engine/voice/VoiceGroup.h"

namespace tarvo {
namespace {

// The voices each stealing rule picks while a voice group's list is walked
// from the newest voice to the oldest.
struct StealScan {
    // Stealing rule from the voice group: 0 oldest, 1 newest, 2 highest key, 3 lowest key,
    // anything else quietest.
    int mode = 0;
    double key = 0;
    // count is the number of non-Dying voices seen; keyCount is how many of them sit on the
    // requested key, checked against the per-key limit.
    int count = 0;
    int keyCount = 0;
    // sameKey and sameKeyReleased are candidates among voices on the key; overall, released and
    // pedalHeld are candidates among all voices and are filled only when the group is full.
    Voice* sameKey = nullptr;
    Voice* sameKeyReleased = nullptr;
    Voice* overall = nullptr;
    Voice* released = nullptr;
    Voice* pedalHeld = nullptr;

    // Visiting order is newest first, so "newer wins a tie" means keeping the
    // first candidate and "older wins a tie" means taking a later equal one.
    static bool byReleaseTime(Voice* best, Voice* v, bool latest, bool olderWinsTie) {
        if (best == nullptr)
            return true;
        if (v->releaseTime == best->releaseTime)
            return olderWinsTie;
        return latest ? v->releaseTime > best->releaseTime : v->releaseTime < best->releaseTime;
    }
    static bool byKey(Voice* best, Voice* v, bool highest) {
        if (best == nullptr)
            return true;
        // The >= and <= let a later, older voice with an equal key replace the current pick, so
        // ties go to the older voice.
        return highest ? v->key >= best->key : v->key <= best->key;
    }
    static bool byLevel(Voice* best, Voice* v, bool olderWinsTie) {
        if (best == nullptr)
            return true;
        // With olderWinsTie false the strict < keeps the first, newer voice on equal levels.
        return olderWinsTie ? v->stealLevel() <= best->stealLevel() : v->stealLevel() < best->stealLevel();
    }

    // Oldest keeps overwriting, so the last voice visited (the oldest) wins, while Newest keeps
    // the first. Highest and Lowest have nothing to compare among equal keys, so they take the
    // oldest. Quietest keeps the lowest stealLevel, with ties going to the newer voice.
    void visitSameKey(Voice* v) {
        ++keyCount;
        bool const isReleased = v->state == Voice::Released;
        switch (mode) {
        case 0:  // Oldest
            sameKey = v;
            if (isReleased && byReleaseTime(sameKeyReleased, v, false, false))
                sameKeyReleased = v;
            break;
        case 1:  // Newest
            if (sameKey == nullptr)
                sameKey = v;
            if (isReleased && byReleaseTime(sameKeyReleased, v, true, false))
                sameKeyReleased = v;
            break;
        case 2:  // Highest
        case 3:  // Lowest
            sameKey = v;
            if (isReleased && byReleaseTime(sameKeyReleased, v, false, true))
                sameKeyReleased = v;
            break;
        default:  // Quietest
            if (byLevel(sameKey, v, false))
                sameKey = v;
            if (isReleased && byLevel(sameKeyReleased, v, true))
                sameKeyReleased = v;
            break;
        }
    }

    // Only the oldest rule and the two key rules record a pedal-held voice; for newest and
    // quietest, pedalHeld stays null and the preferReleased fallback goes straight to overall.
    void visitOverall(Voice* v) {
        bool const isReleased = v->state == Voice::Released;
        bool const pedal = v->heldByPedal();
        switch (mode) {
        case 0:
            overall = v;
            if (isReleased && byReleaseTime(released, v, false, false))
                released = v;
            if (pedal)
                pedalHeld = v;
            break;
        case 1:
            if (overall == nullptr)
                overall = v;
            if (isReleased && byReleaseTime(released, v, true, false))
                released = v;
            break;
        case 2:
        case 3: {
            bool const highest = mode == 2;
            if (byKey(overall, v, highest))
                overall = v;
            if (isReleased && byKey(released, v, highest))
                released = v;
            if (pedal && byKey(pedalHeld, v, highest))
                pedalHeld = v;
            break;
        }
        default:
            if (byLevel(overall, v, true))
                overall = v;
            if (isReleased && byLevel(released, v, true))
                released = v;
            break;
        }
    }
};

// Voice group 0's list is the pool's sounding list, linked by nextInPool; other voice groups link
// by nextInVoiceGroup.
Voice* nextIn(Voice* v, bool groupZero) { return groupZero ? v->nextInPool : v->nextInVoiceGroup; }

template <class Link>
void unlink(Voice*& head, Voice* voice, Link link) {
    // Walks the addresses of the link fields, so removing the head and removing a middle voice are
    // the same write; a voice not on the list leaves it unchanged.
    for (Voice** p = &head; *p != nullptr; p = &((*p)->*link)) {
        if (*p == voice) {
            *p = voice->*link;
            voice->*link = nullptr;
            return;
        }
    }
}

}  // namespace

VoicePool::VoicePool() = default;
VoicePool::~VoicePool() = default;

VoiceGroup* VoicePool::voiceGroup(int index) const {
    if (voiceGroups_ == nullptr || index < 0 || index >= voiceGroups_->count)
        return nullptr;
    // data holds count Module pointers; an out-of-range index or a missing list gives null
    // instead.
    return static_cast<VoiceGroup*>(static_cast<Module* const*>(voiceGroups_->data)[index]);
}

int VoicePool::voiceGroupCount() const { return voiceGroups_ ? voiceGroups_->count : 0; }

Voice* VoicePool::sounding() const { return sounding_; }

int VoicePool::getMaxPolyphony(bool created) const {
    if (created)
        return int(voices_.size());
    VoiceGroup const* zero = voiceGroup(0);
    return zero ? zero->maxVoices : 0;
}

void VoicePool::updateMaxPolyphony() {
    int const m = getMaxPolyphony(false);
    // M = 64 gives 64 + 6 + 10 = 80 voices; each new voice goes straight onto the free list.
    int const target = m + m / 10 + 10;
    while (int(voices_.size()) < target) {
        voices_.push_back(std::make_unique<Voice>(extraBytes_));
        Voice* voice = voices_.back().get();
        voice->nextInPool = free_;
        free_ = voice;
    }
}

void VoicePool::perVoiceExtraBuffer(int bytes) {
    // Only growth reallocates; a smaller request keeps the larger buffers.
    if (bytes <= extraBytes_)
        return;
    // A sounding voice's filters may hold pointers into the buffer that is
    // about to be replaced: those voices stop first.
    freeAll();
    extraBytes_ = bytes;
    for (auto& voice : voices_)
        voice->growExtraBuffer(bytes);
}

// Steals at most one voice from vg. Nothing happens while the group is below maxVoices and has no
// per-key limit. The per-key limit is checked first: with perKeyVoices 2 and two live voices
// already on key 60, one of those two is stolen even if the group has room.
void VoicePool::steal(VoiceGroup* vg, bool isGroupZero, double key) {
    int const perKey = vg->perKeyVoices;
    bool const room = vg->voices < vg->maxVoices;
    if (room && perKey <= 0)
        return;
    StealScan scan;
    scan.mode = vg->voiceStealing;
    scan.key = key;
    for (Voice* v = isGroupZero ? sounding_ : vg->voiceList; v != nullptr; v = nextIn(v, isGroupZero)) {
        // Dying voices count toward neither limit and are never picked.
        if (v->state == Voice::Dying)
            continue;
        ++scan.count;
        if (perKey > 0 && v->key == key)
            scan.visitSameKey(v);
        if (!room)
            scan.visitOverall(v);
    }
    Voice* victim = nullptr;
    if (perKey > 0 && scan.sameKey != nullptr && scan.keyCount >= perKey) {
        victim = vg->preferReleased && scan.sameKeyReleased ? scan.sameKeyReleased : scan.sameKey;
    } else if (!room && scan.count >= vg->maxVoices) {
        if (vg->preferReleased)
            victim = scan.released ? scan.released : scan.pedalHeld ? scan.pedalHeld : scan.overall;
        else
            victim = scan.overall;
    }
    if (victim != nullptr)
        victim->steal();
}

Voice* VoicePool::takeForImmediateUse() {
    Voice* quietestDying = nullptr;
    Voice* oldest = nullptr;
    for (Voice* v = sounding_; v != nullptr; v = v->nextInPool) {
        if (v->state == Voice::Dying && !v->allStreamBuffersBusy()) {
            if (v->stealLevel() < 0.0001f) {
                quietestDying = v;
                break;
            }
            if (quietestDying == nullptr || v->stealLevel() < quietestDying->stealLevel())
                quietestDying = v;
        }
        // Every visited voice overwrites oldest, so it ends as the tail of the newest-first list.
        oldest = v;
    }
    Voice* taken = quietestDying ? quietestDying : oldest;
    if (taken != nullptr)
        freeVoice(taken);
    if (free_ == nullptr)
        return nullptr;
    Voice* voice = free_;
    free_ = voice->nextInPool;
    voice->nextInPool = nullptr;
    return voice;
}

Voice* VoicePool::allocVoice(Group* group, int voiceGroupIndex, double key, Context* context) {
    VoiceGroup* zero = voiceGroup(0);
    if (zero == nullptr || group == nullptr)
        return nullptr;
    // Index 0 or an out-of-range index leaves the voice in voice group 0 only.
    VoiceGroup* vg = (voiceGroupIndex > 0 && voiceGroupIndex < voiceGroupCount()) ? voiceGroup(voiceGroupIndex)
                                                                                   : nullptr;
    // A nonzero exclusive number stops every live voice of a different voice group with the same
    // number; vg's own voices are left to its normal limits.
    if (vg != nullptr && vg->exclusiveGroup != 0) {
        for (Voice* v = sounding_; v != nullptr; v = v->nextInPool)
            if (v->state != Voice::Dying && v->voiceGroup != nullptr && v->voiceGroup != vg &&
                v->voiceGroup->exclusiveGroup == vg->exclusiveGroup)
                v->steal();
    }
    // vg's own limits apply first, then voice group 0's limits over the whole pool.
    if (vg != nullptr)
        steal(vg, false, key);
    steal(zero, true, key);

    Voice* voice = free_;
    if (voice != nullptr) {
        free_ = voice->nextInPool;
        voice->nextInPool = nullptr;
    } else {
        voice = takeForImmediateUse();
        if (voice == nullptr)
            return nullptr;
    }

    voice->group = group;
    voice->owner = Instrument::of(group);
    voice->context = context;
    // serial_ rises by one per allocation, so a later voice carries a larger serial.
    voice->serial = ++serial_;
    // Every list is pushed at its head, which keeps it newest first as the stealing scans assume.
    voice->nextInGroup = group->voiceList;
    group->voiceList = voice;
    ++group->voices;
    voice->voiceGroup = vg;
    if (vg != nullptr) {
        voice->nextInVoiceGroup = vg->voiceList;
        vg->voiceList = voice;
        ++vg->voices;
    }
    // Fade time comes from vg, falling back to voice group 0 when the voice has no voice group.
    voice->fadeTimeMs = float(vg ? vg->fadeTime : zero->fadeTime);
    voice->nextInPool = sounding_;
    sounding_ = voice;
    // Voice group 0 counts every allocated voice, whatever its own voice group.
    ++zero->voices;
    return voice;
}

void VoicePool::detach(Voice* voice) {
    // The event is unlinked while voice->group is still set, because the group reports the event's
    // last voice; clearing group first would skip that report.
    if (ScriptEvent* event = voice->event) {
        unlink(event->voices, voice, &Voice::nextInEvent);
        voice->event = nullptr;
        // The event layer learns that the event lost its last voice through
        // the group's instrument.
        if (event->voices == nullptr && voice->group != nullptr)
            voice->group->lastVoiceDetached(event);
    }
    voice->state = Voice::Dying;
    voice->playPosFactor = 0.0;
    if (Group* group = voice->group) {
        unlink(group->voiceList, voice, &Voice::nextInGroup);
        --group->voices;
        voice->group = nullptr;
        voice->owner = nullptr;
    }
    if (VoiceGroup* vg = voice->voiceGroup) {
        unlink(vg->voiceList, voice, &Voice::nextInVoiceGroup);
        --vg->voices;
        voice->voiceGroup = nullptr;
    }
    unlink(sounding_, voice, &Voice::nextInPool);
    // Matches the unconditional increment in allocVoice.
    if (VoiceGroup* zero = voiceGroup(0))
        --zero->voices;
}

void VoicePool::freeVoice(Voice* voice) {
    if (voice == nullptr)
        return;
    // Buffer and filters are released before detach; the voice then goes to the front of the free
    // list, so the next allocation reuses it first.
    voice->releaseBuffer();
    voice->freeFilters();
    detach(voice);
    voice->zone = nullptr;
    voice->nextInPool = free_;
    free_ = voice;
}

void VoicePool::freeAll() {
    // freeVoice unlinks the head from sounding_ each time, so the loop ends when the list is
    // empty.
    while (sounding_ != nullptr)
        freeVoice(sounding_);
}

void VoicePool::stopVoicesUsingSample(StreamBuffer const* buffer) {
    // Matching voices drop the buffer but stay allocated; nothing is freed here.
    for (Voice* v = sounding_; v != nullptr; v = v->nextInPool)
        if (v->buffer == buffer)
            v->dropBuffer();
}

}  // namespace tarvo
