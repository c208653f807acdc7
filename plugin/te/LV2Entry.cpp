// The LV2 entry point. JUCE's LV2 wrapper (its lv2_descriptor is compiled
// under the name juce_lv2_descriptor, see plugin/CMakeLists.txt) reads only
// time:beat from the host's time:Position and forgets the position in blocks
// without one, so hosts that send time:bar and time:barBeat, or a position
// only when it changes, would get phrases off the bar line. This descriptor
// is JUCE's with connect_port, run, instantiate and cleanup wrapped: it reads
// every time:Position of the control input itself and hands it to the
// processor (HostTransport.h). The instance handle stays JUCE's own, so
// state, the UI and instance access work unchanged.
//
// Thread contract: instantiate and cleanup on the host's instantiation thread
// (serialised here by a lock); connect_port and run on the audio thread,
// which finds its instance in a fixed table without locking or allocating.

#include "plugin/te/HostTransport.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>

extern "C" const LV2_Descriptor* juce_lv2_descriptor(uint32_t index);

namespace tesk {
namespace {

// JUCE numbers the ports: audio inputs, audio outputs, then its control
// input. The instrument has no audio input and a stereo output.
constexpr uint32_t CONTROL_INPUT_PORT = 2;
constexpr size_t MAX_INSTANCES = 256;

struct Urids {
    LV2_URID object = 0, blank = 0, position = 0, atomFloat = 0, atomDouble = 0, atomInt = 0, atomLong = 0;
    LV2_URID bar = 0, barBeat = 0, beat = 0, beatUnit = 0, beatsPerBar = 0, beatsPerMinute = 0, frame = 0, speed = 0;

    explicit Urids(const LV2_URID_Map& map)
    {
        const auto get = [&map](const char* uri) { return map.map(map.handle, uri); };
        object = get(LV2_ATOM__Object);
        blank = get(LV2_ATOM__Blank);
        position = get(LV2_TIME__Position);
        atomFloat = get(LV2_ATOM__Float);
        atomDouble = get(LV2_ATOM__Double);
        atomInt = get(LV2_ATOM__Int);
        atomLong = get(LV2_ATOM__Long);
        bar = get(LV2_TIME__bar);
        barBeat = get(LV2_TIME__barBeat);
        beat = get(LV2_TIME__beat);
        beatUnit = get(LV2_TIME__beatUnit);
        beatsPerBar = get(LV2_TIME__beatsPerBar);
        beatsPerMinute = get(LV2_TIME__beatsPerMinute);
        frame = get(LV2_TIME__frame);
        speed = get(LV2_TIME__speed);
    }
};

struct Instance {
    explicit Instance(const LV2_URID_Map& map) : urids(map) {}
    Urids urids;
    const LV2_Atom_Sequence* control = nullptr;
    LV2TimeInput time;
};

struct Slot {
    std::atomic<LV2_Handle> handle{nullptr};
    Instance* instance = nullptr;
};

std::array<Slot, MAX_INSTANCES> slots;
std::mutex lifecycle;
const LV2_Descriptor* juce = nullptr;

Instance* find(LV2_Handle handle) noexcept
{
    for (auto& slot : slots)
        if (slot.handle.load(std::memory_order_acquire) == handle)
            return slot.instance;
    return nullptr;
}

std::optional<double> number(const Urids& urids, const LV2_Atom* atom) noexcept
{
    if (atom == nullptr)
        return std::nullopt;
    if (atom->type == urids.atomFloat && atom->size >= sizeof(float))
        return reinterpret_cast<const LV2_Atom_Float*>(atom)->body;
    if (atom->type == urids.atomDouble && atom->size >= sizeof(double))
        return reinterpret_cast<const LV2_Atom_Double*>(atom)->body;
    if (atom->type == urids.atomInt && atom->size >= sizeof(int32_t))
        return reinterpret_cast<const LV2_Atom_Int*>(atom)->body;
    if (atom->type == urids.atomLong && atom->size >= sizeof(int64_t))
        return static_cast<double>(reinterpret_cast<const LV2_Atom_Long*>(atom)->body);
    return std::nullopt;
}

std::optional<int64_t> whole(const Urids& urids, const LV2_Atom* atom) noexcept
{
    const auto value = number(urids, atom);
    if (!value.has_value() || !(*value > -9.0e15 && *value < 9.0e15))
        return std::nullopt;
    return static_cast<int64_t>(std::floor(*value));
}

void readPosition(const Urids& urids, const LV2_Atom_Object* object, PositionReport& report) noexcept
{
    const LV2_Atom* bar = nullptr;
    const LV2_Atom* barBeat = nullptr;
    const LV2_Atom* beat = nullptr;
    const LV2_Atom* beatUnit = nullptr;
    const LV2_Atom* beatsPerBar = nullptr;
    const LV2_Atom* beatsPerMinute = nullptr;
    const LV2_Atom* frame = nullptr;
    const LV2_Atom* speed = nullptr;
    lv2_atom_object_get(object, urids.bar, &bar, urids.barBeat, &barBeat, urids.beat, &beat, urids.beatUnit,
                        &beatUnit, urids.beatsPerBar, &beatsPerBar, urids.beatsPerMinute, &beatsPerMinute,
                        urids.frame, &frame, urids.speed, &speed, 0);
    report = PositionReport{};
    report.bar = whole(urids, bar);
    report.barBeat = number(urids, barBeat);
    report.beat = number(urids, beat);
    if (const auto unit = whole(urids, beatUnit); unit.has_value() && *unit > 0 && *unit <= 128)
        report.beatUnit = static_cast<int>(*unit);
    report.beatsPerBar = number(urids, beatsPerBar);
    report.beatsPerMinute = number(urids, beatsPerMinute);
    report.frame = whole(urids, frame);
    report.speed = number(urids, speed);
}

// The last time:Position of the block wins; the sequence's bounds are the
// host's, read as LV2 defines them.
void readControlInput(Instance& instance, uint32_t sampleCount) noexcept
{
    const auto* sequence = instance.control;
    if (sequence == nullptr || sequence->atom.size < sizeof(LV2_Atom_Sequence_Body))
        return;
    const auto& urids = instance.urids;
    LV2_ATOM_SEQUENCE_FOREACH(sequence, event)
    {
        const auto& body = event->body;
        if ((body.type != urids.object && body.type != urids.blank) || body.size < sizeof(LV2_Atom_Object_Body))
            continue;
        const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&body);
        if (object->body.otype != urids.position)
            continue;
        readPosition(urids, object, instance.time.position);
        instance.time.offset = static_cast<int>(std::clamp<int64_t>(event->time.frames, 0, sampleCount));
        instance.time.fresh = true;
    }
}

LV2_Handle instantiate(const LV2_Descriptor* descriptor, double rate, const char* bundle,
                       const LV2_Feature* const* features)
{
    const LV2_URID_Map* map = nullptr;
    for (auto* const* feature = features; feature != nullptr && *feature != nullptr; ++feature)
        if (std::strcmp((*feature)->URI, LV2_URID__map) == 0)
            map = static_cast<const LV2_URID_Map*>((*feature)->data);
    if (map == nullptr)
        return nullptr;  // JUCE refuses such hosts too

    std::lock_guard<std::mutex> lock(lifecycle);
    Slot* free = nullptr;
    for (auto& slot : slots)
        if (free == nullptr && slot.handle.load(std::memory_order_relaxed) == nullptr)
            free = &slot;
    // More instances than slots: this one plays with JUCE's own time reading.
    if (free == nullptr)
        return juce->instantiate(descriptor, rate, bundle, features);
    auto* instance = new Instance(*map);
    setPendingLV2TimeInput(&instance->time);
    LV2_Handle handle = juce->instantiate(descriptor, rate, bundle, features);
    takePendingLV2TimeInput();  // still there when JUCE refused before creating the processor
    if (handle == nullptr) {
        delete instance;
        return nullptr;
    }
    free->instance = instance;
    free->handle.store(handle, std::memory_order_release);
    return handle;
}

void connectPort(LV2_Handle handle, uint32_t port, void* data)
{
    if (port == CONTROL_INPUT_PORT)
        if (auto* instance = find(handle))
            instance->control = static_cast<const LV2_Atom_Sequence*>(data);
    juce->connect_port(handle, port, data);
}

void run(LV2_Handle handle, uint32_t sampleCount)
{
    if (auto* instance = find(handle))
        readControlInput(*instance, sampleCount);
    juce->run(handle, sampleCount);
}

void cleanup(LV2_Handle handle)
{
    std::lock_guard<std::mutex> lock(lifecycle);
    juce->cleanup(handle);
    for (auto& slot : slots)
        if (slot.handle.load(std::memory_order_relaxed) == handle) {
            slot.handle.store(nullptr, std::memory_order_release);
            delete slot.instance;
            slot.instance = nullptr;
        }
}

}  // namespace
}  // namespace tesk

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    static const LV2_Descriptor* wrapped = [] {
        tesk::juce = juce_lv2_descriptor(0);
        if (tesk::juce == nullptr)
            return static_cast<const LV2_Descriptor*>(nullptr);
        static LV2_Descriptor descriptor = *tesk::juce;
        descriptor.instantiate = tesk::instantiate;
        descriptor.connect_port = tesk::connectPort;
        descriptor.run = tesk::run;
        descriptor.cleanup = tesk::cleanup;
        return static_cast<const LV2_Descriptor*>(&descriptor);
    }();
    return index == 0 ? wrapped : nullptr;
}
