// Reading and writing instrument descriptions.
#include <gtest/gtest.h>

#include <string>

#include "TextCapture.h"
#include "engine/model/Description.h"
#include "engine/model/Module.h"
#include "engine/voice/Group.h"
#include "engine/voice/Instrument.h"
#include "engine/voice/VoiceGroup.h"
#include "engine/voice/Zone.h"

using namespace tarvo;

namespace {

// Hands modules back through Module::destruct instead of plain delete, so a tree read here is
// released the way the module code frees it.
struct Deleter {
    void operator()(Module* m) const { Module::destruct(m); }
};
using Owned = std::unique_ptr<Module, Deleter>;

// The second argument of deserialize is left null here; a failed or refused read yields null, so
// the Owned is empty, which the failure tests check directly.
Owned read(std::string const& text) { return Owned(deserialize(text.c_str(), nullptr)); }

// serialize returns a new[] buffer and reports its size through `length`; exactly `length` bytes
// are copied before the buffer is freed, and a null buffer gives an empty string.
std::string write(Module* module) {
    int length = 0;
    char* text = serialize(module, length);
    std::string result = text ? std::string(text, length) : std::string();
    delete[] text;
    return result;
}

// Reads a text and writes it back; empty when reading failed.
std::string canonical(std::string const& text) {
    // An empty result doubles as the failure signal, so callers assert non-empty before comparing
    // two canonical forms.
    Owned module = read(text);
    return module ? write(module.get()) : std::string();
}

// Written in the loose form the reader accepts (single quotes, integer reals), with an escaped
// quote and a backslash in sample names, slices, a placeholder reverb set to bypass, and a
// keyswitch condition joined to a random one by 'Or', so one read covers most value kinds.
char const kKit[] = R"({ 'Module':'Instrument', 'Name':'Two Groups', 'Tune': 12, 'Script Defines': 'ROCK,FUNK',
  'Voice Groups':[ { 'Module':'VoiceGroup', 'Name':'Hats', 'Max Voices':4, 'Exclusive Group':1, 'Voice Stealing':'Quietest' } ],
  'FX Busses':[ { 'Module':'EffectBus', 'Name':'Room', 'Output':-1, 'Effects':[ { 'Module':'EffectReverb', 'Bypass':'On' } ] } ],
  'Groups':[
    { 'Module':'Group', 'Name':'Kick', 'Volume':0.1, 'Pan':0.25, 'Quality':'Hermite',
      'Zones':[ { 'Module':'Zone', 'Sample':'kick "soft".wav', 'Low Vel':1, 'High Vel':64, 'Slices':[0, 100, 250] },
                { 'Module':'Zone', 'Sample':'kick\\hard.wav', 'Low Vel':65, 'High Vel':127, 'Tune':-0.5 } ] },
    { 'Module':'Group', 'Name':'Hat', 'Voice Group':1,
      'Conditions':[ { 'Module':'ConditionKeyswitch', 'From':24, 'To':26, 'Next Condition':'Or' },
                     { 'Module':'ConditionRandom' } ],
      'Filters':[ { 'Module':'FilterLP12' } ],
      'Zones':[ { 'Module':'Zone', 'Sample':'hat.wav', 'Low Key':42, 'High Key':46, 'Root Key':42 } ] } ] })";

// The first pass turns the loose input into the written form; reading and writing that form again
// must give the same bytes, so nothing is lost or reformatted on a second round.
TEST(Description, RoundTripIsAFixedPoint) {
    // Collects whatever the reader reports; this test checks none of it.
    TextCapture quiet;
    std::string const first = canonical(kKit);
    ASSERT_FALSE(first.empty());
    // Comparing byte for byte also pins the CRLF line ends, the two-space indent and the number
    // formatting seen in the spot checks below.
    EXPECT_EQ(canonical(first), first) << "read -> write -> read -> write is byte-identical";

    // Spot checks of the exact written form.
    for (char const* piece : {
             "{\r\n  \"Module\": \"Instrument\",\r\n  \"Name\": \"Two Groups\",",
             "\"Tune\": 12.0,",
             "\"Volume\": 0.1,",
             "\"Volume\": 0.629960525,",
             "\"Script Defines\": \"ROCK,FUNK\",",
             "\"Voice Stealing\": \"Quietest\",",
             "\"Sample\": \"kick \\\"soft\\\".wav\"",
             "\"Sample\": \"kick\\\\hard.wav\"",
             "\"Slices\": [ 0, 100, 250 ]",
             "\"Slices\": [  ]",
             "\"Output\": -1,",
             "\"Next Condition\": \"Or\"",
             "\"ModSources\": [\r\n      ],",
         })
        EXPECT_NE(first.find(piece), std::string::npos) << piece;
    // A zone is written on one line.
    EXPECT_NE(first.find("{ \"Module\": \"Zone\", \"Sample\": \"hat.wav\", \"Status\": \"Not Found\","),
              std::string::npos);
    // The one-line zone closes with its last field on that same line; a zone without slices is
    // written with the empty list "[  ]".
    EXPECT_NE(first.find("\"Set From Sample\": 0 }"), std::string::npos);
    // The text ends with the outer brace followed by CRLF, with nothing after it.
    EXPECT_EQ(first.substr(first.size() - 3), "}\r\n");
}

// Reads the same kit without writing it back and checks the values the tree holds.
TEST(Description, ReadsValuesIntoTheTree) {
    TextCapture quiet;
    Owned module = read(kKit);
    auto* instrument = dynamic_cast<Instrument*>(module.get());
    ASSERT_NE(instrument, nullptr);
    EXPECT_DOUBLE_EQ(instrument->tune, 12.0);
    ASSERT_EQ(instrument->getList(Instrument::kGroups)->size(), 2);
    auto* kick = dynamic_cast<Group*>(instrument->getList(Instrument::kGroups)->at(0));
    ASSERT_NE(kick, nullptr);
    EXPECT_STREQ(kick->name.get(), "Kick");
    // The quality text 'Hermite' is stored as the number 4.
    EXPECT_EQ(kick->quality, 4);
    auto* zone = dynamic_cast<Zone*>(kick->getList(Group::kZones)->at(1));
    ASSERT_NE(zone, nullptr);
    // In the description text the backslash is escaped as two characters; reading keeps one.
    EXPECT_STREQ(zone->getText(Zone::kSample), "kick\\hard.wav");
    EXPECT_EQ(zone->lowVel, 65);
    auto* first = dynamic_cast<Zone*>(kick->getList(Group::kZones)->at(0));
    // The slice list [0, 100, 250] keeps its three values in order, so index 2 is 250.
    ASSERT_EQ(first->sliceCount(), 3);
    EXPECT_EQ(first->sliceData()[2], 250);
    auto* voiceGroup = dynamic_cast<VoiceGroup*>(instrument->getList(Instrument::kVoiceGroups)->at(0));
    EXPECT_EQ(voiceGroup->voiceStealing, VoiceGroup::Quietest);
    // The placeholder reverb kept its bypass value.
    Module* bus = instrument->getList(Instrument::kFxBusses)->at(0);
    // The bus's effect list is reached by its parameter index, 4, and its first entry is the
    // reverb.
    Module* reverb = bus->getList(4)->at(0);
    ASSERT_NE(reverb, nullptr);
    EXPECT_STREQ(reverb->getTypeName(), "EffectReverb");
    // Bypass given as the text 'On' reads back as 1.0.
    EXPECT_EQ(reverb->getNumber(reverb->findParameter("Bypass")), 1.0);
}

// Each form differs from the reference only in spelling or in content the reader skips, so each
// must write back exactly as the reference does.
TEST(Description, ToleratedForms) {
    TextCapture quiet;
    // Plain double-quoted input, comma-separated, is the baseline every tolerated form is compared
    // with.
    std::string const reference = canonical(R"({"Module": "Group", "Name": "Kick", "Tune": -2.5})");
    ASSERT_FALSE(reference.empty());
    char const* const forms[] = {
        "{ 'Module':'Group' 'Name' 'Kick' 'Tune' -2.5 }",
        "\xEF\xBB\xBF{\"Module\": \"Group\", \"Name\": \"Kick\", \"Tune\": -2.5}",
        "{\r\n'Module':\"Group\",,,:: 'Name':'Kick'\t'Tune':-25e-1}",
        "{ 'Module':'Group', 'Name':'K\\u00e9ick', 'Tune':-2.5 }",  // \u escapes are dropped
        "{ 'Module':'Group', 'Name':'Kick', 'Tune':-2.5, 'Unknown':[1, 2, 3] }",
        "{ 'Module':'Group', 'Name':'Kick', 'Unknown':{ 'Module':'Zone', 'Low Key':[1] }, 'Tune':-2.5 }",
        "{ 'Module':'Group', 'Name':'Kick', 'Tune':-2.5, 'Voices':5 }",  // read-only: ignored
        "{ 'Module':'Group', 'Name':'Kick', 'Tune':[-2.5, 7, 9] }",      // extra elements of a scalar ignored
    };
    // The forms cover: missing separators, a leading UTF-8 byte order mark, CRLF with repeated
    // commas and colons, an exponent written as -25e-1, unknown keys holding arrays or whole
    // modules, and a read-only key.
    for (char const* form : forms)
        EXPECT_EQ(canonical(form), reference) << form;
}

// Conversions that do not fail the read: they adjust or drop a value and, for unknown texts and
// names, leave a debug message.
TEST(Description, ValueConversions) {
    TextCapture capture;
    // 'Loudest' matches no option, so voice stealing keeps its default, Oldest; 2.9 is truncated
    // to 2 for the integer field.
    Owned voiceGroup = read("{ 'Module':'VoiceGroup', 'Voice Stealing':'Loudest', 'Max Voices': 2.9 }");
    ASSERT_NE(voiceGroup, nullptr);
    auto* vg = static_cast<VoiceGroup*>(voiceGroup.get());
    EXPECT_EQ(vg->voiceStealing, VoiceGroup::Oldest);
    EXPECT_EQ(vg->maxVoices, 2) << "integers are truncated";
    EXPECT_NE(capture.debug.find(" no value matches string: Loudest"), std::string::npos);

    // Out-of-range key and velocity values are clamped (300 becomes 127, -5 becomes 1), while the
    // real-valued Volume of 99 is kept as it was read.
    Owned zone = read("{ 'Module':'Zone', 'Low Key': 300, 'High Vel': -5, 'Volume': 99 }");
    auto* z = static_cast<Zone*>(zone.get());
    EXPECT_EQ(z->lowKey, 127) << "keys are clamped before they can index anything";
    EXPECT_EQ(z->highVel, 1);
    EXPECT_DOUBLE_EQ(z->volume, 99.0) << "real values are stored as read";

    // Cleared so the next search can only match the message from the group read below.
    capture.debug.clear();
    // An unknown parameter name is reported, but the module is still created.
    Owned group = read("{ 'Module':'Group', 'Colour':'red', 'Name':'x' }");
    ASSERT_NE(group, nullptr);
    EXPECT_NE(capture.debug.find("Colour parameter not found in Group module!"), std::string::npos);
}

// One malformed input with the 1-based line at which reading is expected to fail.
struct Malformed {
    char const* what;
    char const* text;
    int line;
    // An empty message matches anywhere, since find("") returns 0, so those cases check only the
    // failure and its line.
    char const* message;  // expected among the messages (may be empty)
};

// Every case must give null, report its failure line in the error text, and show its expected
// message among all messages.
TEST(Description, MalformedInputFailsCleanlyWithItsLine) {
    Malformed const cases[] = {
        {"unterminated string", "{ 'Module':'Group', 'Name':'abc", 1, ""},
        {"trailing backslash", "{ 'Module':'Group',\n 'Name':'a\\", 2, ""},
        {"short unicode escape", "{ 'Module':'Group',\n\n 'Name':'\\u12'", 3, ""},
        {"truncated in a child", "{ 'Module':'Group', 'Zones':[ { 'Module':'Zone' ", 1, " missing }"},
        {"module not first", "{ 'Name':'x', 'Module':'Group' }", 1, "could not create module"},
        {"unknown type", "{ 'Module':'Nope' }", 1, "could not create module"},
        {"zone in groups", "{ 'Module':'Instrument',\n 'Groups':[ { 'Module':'Zone' } ] }", 2,
         "Zone does not belong in Groups"},
        {"group in zones", "{ 'Module':'Group', 'Zones':[\n{ 'Module':'Group' }\n] }", 2,
         "Group does not belong in Zones"},
        {"integer beyond 32 bits", "{ 'Module':'Zone',\n'Start': 1e10 }", 2, "integer out of range"},
        {"number beyond double", "{ 'Module':'Group', 'Tune': 1e999 }", 1, "number out of range"},
        {"number for text", "{ 'Module':'Group', 'Name': 12 }", 1, "not a numeric param"},
        {"text for number", "{ 'Module':'Group',\n\n\n 'Tune': 'high' }", 4, "not a string param"},
        {"null for number", "{ 'Module':'Group', 'Tune': null }", 1, "not a nullable param"},
        {"module for text", "{ 'Module':'Group', 'Name': { 'Module':'Zone' } }", 1, "not a module param"},
        {"boolean value", "{ 'Module':'Group', 'Name': true }", 1, "expected a parameter value"},
        {"close brace as value", "{ 'Module':'Group', 'Name': }", 1, "expected a parameter value"},
        {"stray word", "{ 'Module':'Group', 'Name':'x' nonsense }", 1, " missing }"},
        {"number as name", "{ 'Module':'Group', 5: 'x' }", 1, " missing }"},
        {"unclosed module", "{ 'Module':'Group', 'Name':'x'", 1, " missing }"},
        {"bad word", "{ 'Module':'Group', 'Name': nul }", 1, ""},
    };
    for (Malformed const& c : cases) {
        // A fresh capture per case keeps one case's messages from satisfying another's checks.
        TextCapture capture;
        Owned module = read(c.text);
        EXPECT_EQ(module, nullptr) << c.what;
        std::string const expected = " deserialize failed at line " + std::to_string(c.line) + ": ";
        EXPECT_NE(capture.error.find(expected), std::string::npos) << c.what << "\n" << capture.error;
        EXPECT_NE(capture.all().find(c.message), std::string::npos) << c.what << "\n" << capture.all();
    }
}

// Input that never opens a module object gives null without any message, unlike the malformed
// cases, which report a line.
TEST(Description, NotADescriptionGivesNullWithoutMessages) {
    TextCapture capture;
    for (char const* text : {"", "   ", "[1, 2]", "'Module'", "\xEF\xBB\xBF"}) {
        EXPECT_EQ(read(text), nullptr) << text;
    }
    // A null text pointer is accepted and likewise gives null.
    EXPECT_EQ(deserialize(nullptr, nullptr), nullptr);
    EXPECT_EQ(capture.all(), "");
}

// 5000 nested opening brackets would exhaust the stack if each level recursed; the reader must
// stop with a depth message instead.
TEST(Description, DeepNestingIsRefusedNotOverflowed) {
    TextCapture capture;
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "{ 'Module':'Group', 'Zones':[ ";
    Owned module = read(text);
    EXPECT_EQ(module, nullptr);
    EXPECT_NE(capture.debug.find("modules nested too deeply"), std::string::npos);
}

TEST(Description, SecondVoiceGroupListDoesNotLeakTheIgnoredGroup) {
    // The first voice group cannot be replaced: a module read for its place is
    // destroyed, not leaked (LeakSanitizer watches this test).
    TextCapture quiet;
    // The key 'Voice Groups' appears twice; the second list's group 'b' is not kept, and the list
    // still holds only 'a'.
    Owned module = read("{ 'Module':'Instrument', 'Voice Groups':[ { 'Module':'VoiceGroup', 'Name':'a' } ],"
                        " 'Voice Groups':[ { 'Module':'VoiceGroup', 'Name':'b' } ] }");
    ASSERT_NE(module, nullptr);
    ModuleList* groups = module->getList(Instrument::kVoiceGroups);
    ASSERT_EQ(groups->size(), 1);
    EXPECT_STREQ(static_cast<VoiceGroup*>(groups->at(0))->name.get(), "a");
}

// Tab is written as \t; CRLF, CR CR LF and a lone LF are each written as \n; quote and backslash
// are escaped; the control byte 0x01 is dropped, so reading back yields LF-only text without it.
TEST(Description, TextsWithControlCharactersAreEscaped) {
    TextCapture quiet;
    Group group(nullptr);
    group.setText(Group::kName, "a\tb\r\nc\r\r\nd\ne\"f\\g\x01h");
    std::string const text = write(&group);
    EXPECT_NE(text.find("\"Name\": \"a\\tb\\nc\\nd\\ne\\\"f\\\\gh\""), std::string::npos) << text;
    Owned back = read(text);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(static_cast<Group*>(back.get())->name.get(), "a\tb\nc\nd\ne\"f\\gh");
}

}  // namespace
