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

struct Entry {
    char const* typeName;
    Param const* table;
};

constexpr Entry Tables[] = {
    {"EffectReverb", EffectReverbTable},
    {"EffectNonLinearReverb", EffectNonLinearReverbTable},
    {"EffectConvolution", EffectConvolutionTable},
};

}  // namespace

void registerEffectTables(ModuleRegistry& registry) {
    for (Entry const& entry : Tables)
        registry.registerTable(entry.typeName, entry.table);
}

}  // namespace tarvo
