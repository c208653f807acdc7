// Built-ins that address zones by number (group g, zone z from 1:
// g * 1,000,000 + z; mapping m, zone z from 0: -(m * 1,000,000) - 999,999 + z),
// read their slices and sample lengths, and purge groups.
#include <cmath>
#include <cstdint>

#include "engine/script/BuiltinSupport.h"
#include "engine/script/EventBuiltins.h"
#include "engine/voice/Group.h"
#include "engine/voice/Instrument.h"
#include "engine/voice/SamplePool.h"
#include "engine/voice/Zone.h"

namespace tarvo {
namespace {

constexpr int64_t ZonesPerOwner = 1000000;

Instrument* instrumentOf(BuiltinArgs const& a) {
    return a.names() != nullptr ? a.names()->instrument() : nullptr;
}

Zone* zoneByNumber(Instrument const* instrument, int32_t number) {
    return instrument != nullptr && number != 0 ? instrument->findZone(number) : nullptr;
}

// The number that names `zone`, or -1 when it is in no group or mapping of the instrument.
int32_t numberOf(Instrument* instrument, Zone const* zone) {
    if (instrument == nullptr || zone == nullptr)
        return -1;
    Module* owner = zone->getParent();
    for (int list : {int(Instrument::kGroups), int(Instrument::kMappings)}) {
        ModuleList* owners = instrument->getList(list);
        for (int o = 0; o < owners->size(); ++o) {
            if (owners->at(o) != owner)
                continue;
            ModuleList* zones = static_cast<Mapping*>(owner)->zones();
            for (int z = 0; z < zones->size(); ++z)
                if (zones->at(z) == zone)
                    return list == Instrument::kGroups ? int32_t(o * ZonesPerOwner + z + 1)
                                                       : int32_t(-(o * ZonesPerOwner) - 999999 + z);
        }
    }
    return -1;
}

// Slice starts of a zone: its own list, else its sample's.
int sliceCount(Zone const* zone) {
    if (zone == nullptr)
        return 0;
    if (zone->sliceCount() > 0)
        return zone->sliceData()[0];
    Sample const* sample = zone->sample();
    return sample != nullptr && !sample->slices.empty() ? std::max(0, sample->slices[0]) : 0;
}

// Start frame of slice i (0-based) and the frame where it ends.
bool sliceFrames(Zone const* zone, int i, int64_t& start, int64_t& end) {
    int const count = sliceCount(zone);
    if (zone == nullptr || i < 0 || i >= count)
        return false;
    auto at = [zone](int k) -> int64_t {
        if (zone->sliceCount() > 0)
            return k < zone->sliceCount() ? zone->sliceData()[k] : -1;
        auto const& slices = zone->sample()->slices;
        return size_t(k) < slices.size() ? slices[size_t(k)] : -1;
    };
    start = at(i + 1);
    end = at(i + 2);
    if (end < 0)
        end = zone->sampleFrames();
    return start >= 0 && end >= start;
}

int32_t microseconds(int64_t frames, double rate) {
    if (!(rate > 0.0))
        return 0;
    double const us = std::round(double(frames) * 1.0e6 / rate);
    return int32_t(std::fmin(std::fmax(us, -2147483648.0), 2147483647.0));
}

Group* groupAt(Instrument* instrument, int32_t g) {
    ModuleList* groups = instrument != nullptr ? instrument->getList(Instrument::kGroups) : nullptr;
    return groups != nullptr ? static_cast<Group*>(groups->at(g)) : nullptr;
}

}  // namespace

void builtinFindZone(VM* vm, int& top) {
    BuiltinArgs a(vm, top, 1);
    Instrument* instrument = instrumentOf(a);
    SamplePool* pool = instrument != nullptr ? instrument->samplePool() : nullptr;
    a.result(numberOf(instrument, pool != nullptr ? pool->find(a.text(0)) : nullptr));
}

void builtinNumSlicesZone(VM* vm, int& top) {
    BuiltinArgs a(vm, top, 1);
    a.result(sliceCount(zoneByNumber(instrumentOf(a), a.integer(0))));
}

// With slice <= 0 the number of zones of group g; otherwise the length of
// that slice (from 1) of the group's first zone, in microseconds; -1 when out of range.
void builtinGetSliceLength(VM* vm, int& top) {
    BuiltinArgs a(vm, top, 2);
    Group* group = groupAt(instrumentOf(a), a.integer(0));
    int32_t const slice = a.integer(1);
    if (group == nullptr) {
        a.result(-1);
        return;
    }
    if (slice <= 0) {
        a.result(group->zones()->size());
        return;
    }
    auto const* zone = static_cast<Zone const*>(group->zones()->at(0));
    int64_t start = 0, end = 0;
    a.result(sliceFrames(zone, slice - 1, start, end) ? microseconds(end - start, zone->sampleRate()) : -1);
}

void builtinZoneSliceStart(VM* vm, int& top) {
    BuiltinArgs a(vm, top, 2);
    Zone const* zone = zoneByNumber(instrumentOf(a), a.integer(0));
    int64_t start = 0, end = 0;
    a.result(sliceFrames(zone, a.integer(1) - 1, start, end) ? microseconds(start, zone->sampleRate()) : -1);
}

void builtinZoneSliceLength(VM* vm, int& top) {
    BuiltinArgs a(vm, top, 2);
    Zone const* zone = zoneByNumber(instrumentOf(a), a.integer(0));
    int64_t start = 0, end = 0;
    a.result(sliceFrames(zone, a.integer(1) - 1, start, end) ? microseconds(end - start, zone->sampleRate()) : -1);
}

// The zone's sample length in microseconds; -1 for no zone, 0 before the sample is known.
void builtinGetSampleLength(VM* vm, int& top) {
    BuiltinArgs a(vm, top, 1);
    Zone const* zone = zoneByNumber(instrumentOf(a), a.integer(0));
    a.result(zone != nullptr ? microseconds(zone->sampleFrames(), zone->sampleRate()) : -1);
}

void builtinPurgeGroup(VM* vm, int& top) {
    BuiltinArgs a(vm, top, 2);
    Instrument* instrument = instrumentOf(a);
    if (Group* group = groupAt(instrument, a.integer(0))) {
        bool const purge = a.integer(1) != 0;
        if (group->purged.exchange(purge) != purge)
            instrument->requestPreloadUpdate();  // the preload thread does the work
    }
    a.none();
}

void builtinGetPurgeState(VM* vm, int& top) {
    BuiltinArgs a(vm, top, 1);
    Group const* group = groupAt(instrumentOf(a), a.integer(0));
    a.result(group != nullptr && group->purged.load() ? 1 : 0);
}

}  // namespace tarvo
