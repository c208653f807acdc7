/*
 * Describes one sample zone: its parameter table, the sample it plays, key and velocity ranges,
 * playback positions and a slice list. The constructor binds each table entry to a member field.
 * setParameter sends the sample name, slice elements and the set-from-sample command to their own
 * handlers; everything else is stored clamped, then derived values such as linear gain and tuning
 * in octaves are refreshed. A sample is attached through the nearest SamplePool ancestor, after
 * which the Sample, Status and Length parameters read from it. Slices live in a grown array whose
 * previous generation is kept one step longer, and getSliceMicrosec turns them into times.
 */
#include "engine/voice/Zone.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/model/Context.h"
#include "engine/model/StringUtils.h"
#include "engine/voice/Group.h"
#include "engine/voice/Instrument.h"
#include "engine/voice/SamplePool.h"

namespace tarvo {
namespace {

constexpr uint32_t SampleFlags = 0xC8000000u;
constexpr uint32_t Range = Param::FlagKeyVelRange;
constexpr uint32_t Position = Param::FlagSamplePosition;
// Upper bound for frame positions; effectiveEnd and setSlice cap at the same value.
constexpr double Big = 1000000000;

// Entries follow the index constants in order; the all-null entry ends the table, and the
// static_assert pins it at kCount + 1 entries.
constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, Param::String, Param::StyleFixed, "Zone", nullptr},
    {"Sample", nullptr, 0, 0, 0, SampleFlags, 1, Param::String, Param::StylePlain, nullptr, nullptr},
    {"Status", nullptr, 0, 0, 2, 0, 1, Param::Integer, Param::StyleFixed, "Not Found|Not Loaded|Loaded", nullptr},
    {"Volume", "dB", -36, 0, 36, 0, 1, Param::Real, Param::StyleDecimals1, nullptr, nullptr},
    {"Pan", nullptr, -100, 0.5, 100, 0, 1, Param::Normalized, Param::StylePan, nullptr, nullptr},
    {"Tune", nullptr, -36, 0, 36, 0, 1, Param::Real, Param::StyleDecimals2, nullptr, nullptr},
    {"Root Key", nullptr, 0, 60, 127, 0, 1, Param::Integer, Param::StyleNote, nullptr, nullptr},
    {"Low Key", nullptr, 0, 0, 127, Range, 1, Param::Integer, Param::StyleNote, nullptr, nullptr},
    {"High Key", nullptr, 0, 127, 127, Range, 1, Param::Integer, Param::StyleNote, nullptr, nullptr},
    {"Low Vel", nullptr, 1, 1, 127, Range, 1, Param::Integer, Param::StylePlain, nullptr, nullptr},
    {"High Vel", nullptr, 1, 127, 127, Range, 1, Param::Integer, Param::StylePlain, nullptr, nullptr},
    {"Low Key Fade", nullptr, 0, 0, 127, 0, 1, Param::Integer, Param::StylePlain, "-", nullptr},
    {"High Key Fade", nullptr, 0, 0, 127, 0, 1, Param::Integer, Param::StylePlain, "-", nullptr},
    {"Low Vel Fade", nullptr, 0, 0, 127, 0, 1, Param::Integer, Param::StylePlain, "-", nullptr},
    {"High Vel Fade", nullptr, 0, 0, 127, 0, 1, Param::Integer, Param::StylePlain, "-", nullptr},
    {"Fade Curve", nullptr, -100, 0, 100, 0, 1, Param::Real, Param::StyleDecimals0, nullptr, nullptr},
    {"Start", nullptr, 0, 0, Big, Position, 1, Param::Integer, Param::StylePlain, nullptr, nullptr},
    {"Start Mod Range", nullptr, 0, 0, Big, Position, 1, Param::Integer, Param::StylePlain, nullptr, nullptr},
    {"End", nullptr, 0, 0, Big, Position, 1, Param::Integer, Param::StylePlain, nullptr, nullptr},
    {"Length", nullptr, 0, 0, Big, Position, 1, Param::Integer, Param::StyleFixed, nullptr, nullptr},
    {"Reverse", nullptr, 0, 0, 1, Position, 1, Param::Integer, Param::StyleSwitch, "Off|On", nullptr},
    {"Loop", nullptr, 0, 0, 1, Position, 1, Param::Integer, Param::StyleSwitch, "Off|On", nullptr},
    {"Loop Start", nullptr, 0, 0, Big, Position, 1, Param::Integer, Param::StylePlain, nullptr, nullptr},
    {"Loop End", nullptr, 0, 0, Big, Position, 1, Param::Integer, Param::StylePlain, nullptr, nullptr},
    {"Slice Length", "beats", 0, 0, 99, 0, 1, Param::Real, Param::StyleDecimals4, nullptr, nullptr},
    {"Zone Param 1", nullptr, -1, 0.5, 1, 0, 1, Param::Normalized, Param::StyleMix, nullptr, nullptr},
    {"Zone Param 2", nullptr, -1, 0.5, 1, 0, 1, Param::Normalized, Param::StyleMix, nullptr, nullptr},
    {"Orig Tempo", "bpm", 0, 0, 999, 0, 1, Param::Real, Param::StyleDecimals4, nullptr, nullptr},
    {"Slices", nullptr, 0, 0, Big, 0, 0, Param::Integer, Param::StylePlain, nullptr, nullptr},
    {"Set From Sample", nullptr, 0, 0, 9999, 0, 1, Param::Integer, Param::StyleInternal, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Param::Integer, 0, nullptr, nullptr},
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == Zone::kCount + 1);

}  // namespace

Zone::Zone(Module* parent) : Module(parent) {
    // One storage slot per parameter in table order. Module has none, being a fixed label, and
    // Slices has none because it is served from slices_ through setSlice.
    void* const storage[] = {nullptr, &sampleName, &status, &volume, &pan, &tune, &rootKey, &lowKey, &highKey,
                             &lowVel, &highVel, &lowKeyFade, &highKeyFade, &lowVelFade, &highVelFade,
                             &fadeCurve, &start, &startModRange, &end, &length, &reverse, &loop, &loopStart,
                             &loopEnd, &sliceLength, &zoneParam1, &zoneParam2, &origTempo, nullptr,
                             &setFromSample};
    static_assert(sizeof(storage) / sizeof(storage[0]) == kCount);
    initParams(kParams, storage, false);
    // No slices until setSlice or copySlicesFromSample fills them.
    getParameterValues()[kSlices].count = 0;
}

Zone::~Zone() {
    sampleRef.release();
    delete[] slices_;
    delete[] previousSlices_;
}

SamplePool* Zone::pool() const {
    // Returns the nearest SamplePool ancestor, or null for a zone outside any pool; attachSample
    // then keeps the name as text.
    for (Module* m = getParent(); m != nullptr; m = m->getParent())
        if (m->isType("SamplePool"))
            return static_cast<SamplePool*>(m);
    return nullptr;
}

int Zone::effectiveEnd() const {
    // An End of 0 means the whole sample, capped at 1e9 frames so it fits an int.
    if (end > 0)
        return end;
    return int(std::min<int64_t>(sampleFrames(), 1000000000));
}

void Zone::redirectSampleValues() {
    ParamValue* values = getParameterValues();
    Sample* attached = sampleRef.sample;
    // With no sample, the three parameters read the zone's own fields.
    if (attached == nullptr) {
        values[kSample].data = &sampleName;
        values[kStatus].data = &status;
        values[kLength].data = &length;
        return;
    }
    // The zone shows its sample's name; state and length are copied when read.
    values[kSample].data = &attached->name;
    values[kStatus].data = &status;
    values[kLength].data = &length;
    status = attached->getState();
    length = attached->frames;
}

ParamValue* Zone::getParameterValues() {
    // Status and Length are refreshed on every read, so they follow the sample's loading.
    if (Sample const* attached = sampleRef.sample) {
        status = attached->getState();
        length = attached->frames;
    }
    return Module::getParameterValues();
}

void Zone::attachSample(char const* name) {
    Sample* attached = sampleRef.sample;
    char const* current = attached ? attached->getName() : sampleName.get();
    // Attaching the same path again is a no-op, which keeps the slices and the sample reference.
    if (name != nullptr && current != nullptr && StringUtils::samePath(name, current, false))
        return;
    if (name == nullptr && current == nullptr)
        return;
    sampleRef.release();
    // A new sample drops the zone's slices. The current array moves to previousSlices_ and the one
    // before is freed, so a pointer taken from the old Slices value stays allocated until the next
    // replacement.
    if (slicesLength_ > 0) {
        delete[] previousSlices_;
        previousSlices_ = slices_;
        slices_ = nullptr;
        slicesCapacity_ = 0;
        slicesLength_ = 0;
        getParameterValues()[kSlices] = ParamValue{nullptr, 0};
    }
    SamplePool* samples = pool();
    if (samples != nullptr && name != nullptr) {
        sampleName.set(nullptr);
        samples->get(name, &sampleRef);
    } else {
        // Without a pool (a tool reading a description on its own) the name is kept as text.
        sampleName.set(name);
    }
    redirectSampleValues();
    // A zone with no End takes the sample's full length once a sample resolves.
    if (end == 0 && sampleRef.sample != nullptr)
        end = sampleRef.sample->frames;
}

void Zone::setSlice(int element, int32_t value) {
    if (element < 0 || element >= MaxSlices)
        return;
    // Growth: below element 25 the array gets 32 entries, otherwise element + element/2 + 1,
    // capped at MaxSlices, so element 40 gives 61. New arrays start zeroed, so skipped elements
    // read 0.
    if (element >= slicesCapacity_) {
        int const capacity = std::min(MaxSlices, element < 25 ? 32 : element + element / 2 + 1);
        int32_t* grown = new int32_t[capacity]();
        if (slicesLength_ > 0)
            std::memcpy(grown, slices_, sizeof(int32_t) * size_t(slicesLength_));
        delete[] previousSlices_;
        previousSlices_ = slices_;
        slices_ = grown;
        slicesCapacity_ = capacity;
    }
    // Values are clamped to 0..1e9 frames; the length grows to element + 1 and never shrinks.
    slices_[element] = std::clamp(value, 0, 1000000000);
    slicesLength_ = std::max(slicesLength_, element + 1);
    getParameterValues()[kSlices] = ParamValue{slices_, slicesLength_};
}

void Zone::setParameter(int index, ParamValue& value) {
    switch (index) {
    case kSample:
        // value.data points at the name pointer; null data detaches the sample.
        attachSample(value.data ? *static_cast<char* const*>(value.data) : nullptr);
        return;
    // For Slices, value.count carries the element index and data a single value, not an array.
    case kSlices:
        if (value.data != nullptr)
            setSlice(value.count, *static_cast<int32_t*>(value.data));
        return;
    case kSetFromSample:
        if (value.data != nullptr) {
            setParametersFromSample(*static_cast<int32_t*>(value.data));
            if (SamplePool* samples = pool())
                samples->requestUpdatePreload();
        }
        return;
    default: break;
    }
    storeClamped(index, value);
    switch (index) {
    // Volume in dB becomes linear gain: -6 dB gives about 0.501.
    case kVolume: gain = float(std::pow(10.0, 0.05 * volume)); break;
    // Pan is stored 0..1 with 0.5 as centre, and is offset to -0.5..0.5.
    case kPan: panOffset = float(pan - 0.5); break;
    // Semitones to octaves: 7 gives about 0.583.
    case kTune: tuneOctaves = tune / 12.0; break;
    // Maps the normalized 0..1 value to -1..1.
    case kZoneParam1: param1 = 2.0 * zoneParam1 - 1.0; break;
    case kZoneParam2: param2 = 2.0 * zoneParam2 - 1.0; break;
    default:
        // Covers Start through Loop End in table order, including Length, Reverse and Loop.
        if (index >= kStart && index <= kLoopEnd) {
            // Sample positions decide which frame ranges stay in memory.
            if (Instrument* owner = Instrument::of(this))
                owner->requestPreloadUpdate();
        }
        break;
    }
}

// Copies only into a zone with no slices. The sample's list is its count followed by that many
// frame positions, and the copy appends the sample's frame count as an end marker. For example,
// count 3 at 0, 1000 and 2500 in a 4000-frame sample gives slices_ = {3, 0, 1000, 2500, 4000},
// length 5.
void Zone::copySlicesFromSample() {
    Sample const* s = sampleRef.sample;
    if (s == nullptr || s->slices.empty() || slicesLength_ > 0)
        return;
    int const count = s->slices[0];
    // A count larger than the entries present is ignored.
    if (count <= 0 || size_t(count) + 1 > s->slices.size())
        return;
    setSlice(0, count);
    for (int i = 1; i <= count; ++i)
        setSlice(i, s->slices[size_t(i)]);
    setSlice(count + 1, s->frames);
}

// Each flag bit copies one group of sample properties. A negative value, a tune at or below -999
// or a high velocity of 255 leaves the zone's value alone. Bits apply in order, so 0x80 sees a
// root key set by bit 1, and 0x100 sees key bounds set by bit 4 or 0x80.
void Zone::setParametersFromSample(int flags) {
    Sample const* s = sampleRef.sample;
    if (s == nullptr)
        return;
    int const frames = s->frames;
    if ((flags & 1) && s->rootKey >= 0)
        setNumber(kRootKey, s->rootKey);
    if ((flags & 2) && s->tune > -999.0f)
        setNumber(kTune, s->tune);
    // tuneOctaves is refreshed here whatever flags are set.
    tuneOctaves = tune / 12.0;
    if ((flags & 4) && s->lowKey >= 0 && s->highKey >= 0) {
        setNumber(kLowKey, s->lowKey);
        setNumber(kHighKey, s->highKey);
    }
    if ((flags & 8) && s->lowVelocity >= 0 && s->highVelocity != 255) {
        setNumber(kLowVel, s->lowVelocity);
        setNumber(kHighVel, s->highVelocity);
    }
    if (flags & 0x10) {
        if (s->loopEnd > s->loopStart && s->loopEnd != -1) {
            setNumber(kLoop, 1);
            setNumber(kLoopStart, s->loopStart);
            setNumber(kLoopEnd, s->loopEnd);
        } else if (loopEnd == 0) {
            setNumber(kLoopEnd, end);
        }
        // Worked example: at 44100 Hz, 4 beats in 88200 frames gives 44100 × 4 × 60 / 88200 = 120
        // bpm.
        if (s->beats > 0.0f && frames > 0) {
            setNumber(kLoop, 1);
            setNumber(kSliceLength, s->beats);
            setNumber(kOrigTempo, double(s->sampleRate) * s->beats * 60.0 / frames);
            setNumber(kStartModRange, frames);
        }
    }
    if (flags & 0x20)
        setNumber(kEnd, frames);
    if (flags & 0x40) {
        setNumber(kStartModRange, frames);
        if (s->musicalKey >= 0)
            setNumber(kZoneParam1, s->musicalKey * 0.000001);
    }
    if (flags & 0x80) {
        setNumber(kLowKey, rootKey);
        setNumber(kHighKey, rootKey);
    }
    // Integer midpoint: keys 48 and 72 give 60.
    if (flags & 0x100)
        setNumber(kRootKey, (lowKey + highKey) / 2);
    // Start Mod Range is capped at the sample's length; a negative frame count gives 0.
    if (startModRange > frames)
        startModRange = std::max(frames, 0);
    copySlicesFromSample();
    // Key and velocity bounds feed the parent's zone lookup, so a Group or Mapping parent rebuilds
    // it.
    if (flags & (4 | 8 | 0x80)) {
        if (getParent() != nullptr && (getParent()->isType("Group") || getParent()->isType("Mapping"))) {
            auto* parent = static_cast<Mapping*>(getParent());
            parent->requestLookupRecalc();
            parent->zoneLookupRecalc();
        }
    }
}

void Zone::setTransientsFromSample() { copySlicesFromSample(); }

// With tempo null, returns where the slice starts in microseconds; otherwise returns its length,
// stretched to the tempo. Returns 0 without an instrument context, a positive sample rate or
// slices.
int Zone::getSliceMicrosec(int slice, double const* tempo) const {
    Instrument const* owner = Instrument::of(const_cast<Zone*>(this));
    Context const* context = owner ? owner->context() : nullptr;
    double const rate = sampleRate();
    if (context == nullptr || rate <= 0.0 || slicesLength_ == 0)
        return 0;
    int const count = slices_[0];
    // slice + 2 must be stored because the length reads the next slice's start or the end marker.
    if (slice < 0 || slice >= count || slice + 2 >= slicesLength_)
        return 0;
    double const microsecPerFrame = 1.0e6 / rate;
    // At 48000 Hz, a slice starting at frame 24000 gives 500000 microseconds.
    if (tempo == nullptr)
        return int(std::lround(slices_[slice + 1] * microsecPerFrame));
    double length = (slices_[slice + 2] - slices_[slice + 1]) * microsecPerFrame;
    if (*tempo <= 0.0)
        return int(std::lround(length));
    // A slice recorded at origTempo 120 and played at 60 doubles in length.
    if (origTempo > 0.0)
        length *= origTempo / *tempo;
    else if (sliceLength > 0.0 && context->timeSigNumerator > 0)
        length *= sliceLength * 6.0e7 / (context->timeSigNumerator * microsecPerFrame * *tempo);
    // Clamped to ±2e9 so the rounded result fits an int.
    return int(std::lround(std::clamp(length, -2.0e9, 2.0e9)));
}

}  // namespace tarvo
