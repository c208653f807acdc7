// Parameter tables of the bus effects whose classes are not written yet.
//
// Columns: name, unit, min, default, max, flags, count, type, style, options,
// formatter. A Normalized default is a position 0..1; the others are plain.
//
// Every Normalized parameter of an effect is a possible "EffectMod" target,
// named in the modulator's "Dest" list in table order.

#include "engine/dsp/CatalogueTables.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

// The modulator list re-runs the instrument's audio initialisation when changed.
constexpr uint32_t ListFlags = 0xC0000000u;
// Loading an impulse restarts audio.
constexpr uint32_t ReinitFlags = 0x40000000u;

// ------------------------------------------------ delay and modulation --

// ------------------------------------------------------------------ tone --

// ---------------------------------------------------------------- spaces --

constexpr Param EffectReverbTable[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "EffectReverb", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"EffectMods", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Time", "%", 0, 0.5, 100, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"Pre Delay", "ms", 0, 0.283, 200, 0, 1, Normalized, StyleSquared, nullptr, nullptr},
    {"Low Cut", "Hz", 20, 0.5, 2000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"High Cut", "kHz", 2, 0.7, 20, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Damping", "kHz", 2, 0.7, 20, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Dry", "dB", -100, 1, 0, 0, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"Wet", "dB", -100, 0.629960525, 0, 0, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"Low Damping", "Hz", 20, 0, 2000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Mix", "%", 0, 0.5, 100, 0, 1, Normalized, StyleMix, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};

constexpr Param EffectNonLinearReverbTable[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "EffectNonLinearReverb", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"EffectMods", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Time", "ms", 0, 0.4, 500, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Low Cut", "Hz", 20, 0.25, 2000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"High Cut", "kHz", 2, 0.75, 20, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Dry", "dB", -100, 1, 0, 0, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"Wet", "dB", -100, 0.629960525, 0, 0, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"Mix", "%", 0, 0.5, 100, 0, 1, Normalized, StyleMix, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};

// "Impulse" lists the impulse sample paths; "Select Impulse" picks one (1-based).
// "Mode" reports the loaded impulse's layout, or that it is still decoding.
constexpr Param EffectConvolutionTable[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "EffectConvolution", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"EffectMods", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Impulse", nullptr, 0, 0, 0, ReinitFlags, 1, String, StyleFileName, nullptr, nullptr},
    {"Mode", nullptr, 0, 0, 4, 0, 1, Integer, StyleStatus, "|Mono|Stereo|True Stereo|Calculating...", nullptr},
    {"Quality", "kHz", 2, 1, 20, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Input Width", "%", 0, 1, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Pre Delay", "ms", 0, 0, 200, 0, 1, Normalized, StyleSquared, nullptr, nullptr},
    {"Dry", "dB", -100, 1, 0, 0, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"Wet", "dB", -100, 0.629960525, 0, 0, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"Decay", "dB/sec", -100, 0.501, 18, 0, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"Select Impulse", nullptr, 1, 1, 999, 0, 1, Integer, StylePlain, nullptr, nullptr},
    {"Mix", "%", 0, 0.5, 100, 0, 1, Normalized, StyleMix, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};

// ------------------------------------------------------- rhythm and pitch --

constexpr Param EffectGrainPitchTable[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "EffectGrainPitch", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"EffectMods", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Delay", nullptr, 0, 0, 4, 0, 1, Normalized, StyleSquared, nullptr, nullptr},
    {"Sync", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "sec|beats", nullptr},
    {"Random Delay", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Feedback", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Grain Size", "ms", 8, 0.6, 800, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Tempo Track", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Random Size", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Density", "x", 0, 0.5, 4, 0, 1, Normalized, StyleSquared, nullptr, nullptr},
    {"Snap To Grid", nullptr, 0, 0, 7, 0, 1, Integer, StylePlain, "Off|4|4T|8|8T|16|16T|32", nullptr},
    {"Direction", nullptr, 0, 0, 3, 0, 1, Integer, StylePlain, "Forward|Reverse|Alt.|Random", nullptr},
    {"Pitch", "semi", -24, 0.5, 24, 0, 1, Normalized, StyleDecimals2, nullptr, nullptr},
    {"De-Glitch", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Alt. Pitch", "semi", 0, 0, 12, 0, 1, Normalized, StyleSquared, nullptr, nullptr},
    {"Random Pitch", "semi", 0, 0, 12, 0, 1, Normalized, StyleSquared, nullptr, nullptr},
    {"Alt. Pan", "%", -100, 0.5, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Random Pan", "%", 0, 0, 200, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Low Cut", "Hz", 20, 0, 2000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Limiter", "s", 0.01, 1, 1, 0, 1, Normalized, StyleLogTime, nullptr, nullptr},
    {"Dry", "dB", -100, 0.629960525, 12.04, 0, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"Wet", "dB", -100, 0.629960525, 12.04, 0, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"Mix", "%", 0, 0.5, 100, 0, 1, Normalized, StyleMix, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};

// "Beat Mask": one decimal digit per beat (leftmost is beat 0); bit 0 of a
// digit allows gating, bit 1 repeats, bit 2 reverses and re-pitching.
// The "Can ..." values are probabilities of the action per slice.
constexpr Param EffectBeatCutterTable[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "EffectBeatCutter", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"EffectMods", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Grid", nullptr, 0, 6, 8, 0, 1, Integer, StylePlain, "2|2T|4|4T|8|8T|16|16T|32", nullptr},
    {"Swing", "%", -200, 0.5, 200, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Grid Per Beat", nullptr, 1, 4, 8, 0, 1, Integer, StylePlain, nullptr, nullptr},
    {"Beat Mask", nullptr, 0, 77777777, 77777777, 0, 1, Integer, StylePlain, nullptr, nullptr},
    {"Can Gate", "%", 0, 1, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Gate Length", "%", 0, 0.7, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Gate Depth", "%", 0, 1, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Gate Filter", "%", -100, 0.5, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Filter Random", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Can Repeat", "%", 0, 0.25, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Can Reverse", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Reverse Offset", "beats", 0, 0.1, 1, 0, 1, Normalized, StyleDecimals2, nullptr, nullptr},
    {"Can Repitch", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Smooth", "ms", 0, 0.25, 10, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"Mix", "%", 0, 1, 100, 0, 1, Normalized, StyleMix, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};

struct Entry {
    char const* typeName;
    Param const* table;
};

constexpr Entry Tables[] = {
    {"EffectReverb", EffectReverbTable},
    {"EffectNonLinearReverb", EffectNonLinearReverbTable},
    {"EffectConvolution", EffectConvolutionTable},
    {"EffectGrainPitch", EffectGrainPitchTable},
    {"EffectBeatCutter", EffectBeatCutterTable},
};

}  // namespace

void registerEffectTables(ModuleRegistry& registry) {
    for (Entry const& entry : Tables)
        registry.registerTable(entry.typeName, entry.table);
}

}  // namespace tarvo
