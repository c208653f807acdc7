// Every control the editor binds to exists in the factory drum script with
// the range, steps and read-only flag the editor needs; and the phrase
// library in content/phrases builds into the promised shape.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "content/kitgen/DrumContent.h"
#include "content/kitgen/KitDescription.h"
#include "engine/script/OfflinePlayer.h"
#include "engine/script/Script.h"

namespace {

using namespace tarvo;
using namespace tarvo::content;

// Takes the source root from TESK_SOURCE_DIR and falls back to the working directory when it is
// unset.
std::string sourceDir() {
    char const* root = std::getenv("TESK_SOURCE_DIR");
    return root != nullptr ? root : ".";
}

// The function-local static parses the phrase folder once, on first use. A parse failure only
// records a failed expectation. The library built so far is still cached and returned to every
// later caller.
PhraseLibrary const& factoryLibrary() {
    static PhraseLibrary const library = [] {
        PhraseLibrary l;
        std::string error;
        EXPECT_TRUE(readPhraseFolder(sourceDir() + "/content/phrases", l, error)) << error;
        return l;
    }();
    return library;
}

// Reads the factory drum script as raw bytes and pairs it with two kits on keyswitches 24 and 26.
// It builds the drum content against the factory library and returns the description text. The kit
// control's expected range of 0..1 in editorControls matches these two kits.
std::string factoryDescription() {
    std::ifstream in(sourceDir() + "/content/scripts/drums.txt", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::vector<Kit> kits(2);
    kits[0].name = "Rock";
    kits[0].keyswitch = 24;
    kits[1].name = "Synth";
    kits[1].keyswitch = 26;
    DrumContent drums;
    std::string error;
    EXPECT_TRUE(buildDrumContent(text.str(), kits, factoryLibrary(), drums, error)) << error;
    return describeInstrument("Drums", {}, &drums);
}

// Expected shape of one control. steps is 0 for non-integer controls, and readOnly means the
// status style.
struct ControlCase {
    std::string key;
    bool stepped;  // an integer control with named steps
    double min, max;
    int steps;     // stepped controls: how many
    bool readOnly;
};

// Fifteen global controls plus six per pad for pads 1 to 16 give 15 + 96 = 111 cases.
std::vector<ControlCase> editorControls() {
    std::vector<ControlCase> cases = {
        {"kit", true, 0, 1, 2, false},           {"character", true, 0, 5, 6, false},
        {"style", true, 0, 3, 4, false},         {"speed", true, 0, 2, 3, false},
        {"latch", true, 0, 1, 2, false},         {"characteramount", false, 0, 100, 0, false},
        {"special", false, 0, 100, 0, false},    {"swing", false, 0, 100, 0, false},
        {"volume", false, -40, 6, 0, false},     {"filter", false, 0, 100, 0, false},
        {"reverb", false, 0, 100, 0, false},     {"pitchwheel", false, -8192, 8191, 0, false},
        {"modhwheel", false, 0, 127, 0, false},  {"phrase", false, -1, 23, 0, true},
        {"phraseinque", false, -1, 23, 0, true},
    };
    // Per-pad keys append the unpadded pad number, e.g. "volume1" through "volume16".
    for (int i = 1; i <= 16; ++i) {
        std::string const n = std::to_string(i);
        cases.push_back({"volume" + n, false, -40, 6, 0, false});
        cases.push_back({"decay" + n, false, 0, 100, 0, false});
        cases.push_back({"tune" + n, false, -12, 12, 0, false});
        cases.push_back({"mute" + n, true, 0, 1, 2, false});
        cases.push_back({"solo" + n, true, 0, 1, 2, false});
        cases.push_back({"solostate" + n, true, 0, 1, 2, true});
    }
    return cases;
}

// Compiles the factory description offline and checks each expected control against the script's
// parameter list. findParameter must return an index of 4 or more for every key.
TEST(DrumControls, EveryEditorKeyHasItsRangeStepsAndAccess) {
    OfflinePlayer player(factoryDescription().c_str());
    Script* script = player.script(0);
    ASSERT_NE(script, nullptr);
    ASSERT_TRUE(script->isCompiled()) << script->getStatus();
    for (ControlCase const& c : editorControls()) {
        SCOPED_TRACE(c.key);
        int const index = script->findParameter(c.key.c_str());
        ASSERT_GE(index, 4);
        Param const& p = script->getParameterList()[index];
        EXPECT_EQ(p.type == Param::Integer, c.stepped);
        EXPECT_DOUBLE_EQ(p.min, c.min);
        EXPECT_DOUBLE_EQ(p.max, c.max);
        if (c.stepped) {
            // The step count comes from the range. For example, speed 0..2 gives int(2 − 0) + 1 =
            // 3, matching its three option names checked below.
            EXPECT_EQ(int(p.max - p.min) + 1, c.steps);
        }
        EXPECT_EQ(p.style == Param::StyleStatus, c.readOnly);
    }
    int const speed = script->findParameter("speed");
    ASSERT_GE(speed, 0);
    // The option list is '|'-separated and ends with a trailing separator.
    EXPECT_STREQ(script->getParameterList()[speed].options, "Half|Normal|Double|");
    // Value 1 is the middle option, Normal.
    EXPECT_EQ(script->getNumber(speed), 1.0) << "phrases play at normal speed by default";
    // A display stores its position in its range: -1 of -1..23 is 0.
    EXPECT_EQ(script->getNumber(script->findParameter("phrase")), 0.0) << "no phrase at start";
    EXPECT_EQ(script->getNumber(script->findParameter("phraseinque")), 0.0) << "no phrase queued at start";
}

// Expects six characters, each with four styles. Every slot must hold a phrase with at least one
// note, and each note's tick must fall before the end, at bars · barTicks(). At least one
// character needs denominator 8 and a numerator divisible by 3. The total must be 6 · 4 · 14 = 336
// phrases.
TEST(PhraseLibrary, FactoryLibraryHasSixCharactersOfFourStylesOfFourteenPhrases) {
    PhraseLibrary const& library = factoryLibrary();
    ASSERT_EQ(library.characters.size(), 6u);
    bool compound = false;
    for (auto const& c : library.characters) {
        SCOPED_TRACE(c.id);
        compound = compound || (c.denominator == 8 && c.numerator % 3 == 0);
        ASSERT_EQ(c.styles.size(), 4u);
        for (auto const& s : c.styles)
            for (auto const& phrase : s.slots) {
                ASSERT_TRUE(phrase.has_value());
                EXPECT_FALSE(phrase->notes.empty()) << s.title << " " << phrase->title;
                for (auto const& n : phrase->notes)
                    EXPECT_LT(n.tick, phrase->bars * c.barTicks());
            }
    }
    EXPECT_TRUE(compound) << "a character in 6/8 or 12/8";
    EXPECT_EQ(library.phraseCount(), 6 * 4 * 14);
}

// Every phrase of the library differs from every other in its notes (time,
// drum or velocity), so a style changes its intro, fills and ending too.
TEST(PhraseLibrary, EveryFactoryPhraseIsDistinct) {
    // Keys are whole note lists of (tick, drum, velocity) triples. emplace returns false on a
    // repeated list, and its iterator then points at the first phrase that had those notes.
    std::map<std::vector<std::array<int, 3>>, std::string> seen;
    for (auto const& c : factoryLibrary().characters)
        for (auto const& s : c.styles)
            for (auto const& phrase : s.slots) {
                std::vector<std::array<int, 3>> notes;
                for (auto const& n : phrase->notes)
                    notes.push_back({n.tick, n.drum, n.velocity});
                std::string const name = c.id + "/" + s.title + "/" + phrase->title;
                auto const [at, fresh] = seen.emplace(notes, name);
                EXPECT_TRUE(fresh) << name << " plays the same notes as " << at->second;
            }
}

struct TextErrorCase {
    char const* text;
    char const* message;
};

// Each malformed text must fail to parse with exactly this message. The message carries the name
// passed in ("test") and the 1-based line where the problem was found. The last case defines only
// phrase 1, so the first missing slot, 2, is reported.
TEST(PhraseLibrary, TextErrorsNameTheLine) {
    std::vector<TextErrorCase> const cases = {
        {"style \"A\"\n", "test:1: \"style\" before the first character"},
        {"character a \"A\" meter 4/4 grid 16 swing 8\nstyle \"S\"\nphrase 1 loop \"x\"\n  kick 9...\n",
         "test:3: kick has 4 steps; the phrase has 16"},
        {"character a \"A\" meter 4/4 grid 16 swing 8\nstyle \"S\"\nphrase 1 loop \"x\"\n  cowbell 9...\n",
         "test:4: unknown statement or drum \"cowbell\""},
        {"character a \"A\" meter 4/4 grid 16 swing 8\nstyle \"S\"\nphrase 1 loop \"x\"\n  kick 9..x............\n",
         "test:4: step 'x' is neither '.' nor a digit 1..9"},
        {"character a \"A\" meter 4/4 grid 16 swing 8\nstyle \"S\"\nphrase 1 loop \"x\"\n  kick 9...............\n",
         "test:3: phrase 2 of \"a\" is missing"},
    };
    for (auto const& c : cases) {
        PhraseLibrary library;
        std::string error;
        EXPECT_FALSE(parsePhraseText(c.text, ".", "test", library, error));
        EXPECT_EQ(error, c.message);
    }
}

TEST(PhraseLibrary, StylesTransformTheBaseGroovesAndFillsReplaceTheEnd) {
    // "Plain" transforms nothing, while "Ride" swaps hat for ride and then doubles hat. Phrase 1
    // has two kicks and eight hats. Phrase 2 is a return built from phrase 1 with a four-step
    // snare fill.
    std::string text = "character a \"A\" meter 4/4 grid 16 swing 8\nstyle \"Plain\"\nstyle \"Ride\"\n  swap hat ride\n"
                       "  double hat\nphrase 1 loop \"g\"\n  kick 9.......9.......\n  hat  7.7.7.7.7.7.7.7.\n"
                       "phrase 2 return \"f\" from 1 fill 4\n  snare 9999\n";
    // Slots 3 and up copy phrase 1 so every slot is filled. Otherwise parsing stops at the first
    // missing phrase, as in the last error case.
    for (int slot = 3; slot <= PhraseSlots; ++slot)
        text += "phrase " + std::to_string(slot) + " loop \"s\" from 1\n";
    PhraseLibrary library;
    std::string error;
    ASSERT_TRUE(parsePhraseText(text, ".", "test", library, error)) << error;
    // Counts the notes of a phrase on one drum number.
    auto count = [](Phrase const& p, int drum) {
        int n = 0;
        for (auto const& note : p.notes)
            n += note.drum == drum;
        return n;
    };
    auto const& styles = library.characters.at(0).styles;
    Phrase const& plain = *styles[0].slots[0];
    Phrase const& ride = *styles[1].slots[0];
    EXPECT_EQ(count(plain, 6), 8);
    EXPECT_EQ(count(ride, 6), 0);
    EXPECT_EQ(count(ride, 14), 8);  // swapped before doubling: the ride stays in eighths
    Phrase const& fill = *styles[1].slots[1];
    EXPECT_EQ(count(fill, 2), 4);
    // Eight ride eighths minus the two in the last beat leaves 6.
    EXPECT_EQ(count(fill, 14), 6) << "the fill clears the last beat of the groove";
    EXPECT_EQ(fill.kind, PhraseKind::Return);
}

// data[1] packs the denominator in bits 0–7, the numerator in bits 8–15 and the track count in
// bits 24–31. Note fields are tick, drum, velocity and length.
TEST(PhraseMidiData, HeaderAndEventsFollowTheLayout) {
    Phrase phrase;
    phrase.notes = {{0, 0, 127, 240}, {480, 6, 57, 240}};
    auto const data = phraseMidiData(phrase, 12, 8);
    // Two header words, then four events, a note-on and a note-off per note, of two words each: an
    // absolute tick and a packed message.
    ASSERT_EQ(data.size(), 2u + 2 * 4);
    EXPECT_EQ(data[1] & 0xFF, 8);          // denominator
    EXPECT_EQ((data[1] >> 8) & 0xFF, 12);  // numerator
    EXPECT_EQ((data[1] >> 24) & 0xFF, 1);  // one track
    EXPECT_EQ(data[2], 0);
    // The message packs velocity in the low byte, key above it and status above that. 0x99 is a
    // MIDI note-on on channel 10, and drum 0 sounds key 36.
    EXPECT_EQ(data[3], 127 | 36 << 8 | 0x99 << 16);
    EXPECT_EQ(data[4], 240);
    // The note-off (0x89) comes at tick 0 + 240 with velocity 0.
    EXPECT_EQ(data[5], 0 | 36 << 8 | 0x89 << 16);
    EXPECT_EQ(data[6], 480);
    // Events are in time order, so the second note's on at 480 follows the first note's off at
    // 240. Drum 6 sounds key 42.
    EXPECT_EQ(data[7], 57 | 42 << 8 | 0x99 << 16);
}

}  // namespace
