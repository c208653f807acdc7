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

// ------------------------------------------------------- drive and colour --

constexpr Param EffectSaturationTable[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "EffectSaturation", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"EffectMods", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Thresh", "dB", -24, 0.5, 0, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"Drive", "dB", 0, 0, 40, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"Low Drive", "dB", -12, 0.5, 12, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"High Drive", "dB", -12, 0.5, 12, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"Density", "%", -100, 0.75, 100, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"High Bypass", "Hz", 40, 0.5, 16000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};

// "Curve": 101 points over the input range -1..1 for the "Curve..." mode; the
// identity default is the class's to fill in.
constexpr Param EffectDistortionTable[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "EffectDistortion", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"EffectMods", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Drive", "dB", 0, 0.5, 60, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"Mode", nullptr, 0, 0, 2, 0, 1, Integer, StylePlain, "Transistor|Tube|Curve...", nullptr},
    {"Low Cut", "Hz", 20, 0, 1000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"High Cut", "kHz", 1, 1, 25, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Dry", "dB", -100, 0, 0, 0, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"Wet", "dB", -100, 0.629960525, 0, 0, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"Rectify", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Curve", nullptr, -1, 0, 1, 0, 101, Real, StyleDecimals2, nullptr, nullptr},
    {"Mix", "%", 0, 0.5, 100, 0, 1, Normalized, StyleMix, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};

// Four bands, each listed kind by kind: all band switches, then all curves, ...
constexpr Param EffectMultiDistortionTable[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "EffectMultiDistortion", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"EffectMods", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Band 1", nullptr, 0, 1, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Band 2", nullptr, 0, 1, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Band 3", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Band 4", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"1 Curve", nullptr, -100, 0, 100, 0, 1, Integer, StylePlain, nullptr, nullptr},
    {"2 Curve", nullptr, -100, 0, 100, 0, 1, Integer, StylePlain, nullptr, nullptr},
    {"3 Curve", nullptr, -100, 0, 100, 0, 1, Integer, StylePlain, nullptr, nullptr},
    {"4 Curve", nullptr, -100, 0, 100, 0, 1, Integer, StylePlain, nullptr, nullptr},
    {"1 Cutoff", "Hz", 31.25, 0.5, 8000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"2 Cutoff", "Hz", 31.25, 0.5, 8000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"3 Cutoff", "Hz", 31.25, 0.5, 8000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"4 Cutoff", "Hz", 31.25, 0.5, 8000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"1 Resonance", "%", -12.4, 0.1104, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"2 Resonance", "%", -12.4, 0.1104, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"3 Resonance", "%", -12.4, 0.1104, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"4 Resonance", "%", -12.4, 0.1104, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"1 Tilt", "%", -100, 0.5, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"2 Tilt", "%", -100, 0.5, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"3 Tilt", "%", -100, 0.5, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"4 Tilt", "%", -100, 0.5, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"1 Drive", "dB", -20, 0.25, 60, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"2 Drive", "dB", -20, 0.25, 60, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"3 Drive", "dB", -20, 0.25, 60, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"4 Drive", "dB", -20, 0.25, 60, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"1 Level", "dB", -100, 0.629960525, 12.04, 0, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"2 Level", "dB", -100, 0.629960525, 12.04, 0, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"3 Level", "dB", -100, 0.629960525, 12.04, 0, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"4 Level", "dB", -100, 0.629960525, 12.04, 0, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"1 Pan", nullptr, -100, 0, 100, 0, 1, Normalized, StylePan, nullptr, nullptr},
    {"2 Pan", nullptr, -100, 1, 100, 0, 1, Normalized, StylePan, nullptr, nullptr},
    {"3 Pan", nullptr, -100, 0, 100, 0, 1, Normalized, StylePan, nullptr, nullptr},
    {"4 Pan", nullptr, -100, 1, 100, 0, 1, Normalized, StylePan, nullptr, nullptr},
    {"Low Bypass", "Hz", 10, 0, 1000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"High Bypass", "kHz", 1, 1, 25, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Mix", "%", 0, 0.5, 100, 0, 1, Normalized, StyleMix, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};

// "Noise": eight crackle amplitudes, one per noise magnitude band.
// "Buzz" is kept for descriptions; the generator does not use it.
constexpr Param EffectGrungeTable[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "EffectGrunge", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"EffectMods", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Bandwidth", "kHz", 4, 1, 16, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Noise", "%", 0, 0, 100, 0, 8, Real, StyleDecimals0, nullptr, nullptr},
    {"Hum", "dB", -100, 0, 0, 0, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"Frequency", "Hz", 50, 60, 400, 0, 1, Real, StyleDecimals1, nullptr, nullptr},
    {"Harmonics", "%", -100, 0.5, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Buzz", "dB", -100, 0, 0, 0, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"Modulate", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Dry", "dB", -100, 1, 0, 0, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};

// The six Normalized rows are the modulator targets, in this order: Sample Rate, Jitter, Mix, Bit
// Depth, Bit Bias, Slew Rate. Mix sits between Jitter and Bit Depth, so it is the third Dest
// entry, and moving any row renumbers every target after it. Bypass, EffectMods and Module are not
// Normalized and never appear in Dest. Mix, Slew Rate and Bit Depth all default to position 1, the
// top of their ranges, which for Bit Depth is 16. Jitter and Bit Bias start at 0.
constexpr Param EffectLoFiTable[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "EffectLoFi", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"EffectMods", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Sample Rate", "kHz", 2, 0.5, 50, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Jitter", "%", 0, 0, 50, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Mix", "%", 0, 1, 100, 0, 1, Normalized, StyleMix, nullptr, nullptr},
    {"Bit Depth", nullptr, 2, 1, 16, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"Bit Bias", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Slew Rate", "%", 0, 1, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};

// Model letters: F, V, M and M HOT select the four amplifier models.
constexpr Param EffectGuitarAmpsTable[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "EffectGuitarAmps", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"EffectMods", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Model", nullptr, 0, 0, 3, 0, 1, Integer, StylePlain, "F|V|M|M HOT", nullptr},
    {"Gain", "%", 0, 0.5, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Bass", "%", 0, 0.5, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Mid", "%", 0, 0.5, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Treble", "%", 0, 0.5, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Volume", "%", 0, 1, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Output", "dB", -100, 0.629960525, 12, 0, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};

// ------------------------------------------------ delay and modulation --

// ------------------------------------------------------------------ tone --

constexpr Param EffectEQTable[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "EffectEQ", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"EffectMods", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Low Gain", "dB", -20, 0.5, 20, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"Low Freq", "Hz", 50, 0.25, 800, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Mid 1 Gain", "dB", -20, 0.5, 20, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"Mid 1 Freq", "Hz", 40, 0.5, 16000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Mid 1 Width", "oct", 0.333, 0.5, 3, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Mid 2 Gain", "dB", -20, 0.5, 20, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"Mid 2 Freq", "Hz", 40, 0.6902, 16000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Mid 2 Width", "oct", 0.333, 0.5, 3, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"High Gain", "dB", -20, 0.5, 20, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"High Freq", "kHz", 1, 0.75, 16, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Output", "dB", -20, 0.5, 20, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"Low Contour", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"High Contour", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Type", nullptr, 0, 0, 1, 0, 1, Integer, StyleInternal, "I|II", nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};

// Three band levels and two split frequencies, all five Normalized and so all five Dest targets,
// in table order. The band levels default to position 1, the top of 0..100 %. Both split
// frequencies share the same 25..25000 Hz span and differ only in default, one third and two
// thirds of the way along. Each is stored on its own row with its own value. The table has no Mix
// row, so there is no wet/dry target for this effect.
constexpr Param EffectIsolatorEQTable[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "EffectIsolatorEQ", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"EffectMods", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Low", "%", 0, 1, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Mid", "%", 0, 1, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"High", "%", 0, 1, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Low Freq", "Hz", 25, 0.33333, 25000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"High Freq", "Hz", 25, 0.66667, 25000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};

// "Cutoff" sweeps low-pass (below the centre), open, high-pass (above).
constexpr Param EffectMasterFilterTable[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "EffectMasterFilter", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"EffectMods", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Cutoff", nullptr, -100, 0.5, 100, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"Low Reso", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"Low Reso Track", "%", -100, 0.5, 100, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"High Reso", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"High Reso Track", "%", -100, 0.5, 100, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"Low Boost", "dB", 0, 0, 12, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"Low Freq", "Hz", 40, 0.333, 160, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"High Boost", "dB", 0, 0, 12, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"High Freq", "kHz", 1, 0.6, 8, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};

// EffectVocoderTable repeats these rows with only the Module value changed, so keep the two in
// step when editing either. Mode is an Integer index 0..5 into the six '|'-separated option names,
// so its max equals the option count minus one; adding a mode means raising max and extending the
// string together. Only Cutoff and Resonance are Normalized, so a modulator can target just these
// two, with Cutoff as the first Dest entry. Resonance starts at 0.
constexpr Param EffectFilterTable[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "EffectFilter", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"EffectMods", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Mode", nullptr, 0, 0, 5, 0, 1, Integer, StylePlain, "LP12|LP24|LP+|BP6|HP12|HP+", nullptr},
    {"Cutoff", "Hz", 20, 0.549, 25000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Resonance", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};

// Registered under its own name with the same layout and processing as the filter.
constexpr Param EffectVocoderTable[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "EffectVocoder", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"EffectMods", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Mode", nullptr, 0, 0, 5, 0, 1, Integer, StylePlain, "LP12|LP24|LP+|BP6|HP12|HP+", nullptr},
    {"Cutoff", "Hz", 20, 0.549, 25000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Resonance", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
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

// Mode is an index 0..3 into its four option names, matching max 3. The Normalized rows Range,
// Depth, Feedback and Mix are the four Dest targets, in that order. Range spans 0.05..5000 Hz with
// a log style. Depth spans -100..100 % and defaults to position 1, its +100 % end. Mix also
// defaults to position 1, so a new instance starts at full positive depth with Mix at its top.
// Feedback starts at 0.
constexpr Param EffectFreqShifterTable[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "EffectFreqShifter", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"EffectMods", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Mode", nullptr, 0, 0, 3, 0, 1, Integer, StylePlain, "Up|Down|Up/Down|Down/Up", nullptr},
    {"Range", "Hz", 0.05, 0.6, 5000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Depth", "%", -100, 1, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Feedback", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Mix", "%", 0, 1, 100, 0, 1, Normalized, StyleMix, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};

// Pairs the name a table is registered under with the table itself. In every entry below, the name
// equals the fixed value in its table's first ("Module") row, so the registry key and that row
// agree. A new entry should keep the two equal.
struct Entry {
    // The key the registry files the table under. It is a string literal with static storage, so
    // the pointer stays valid for the whole program.
    char const* typeName;
    // Points at the table's first row, with no length alongside it. Readers rely on the closing
    // row whose name is null, and every table in this file ends with one.
    Param const* table;
};

// Fourteen entries, one per table above, in the order registerEffectTables registers them. A table
// that is defined but not listed here is never registered. An entry pointing at the wrong table
// would register that table's rows under this name, so both columns are edited together. The order
// follows the section headings above: drive and colour, then tone, then rhythm and pitch. The
// delay and modulation section holds no tables.
constexpr Entry Tables[] = {
    {"EffectSaturation", EffectSaturationTable},
    {"EffectDistortion", EffectDistortionTable},
    {"EffectMultiDistortion", EffectMultiDistortionTable},
    {"EffectGrunge", EffectGrungeTable},
    {"EffectLoFi", EffectLoFiTable},
    {"EffectGuitarAmps", EffectGuitarAmpsTable},
    {"EffectEQ", EffectEQTable},
    {"EffectIsolatorEQ", EffectIsolatorEQTable},
    {"EffectMasterFilter", EffectMasterFilterTable},
    {"EffectFilter", EffectFilterTable},
    {"EffectVocoder", EffectVocoderTable},
    {"EffectGrainPitch", EffectGrainPitchTable},
    {"EffectBeatCutter", EffectBeatCutterTable},
    {"EffectFreqShifter", EffectFreqShifterTable},
};

}  // namespace

// Hands every entry of Tables to the registry, one registerTable call each, in array order. The
// tables are constexpr arrays at namespace scope, so they have static storage duration, and the
// pointers given to the registry outlive any registry that keeps them. Nothing here checks for
// duplicate names; how a repeated name is handled rests with registerTable.
void registerEffectTables(ModuleRegistry& registry) {
    for (Entry const& entry : Tables)
        registry.registerTable(entry.typeName, entry.table);
}

}  // namespace tarvo
