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

// ------------------------------------------------------ utility processors --

// ------------------------------------------------------------ oscillators --
// "Tune" of the pitched oscillators: centre 0.5 adds three octaves, +-36 semitones.

constexpr Param FilterAnalogOscTable[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterAnalogOsc", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Tune", nullptr, -36, 0.5, 36, 0, 1, Normalized, StyleDecimals2, nullptr, nullptr},
    {"Saw", "%", 0, 1, 100, Multiplies, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Pulse", "%", 0, 0, 100, Multiplies, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Pulse Width", "%", 0, 0.5, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Min Width", "%", 0, 1, 10, 0, 1, Real, StyleDecimals2, nullptr, nullptr},
    {"Triangle", "%", 0, 0, 100, Multiplies, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Sub", "%", 0, 0, 100, Multiplies, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Noise", "%", 0, 0, 100, Multiplies, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"DC Blocking", "Hz", 0, 20, 1000, 0, 1, Real, StyleDecimals1, nullptr, nullptr},
    {"Phase Mode", nullptr, 0, 2, 2, 0, 1, Integer, StylePlain, "Reset|Free|Random", nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};

constexpr Param FilterSuperOscTable[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterSuperOsc", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Oscillators", nullptr, 1, 4, 7, 0, 1, Integer, StylePlain, nullptr, nullptr},
    {"Tune", nullptr, -36, 0.5, 36, 0, 1, Normalized, StyleDecimals2, nullptr, nullptr},
    {"Detune", "%", 0, 0.25, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Mix", "%", 0, 0.5, 100, Multiplies, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Sub", "%", 0, 0, 100, Multiplies, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};

constexpr Param FilterSineOscTable[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterSineOsc", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Tune", "Hz", 2, 0.52916251, 20000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Keytrack", nullptr, 0, 1, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Mix", "%", 0, 0.5, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Ring Mod", nullptr, 0, 0, 2, 0, 1, Integer, StylePlain, "Off|On|Hard", nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};

// Operator rows follow the grouped layout: the switches, ratios, waves and
// levels of operators 2 to 4 sit together, then the routing of each.
constexpr Param FilterFMOscTable[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterFMOsc", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Tune", "semi", -36, 0.5, 36, 0, 1, Normalized, StyleDecimals2, nullptr, nullptr},
    {"HF Damping", nullptr, 24, 72, 108, 0, 1, Integer, StyleNote, nullptr, nullptr},
    {"Wavetable", nullptr, -1, -1, 999, 0, 1, Integer, StylePlain, "-", nullptr},
    {"Op1", nullptr, 0, 1, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Op1 Wave", nullptr, 1, 1, 999, 0, 1, Integer, StylePlain, nullptr, nullptr},
    {"Op1 Level", "dB", -100, 0.6935, 9.54, Multiplies, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"Op2", nullptr, 0, 1, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Op3", nullptr, 0, 1, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Op4", nullptr, 0, 1, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Op2 Ratio", nullptr, 0, 1, 32, Modulatable, 1, Real, StyleMix, nullptr, nullptr},
    {"Op3 Ratio", nullptr, 0, 1, 32, Modulatable, 1, Real, StyleMix, nullptr, nullptr},
    {"Op4 Ratio", nullptr, 0, 1, 32, Modulatable, 1, Real, StyleMix, nullptr, nullptr},
    {"Op2 Wave", nullptr, 1, 1, 999, 0, 1, Integer, StylePlain, nullptr, nullptr},
    {"Op3 Wave", nullptr, 1, 1, 999, 0, 1, Integer, StylePlain, nullptr, nullptr},
    {"Op4 Wave", nullptr, 1, 1, 999, 0, 1, Integer, StylePlain, nullptr, nullptr},
    {"Op2 Level", "dB", -100, 0, 9.54, Multiplies, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"Op3 Level", "dB", -100, 0, 9.54, Multiplies, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"Op4 Level", "dB", -100, 0, 9.54, Multiplies, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"Op2 Dest", nullptr, 0, 1, 1, 0, 1, Integer, StyleSwitch, "Out|Op1", nullptr},
    {"Op3 Dest", nullptr, 0, 0, 2, 0, 1, Integer, StylePlain, "Out|Op1|Op2", nullptr},
    {"Op4 Feedback", "%", 0, 0, 100, 0, 1, Real, StyleDecimals0, nullptr, nullptr},
    {"Op4 Dest", nullptr, 0, 3, 3, 0, 1, Integer, StylePlain, "Out|Op1|Op2|Op3", nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};

// "Index" shows the wave being played; it is not set from outside.
constexpr Param FilterWavetableOscTable[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterWavetableOsc", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Tune", nullptr, -36, 0.5, 36, 0, 1, Normalized, StyleDecimals2, nullptr, nullptr},
    {"Wavetable", nullptr, 0, 0, 999, 0, 1, Integer, StylePlain, nullptr, nullptr},
    {"Wave", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Index", nullptr, 0, 0, 9999, 0, 1, Integer, StyleStatus, nullptr, nullptr},
    {"Smooth", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Random Phase", "%", 0, 0, 100, Modulatable | Multiplies, 1, Real, StyleDecimals0, nullptr, nullptr},
    {"Mix", "%", 0, 0.5, 100, Multiplies, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};

constexpr Param FilterSampleOscTable[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterSampleOsc", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Mapping", nullptr, 1, 1, 9999, 0, 1, Integer, StylePlain, nullptr, nullptr},
    {"Key Shift", nullptr, -128, 0, 128, 0, 1, Integer, StylePlain, nullptr, nullptr},
    {"Tune", nullptr, -36, 0.5, 36, 0, 1, Normalized, StyleDecimals2, nullptr, nullptr},
    {"Keytrack", nullptr, 0, 1, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Sample Pos", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Mix", "%", 0, 1, 100, Multiplies, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Grain Mode", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Grain Size", "ms", 0.1, 0.75, 1000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Sample Speed", "%", -200, 0.75, 200, Multiplies, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"Tempo Track", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Random Pitch", "semi", 0, 0, 12, 0, 1, Normalized, StyleSquared, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};

constexpr Param FilterTimestretchTable[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterTimestretch", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Speed", "%", 0, 0.5, 200, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"Keytrack", nullptr, 0, 1, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Tempo Track", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Smoothing", "%", 0, 25, 100, 0, 1, Real, StyleDecimals0, nullptr, nullptr},
    {"Formant Shift", nullptr, -12, 0.5, 12, 0, 1, Normalized, StyleDecimals2, nullptr, nullptr},
    {"Formant Track", "%", 0, 100, 100, 0, 1, Real, StyleDecimals0, nullptr, nullptr},
    {"End Decay", "dB/sec", -100, 0, 0, 0, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"End Damping", "Hz", 20, 1, 25000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};

// "Waves": [harmonics per wave H, wave count W, then W x H packed words, each
// one harmonic's complex coefficient as two signed 16-bit halves]. The four
// starting waves are the class's to fill in.
constexpr Param WavetableTable[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "Wavetable", nullptr},
    {"Name", nullptr, 0, 0, 0, 0, 1, String, StylePlain, nullptr, nullptr},
    {"Waves", nullptr, -2147483648.0, 0, 2147483647.0, 0, 0, Integer, StyleWaveList, nullptr, nullptr},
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
    {"FilterAnalogOsc", FilterAnalogOscTable},
    {"FilterFMOsc", FilterFMOscTable},
    {"FilterSampleOsc", FilterSampleOscTable},
    {"FilterSineOsc", FilterSineOscTable},
    {"FilterSuperOsc", FilterSuperOscTable},
    {"FilterWavetableOsc", FilterWavetableOscTable},
    {"FilterTimestretch", FilterTimestretchTable},
    {"Wavetable", WavetableTable},
};

}  // namespace

void registerFilterTables(ModuleRegistry& registry) {
    for (Entry const& entry : Tables)
        registry.registerTable(entry.typeName, entry.table);
}

}  // namespace tarvo
