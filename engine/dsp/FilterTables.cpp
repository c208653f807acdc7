// Parameter tables of the per-voice chain: filters, utility processors,
// oscillators and the time-stretcher, plus the "Wavetable" container the
// wavetable and FM oscillators read.
//
// Columns: name, unit, min, default, max, flags, count, type, style, options,
// formatter. A Normalized default is a position 0..1; the others are plain.
//
// Flags bit 0 (1) makes the parameter's modulation input multiply instead of
// add; bit 1 (2) makes a parameter that is not Normalized a modulation
// destination all the same. Every Normalized parameter is a destination, in
// table order, so reordering rows changes the routings' destination indices.

#include "engine/dsp/CatalogueTables.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

// Child lists whose change re-runs the instrument's audio initialisation.
constexpr uint32_t ListFlags = 0xC0000000u;
constexpr uint32_t Multiplies = 1;
constexpr uint32_t Modulatable = 2;

// ---------------------------------------------------------------- filters --

constexpr Param FilterLP6Table[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterLP6", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Cutoff", "Hz", 20, 0.549, 25000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};

constexpr Param FilterLP12Table[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterLP12", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Cutoff", "Hz", 20, 0.549, 25000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Resonance", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};

constexpr Param FilterLP24Table[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterLP24", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Cutoff", "Hz", 20, 0.549, 25000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Resonance", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};

constexpr Param FilterHP6Table[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterHP6", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Cutoff", "Hz", 20, 0.549, 25000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};

constexpr Param FilterHP12Table[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterHP12", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Cutoff", "Hz", 20, 0.549, 25000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Resonance", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};

constexpr Param FilterBP6Table[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterBP6", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Cutoff", "Hz", 20, 0.549, 25000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Resonance", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};

constexpr Param FilterEQTable[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterEQ", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Freq", "Hz", 40, 0.5, 16000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Width", "oct", 0.333, 0.5, 3, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Gain", "dB", -20, 0.5, 20, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};

constexpr Param FilterDampingTable[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterDamping", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Cutoff", "Hz", 20, 0.549, 25000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Damping", "dB/oct", 0, 0.5, 24, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};

constexpr Param FilterShelfTable[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterShelf", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Freq", "Hz", 40, 0.5, 16000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Low Gain", "dB", -20, 0.5, 20, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"High Gain", "dB", -20, 0.5, 20, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};

struct Entry {
    char const* typeName;
    Param const* table;
};

constexpr Entry Tables[] = {
    {"FilterLP6", FilterLP6Table},
    {"FilterLP12", FilterLP12Table},
    {"FilterLP24", FilterLP24Table},
    {"FilterHP6", FilterHP6Table},
    {"FilterHP12", FilterHP12Table},
    {"FilterBP6", FilterBP6Table},
    {"FilterEQ", FilterEQTable},
    {"FilterDamping", FilterDampingTable},
    {"FilterShelf", FilterShelfTable},
};

}  // namespace

void registerFilterTables(ModuleRegistry& registry) {
    for (Entry const& entry : Tables)
        registry.registerTable(entry.typeName, entry.table);
}

}  // namespace tarvo
