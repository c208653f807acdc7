// What hosts that edit or inspect instruments ask the facade: values at
// paths, controller assignments by path, and waveform overviews.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "FacadeRig.h"
#include "engine/facade/Overview.h"
#include "engine/facade/TEParameter.h"
#include "engine/script/Script.h"
#include "engine/script/UIControl.h"
#include "engine/script/Variable.h"
#include "engine/voice/Group.h"
#include "engine/voice/Instrument.h"
#include "engine/voice/Zone.h"

using namespace tarvo;
using facade_test::FacadeRig;

namespace {

TEST(FacadeValues, ReadEveryKindOfValue) {
    FacadeRig rig;
    TEPub::ValueAtPath v;
    // The empty path and "/" both describe the root, the instrument.
    ASSERT_TRUE(rig.pub.getValueAtPath("", v));
    EXPECT_EQ(v.type, TEPub::ValueAtPath::Description);
    EXPECT_NE(std::string(static_cast<char const*>(v.data)).find("Instrument"), std::string::npos);
    ASSERT_TRUE(rig.pub.getValueAtPath("/", v));
    EXPECT_EQ(v.type, TEPub::ValueAtPath::Description);

    // A path is a list of names and list indices separated by slashes.
    ASSERT_TRUE(rig.pub.getValueAtPath("Groups/0/Zones/0/Low Key", v));
    EXPECT_EQ(v.type, TEPub::ValueAtPath::Integer);
    // For Integer, `data` points to an int32_t. Real and Normalized values are read as doubles.
    EXPECT_EQ(*static_cast<int32_t*>(v.data), 60);
    ASSERT_TRUE(rig.pub.getValueAtPath("Groups/0/Zones/0/Volume", v));
    EXPECT_EQ(v.type, TEPub::ValueAtPath::Real);
    ASSERT_TRUE(rig.pub.getValueAtPath("Groups/0/Zones/0/Pan", v));
    EXPECT_EQ(v.type, TEPub::ValueAtPath::Normalized);
    EXPECT_DOUBLE_EQ(*static_cast<double*>(v.data), 0.5);
    ASSERT_TRUE(rig.pub.getValueAtPath("Name", v));
    EXPECT_EQ(v.type, TEPub::ValueAtPath::Text);
    EXPECT_STREQ(static_cast<char const*>(v.data), "kit");
    ASSERT_TRUE(rig.pub.getValueAtPath("Groups/0/Zones", v));
    EXPECT_EQ(v.type, TEPub::ValueAtPath::Description);
    // A list reports how many elements it has (2 zones), and a single element reports 1.
    EXPECT_EQ(v.count, 2);
    ASSERT_TRUE(rig.pub.getValueAtPath("Groups/0/Zones/1", v));
    EXPECT_EQ(v.count, 1);
    EXPECT_NE(std::string(static_cast<char const*>(v.data)).find("noise"), std::string::npos);

    // Captures stdout so that the messages from the failing lookups do not reach the console.
    testing::internal::CaptureStdout();
    // Group 3 does not exist, and a null path is refused.
    EXPECT_FALSE(rig.pub.getValueAtPath("Groups/3/Name", v));
    EXPECT_FALSE(rig.pub.getValueAtPath(nullptr, v));
    testing::internal::GetCapturedStdout();
}

TEST(FacadeValues, WriteThroughPaths) {
    FacadeRig rig;
    double volume = -12.0;
    // The ValueAtPath is built as type, count and a pointer to the value.
    EXPECT_TRUE(rig.pub.setValueAtPath("Groups/0/Zones/0/Volume", {TEPub::ValueAtPath::Real, 1, &volume}));
    TEPub::ValueAtPath v;
    ASSERT_TRUE(rig.pub.getValueAtPath("Groups/0/Zones/0/Volume", v));
    EXPECT_DOUBLE_EQ(*static_cast<double*>(v.data), -12.0);

    char const* zone = "{'Module':'Zone','Sample':'sine','Low Key':72,'High Key':72}";
    // Writing a description at index 2, one past the last zone, adds a new zone built from the
    // text.
    EXPECT_TRUE(rig.pub.setValueAtPath("Groups/0/Zones/2", {TEPub::ValueAtPath::Description, 1, const_cast<char*>(zone)}));
    ASSERT_TRUE(rig.pub.getValueAtPath("Groups/0/Zones/2/Low Key", v));
    EXPECT_EQ(*static_cast<int32_t*>(v.data), 72);

    char const* name = "renamed";
    EXPECT_TRUE(rig.pub.setValueAtPath("Groups/0/Name", {TEPub::ValueAtPath::Text, 1, const_cast<char*>(name)}));
    // findModulePath searches a list by Name and returns the element's path. It returns null for a
    // name that does not match and for a path that is not a list.
    EXPECT_STREQ(rig.pub.findModulePath("Groups", "renamed"), "Groups/0");
    EXPECT_EQ(rig.pub.findModulePath("Groups", "nothing"), nullptr);
    EXPECT_EQ(rig.pub.findModulePath("Groups/0/Volume", "renamed"), nullptr);

    testing::internal::CaptureStdout();
    int32_t wrong = 3;
    // An Integer written to a Real field is refused with "Wrong data type".
    EXPECT_FALSE(rig.pub.setValueAtPath("Groups/0/Zones/0/Volume", {TEPub::ValueAtPath::Integer, 1, &wrong}));
    char const* outside = "</etc/passwd";
    // This sample name is refused, and "Sample name refused" is printed.
    EXPECT_FALSE(rig.pub.setValueAtPath("Groups/0/Zones/0/Sample", {TEPub::ValueAtPath::Text, 1, const_cast<char*>(outside)}));
    std::string const printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Wrong data type"), std::string::npos);
    EXPECT_NE(printed.find("Sample name refused"), std::string::npos);
}

TEST(FacadeValues, ControllerAssignmentsByPath) {
    FacadeRig rig;
    // Controller 119 is assigned, and the lookup then works both by number and by path.
    EXPECT_TRUE(rig.pub.setMidiCCAssignment(119, "Groups/0/Zones/0/Tune"));
    EXPECT_STREQ(rig.pub.getMidiCCAssignment(119), "Groups/0/Zones/0/Tune");
    EXPECT_EQ(rig.pub.getMidiCCAssignment("Groups/0/Zones/0/Tune"), 119);
    // An unassigned path gives 0. Numbers 0 and 120, and the unassigned 5, give null.
    EXPECT_EQ(rig.pub.getMidiCCAssignment("Groups/0/Zones/1/Tune"), 0);
    EXPECT_EQ(rig.pub.getMidiCCAssignment(0), nullptr);
    EXPECT_EQ(rig.pub.getMidiCCAssignment(120), nullptr);
    EXPECT_EQ(rig.pub.getMidiCCAssignment(5), nullptr);

    rig.pub.receiveMidi(0xB0, 119, 127, 0.0f);
    Zone* zone = static_cast<Zone*>(
        static_cast<Group*>(rig.pub.getInstrument()->getList(Instrument::kGroups)->at(0))->zones()->at(0));
    // A full-scale value of 127 on the controller sets tune to 36.
    EXPECT_DOUBLE_EQ(zone->tune, 36.0) << "the controller drives the assigned parameter";

    // A learned assignment moves from the learn entry to the controller that arrives first.
    EXPECT_TRUE(rig.pub.setMidiCCAssignment(0, "Groups/0/Volume"));
    // Controller 20 is the first to arrive after the learn entry, so it takes that assignment.
    rig.pub.receiveMidi(0xB0, 20, 64, 0.0f);
    EXPECT_STREQ(rig.pub.getMidiCCAssignment(20), "Groups/0/Volume");

    EXPECT_TRUE(rig.pub.setMidiCCAssignment(-1, nullptr));
    EXPECT_EQ(rig.pub.getMidiCCAssignment(119), nullptr) << "controller -1 without a path clears everything";
    testing::internal::CaptureStdout();
    // A path to a group that does not exist is refused.
    EXPECT_FALSE(rig.pub.setMidiCCAssignment(7, "Groups/9/Volume"));
    testing::internal::GetCapturedStdout();
}

TEST(FacadeOverview, ZoneOverviewFromResidentData) {
    FacadeRig rig;
    // The buffer is sized for 100 points.
    std::vector<unsigned char> out(size_t(Overview::sizeInBytes(100)));
    // Arguments: output, points, zone, start and end as fractions of the sample, and scale (0 for
    // automatic). An equal start and end leave an empty span.
    EXPECT_FALSE(rig.pub.getWaveformOverview(out.data(), 100, 1, 0.5f, 0.5f, 0.0f)) << "empty span";
    // 50 / 22050 of the 22050-frame sample is 50 frames, fewer than the 100 points asked for, so
    // the request is refused.
    EXPECT_FALSE(rig.pub.getWaveformOverview(out.data(), 100, 1, 0.0f, 50.0f / 22050.0f, 0.0f)) << "50 frames, 100 points";
    EXPECT_FALSE(rig.pub.getWaveformOverview(out.data(), 100, 99, 0.0f, 0.5f, 0.0f)) << "no such zone";
    // 0.1 of the sample is 2205 frames, spread over 100 points.
    ASSERT_TRUE(rig.pub.getWaveformOverview(out.data(), 100, 1, 0.0f, 0.1f, 0.0f));
    EXPECT_EQ(out[0], 1);
    // Bytes 1 and 2 hold 100 * 16 + 1 = 1601 low byte first: 65, then 6.
    EXPECT_EQ(out[1], (100 * 16 + 1) % 256);
    EXPECT_EQ(out[2], 100 / 16);
    // Bytes 3 to 202 are 200 data bytes, two for each of the 100 points.
    auto const lowest = *std::min_element(out.begin() + 3, out.begin() + 203);
    auto const highest = *std::max_element(out.begin() + 3, out.begin() + 203);
    EXPECT_LT(lowest, 20) << "the sine's troughs reach near the bottom with automatic scale";
    EXPECT_GT(highest, 236);
}

// The same four values in every sample format give the same overview.
TEST(FacadeOverview, EveryFormatReadsTheSameValues) {
    int16_t const values[4] = {0, 16384, -16384, 32767};
    // Encodes the values in each format. 16 and -16 are little- and big-endian. 24 and -24 add a
    // filler byte 0x55 at the low end. 32 and -32 are floats of v / 32768 in the machine's byte
    // order and reversed.
    auto bytesOf = [&](int format) {
        std::vector<unsigned char> data;
        for (int16_t v : values) {
            auto const u = uint16_t(v);
            switch (format) {
            case 16: data.insert(data.end(), {uint8_t(u), uint8_t(u >> 8)}); break;
            case -16: data.insert(data.end(), {uint8_t(u >> 8), uint8_t(u)}); break;
            case 24: data.insert(data.end(), {0x55, uint8_t(u), uint8_t(u >> 8)}); break;
            case -24: data.insert(data.end(), {uint8_t(u >> 8), uint8_t(u), 0x55}); break;
            case 32:
            case -32: {
                float const f = float(v) / 32768.0f;
                unsigned char b[4];
                std::memcpy(b, &f, 4);
                if (format == -32)
                    std::reverse(b, b + 4);
                data.insert(data.end(), b, b + 4);
                break;
            }
            }
        }
        return data;
    };
    // Point 0 covers values 0..2, point 1 values 2..3 (they share value 2).
    unsigned char const expected[8] = {1, 33, 0, 64, 192, 64, 255, 0};
    for (int format : {16, -16, 24, -24, 32, -32}) {
        for (float scale : {1.0f, 0.0f}) {  // the automatic scale is 1 here: peak 1 gives 1.1 / 1.1
            SCOPED_TRACE(std::to_string(format) + " scale " + std::to_string(scale));
            std::vector<unsigned char> data = bytesOf(format);
            int points = 2;
            // `points` is both input and output: 2 points go in, and the size in bytes comes out.
            // The result is a new[] array that the caller deletes.
            unsigned char* out = Overview::calculate(data.data(), 4, format, points, scale, nullptr);
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(points, 8) << "the size in bytes comes back";
            EXPECT_EQ(std::vector<unsigned char>(out, out + 8), std::vector<unsigned char>(expected, expected + 8));
            delete[] out;
        }
    }
    int points = 2;
    // Format 8 is not one of the handled formats, so no overview is produced.
    EXPECT_EQ(Overview::calculate(values, 4, 8, points, 1.0f, nullptr), nullptr) << "unknown format";
    EXPECT_EQ(Overview::sizeInBytes(0), 0);
    EXPECT_EQ(Overview::sizeInBytes(1), 8);
    EXPECT_EQ(Overview::sizeInBytes(3), 12);
}

}  // namespace

namespace {

// A script that widens its knob and its menu when a note arrives.
std::string const kRanged =
    "{ 'Module':'Instrument', 'Name':'ranged', 'Scripts':[ { 'Module':'Script', 'Script':"
    "'on init\\n declare ui_knob $k(0, 100, 1)\\n declare ui_menu $m\\n"
    " add_menu_item($m, \"a\", 0)\\n add_menu_item($m, \"b\", 1)\\nend on\\n"
    "on note\\n set_control_par(get_ui_id($k), CONTROL_PAR_MAX_VALUE, 200)\\n"
    " set_control_par(get_ui_id($m), CONTROL_PAR_MAX_VALUE, 3)\\nend on\\n' } ] }";

TEST(FacadeParams, RangesAScriptChangesWhileRunningReachTheHostParameters) {
    FacadeRig rig("ranged", {{"ranged", kRanged}});
    auto const& params = rig.pub.getParamsByKey();
    ASSERT_EQ(params.count("k"), 1u);
    ASSERT_EQ(params.count("m"), 1u);
    // The parameters are keyed by the script's control names without the $.
    TEParameter* knob = params.at("k");
    TEParameter* menu = params.at("m");
    EXPECT_EQ(knob->getMaxValue(), 100.0f);
    EXPECT_EQ(menu->getNumSteps(), 2);
    // The host sets the knob to half of its 0..100 range, which is 50.
    knob->setValue(0.5f);
    // Returns false while no range has changed.
    EXPECT_FALSE(rig.pub.refreshControlRanges()) << "nothing moved yet";

    // The note runs the script's on note handler: the knob's maximum becomes 200 and the menu's
    // becomes 3, which gives 4 steps.
    rig.pub.receiveMidi(0x90, 60, 100, 0.0f);
    rig.renderBlock();
    EXPECT_TRUE(rig.pub.refreshControlRanges());
    EXPECT_EQ(knob->getMaxValue(), 200.0f);
    EXPECT_NEAR(knob->getValue(), 0.25f, 1e-6f) << "the script's value (50) over the new range";
    EXPECT_EQ(menu->getNumSteps(), 4);
    // Full scale now means 200, and it reaches the script during the next render.
    knob->setValue(1.0f);
    rig.renderBlock();
    auto* script = static_cast<Script*>(rig.pub.getInstrument()->getList(Instrument::kScripts)->at(0));
    int32_t const* stored = script->getUIControls().at(0)->variable->intAt(0);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(*stored, 200) << "the host's full scale is the new maximum";
    EXPECT_FALSE(rig.pub.refreshControlRanges()) << "reported once";
}

}  // namespace

namespace {

std::string const kCopying =
    "{ 'Module':'Instrument', 'Name':'copying', 'Scripts':[ { 'Module':'Script', 'Script':"
    "'on init\\n declare ui_knob $k(0, 100, 1)\\n declare ui_knob $copy(0, 100, 1)\\nend on\\n"
    "on note\\n $copy := $k\\nend on\\n' } ] }";

// Returns the script's integer value for the control at position `control`, in the order the
// controls are declared.
int32_t scriptValue(FacadeRig& rig, size_t control) {
    auto* script = static_cast<Script*>(rig.pub.getInstrument()->getList(Instrument::kScripts)->at(0));
    return *script->getUIControls().at(control)->variable->intAt(0);
}

// While audio runs only the audio thread touches the script: a host value
// waits in its parameter and reaches the script before the next message.
TEST(FacadeParams, HostValuesReachTheScriptOnTheAudioThreadBeforeItsNextMessage) {
    FacadeRig rig("copying", {{"copying", kCopying}});
    TEParameter* knob = rig.pub.getParamsByKey().at("k");
    TEParameter* copy = rig.pub.getParamsByKey().at("copy");
    // 0.3 of the 0..100 range is 30. It stays in the parameter until the audio thread passes it
    // on.
    knob->setValue(0.3f);
    EXPECT_EQ(scriptValue(rig, 0), 0) << "not yet in the script";
    EXPECT_NEAR(knob->getValue(), 0.3f, 1e-6f) << "the host reads back what it set";
    rig.pub.receiveMidi(0x90, 60, 100, 0.0f);
    // Passing on the MIDI delivered the waiting host value before the note handler ran.
    EXPECT_EQ(scriptValue(rig, 0), 30);
    EXPECT_EQ(scriptValue(rig, 1), 30) << "the note saw the host's value";
    EXPECT_NEAR(copy->getValue(), 0.3f, 1e-6f) << "the script's own change is seen by other threads";
    // Sets the knob by its index, to 0.7 of the range, which is 70; the next render applies it.
    rig.pub.setParamInTE(knob->getIndex(), 0.7f);
    rig.renderBlock();
    EXPECT_EQ(scriptValue(rig, 0), 70);
}

}  // namespace
