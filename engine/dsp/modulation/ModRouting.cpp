/*
 * Defines the routing parameter table, builds each routing's destination list from its owner at
 * construction, and keeps the values voices read (depth, offset, smoothing coefficient,
 * multiplicative) in step with the parameters. The constructor runs buildDestinations before
 * initParams because initParams needs table_, and tableFor gives routings with the same list one
 * shared table. setParameter stores a value first and then rederives through updateDepth or
 * updateSmoothing. curveAt serves Mod's curve lookup.
 */
#include "engine/dsp/modulation/ModRouting.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/dsp/modulation/ModSource.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

// Columns: name, unit, min, default, max, flags, count, type, style, options, formatter.
// "Dest" carries the group's destinations; a routing owned by a mod source or
// a filter replaces the option list with its owner's (see buildDestinations).
constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "ModRouting", nullptr},
    {"Active", nullptr, 0, 1, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Source", nullptr, 0, 18, 35, 0, 1, Integer, StyleModSourceMenu,
     "Constant|Random|Random +|Pitch Bend|Aftertouch|MIDI CC|Key|Velocity|Release Timer|Glide"
     "|Event Param 0|Event Param 1|Event Param 2|Event Param 3|Release Vel|Vel In Zone"
     "|Zone Param 1|Zone Param 2|Mod 1|Mod 2|Mod 3|Mod 4|Mod 5|Mod 6|Mod 7|Mod 8|Mod 9"
     "|Mod 10|Mod 11|Mod 12|Mod 13|Mod 14|Mod 15|Mod 16|Mod 17|Mod 18",
     nullptr},
    {"CC", nullptr, 0, 1, 127, 0, 1, Integer, StylePlain, nullptr, nullptr},
    {"Invert", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Depth", "%", 0, 0.5, 100, 0, 1, Normalized, StyleSquared, nullptr, nullptr},
    {"Smooth", "s", 0.01, 0, 10, 0, 1, Normalized, StyleLogTime, nullptr, nullptr},
    {"Dest", nullptr, 0, 0, 4, 0, 1, Integer, StylePlain, "Volume|Pan|Tune|Sample Start|Custom", nullptr},
    {"Curve Active", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Curve", nullptr, -1, 0, 1, 0, ModRouting::CurvePoints, Real, StyleMix, nullptr, nullptr},
    {"Use MIDI Channel", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Custom Dest", nullptr, 0, 0, 999999, 0, 1, Integer, StyleInternal, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == ModRouting::kCount + 1);
// Matches the 36 "Source" options; the option maximum is 35 and the default 18 is "Mod 1".
static_assert(ModRouting::SourceCount == 36);

// Must equal the "Dest" options of kParams, so tableFor can recognise a group's list and return
// kParams itself.
constexpr char const* kGroupDestinations = "Volume|Pan|Tune|Sample Start|Custom";
constexpr uint32_t FlagMultiplies = 1;
constexpr uint32_t FlagModulatable = 2;
// Display scales of the special destinations: semitones of a tune, octaves of a cutoff.
constexpr double TuneScale = 12.0;
constexpr double CutoffScale = -10.2877;

// What a mod source's routings reach before its own parameters.
char const* sourcePrefix(Module const& owner) {
    if (owner.isType("ModSourceADSR"))
        return "Intensity|Rate|";
    if (owner.isType("ModSourceCustom"))
        return "Intensity|Rate|Level 1|Time 1|Level 2|Time 2|Level 3|Time 3|Level 4|Time 4|";
    return "Intensity|";
}

// The parameter table of routings whose owner gives them `names` as their
// destinations. Tables live as long as the process, like every module's
// table, so a definition handed out stays valid after its routing is gone;
// there is one per distinct list (a handful of owner types).
Param const* tableFor(char const* names, int count) {
    // A null list or the group list uses the static kParams; every other list gets its own copy
    // with its own "Dest" options.
    if (names == nullptr || std::strcmp(names, kGroupDestinations) == 0)
        return kParams;
    struct Table {
        std::string names;
        Param params[ModRouting::kCount + 1];
    };
    static std::mutex mutex;
    static std::vector<std::unique_ptr<Table>> tables;
    // The lock serialises lookup and insertion into the shared list of tables.
    std::lock_guard<std::mutex> lock(mutex);
    for (auto const& table : tables)
        if (table->names == names)
            return table->params;
    auto table = std::make_unique<Table>();
    table->names = names;
    std::copy(std::begin(kParams), std::end(kParams), table->params);
    Param& dest = table->params[ModRouting::kDest];
    // options points into the Table's own string; each Table is heap-allocated and never removed,
    // so the pointer stays valid when the vector grows. An empty list gives no options and a
    // maximum of 0.
    dest.options = count > 0 ? table->names.c_str() : nullptr;
    dest.max = std::max(0, count - 1);
    tables.push_back(std::move(table));
    return tables.back()->params;
}

}  // namespace

bool ModRouting::isModDestination(Param const& param) {
    return param.type == Param::Normalized || (param.flags & FlagModulatable) != 0;
}

bool ModRouting::multipliesInput(Param const& param) { return (param.flags & FlagMultiplies) != 0; }

// The small extra offsets push a value that lands exactly on an index just above it, so truncation
// in curveAt does not round it down. For example, under the default case −1 maps to 0.0001 (index
// 0), 0 to 63.5001 (index 63) and 1 to 127.0001 (index 127).
void ModRouting::curvePlacement(int from, float& scale, float& offset) {
    switch (from) {
    case Constant:
    case RandomPlus:
    case Aftertouch:
    case MidiCC:
    case Velocity:
    case ReleaseTimer:
        scale = 127.0f;
        offset = 0.001f;
        return;
    // A value v lands at 60.001 + 12·v, so one unit spans 12 curve points.
    case Key:
    case Glide:
        scale = 12.0f;
        offset = 60.001f;
        return;
    default:  // the bipolar sources, event and zone parameters, mod sources
        scale = 63.5f;
        offset = 63.5001f;
        return;
    }
}

ModRouting::ModRouting(Module* parent) : Module(parent) {
    // The destination list, and so table_, must exist before initParams reads the table.
    buildDestinations(parent);
    void* const storage[] = {nullptr, &active, &source, &cc, &invert, &depthKnob, &smooth, &dest, &curveActive,
                             curve, &useMidiChannel, &customDest};
    static_assert(sizeof(storage) / sizeof(storage[0]) == kCount);
    initParams(table_, storage, false);
    // These derive depth, offset and smoothing from the field defaults before any parameter is
    // set.
    updateSmoothing();
    updateDepth();
}

void ModRouting::buildDestinations(Module* owner) {
    destNames_[0] = 0;
    multiplyMask_ = 0;
    specialIndex_ = -1;
    int count = 0;
    size_t length = 0;
    auto append = [&](char const* name, size_t n, bool multiplies) {
        // Example: with 120 characters already joined, a 7-character name plus its bar needs 128 >
        // 127 and is rejected.
        if (length + n + (count > 0 ? 1 : 0) > size_t(MaxDestNames))
            return false;  // the joined list is limited; later names are left out
        if (count > 0)
            destNames_[length++] = '|';
        std::memcpy(destNames_ + length, name, n);
        length += n;
        destNames_[length] = 0;
        // Only the first 32 destinations can be marked as multiplying; destMultiplies applies the
        // same limit.
        if (multiplies && count < 32)
            multiplyMask_ |= 1u << count;
        ++count;
        return true;
    };
    // A routing without an owner gets the group's list.
    if (owner == nullptr || owner->isType("Group")) {
        owner_ = Owner::Group;
        std::strcpy(destNames_, kGroupDestinations);
        length = std::strlen(destNames_);
        // Volume is the only multiplying destination in the group's list, and Tune is the one with
        // the special scale.
        count = VoiceDestCount;
        multiplyMask_ = 1u << Volume;
        specialIndex_ = Tune;
        specialScale_ = TuneScale;
    } else {
        owner_ = dynamic_cast<ModSource*>(owner) != nullptr ? Owner::ModSource : Owner::Other;
        if (owner_ == Owner::ModSource) {
            char const* prefix = sourcePrefix(*owner);
            // Each prefix ends with a bar, so strchr always finds one, and the loop stops at the
            // terminating zero.
            for (char const* p = prefix; *p != 0;) {
                char const* bar = std::strchr(p, '|');
                append(p, size_t(bar - p), count == 0);  // "Intensity" multiplies the output
                p = bar + 1;
            }
        }
        Param const* params = owner->getParameterList();
        for (int i = 0; params != nullptr && i < owner->getParameterCount(); ++i) {
            Param const& param = params[i];
            if (!isModDestination(param))
                continue;
            // The index is taken before append increments count.
            int const at = count;
            if (!append(param.name, std::strlen(param.name), multipliesInput(param)))
                break;
            // A parameter is special only by name and maximum; when several match, the last one
            // wins.
            if (std::strcmp(param.name, "Cutoff") == 0 && param.max == 25000) {
                specialIndex_ = at;
                specialScale_ = CutoffScale;
            } else if (std::strcmp(param.name, "Tune") == 0 && param.max == 36) {
                specialIndex_ = at;
                specialScale_ = TuneScale;
            }
        }
    }
    destCount_ = count;
    table_ = tableFor(owner_ == Owner::Group ? nullptr : destNames_, count);
}

void ModRouting::setParameter(int index, ParamValue& value) {
    switch (index) {
    case kActive:
    case kSource:
    case kCC:
    case kInvert:
    case kDest:
    case kCurveActive:
    case kUseMidiChannel:
    // Integer parameters are stored clamped to their range; the others go through
    // Module::setParameter.
    case kCustomDest: storeClamped(index, value); break;
    default: Module::setParameter(index, value); break;
    }
    // Derived values are refreshed only after the new value is stored.
    switch (index) {
    case kSmooth: updateSmoothing(); break;
    case kDest:
        if (Module* owner = getParent())
            ++owner->modificationCounter;  // the editor refreshes the owner's routings
        updateDepth();
        break;
    case kActive:
    case kInvert:
    case kDepth:
    case kSource:
    case kCustomDest: updateDepth(); break;
    default: break;
    }
}

void ModRouting::updateDepth() {
    double d = 0.0;
    // Knob 0.5 gives depth 0.25 and offset 0.75; inverted, it gives −0.25 and offset 1. An
    // inactive routing gets depth 0 and offset 1, so a multiplied destination is scaled by exactly
    // 1.
    if (active) {
        double const knob = std::clamp(depthKnob, 0.0, 1.0);
        d = knob * knob;
        if (invert)
            d = -d;
    }
    depth = float(d);
    offset = d > 0.0 ? float(1.0 - d) : 1.0f;
    multiplicative = destMultiplies(dest);
    // The pitch-bend range applies only when Pitch Bend feeds the destination that carries the
    // tune scale.
    bendScaled_ = source == PitchBend && dest == specialIndex_ && specialScale_ == TuneScale;
}

void ModRouting::setCustomDest(int code) {
    // The code is clamped to the table's 0…999999.
    customDest = std::clamp(code, 0, int(table_[kCustomDest].max));
    // Only a group's list has "Custom"; elsewhere that index is a real destination.
    if (customDest != 0 && owner_ == Owner::Group)
        dest = Custom;
    updateDepth();
}

void ModRouting::setBlockTime(float seconds) {
    // Non-positive or unchanged block times leave the coefficient as it is.
    if (seconds > 0.0f && seconds != blockTime) {
        blockTime = seconds;
        updateSmoothing();
    }
}

void ModRouting::setPitchBendRange(float const* octaves) { pitchBendRange_ = octaves; }

void ModRouting::updateSmoothing() {
    double const s = std::clamp(smooth, 0.0, 1.0);
    // Smooth 0 gives about 1e-8 s, and so a coefficient of 1 (the value jumps at once). Smooth 0.5
    // gives 0.01·e^3.45 ≈ 0.316 s, a half-time of 0.158 s, and with a block time of 0.001 a
    // coefficient of about 0.0063. Smooth 1 gives about 10 s, so the value is held.
    double const seconds = s > 0.01 ? 0.01 * std::exp(6.909 * s) : s + 1e-8;
    double const half = seconds / 2.0;
    smoothHalfTime = float(half);
    // From a half-time of 5 s on, the value of the note's start is held.
    smoothCoefficient = half >= 5.0 ? 0.0f : float(std::min(1.0, double(blockTime) / half));
}

float ModRouting::curveAt(float value, float scale, float placement) {
    float const position = value * scale + placement;
    // A non-finite position falls on point 0; otherwise the position is clamped to 0…127 and
    // truncated.
    int index = std::isfinite(position) ? int(std::clamp(position, 0.0f, float(CurvePoints - 1))) : 0;
    index = std::clamp(index, 0, CurvePoints - 1);
    lastCurveIndex = index;
    return float(curve[index]);
}

}  // namespace tarvo
