// SPDX-License-Identifier: GPL-3.0-or-later
// The parameter table of FilterLP12; the processing is SvfPassFilter's.
#include "engine/dsp/filters/SvfPassFilter.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

// Module-list flags for the ModRoutings row, as in the other filter tables.
constexpr uint32_t ListFlags = 0xC0000000u;

// The row order has to match SvfPassFilter's Index, since the static_assert below checks the count
// against SvfPassFilter::kCount.
constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterLP12", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Cutoff", "Hz", 20, 0.549, 25000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Resonance", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == SvfPassFilter::kCount + 1);

}  // namespace

// Selects the low-pass output and hands over this table; all parameter binding and rendering
// happen in SvfPassFilter.
FilterLP12::FilterLP12(Module* parent) : SvfPassFilter(parent, Output::Low, kParams) {}

}  // namespace tarvo
