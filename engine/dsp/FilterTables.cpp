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
// Bit 0 of the flags column. Its single-bit value sits clear of the two top bits used by
// ListFlags, so it can be OR'd into the same flags word. In these tables it marks level, mix and
// speed rows such as FilterGain's Level and FilterSend's Send Level. Combined with Modulatable it
// gives the value 3, found on FilterEnvFollower's Mode and FilterWavetableOsc's Random Phase.
constexpr uint32_t Multiplies = 1;
// Bit 1 of the flags column, set on exactly five rows, all Integer or Real: FilterEnvFollower's
// Mode, FilterFMOsc's three operator ratios and FilterWavetableOsc's Random Phase. Clearing it on
// one of them removes that row from the destinations. Under the table-order rule above, that also
// moves the index of every later destination in the same table.
constexpr uint32_t Modulatable = 2;

// ---------------------------------------------------------------- filters --

constexpr Param FilterLadderTable[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterLadder", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Cutoff", "Hz", 20, 0.549, 25000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Resonance", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Reso Low Cut", "Hz", 0, 20, 1000, 0, 1, Real, StyleDecimals0, nullptr, nullptr},
    {"Mode", nullptr, 0, 5, 5, 0, 1, Integer, StylePlain, "HP|BP|LP6|LP12|LP18|LP24", nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};

// "Tweak" is kept for descriptions; the filter does not use it.
constexpr Param FilterMS12Table[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterMS12", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Cutoff", "Hz", 20, 0.549, 25000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Resonance", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Mode", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "LP|HP", nullptr},
    {"Tweak", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};

// "Low/High" sweeps low-pass, centre, high-pass; "Notch/Peak" picks the centre.
constexpr Param FilterStateVariableTable[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterStateVariable", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Cutoff", "Hz", 20, 0.549, 25000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Resonance", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Low/High", "%", -100, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Notch/Peak", "%", 0, 1, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};

// The comb and the phase-mod filter process alike and share one layout.
constexpr Param FilterCombTable[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterComb", nullptr},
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

// Matches FilterCombTable row for row except for the Module name, so the shared layout holds only
// while the two tables are edited together. The destinations, in order, are Tune, Feedback,
// Damping and Mix. Stiffness is an unflagged Real, so it is not a destination, and neither are the
// two switch rows.
constexpr Param FilterPhaseModTable[] = {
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

// "Peak Limit" 0 prints "Off"; other values print as numbers.
constexpr Param FilterMultiModeTable[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterMultiMode", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Cutoff", "Hz", 20, 0.549, 25000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Resonance", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Mode", nullptr, 0, 5, 5, 0, 1, Integer, StylePlain, "HP|BP|LP6|LP12|LP18|LP24", nullptr},
    {"Peak Limit", "dB", 0, 0, 18, 0, 1, Integer, StylePlain, "Off", nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};

// ------------------------------------------------------ utility processors --

constexpr Param FilterGainTable[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterGain", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Level", "dB", -100, 0.629960525, 12.04, Multiplies, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"Invert Phase", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};

// "Output" uses the effect-bus output code: 0 instrument, n output, -n FX bus.
constexpr Param FilterSendTable[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterSend", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Output", nullptr, -999, 0, 999, 0, 1, Integer, StyleOutput, nullptr, nullptr},
    {"Send Level", "dB", -100, 0.5, 12.04, Multiplies, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"Scaling", nullptr, 0, 2, 2, 0, 1, Integer, StylePlain, "None|Volume|Volume+Pan", nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};

// Sixteen gains: input channel k into the left or right output.
constexpr Param FilterDownmixTable[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterDownmix", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Smoothing", "ms", 0, 10, 100, 0, 1, Real, StyleDecimals0, nullptr, nullptr},
    {"Smooth Start", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Ch1 L", "%", -100, 100, 100, 0, 1, Real, StyleMix, nullptr, nullptr},
    {"Ch1 R", "%", -100, 0, 100, 0, 1, Real, StyleMix, nullptr, nullptr},
    {"Ch2 L", "%", -100, 0, 100, 0, 1, Real, StyleMix, nullptr, nullptr},
    {"Ch2 R", "%", -100, 100, 100, 0, 1, Real, StyleMix, nullptr, nullptr},
    {"Ch3 L", "%", -100, 0, 100, 0, 1, Real, StyleMix, nullptr, nullptr},
    {"Ch3 R", "%", -100, 0, 100, 0, 1, Real, StyleMix, nullptr, nullptr},
    {"Ch4 L", "%", -100, 0, 100, 0, 1, Real, StyleMix, nullptr, nullptr},
    {"Ch4 R", "%", -100, 0, 100, 0, 1, Real, StyleMix, nullptr, nullptr},
    {"Ch5 L", "%", -100, 0, 100, 0, 1, Real, StyleMix, nullptr, nullptr},
    {"Ch5 R", "%", -100, 0, 100, 0, 1, Real, StyleMix, nullptr, nullptr},
    {"Ch6 L", "%", -100, 0, 100, 0, 1, Real, StyleMix, nullptr, nullptr},
    {"Ch6 R", "%", -100, 0, 100, 0, 1, Real, StyleMix, nullptr, nullptr},
    {"Ch7 L", "%", -100, 0, 100, 0, 1, Real, StyleMix, nullptr, nullptr},
    {"Ch7 R", "%", -100, 0, 100, 0, 1, Real, StyleMix, nullptr, nullptr},
    {"Ch8 L", "%", -100, 0, 100, 0, 1, Real, StyleMix, nullptr, nullptr},
    {"Ch8 R", "%", -100, 0, 100, 0, 1, Real, StyleMix, nullptr, nullptr},
    {"To Bus", nullptr, 0, 0, 999, 0, 1, Integer, StylePlain, "-", nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};

// Every '|' options list in this file has max - min + 1 labels, one per integer value; here Mode
// has five labels over 0..4, with default 0. Widening such a range therefore needs a label added.
// Left and Right are this table's only destinations, with default positions 0 and 1.
constexpr Param FilterMatrixTable[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterMatrix", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Mode", nullptr, 0, 0, 4, 0, 1, Integer, StylePlain, "Mix|Pan|M-S|L+R|L-R", nullptr},
    {"Left", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Right", "%", 0, 1, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};

// "Mode" is also the multiplicative input that the follower scales its level
// by, and that "Mod Input" passes straight through.
constexpr Param FilterEnvFollowerTable[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterEnvFollower", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Attack", "s", 0.01, 0.5, 1, 0, 1, Normalized, StyleLogTime, nullptr, nullptr},
    {"Release", "s", 0.1, 0.5, 10, 0, 1, Normalized, StyleLogTime, nullptr, nullptr},
    {"Mode", nullptr, 0, 0, 2, Modulatable | Multiplies, 1, Integer, StylePlain, "Peak|RMS|Mod Input", nullptr},
    {"Range", "dB", 0, 0, 100, 0, 1, Integer, StylePlain, "Linear", nullptr},
    {"Dest", nullptr, 0, 0, 3, 0, 1, Integer, StylePlain, "Event Param 0|Event Param 1|Event Param 2|Event Param 3", nullptr},
    {"Output CC", nullptr, 0, 0, 127, 0, 1, Integer, StylePlain, "-", nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};

// Its Attack and Release rows repeat FilterEnvFollowerTable's exactly: 0.01 to 1 s and 0.1 to 10
// s, log-time style, default position 0.5. A change to one table's timing ranges is not picked up
// by the other. These two rows are the only destinations, and no row here carries Multiplies.
constexpr Param FilterLimiterTable[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterLimiter", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Attack", "s", 0.01, 0.5, 1, 0, 1, Normalized, StyleLogTime, nullptr, nullptr},
    {"Release", "s", 0.1, 0.5, 10, 0, 1, Normalized, StyleLogTime, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};

// The destinations, in order, are Sample Rate, Jitter, Bit Depth, Bit Bias and Slew Rate; Keytrack
// is the only switch. Bit Depth is Normalized over 2 to 16 with one-decimal display, so it is held
// as a position rather than an integer count. Jitter's range stops at 50 % and uses the squared
// style.
constexpr Param FilterLoFiTable[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterLoFi", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Sample Rate", "Hz", 250, 0.5, 25000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Jitter", "%", 0, 0, 50, 0, 1, Normalized, StyleSquared, nullptr, nullptr},
    {"Keytrack", nullptr, 0, 1, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Bit Depth", nullptr, 2, 1, 16, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"Bit Bias", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Slew Rate", "%", 0, 1, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};

// "Curve": 101 points over the input range -1..1; the identity default
// (-1 + 0.02 i) is the class's to fill in.
constexpr Param FilterShaperTable[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterShaper", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Drive", "dB", -20, 0.3334, 40, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"Curve", nullptr, -1, 0, 1, 0, 101, Real, StyleDecimals2, nullptr, nullptr},
    {"Oversample", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};

// The destinations, in order, are Range, Depth, Feedback and Mix. Mix is the only multiplicative
// row, and Depth spans -100 to 100 %. Range runs from 0.05 Hz to 5000 Hz in log-frequency style.
// Mode's four labels cover 0..3, and Keytrack defaults to on.
constexpr Param FilterFreqShifterTable[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterFreqShifter", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Mode", nullptr, 0, 0, 3, 0, 1, Integer, StylePlain, "Up|Down|Up/Down|Down/Up", nullptr},
    {"Range", "Hz", 0.05, 0.6, 5000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Keytrack", nullptr, 0, 1, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Depth", "%", -100, 1, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Feedback", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Mix", "%", 0, 1, 100, Multiplies, 1, Normalized, StyleMix, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};

// "Key" is an offset added to the played key; -1 means the key as played.
// "Tempo Track" is kept for descriptions; playback does not use it yet.
constexpr Param FilterModWaveformTable[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterModWaveform", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Mapping", nullptr, 1, 1, 9999, 0, 1, Integer, StylePlain, nullptr, nullptr},
    {"Key", nullptr, -1, -1, 127, 0, 1, Integer, StylePlain, "As Played", nullptr},
    {"Keytrack", nullptr, 0, 1, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Tempo Track", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Start Pos", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Speed", "%", 0, 0.5, 400, Multiplies, 1, Normalized, StyleSquared, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};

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

// Oscillators is an Integer count from 1 to 7 with default 4, and it is not a destination. Tune,
// Detune, Mix and Sub are destinations, in that order. Mix and Sub multiply their modulation, as
// the waveform level rows of FilterAnalogOscTable do.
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

// Unlike the other oscillators, Tune here is a frequency from 2 Hz to 20000 Hz in log-frequency
// style, paired with a Keytrack switch, rather than the ±36 semitone offset described above. Mix
// here does not carry Multiplies. The only destinations are Tune and Mix, and Ring Mod's three
// labels cover 0..2.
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

// The six destinations, in order, are Tune, Sample Pos, Mix, Grain Size, Sample Speed and Random
// Pitch. Sample Speed spans -200 to 200 % and multiplies its modulation, like Mix. Mapping starts
// at 1, as it does in FilterModWaveformTable, and Key Shift is a plain Integer from -128 to 128.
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

// No row here carries Multiplies or Modulatable. The destinations, in order, are Speed, Formant
// Shift, End Decay and End Damping. Smoothing and Formant Track are Real percentages that are not
// destinations. End Decay runs from -100 up to 0 dB/sec, with default position 0.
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

// Binds a module type name to its parameter table for registration. Each typeName equals the
// options string of its table's Module row, so renaming a module means changing both places.
struct Entry {
    // The key handed to registerTable; the 24 names in Tables are all distinct.
    char const* typeName;
    // The first row of a constexpr table. No length travels with the pointer, and each table ends
    // in a row whose name is null.
    Param const* table;
};

// Lists every table defined above exactly once, 24 in all, in an order that differs from the
// definitions: FilterMultiMode comes before FilterPhaseMod, and the oscillators run
// alphabetically. A table left out of this array is never registered, whatever rows it holds.
constexpr Entry Tables[] = {
    {"FilterLadder", FilterLadderTable},
    {"FilterMS12", FilterMS12Table},
    {"FilterStateVariable", FilterStateVariableTable},
    {"FilterComb", FilterCombTable},
    {"FilterMultiMode", FilterMultiModeTable},
    {"FilterPhaseMod", FilterPhaseModTable},
    {"FilterGain", FilterGainTable},
    {"FilterSend", FilterSendTable},
    {"FilterDownmix", FilterDownmixTable},
    {"FilterEnvFollower", FilterEnvFollowerTable},
    {"FilterFreqShifter", FilterFreqShifterTable},
    {"FilterLimiter", FilterLimiterTable},
    {"FilterLoFi", FilterLoFiTable},
    {"FilterMatrix", FilterMatrixTable},
    {"FilterModWaveform", FilterModWaveformTable},
    {"FilterShaper", FilterShaperTable},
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

// Registers the tables in the order of Tables, with one registerTable call per entry and Wavetable
// last. Only pointers to the static constexpr names and rows are handed over.
void registerFilterTables(ModuleRegistry& registry) {
    for (Entry const& entry : Tables)
        registry.registerTable(entry.typeName, entry.table);
}

}  // namespace tarvo
