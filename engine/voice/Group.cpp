/*
 * Holds a mapping's zones and the group that plays them. A mapping keeps a 128-key table built
 * from its zones, chained by low key and low velocity, and rebuilds it when its zone list changes
 * once audio has a context. A group adds sound parameters, conditions, modulation and a filter
 * chain. A note event passes through noteEvent, which handles releases, conditions and the
 * alternate mapping. startVoices then takes a pool voice for each answering zone, and renderVoices
 * renders them into the group bus and mixes that into the chosen output. List edits made through
 * setParameter go through changeList.
 */
#include "engine/voice/Group.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/Bus.h"
#include "engine/dsp/filters/Filter.h"
#include "engine/dsp/modulation/ModRouting.h"
#include "engine/model/Context.h"
#include "engine/script/ScriptEvent.h"
#include "engine/voice/Condition.h"
#include "engine/voice/Instrument.h"
#include "engine/voice/Voice.h"
#include "engine/voice/VoicePool.h"
#include "engine/voice/Zone.h"

namespace tarvo {
namespace {

constexpr uint32_t Reinit = 0xC0000000u;

constexpr Param kGroupParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, Param::String, Param::StyleFixed, "Group", nullptr},
    {"Name", nullptr, 0, 0, 0, 0, 1, Param::String, Param::StylePlain, nullptr, nullptr},
    {"Active", nullptr, 0, 1, 1, 0, 1, Param::Integer, Param::StyleSwitch, "Off|On", nullptr},
    {"Volume", "dB", -100, 0.5, 12.04, 0, 1, Param::Normalized, Param::StyleCubeDb, nullptr, nullptr},
    {"Pan", nullptr, -100, 0.5, 100, 0, 1, Param::Normalized, Param::StylePan, nullptr, nullptr},
    {"Tune", nullptr, -36, 0, 36, 0, 1, Param::Real, Param::StyleDecimals2, nullptr, nullptr},
    {"Tracking", "%", -200, 100, 200, 0, 1, Param::Real, Param::StyleDecimals1, nullptr, nullptr},
    {"Output", nullptr, -999, 0, 999, 0, 1, Param::Integer, Param::StyleOutput, nullptr, nullptr},
    {"Voice Group", nullptr, 0, 0, 999, 0, 1, Param::Integer, Param::StyleVoiceGroupMenu, "-", nullptr},
    {"Voices", nullptr, 0, 0, 999, 0, 1, Param::Integer, Param::StyleStatus, nullptr, nullptr},
    {"Quality", nullptr, 0, 3, 6, 0, 1, Param::Integer, Param::StylePlain,
     "Eco|Mid|High|Lagrange|Hermite|Sinc 8|Vintage", nullptr},
    {"Release Trigger", nullptr, 0, 0, 1, 0, 1, Param::Integer, Param::StyleSwitch, "Off|On", nullptr},
    {"Release Timer", "s", 0, 0, 999, 0, 1, Param::Real, Param::StyleDecimals2, nullptr, nullptr},
    {"Sample Start", "%", 0, 0, 100, 0, 1, Param::Normalized, Param::StyleDecimals0, nullptr, nullptr},
    {"Loop Follows Start", nullptr, 0, 0, 3, 0, 1, Param::Integer, Param::StylePlain,
     "Off|On|Quantized|Quant+Phase", nullptr},
    {"Mapping Shift", nullptr, -128, 0, 128, 0, 1, Param::Integer, Param::StylePlain, nullptr, nullptr},
    {"Alternate Mapping", nullptr, 0, 0, 9999, 0, 1, Param::Integer, Param::StylePlain, "-", nullptr},
    {"De-glitch Start", nullptr, 0, 0, 1, 0, 1, Param::Integer, Param::StyleSwitch, "Off|On", nullptr},
    {"Conditions", nullptr, 0, 0, 0, Reinit, 0, Param::Modules, Param::StylePlain, nullptr, nullptr},
    {"ModSources", nullptr, 0, 0, 0, Reinit, 0, Param::Modules, Param::StylePlain, nullptr, nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, Reinit, 0, Param::Modules, Param::StylePlain, nullptr, nullptr},
    {"Filters", nullptr, 0, 0, 0, Reinit, 0, Param::Modules, Param::StylePlain, nullptr, nullptr},
    {"Zones", nullptr, 0, 0, 0, Reinit, 0, Param::Modules, Param::StylePlain, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Param::Integer, 0, nullptr, nullptr},
};
// The table needs one entry per parameter index plus the terminator.
static_assert(sizeof(kGroupParams) / sizeof(kGroupParams[0]) == Group::kCount + 1);

constexpr Param kMappingParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, Param::String, Param::StyleFixed, "Mapping", nullptr},
    {"Name", nullptr, 0, 0, 0, 0, 1, Param::String, Param::StylePlain, nullptr, nullptr},
    {"Active", nullptr, 0, 1, 1, 0, 1, Param::Integer, Param::StyleSwitch, "Off|On", nullptr},
    {"Zones", nullptr, 0, 0, 0, Reinit, 0, Param::Modules, Param::StylePlain, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Param::Integer, 0, nullptr, nullptr},
};
static_assert(sizeof(kMappingParams) / sizeof(kMappingParams[0]) == Mapping::kCount + 1);

// Removes (and destroys) or inserts a list element, telling the instrument
// about a removed subtree first so nothing keeps pointing into it.
void changeList(Module* owner, int index, ParamValue& value) {
    // value.count is the list position: a non-null value.data is inserted there, and a null one
    // removes the element there.
    ModuleList* list = owner->getList(index);
    if (list == nullptr)
        return;
    Module* child = static_cast<Module*>(value.data);
    if (child != nullptr) {
        if (!owner->acceptsChild(index, *child)) {
            Module::destruct(child);  // handed over with the call: refused means destroyed
            return;
        }
        child->setParent(owner);
        list->insertDelete(value.count, child);
        return;
    }
    Module* removed = list->insertDelete(value.count, nullptr);
    if (removed == nullptr)
        return;
    if (Instrument* instrument = Instrument::of(owner))
        instrument->forgetSubtree(removed);
    Module::destruct(removed);
}

}  // namespace

// ------------------------------------------------------------------- Mapping

Mapping::Mapping(Module* parent) : Module(parent), zonesIndex_(kZones) {
    // Null for the fixed module name and the zone list, which have no plain field.
    void* const storage[] = {nullptr, &name, &active, nullptr};
    initParams(kMappingParams, storage, false);
}

// Used by Group, which passes its own zone-list index and binds its own table.
Mapping::Mapping(Module* parent, int zonesIndex) : Module(parent), zonesIndex_(zonesIndex) {}

Mapping::~Mapping() { destroyChildren(); }

Instrument* Mapping::instrument() const { return Instrument::of(const_cast<Mapping*>(this)); }

void Mapping::setParameter(int index, ParamValue& value) {
    if (index == zonesIndex_) {
        changeList(this, index, value);
        zoneLookupRecalc();
        return;
    }
    storeClamped(index, value);
    // Only a module of type "Mapping" asks for a preload update when it is switched on or off.
    if (index == kActive && isType("Mapping")) {
        if (Instrument* owner = instrument())
            owner->requestPreloadUpdate();
    }
}

void Mapping::initAudio(Context* context) {
    context_ = context;
    // A rebuild that was asked for before there was a context happens now.
    if (lookupStale_)
        zoneLookupRecalc();
}

void Mapping::zoneLookupRecalc() {
    // Without a context the rebuild waits for initAudio.
    if (context_ == nullptr) {
        lookupStale_ = true;
        return;
    }
    // Chain every zone by low key, then low velocity; of equal pairs the later
    // zone in the list comes first.
    Zone* chain = nullptr;
    if (ModuleList* list = zones()) {
        for (Module* module : *list) {
            auto* zone = static_cast<Zone*>(module);
            if (zone == nullptr)
                continue;
            Zone** at = &chain;
            while (*at != nullptr && ((*at)->lowKey < zone->lowKey ||
                                      ((*at)->lowKey == zone->lowKey && (*at)->lowVel < zone->lowVel)))
                at = &(*at)->nextInChain;
            zone->nextInChain = *at;
            *at = zone;
        }
    }
    int next = 0;
    // Each zone, in chain order, claims the keys of its range that an earlier zone has not taken,
    // and keys no zone claims stay null. Ranges are clamped to 0..127. Example: zone A on 0..60
    // and zone B on 40..80 give A keys 0..60, B keys 61..80, and null from 81 to 127.
    for (Zone* zone = chain; zone != nullptr; zone = zone->nextInChain) {
        int const low = std::clamp(zone->lowKey, 0, 127);
        int const high = std::clamp(zone->highKey, 0, 127);
        for (; next < low; ++next)
            lookup_[next] = nullptr;
        for (int k = std::max(next, low); k <= high; ++k)
            lookup_[k] = zone;
        next = std::max(next, high + 1);
    }
    for (; next < 128; ++next)
        lookup_[next] = nullptr;
    lookupStale_ = false;
}

Zone* Mapping::findZone(int key, int velocity) {
    Zone* found = nullptr;
    // The first zone the walk reports wins; later ones are ignored.
    forEachAnsweringZone(key, velocity, [&](Zone* zone) {
        if (found == nullptr)
            found = zone;
    });
    return found;
}

// --------------------------------------------------------------------- Group

Group::Group(Module* parent) : Mapping(parent, kZones) {
    // Null for the fixed module name and for the five module lists, which are edited through
    // changeList.
    void* const storage[] = {nullptr, &name, &active, &volume, &pan, &tune, &tracking, &output, &voiceGroup,
                             &voices, &quality, &releaseTrigger, &releaseTimer, &sampleStart,
                             &loopFollowsStart, &mappingShift, &alternateMapping, &deglitchStart,
                             nullptr, nullptr, nullptr, nullptr, nullptr};
    static_assert(sizeof(storage) / sizeof(storage[0]) == kCount);
    initParams(kGroupParams, storage, false);
}

// freeVoice must take the voice off voiceList, or the loop never ends.
Group::~Group() {
    // Sounding voices refer to this group and its zones: they go first.
    if (pool_ != nullptr)
        while (voiceList != nullptr)
            pool_->freeVoice(voiceList);
    destroyChildren();
}

void Group::setParameter(int index, ParamValue& value) {
    switch (index) {
    case kConditions:
    case kModSources:
    case kModRoutings:
    case kFilters: {
        Module* added = static_cast<Module*>(value.data);
        // Voices run copies of the sources, routings and filters: they stop
        // before one of those goes away.
        if (added == nullptr && index != kConditions && pool_ != nullptr)
            while (voiceList != nullptr)
                pool_->freeVoice(voiceList);
        changeList(this, index, value);
        if (index == kFilters) {
            ModuleList const* filters = getList(kFilters);
            // On a removal no added module is found below, so the mod destination counts are
            // redone from the removed position on.
            int at = std::clamp(value.count, 0, filters->size());
            // A module that arrived after audio started is prepared now; its
            // place in the list moved the ones after it.
            for (int i = 0; added != nullptr && i < filters->size(); ++i) {
                if (filters->at(i) != added)
                    continue;
                // The filter's actual position in the list, which may differ from the clamped
                // value.count.
                at = i;
                if (context_ != nullptr)
                    initFilter(added, voiceSlotsFor(i), true);
            }
            updateNumFilterModDests(at);
            return;
        }
        if (index == kConditions) {
            // A condition needs the instrument for holds and for asking for range recalculation;
            // ranges are recomputed after removals too.
            if (added != nullptr)
                static_cast<Condition*>(added)->setInstrument(instrument());
            if (Instrument* owner = instrument())
                owner->recalcConditionRanges();
        }
        return;
    }
    case kZones: Mapping::setParameter(index, value); return;
    default: break;
    }
    storeClamped(index, value);
    switch (index) {
    case kVolume: {
        double const p = volume;
        // Volume is normalized: 0.5 gives exactly 1 (snapped within 0.001), otherwise the gain is
        // 8·p³, so 0.25 gives 0.125 and 1 gives 8.
        gain = std::fabs(p - 0.5) < 0.001 ? 1.0f : float(8.0 * p * p * p);
        break;
    }
    // Converts semitones to octaves: 7 gives about 0.583.
    case kTune: tuneOctaves = tune / 12.0; break;
    // A timer of 0 or less stores 0.
    case kReleaseTimer: inverseReleaseTimer = releaseTimer > 0.0 ? 1.0 / releaseTimer : 0.0; break;
    default: break;
    }
}

void Group::initAudio(Context* context) {
    // A negative smoothed gain makes the next render start at its target without a ramp.
    smoothedGain_ = -1.0f;
    Mapping::initAudio(context);
    ModuleList const* filters = getList(kFilters);
    for (int i = 0; context_ != nullptr && i < filters->size(); ++i)
        initFilter(filters->at(i), voiceSlotsFor(i), true);
    // Every chain slot's destination count is redone, as all filters were just prepared.
    updateNumFilterModDests(0);
}

// Each earlier filter of the same type adds one more polyphony's worth of slots. Example: with
// polyphony 32, a filter preceded by two of its type gets 32 × 3 = 96. Without a pool the result
// is 0.
int Group::voiceSlotsFor(int position) const {
    ModuleList const* filters = getList(kFilters);
    Module const* module = filters->at(position);
    int sameType = 0;
    for (int i = 0; module != nullptr && i < position; ++i)
        if (Module const* other = filters->at(i); other != nullptr && other->isType(module->getTypeName()))
            ++sameType;
    int const voices = pool_ != nullptr ? pool_->getMaxPolyphony(true) : 0;
    return voices * (1 + sameType);
}

void Group::initFilter(Module* module, int voiceSlots, bool sizeMemory) {
    auto* filter = dynamic_cast<Filter*>(module);
    if (filter == nullptr || context_ == nullptr)
        return;  // a table-only chain module has nothing to prepare
    filter->initAudio(context_, voiceSlots);
    // Sized here, before audio, so that no voice allocates at note start:
    // one region per chain slot, as a voice hands them out.
    if (sizeMemory && pool_ != nullptr) {
        ModuleList const* filters = getList(kFilters);
        int total = 0;
        // The total covers every filter among the first MaxChainFilters entries, not only the one
        // being prepared, so the per-voice buffer fits the whole chain.
        for (int i = 0; i < filters->size() && i < MaxChainFilters; ++i)
            if (auto const* member = dynamic_cast<Filter const*>(filters->at(i)))
                total += Voice::memoryRegionBytes(member->getRequiredMemoryBufferBytes());
        pool_->perVoiceExtraBuffer(total);
    }
}

void Group::updateNumFilterModDests(int from) {
    ModuleList const* filters = getList(kFilters);
    for (int i = std::max(0, from); i < MaxChainFilters; ++i) {
        Module const* module = i < filters->size() ? filters->at(i) : nullptr;
        int count = 0;
        // A filter reports its own modulation inputs. Any other chain module counts the table
        // entries that ModRouting accepts as destinations, and an empty slot counts 0.
        if (auto const* filter = dynamic_cast<Filter const*>(module)) {
            count = filter->modInputCount();
        } else if (module != nullptr) {
            Param const* table = module->getParameterList();
            for (int p = 0; table != nullptr && p < module->getParameterCount(); ++p)
                count += ModRouting::isModDestination(table[p]) ? 1 : 0;
        }
        filterModDests_[i] = count;
    }
}

// Conditions form chains joined by each one's next. And requires the following condition to hold,
// And Not requires it not to hold, and Or ends a chain. The first chain whose members all match
// lets the group play, and an empty list always does.
bool Group::checkConditions() const {
    ModuleList const* list = getList(kConditions);
    int const n = list ? list->size() : 0;
    if (n == 0)
        return true;
    Instrument const* owner = instrument();
    bool expected = true;
    bool lastMatched = true;
    int i = 0;
    while (i < n) {
        auto const* condition = static_cast<Condition const*>(list->at(i));
        // expected is set by the previous condition's next; it is true for the first condition of
        // each chain.
        bool const matched = (condition->holds(owner) == expected);
        lastMatched = matched;
        if (matched) {
            if (condition->next == Condition::Or)
                return true;
            expected = condition->next == Condition::And;
            ++i;
            continue;
        }
        if (condition->next == Condition::Or) {
            expected = true;
            ++i;
            continue;
        }
        // Skip the rest of this "And" chain: go on after its closing "Or".
        int j = i + 1;
        while (j < n && static_cast<Condition const*>(list->at(j))->next != Condition::Or)
            ++j;
        // No chain follows the failed one.
        if (j + 1 >= n)
            return false;
        i = j + 1;
        expected = true;
    }
    // Reached only when the last condition was not skipped, so its result decides. Example: A with
    // And Not, then B, where A holds and B does not. A matches and sets expected to false, B then
    // matches, and the result is true.
    return lastMatched;
}

void Group::noteEvent(ScriptEvent* event) {
    // The shifted key picks zones; the pitch in startVoices uses the unshifted note.
    int const key = std::clamp(event->note - mappingShift, 0, 127);
    int const velocity = event->value;
    // A release-trigger group starts voices only on releases not marked noReleaseTrigger. Any
    // other group answers a release by sending noteOff to its playing voices of that event and
    // starts nothing.
    if (releaseTrigger) {
        if (!event->isRelease() || event->noReleaseTrigger)
            return;
    } else if (event->isRelease()) {
        for (Voice* voice = voiceList; voice != nullptr; voice = voice->nextInGroup)
            if (voice->event == event && voice->state == Voice::Playing)
                voice->noteOff();
        return;
    }
    if (!checkConditions() || !active)
        return;
    // Mapping numbers count from 1 in the instrument's mapping list: an event altMapping of 1 plus
    // an Alternate Mapping of 2 selects mappings->at(2). Below 1 the group's own zones answer, and
    // a null mapping starts nothing.
    int const mappingNumber = event->altMapping + alternateMapping;
    Mapping* zoneSet = this;
    if (mappingNumber >= 1) {
        Instrument* owner = instrument();
        ModuleList* mappings = owner ? owner->getList(Instrument::kMappings) : nullptr;
        zoneSet = mappings ? static_cast<Mapping*>(mappings->at(mappingNumber - 1)) : nullptr;
        if (zoneSet == nullptr)
            return;
    }
    startVoices(event, zoneSet, key, velocity);
}

void Group::startVoices(ScriptEvent* event, Mapping* zoneSet, int key, int velocity) {
    if (pool_ == nullptr || context_ == nullptr)
        return;
    // event->tune is scaled by 12, so tunedKey is in semitones.
    double const tunedKey = event->note + event->tune * 12.0;
    zoneSet->forEachAnsweringZone(key, velocity, [&](Zone* zone) {
        // When the pool cannot give a voice, only that zone is skipped.
        Voice* voice = pool_->allocVoice(this, voiceGroup, tunedKey, context_);
        if (voice == nullptr)
            return;
        voice->noteOn(event, zone);
        // The upper 16 bits count starts, and the lower 16 hold key × 256 + velocity (0..255).
        // Example: counter 0x00010005, key 60 and velocity 100 give 0x00020000 + 0x3C00 + 0x64 =
        // 0x00023C64.
        zone->modificationCounter = ((zone->modificationCounter + 65536u) & ~65535u) + uint32_t(key) * 256u +
                                    uint32_t(std::clamp(velocity, 0, 255));
        // The group's counter rises once per started voice.
        ++modificationCounter;
    });
}

void Group::lastVoiceDetached(ScriptEvent* event) {
    if (Instrument* owner = instrument())
        owner->lastVoiceDetached(event);
}

void Group::renderVoices(int offset, int length) {
    if (voiceList == nullptr) {
        // With no voices, the gain ramp restarts from its target next time.
        smoothedGain_ = -1.0f;
        return;
    }
    Instrument* owner = instrument();
    if (owner == nullptr || pool_ == nullptr)
        return;
    Bus* voiceBus = owner->voiceBus();
    Bus* groupBus = owner->groupBus();
    if (voiceBus == nullptr || groupBus == nullptr)
        return;
    for (Voice* voice = voiceList; voice != nullptr;) {
        // next is read first because freeVoice unlinks the voice.
        Voice* next = voice->nextInGroup;
        // A voice whose render returns false is finished and goes back to the pool.
        if (!voice->render(voiceBus, groupBus, length))
            pool_->freeVoice(voice);
        voice = next;
    }
    if (meterControl != nullptr && voiceList != nullptr)
        meterControl->meterValue(voiceList->getPlayPos());

    float target = gain;
    // The output number picks the destination bus; when there is none, the block's sound is not
    // mixed anywhere.
    Bus* destination = owner->getBus(output, target);
    if (destination != nullptr) {
        if (smoothedGain_ < 0.0f)
            smoothedGain_ = target;
        groupBus->mix(destination, offset, length, smoothedGain_, target);
    }
    // The group bus is cleared after every rendered block, whether it was mixed or not.
    groupBus->clear(length);
}

}  // namespace tarvo
