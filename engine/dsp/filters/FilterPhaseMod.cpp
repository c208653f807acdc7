/*
 * Registers the comb filter under a second type name. The class adds no processing of its own: it
 * hands FilterComb its own parameter table, whose fixed Module entry reads FilterPhaseMod.
 */
#include "engine/dsp/filters/FilterPhaseMod.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

constexpr uint32_t ListFlags = 0xC0000000u;  // a routing change re-runs audio initialisation

// The comb's layout under this type's name.
constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterPhaseMod", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Tune", "Hz", 30, 0.3728, 10000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Keytrack", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Feedback", "%", -100, 0.5, 100, 0, 1, Normalized, StyleDecimals2, nullptr, nullptr},
    {"Damping", "Hz", 20, 1, 25000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Stiffness", "%", 0, 0, 100, 0, 1, Real, StyleDecimals0, nullptr, nullptr},
    {"Mix", "%", -100, 1, 100, 0, 1, Normalized, StyleMix, nullptr, nullptr},
    {"Mix Mode", nullptr, 0, 1, 1, 0, 1, Integer, StyleSwitch, "Pre|Post", nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
// Ties the table length to FilterComb::kCount plus the null terminator, so a parameter added to
// the comb without a row here stops the build.
static_assert(sizeof(kParams) / sizeof(kParams[0]) == FilterComb::kCount + 1);

}  // namespace

// Rendering and state all come from FilterComb; the table is the only difference.
FilterPhaseMod::FilterPhaseMod(Module* parent) : FilterComb(parent, kParams) {}

}  // namespace tarvo
