/*
 * Describes VoiceGroup's settings as a parameter table and binds each row, by position, to the
 * member field that holds its value, so parameter writes land directly in those fields.
 */
#include "engine/voice/VoiceGroup.h"

namespace tarvo {
namespace {

// Rows follow the Index enum order and end with an all-null row; the "Voice Stealing" labels
// follow the Stealing enum order.
constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, Param::String, Param::StyleFixed, "VoiceGroup", nullptr},
    {"Name", nullptr, 0, 0, 0, 0, 1, Param::String, Param::StylePlain, nullptr, nullptr},
    {"Max Voices", nullptr, 1, 32, 999, 0xC0000000u, 1, Param::Integer, Param::StylePlain, nullptr, nullptr},
    {"Per-Key Voices", nullptr, 0, 0, 999, 0, 1, Param::Integer, Param::StylePlain, "-", nullptr},
    {"Voices", nullptr, 0, 0, 999, 0, 1, Param::Integer, Param::StyleStatus, nullptr, nullptr},
    {"Voice Stealing", nullptr, 0, 0, 4, 0, 1, Param::Integer, Param::StylePlain,
     "Oldest|Newest|Highest|Lowest|Quietest", nullptr},
    {"Prefer Released", nullptr, 0, 1, 1, 0, 1, Param::Integer, Param::StyleSwitch, "Off|On", nullptr},
    {"Exclusive Group", nullptr, 0, 0, 999, 0, 1, Param::Integer, Param::StylePlain, "-", nullptr},
    {"Fade Time", "ms", 0, 10, 10000, 0, 1, Param::Integer, Param::StylePlain, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Param::Integer, 0, nullptr, nullptr},
};
// One row per Index entry plus the closing row, so adding an Index without a row fails to compile.
static_assert(sizeof(kParams) / sizeof(kParams[0]) == VoiceGroup::kCount + 1);

}  // namespace

VoiceGroup::VoiceGroup(Module* parent) : Module(parent) {
    // Pointers pair with kParams rows by position; the fixed "Module" row stores nowhere.
    void* const storage[] = {nullptr, &name, &maxVoices, &perKeyVoices, &voices, &voiceStealing,
                             &preferReleased, &exclusiveGroup, &fadeTime};
    initParams(kParams, storage, false);
}

// Every parameter index takes this one path; nothing else in the group reacts to a change here.
void VoiceGroup::setParameter(int index, ParamValue& value) { storeClamped(index, value); }

}  // namespace tarvo
