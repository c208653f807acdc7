#pragma once
// Mappings are plain zone sets with a 128-key lookup; a group is a mapping
// that plays: conditions decide whether it answers a note, its zones (or a
// chosen mapping's) start voices, and it mixes its voices into its output.
//
// Threads: note handling and rendering on the audio thread; list changes on
// the message thread before audio or under the render lock.

#include <atomic>
#include <cstdint>

#include "engine/model/Module.h"
#include "engine/voice/Zone.h"

namespace tarvo {

class Bus;
class Context;
class Instrument;
class Voice;
class VoicePool;
class Zone;
struct ScriptEvent;

class Mapping : public Module {
public:
    enum Index { kModule, kName, kActive, kZones, kCount };

    explicit Mapping(Module* parent);
    ~Mapping() override;
    void setParameter(int index, ParamValue& value) override;

    void initAudio(Context* context);
    // Rebuilds the key lookup (only marks it stale without a context).
    void zoneLookupRecalc();
    void requestLookupRecalc() { lookupStale_ = true; }
    bool lookupStale() const { return lookupStale_; }
    // The first zone answering key and velocity, or null.
    Zone* findZone(int key, int velocity);
    // Calls `visit(zone)` for every zone answering key and velocity, in chain order.
    template <class Visit>
    void forEachAnsweringZone(int key, int velocity, Visit visit);

    ModuleList* zones() const { return getList(zonesIndex_); }
    Instrument* instrument() const;

    TextValue name;
    int32_t active = 1;

protected:
    // For groups: they bind their own table and name their zone list.
    Mapping(Module* parent, int zonesIndex);

    Context* context_ = nullptr;

private:
    int zonesIndex_;
    bool lookupStale_ = true;
    Zone* lookup_[128] = {};
};

class Group : public Mapping {
public:
    enum Index {
        kModule, kName, kActive, kVolume, kPan, kTune, kTracking, kOutput, kVoiceGroup, kVoices, kQuality,
        kReleaseTrigger, kReleaseTimer, kSampleStart, kLoopFollowsStart, kMappingShift, kAlternateMapping,
        kDeglitchStart, kConditions, kModSources, kModRoutings, kFilters, kZones, kCount
    };

    explicit Group(Module* parent);
    ~Group() override;
    void setParameter(int index, ParamValue& value) override;

    void initAudio(Context* context);
    void setVoicePool(VoicePool* pool) { pool_ = pool; }
    void noteEvent(ScriptEvent* event);
    void renderVoices(int offset, int length);
    bool checkConditions() const;
    // The event layer learns that `event` has no voices left.
    void lastVoiceDetached(ScriptEvent* event);
    // Audio start of one chain module: Filter::initAudio with room for
    // `voiceSlots` running copies, and, with `sizeMemory`, every voice's
    // memory buffer grown to what the module asks for (sounding voices stop
    // when it grows: they may point into the old buffer).
    void initFilter(Module* filter, int voiceSlots, bool sizeMemory);
    // Recounts the modulation inputs of the first MaxChainFilters chain
    // modules from list position `from` on (table-only modules count too).
    void updateNumFilterModDests(int from);
    int numFilterModDests(int slot) const { return slot >= 0 && slot < MaxChainFilters ? filterModDests_[slot] : 0; }

    static constexpr int MaxChainFilters = 8;

    double volume = 0.5;
    double pan = 0.5;
    double tune = 0.0;
    double tracking = 100.0;
    int32_t output = 0;
    int32_t voiceGroup = 0;
    int32_t voices = 0;
    int32_t quality = 3;
    int32_t releaseTrigger = 0;
    double releaseTimer = 0.0;
    double sampleStart = 0.0;
    int32_t loopFollowsStart = 0;
    int32_t mappingShift = 0;
    int32_t alternateMapping = 0;
    int32_t deglitchStart = 0;

    float gain = 1.0f;
    double tuneOctaves = 0.0;
    double inverseReleaseTimer = 0.0;
    Voice* voiceList = nullptr;  // this group's sounding voices, newest first
    // Set by scripts (purge_group): the group's samples keep no preload buffers.
    std::atomic<bool> purged{false};

private:
    void startVoices(ScriptEvent* event, Mapping* zoneSet, int key, int velocity);
    // Filter::initAudio's n for the module at list position `position`: the
    // pool's voices times (1 + modules of the same type before it).
    int voiceSlotsFor(int position) const;

    VoicePool* pool_ = nullptr;
    float smoothedGain_ = -1.0f;
    int filterModDests_[MaxChainFilters] = {};
};

template <class Visit>
void Mapping::forEachAnsweringZone(int key, int velocity, Visit visit) {
    if (lookupStale_)
        zoneLookupRecalc();
    if (key < 0 || key > 127)
        return;
    int const limit = key * 256 + velocity;
    for (Zone* zone = lookup_[key]; zone != nullptr; zone = zone->nextInChain) {
        if (zone->lowKey * 256 + zone->lowVel > limit)
            break;
        if (zone->lowKey <= key && key <= zone->highKey && zone->lowVel <= velocity && velocity <= zone->highVel)
            visit(zone);
    }
}

}  // namespace tarvo
