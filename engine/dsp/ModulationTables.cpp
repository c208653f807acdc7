// Parameter tables of the modulation sources and of the routing module.
//
// Columns: name, unit, min, default, max, flags, count, type, style, options,
// formatter. A Normalized default is a position 0..1; the others are plain.

#include "engine/dsp/CatalogueTables.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

// Child lists whose change re-runs the instrument's audio initialisation.
constexpr uint32_t ListFlags = 0xC0000000u;

// Segment times share one logarithmic range: 0.01 s at 0.01, 16 s at 1.
constexpr Param ModSourceADSRTable[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "ModSourceADSR", nullptr},
    {"Name", nullptr, 0, 0, 0, 0, 1, String, StylePlain, nullptr, nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Attack", "s", 0.01, 0, 16, 0, 1, Normalized, StyleLogTime, nullptr, nullptr},
    {"Attack Curve", "%", -100, 0, 100, 0, 1, Real, StyleDecimals0, nullptr, nullptr},
    {"Hold", "s", 0.01, 0, 16, 0, 1, Normalized, StyleLogTime, nullptr, nullptr},
    {"Decay", "s", 0.01, 0.5, 16, 0, 1, Normalized, StyleLogTime, nullptr, nullptr},
    {"Decay Curve", "%", -100, 50, 100, 0, 1, Real, StyleDecimals0, nullptr, nullptr},
    {"Sustain", "dB", -100, 0, 0, 0, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"Release", "s", 0.01, 0.25, 16, 0, 1, Normalized, StyleLogTime, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};

// "Curve": segment count, loop start, loop end, then 17 segments of
// (level, time, curve). The drawn default shape is the class's to fill in.
constexpr Param ModSourceCustomTable[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "ModSourceCustom", nullptr},
    {"Name", nullptr, 0, 0, 0, 0, 1, String, StylePlain, nullptr, nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Curve", nullptr, -1000, 0, 1000, 0, 54, Real, StyleCurve, nullptr, nullptr},
    {"Sync", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "sec|beats", nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};

constexpr Param ModSourceLFOTable[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "ModSourceLFO", nullptr},
    {"Name", nullptr, 0, 0, 0, 0, 1, String, StylePlain, nullptr, nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Wave", nullptr, 0, 0, 7, 0, 1, Integer, StylePlain, "Sine|Triangle|Square|Saw|Random|Drift|Saw Up|Saw Exp", nullptr},
    {"Rate", "Hz", 0.01, 0.5, 100, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Sync", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Hz|beats", nullptr},
    {"Retrigger", nullptr, 0, 1, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Start Phase", "deg", 0, 0, 360, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Unipolar", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};

// "Sequence" value k sets the step's level to k/12.
constexpr Param ModSourceStepSeqTable[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "ModSourceStepSeq", nullptr},
    {"Name", nullptr, 0, 0, 0, 0, 1, String, StylePlain, nullptr, nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Rate", "beats", 0.125, 0.25, 32, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Steps", nullptr, 1, 16, 32, 0, 1, Integer, StylePlain, nullptr, nullptr},
    {"Sequence", nullptr, -12, 0, 12, 0, 32, Real, StyleDecimals0, nullptr, nullptr},
    {"Retrigger", nullptr, 0, 1, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};

// "Dest" carries the group's destinations; a routing owned by a mod source or
// a filter rebuilds its option list from its owner when it is constructed.
constexpr Param ModRoutingTable[] = {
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
    {"Curve", nullptr, -1, 0, 1, 0, 128, Real, StyleMix, nullptr, nullptr},
    {"Use MIDI Channel", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Custom Dest", nullptr, 0, 0, 999999, 0, 1, Integer, StyleInternal, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};

}  // namespace

void registerModulationTables(ModuleRegistry& registry) {
    registry.registerTable("ModSourceADSR", ModSourceADSRTable);
    registry.registerTable("ModSourceCustom", ModSourceCustomTable);
    registry.registerTable("ModSourceLFO", ModSourceLFOTable);
    registry.registerTable("ModSourceStepSeq", ModSourceStepSeqTable);
    registry.registerTable("ModRouting", ModRoutingTable);
}

}  // namespace tarvo
