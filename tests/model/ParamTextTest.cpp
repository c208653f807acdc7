// Display text of parameter values in every style, and text read back to values.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/model/Param.h"

using tarvo::Param;

namespace {

// Builds a parameter named "P" with an optional unit and option list. Param's initializer takes
// min, default, max in that order, so the default sits between them even though this helper takes
// it later, and the flags go in the sixth slot.
Param make(Param::Type type, int style, double min, double max, char const* unit = nullptr,
           char const* options = nullptr, double def = 0.0, uint32_t flags = 0) {
    return Param{"P", unit, min, def, max, flags, 1, type, style, options, nullptr};
}

// Renders v into a 64-byte stack buffer through valueToString and copies the NUL-terminated result
// out, so each case compares as a std::string.
std::string show(Param const& p, double v) {
    char text[64];
    p.valueToString(text, v);
    return text;
}

// One display case: a label printed on failure, the parameter, the value passed to valueToString
// and the exact text expected.
struct ShowCase {
    char const* what;
    Param param;
    double value;
    char const* text;
};

// For Normalized parameters the value is a 0..1 position. The cube-dB cases fit a gain of v³
// scaled so that 1.0 reads 12.04 dB (a gain of 4). So 0.629960525, whose cube is 0.25, is unity
// and reads 0.0 dB. Key 60 is C3, so key 0 is C-2.
TEST(ParamText, ValueToStringAcrossStyles) {
    Param const volume = make(Param::Normalized, Param::StyleCubeDb, -100, 12.04, "dB");
    // Worked traces follow. Log frequency 20..20000 at log(50)/log(1000) is 20·50 = 1000 Hz, shown
    // as 1.00 kHz. Pan at 0.35 is -30, shown as 30 L. Log time at log(12.5)/log(10000) is 12.5 ms,
    // yet 0.005 reads 0.5 ms where a pure log curve gives about 1.05 ms. Squared -4..4 at 0.25
    // maps to -0.5, squared with its sign to -0.25, then times 4.
    ShowCase const cases[] = {
        {"cube dB at unity", volume, 0.629960525, "0.0 dB"},
        {"cube dB below floor", volume, 0.004, "-inf"},
        {"cube dB full", volume, 1.0, "12.0 dB"},
        {"note C3", make(Param::Integer, Param::StyleNote, 0, 127), 60, "C3 (60)"},
        {"note C#3", make(Param::Integer, Param::StyleNote, 0, 127), 61, "C\xE2\x99\xAF" "3 (61)"},
        {"note lowest", make(Param::Integer, Param::StyleNote, 0, 127), 0, "C-2 (0)"},
        {"freq kHz", make(Param::Normalized, Param::StyleLogFreq, 20, 20000, "Hz"), std::log(50.0) / std::log(1000.0), "1.00 kHz"},
        {"freq below 100", make(Param::Real, Param::StyleLogFreq, 99.5, 99.5, "Hz"), 0.0, "99.50 Hz"},
        {"freq 999.9", make(Param::Real, Param::StyleLogFreq, 999.9, 999.9, "Hz"), 0.0, "999.9 Hz"},
        {"pan left", make(Param::Normalized, Param::StylePan, -100, 100), 0.35, "30 L"},
        {"pan centre", make(Param::Normalized, Param::StylePan, -100, 100), 0.5, "0"},
        {"pan right", make(Param::Normalized, Param::StylePan, -100, 100), 1.0, "100 R"},
        {"output inst", make(Param::Integer, Param::StyleOutput, -999, 999), 0, "Inst"},
        {"output fx bus", make(Param::Integer, Param::StyleOutput, -999, 999), -2, "FX Bus 2"},
        {"output host", make(Param::Integer, Param::StyleOutput, -999, 999), 3, "3"},
        {"switch option", make(Param::Integer, Param::StyleSwitch, 0, 1, nullptr, "Off|On"), 1, "On"},
        {"dash names min", make(Param::Integer, Param::StyleVoiceGroupMenu, 0, 999, nullptr, "-"), 0, "-"},
        {"dash leaves others", make(Param::Integer, Param::StyleVoiceGroupMenu, 0, 999, nullptr, "-"), 2, "2"},
        {"empty option prints number", make(Param::Integer, Param::StylePlain, 0, 5, nullptr, "A||C"), 1, "1"},
        {"log time ms", make(Param::Normalized, Param::StyleLogTime, 0.001, 10, "s"), std::log(12.5) / std::log(10000.0), "12.5 ms"},
        {"log time linear part", make(Param::Normalized, Param::StyleLogTime, 0.001, 10, "s"), 0.005, "0.5 ms"},
        {"log time seconds", make(Param::Normalized, Param::StyleLogTime, 0.001, 10, "s"), 1.0, "10.00 s"},
        {"squared positive", make(Param::Normalized, Param::StyleSquared, 0, 100, "ms"), 0.5, "25.00 ms"},
        {"squared signed", make(Param::Normalized, Param::StyleSquared, -4, 4), 0.25, "-1.000"},
        {"gain dB", make(Param::Real, Param::StyleGainDb, -2, 2), 0.5, "-6.0 dB"},
        {"gain dB inverted", make(Param::Real, Param::StyleGainDb, -2, 2), -1.0, "0.0 dB \xC3\x98"},
        {"gain dB zero", make(Param::Real, Param::StyleGainDb, -2, 2), 0.0, "-"},
        {"ratio right", make(Param::Normalized, Param::StyleRatio, -300, 300), 1.0, "100:300"},
        {"ratio left", make(Param::Normalized, Param::StyleRatio, -300, 300), 0.0, "300:100"},
        {"ratio even", make(Param::Normalized, Param::StyleRatio, -300, 300), 0.5, "100:100"},
        {"stepped by flags", make(Param::Normalized, Param::StyleStepped, 0, 10, nullptr, nullptr, 0, 10), 0.25, "2.5"},
        {"decimals 0 percent", make(Param::Normalized, Param::StyleDecimals0, 0, 100, "%"), 0.255, "26 %"},
        {"decimals 2 semitones", make(Param::Real, Param::StyleDecimals2, -36, 36), -12.5, "-12.50"},
        {"decimals 4 tempo", make(Param::Real, Param::StyleDecimals4, 0, 999, "bpm"), 120, "120.0000 bpm"},
        {"plain 3 decimals", make(Param::Real, Param::StylePlain, 0, 1), 0.1234, "0.123"},
    };
    // Every case runs even after a failure, and the label tells which one differed.
    for (ShowCase const& c : cases)
        EXPECT_EQ(show(c.param, c.value), c.text) << c.what;
}

// One parse case: a label, the parameter, the input text (possibly null) and the result expected,
// which is a 0..1 position for Normalized parameters.
struct ParseCase {
    char const* what;
    Param param;
    char const* text;
    double value;
};

// Note names count 12 per octave from C3 = 60, so C-1 is 12 and G9 would be 139, which is clamped
// to 127. Text without digits, or null text, yields the parameter's default.
TEST(ParamText, StringToValueAcrossStyles) {
    Param const note = make(Param::Integer, Param::StyleNote, 0, 127, nullptr, nullptr, 60);
    // The cube-dB cases expect -inf as position 0, and 0.0 dB as the cube root of 10^(-12.04/20).
    // They expect 20 dB to be clamped to position 1.0.
    Param const volume = make(Param::Normalized, Param::StyleCubeDb, -100, 12.04, "dB", nullptr, 0.63);
    // 632.455532 is 20·√1000, the geometric middle of 20..20000, hence position 0.5. "400 ms"
    // reads as 400 with its prefix ignored, clamped to 10 s. "A|B|C" on a minimum of 1 makes "C"
    // the value 3.
    ParseCase const cases[] = {
        {"sharp", note, "C#3", 61},
        {"lower case sharp", note, "c#3", 61},
        {"sharp sign", note, "C\xE2\x99\xAF" "3", 61},
        {"flat", note, "Db3", 61},
        {"negative octave", note, "C-1", 12},
        {"note name", note, "C3", 60},
        {"plain number", note, "60", 60},
        {"own display text", note, "C\xE2\x99\xAF" "3 (61)", 61},
        {"clamped note", note, "G9", 127},
        {"no digits uses default", note, "none", 60},
        {"null text uses default", note, nullptr, 60},
        {"inf is silence", volume, "-inf", 0.0},
        {"unity dB", volume, "0.0 dB", std::pow(10.0, -12.04 / 60.0)},
        {"above max", volume, "20 dB", 1.0},
        {"pan left text", make(Param::Normalized, Param::StylePan, -100, 100), "30 L", 0.35},
        {"pan right text", make(Param::Normalized, Param::StylePan, -100, 100), "30 R", 0.65},
        {"comma decimal", make(Param::Real, Param::StylePlain, 0, 10), "2,5", 2.5},
        {"real clamped", make(Param::Real, Param::StylePlain, 0, 10), "42", 10},
        {"negative real", make(Param::Real, Param::StylePlain, -36, 36), "-12.5", -12.5},
        {"unit prefix ignored", make(Param::Normalized, Param::StyleLogTime, 0.001, 10, "s"), "400 ms", 1.0},
        {"log freq", make(Param::Normalized, Param::StyleLogFreq, 20, 20000, "Hz"), "632.455532", 0.5},
        {"log freq below min", make(Param::Normalized, Param::StyleLogFreq, 20, 20000, "Hz"), "5", 0.0},
        {"squared", make(Param::Normalized, Param::StyleSquared, 0, 100), "25", 0.5},
        {"option name", make(Param::Integer, Param::StyleSwitch, 0, 1, nullptr, "Off|On"), "On", 1},
        {"option with min", make(Param::Integer, Param::StylePlain, 1, 3, nullptr, "A|B|C"), "C", 3},
        {"ratio", make(Param::Normalized, Param::StyleRatio, -300, 300), "50", (50.0 + 300) / 600},
    };
    // The tolerance absorbs floating-point error from the log, cube and power conversions.
    for (ParseCase const& c : cases)
        EXPECT_NEAR(c.param.stringToValue(c.text), c.value, 1e-9) << c.what;
}

TEST(ParamText, DisplayTextReadsBackForMonotonicStyles) {
    // What the editor shows must type back in as (nearly) the same position
    // (kHz and ms texts excepted: a unit prefix is ignored when reading).
    Param const params[] = {
        make(Param::Normalized, Param::StyleCubeDb, -100, 12.04, "dB"),
        make(Param::Normalized, Param::StyleLogFreq, 20, 20000, "Hz"),
        make(Param::Normalized, Param::StylePan, -100, 100),
        make(Param::Normalized, Param::StyleDecimals1, -60, 0, "dB"),
    };
    // The 0.02 tolerance covers rounding in the shown text, such as one decimal of dB or a whole
    // pan step.
    for (Param const& p : params)
        for (double v : {0.1, 0.3, 0.5}) {
            char text[64];
            p.valueToString(text, v);
            EXPECT_NEAR(p.stringToValue(text), v, 0.02) << text;
        }
}

TEST(ParamText, OptionsAndNames) {
    Param const onOff = make(Param::Integer, Param::StyleSwitch, 0, 1, nullptr, "Off|On");
    int value = -1;
    EXPECT_TRUE(onOff.valueStringToInt(value, "On", 2));
    EXPECT_EQ(value, 1);
    EXPECT_FALSE(onOff.valueStringToInt(value, "O", 1));
    EXPECT_FALSE(onOff.valueStringToInt(value, "on", 2)) << "option names are case-sensitive";
    int length = 0;
    // The result points into the option list rather than at a terminated copy, with the name's
    // length in the out argument. Values outside the options give nullptr.
    char const* name = onOff.intToValueString(0, length);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string(name, length), "Off");
    EXPECT_EQ(onOff.intToValueString(2, length), nullptr);
    EXPECT_EQ(onOff.intToValueString(-1, length), nullptr);

    Param const table[] = {
        {"Q", nullptr, 0, 0, 1, 0, 1, Param::Real, 0, nullptr, nullptr},
        {"Volume", nullptr, 0, 0, 1, 0, 1, Param::Real, 0, nullptr, nullptr},
        {nullptr, nullptr, 0, 0, 0, 0, 0, Param::Integer, 0, nullptr, nullptr},
    };
    // The null-named last entry ends the table. The third argument caps the characters compared,
    // so "Qx" limited to 1 finds "Q". Otherwise the whole name must match with case, so "Vol" and
    // "volume" fail.
    EXPECT_EQ(Param::find(table, "Q", 999), 0);
    EXPECT_EQ(Param::find(table, "Qx", 1), 0) << "length limits the comparison";
    EXPECT_EQ(Param::find(table, "Qx", 999), -1);
    EXPECT_EQ(Param::find(table, "Vol", 999), -1);
    EXPECT_EQ(Param::find(table, "Volume", 999), 1);
    EXPECT_EQ(Param::find(table, "volume", 999), -1);
}

}  // namespace
