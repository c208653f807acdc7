// Scripts driving notes through a small instrument: sample-exact waits, tempo
// rescaling, releases, generated notes, polyphonic variables, phrases, data
// files, controls and module parameters.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/model/Description.h"
#include "engine/script/OfflinePlayer.h"
#include "engine/script/Script.h"
#include "engine/script/UIControl.h"
#include "engine/voice/Instrument.h"

namespace {

using namespace tarvo;
using Note = OfflinePlayer::Note;

// Copies the recorded lines and stable-sorts them by sample, so lines at the same sample keep
// their recorded order. It then keeps those starting with prefix; the default empty prefix keeps
// all.
std::vector<std::string> linesOf(OfflinePlayer const& player, char const* prefix = "") {
    std::vector<OfflinePlayer::Line> lines = player.lines();
    std::stable_sort(lines.begin(), lines.end(), [](auto const& a, auto const& b) { return a.sample < b.sample; });
    std::vector<std::string> out;
    for (auto const& line : lines)
        if (line.text.rfind(prefix, 0) == 0)
            out.push_back(line.text);
    return out;
}

// Drops the event ids, which depend on slot reuse.
std::vector<std::string> withoutIds(std::vector<std::string> const& lines) {
    std::vector<std::string> out;
    for (std::string const& line : lines) {
        // Message lines are kept whole, because their last word is the script's own output.
        if (line.rfind("message", 0) == 0) {
            out.push_back(line);
            continue;
        }
        // Other lines lose their last space-separated field. A line with no space gives npos, and
        // substr(0, npos) keeps it whole.
        out.push_back(line.substr(0, line.rfind(' ')));
    }
    return out;
}

// One timing case: a script, the notes fed to it, how many samples to play, and the exact expected
// lines.
struct TimingCase {
    char const* name;
    char const* script;
    std::vector<Note> notes;
    int64_t samples;
    std::vector<std::string> expected;  // note/off/message lines without ids
};

class ScriptTiming : public ::testing::TestWithParam<TimingCase> {};

// Each case gets a fresh player, so no events or waits leak between cases.
TEST_P(ScriptTiming, LinesLandOnExactSamples) {
    TimingCase const& c = GetParam();
    OfflinePlayer player;
    ASSERT_TRUE(player.addScript(c.script));
    player.start();
    player.play(c.notes, c.samples);
    EXPECT_EQ(withoutIds(linesOf(player)), c.expected);
}

// Further traces in the same units. DelayedIncomingNote holds the note 2000 us (96 samples): 100
// becomes 196, while its off stays at 100 + 500. In ReleaseCancelsWaitingCallback the release at
// 1000 comes before the 4800-sample resume, so "resumed" never prints. In
// EqualWaitsResumeInArrivalOrder key 11 arrived first and resumes first. Case names become the
// test names.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptTiming,
    ::testing::Values(
        // 1000 us at 48 kHz is 48 samples; 480 ticks at 120 bpm are 12,000.
        TimingCase{"WaitAndWaitTicks",
                   "on note\n ignore_event($EVENT_ID)\n wait(1000)\n play_note(60, 100, 0, 1000)\n"
                   " wait_ticks(480)\n play_note(62, 101, 0, 1000)\nend on\n",
                   {{10, 48, 90, 20000}}, 30000,
                   {"note 58 60 100", "off 106 60", "note 12058 62 101", "off 12106 62"}},
        TimingCase{"DelayedIncomingNote", "on note\n wait(2000)\nend on\n", {{100, 50, 70, 500}}, 2000,
                   {"note 196 50 70", "off 600 50"}},
        TimingCase{"ReleaseCancelsWaitingCallback",
                   "on note\n wait(100000)\n message(\"resumed\")\nend on\non release\n message(\"released\")\nend on\n",
                   {{0, 50, 70, 1000}}, 10000, {"message 1000 released"}},
        TimingCase{"IgnoredReleaseKeepsCallbackWaiting",
                   "on note\n ignore_event($EVENT_ID)\n wait(100000)\n message(\"resumed\")\nend on\n"
                   "on release\n ignore_event($EVENT_ID)\nend on\n",
                   {{0, 50, 70, 1000}}, 10000, {"message 4800 resumed"}},
        TimingCase{"GeneratedNoteFollowsItsKey",
                   "on note\n ignore_event($EVENT_ID)\n play_note($EVENT_NOTE + 12, 90, 0, -1)\nend on\n",
                   {{100, 60, 80, 500}}, 1000, {"note 100 72 90", "off 600 72"}},
        TimingCase{"NoteOffEndsGeneratedNote",
                   "on init\n declare $id\nend on\non note\n ignore_event($EVENT_ID)\n $id := play_note(40, 80, 0, 0)\n wait(1000)\n"
                   " note_off($id)\nend on\n",
                   {{0, 60, 80, 5000}}, 6000, {"note 0 40 80", "off 48 40"}},
        TimingCase{"PolyphonicVariablesKeepPerEventValues",
                   "on init\n declare polyphonic $key\nend on\non note\n ignore_event($EVENT_ID)\n $key := $EVENT_NOTE\n"
                   " wait(1000)\n message($key)\nend on\n",
                   {{0, 60, 80, 5000}, {10, 64, 80, 5000}}, 6000, {"message 48 60", "message 58 64"}},
        TimingCase{"EqualWaitsResumeInArrivalOrder",
                   "on note\n ignore_event($EVENT_ID)\n wait(1000)\n message($EVENT_NOTE)\nend on\n",
                   {{0, 11, 80, 5000}, {0, 10, 80, 5000}}, 6000, {"message 48 11", "message 48 10"}},
        TimingCase{"ZeroAndNegativeWaitsDoNotSuspend",
                   "on note\n ignore_event($EVENT_ID)\n wait(0)\n wait(-5)\n message(\"now\")\nend on\n",
                   {{30, 10, 80, 100}}, 200, {"message 30 now"}}),
    [](auto const& info) { return std::string(info.param.name); });

// 960 ticks at 120 bpm are 24,000 samples, 25 per tick. The note at 10 has 12,010 samples left,
// 480.4 ticks. At 60 bpm a tick takes 50 samples, so 24,020 samples remain and the wait ends at
// 12,000 + 24,020 = 36,020.
TEST(ScriptTempo, TempoChangeRescalesTheRemainingWait) {
    OfflinePlayer player;
    ASSERT_TRUE(player.addScript("on note\n ignore_event($EVENT_ID)\n wait_ticks(960)\n message(\"due\")\nend on\n"));
    player.start();
    player.play({{10, 60, 100, 100000}}, 12000);  // 11,990 of 24,000 samples waited
    player.setTempo(60.0);
    player.play({}, 40000);
    EXPECT_EQ(linesOf(player, "message"), std::vector<std::string>{"message 36020 due"});
}

TEST(ScriptControllers, ControlVoltagesGoToTheOutgoingRingInOrderAndAFullRingRefuses) {
    OfflinePlayer player;
    // Controllers 130..132 go nowhere; from 133 on each becomes one word.
    ASSERT_TRUE(player.addScript("on init\n declare $i\nend on\n"
                                 "on note\n ignore_event($EVENT_ID)\n set_controller(130, 1)\n"
                                 " set_controller(133, 5)\n set_controller(140, -1)\n"
                                 " $i := 0\n while ($i < 70)\n set_controller(150, $i)\n inc($i)\n"
                                 " end while\nend on\n"));
    player.start();
    player.midi(0x90, 60, 100);
    Instrument* instrument = player.instrument();
    ASSERT_NE(instrument, nullptr);
    std::vector<uint32_t> words;
    // Pops until the ring is empty.
    for (uint32_t word = 0; instrument->popOutgoingController(word);)
        words.push_back(word);
    // Of 72 calls, controller 130 makes no word. The ring keeps the 133 and 140 words plus the
    // loop's values 0 through 61, then refuses the rest.
    ASSERT_EQ(words.size(), size_t(Instrument::OutgoingControllerSlots));
    // Each word is the value, plus the controller number times 2^24, plus a fixed constant, added
    // in unsigned 32-bit arithmetic.
    EXPECT_EQ(words[0], 5u + 133u * 16777216u + 2071597568u);
    EXPECT_EQ(words[1], uint32_t(-1) + 140u * 16777216u + 2071597568u) << "the sum wraps in 32 bits";
    EXPECT_EQ(words[2], 0u + 150u * 16777216u + 2071597568u);
    EXPECT_EQ(words.back(), 61u + 150u * 16777216u + 2071597568u) << "words beyond the ring's room are refused";
    // Taking words makes room again.
    player.midi(0x90, 61, 100);
    ASSERT_TRUE(instrument->popOutgoingController(words[0]));
    EXPECT_EQ(words[0], 5u + 133u * 16777216u + 2071597568u);
}

// 300 notes each request two notes that stay until released, 600 events in all. The pool reuses
// idle ones, and its first message line announces the stealing. Active events never exceed
// SCRIPT_EVENT_SLOTS.
TEST(ScriptEventPool, StealingTakesIdleNotesAndSaysSo) {
    OfflinePlayer player;
    // Each incoming note plays two unbound notes that stay until released.
    ASSERT_TRUE(player.addScript("on note\n ignore_event($EVENT_ID)\n play_note(1, 1, 0, -1)\n play_note(2, 1, 0, -1)\nend on\n"));
    player.start();
    for (int i = 0; i < 300; ++i)
        player.midi(0x90, i % 128, 100);
    auto const messages = linesOf(player, "message");
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages.front().find("NO FREE EVENTS - STEALING"), std::string::npos);
    EXPECT_LE(player.events()->activeEvents(), SCRIPT_EVENT_SLOTS);
}

TEST(ScriptEventPool, ZeroLengthWaitLoopsDoNotHangTheAudioThread) {
    OfflinePlayer player;
    // The note's callback loops on waits; the controller's stop_wait turns
    // every later wait of it into a zero-length one.
    ASSERT_TRUE(player.addScript("on init\n declare $rounds\n declare $id\nend on\n"
                                 "on note\n ignore_event($EVENT_ID)\n $id := $EVENT_ID\n while (1 = 1)\n"
                                 "  inc($rounds)\n  wait(1000)\n end while\nend on\n"
                                 "on controller\n if ($CC_NUM = 1)\n  stop_wait($id, 1)\n  message($rounds)\n"
                                 " end if\nend on\n"));
    player.start();
    // Each round waits 1 ms, or 48 samples. Rounds start at 0, 48, up to 240, which is six rounds
    // before the first controller.
    player.play({{0, 60, 100, 100000}}, 256);
    player.midi(0xB0, 1, 0);
    player.play({}, 256);  // returns: the waits take no time but each drain is bounded
    player.midi(0xB0, 1, 0);
    player.play({}, 64);
    // 256 + 256 + 64 samples have been played.
    EXPECT_EQ(player.position(), 576) << "time moved on";
    auto const counts = linesOf(player, "message");
    ASSERT_EQ(counts.size(), 2u) << ::testing::PrintToString(counts);
    // Each count is the last space-separated word of a message line.
    int const before = std::stoi(counts[0].substr(counts[0].rfind(' ') + 1));
    int const after = std::stoi(counts[1].substr(counts[1].rfind(' ') + 1));
    // Before stop_wait each round waited 1 ms (48 samples): six rounds in 256
    // samples. After it the loop ran on without time passing, more often than
    // one drain allows, yet the 256 samples came to an end.
    EXPECT_EQ(before, 6);
    EXPECT_GT(after - before, ScriptInterface::MaxResumesPerDrain) << "the rounds went on";
}

// ------------------------------------------------------------ phrases

// A phrase in 3/4 with one track: notes at 0 and 960, each 480 ticks long.
std::string phraseDescription() {
    // Packs one phrase event into 32 bits: dataTwo in the low byte, then dataOne, status, and
    // track in the top byte. The result prints as a signed int32.
    auto const word = [](int dataTwo, int dataOne, int status, int track) {
        return std::to_string(int32_t(uint32_t(dataTwo) | uint32_t(dataOne) << 8 | uint32_t(status) << 16 |
                                      uint32_t(track) << 24));
    };
    // Data is a flat list of tick, word pairs.
    std::string data = "0," + word(4, 3, 0, 1);
    data += ",0," + word(100, 60, 0x90, 0) + ",480," + word(0, 60, 0x80, 0);
    data += ",960," + word(90, 62, 0x90, 0) + ",1440," + word(0, 62, 0x80, 0);
    // An event naming a track the phrase does not have.
    data += ",1500," + word(1, 70, 0x90, 9);
    // Single-quoted description text holding one MidiFile named "groove" and one DataFile named
    // "table" with four values.
    return "{ 'Module':'Instrument', 'MIDI Files':[ { 'Module':'MidiFile', 'Name':'groove', 'Data':[" + data +
           "] } ], 'Data Files':[ { 'Module':'DataFile', 'Name':'table', 'Data':[5,6,7,8] } ] }";
}

struct CursorCase {
    char const* expression;
    char const* expected;
};

// All expressions run in order in one callback, so each case sees the cursor the one before left.
// A bar is 3 × 960 = 2880 ticks. The count for all tracks (-1) includes the track-9 event, giving
// 5 against track 0's 4. Moving from the note-on to its note-off at 480 makes the length read 0.
TEST(MidiPhrase, CursorFunctions) {
    std::vector<CursorCase> const cases = {
        {"load_midi_file(\"groove\")", "0"},
        {"load_midi_file(\"none\")", "-1"},
        {"mf_get_bar_ticks()", "2880"},
        {"mf_get_num_tracks()", "1"},
        {"mf_get_num_events(-1)", "5"},
        {"mf_get_num_events(0)", "4"},
        {"mf_get_num_events(1)", "0"},
        {"mf_get_first(0)", "0"},
        {"mf_get_length()", "480"},
        {"mf_get_byte_one()", "60"},
        {"mf_get_command()", "144"},
        {"mf_get_next(0)", "480"},
        {"mf_get_length()", "0"},
        {"mf_get_next_at(0, 500)", "960"},
        {"mf_get_next_at(0, 2000)", "0"},
        {"mf_get_prev_at(0, 0)", "0"},
        {"mf_get_index()", "-1"},
        {"mf_get_last(-1)", "1500"},
        {"mf_get_track_idx()", "9"},
        {"mf_get_next(-1)", "0"},
        {"mf_get_event(0, 99)", "0"},
        {"mf_get_name(0)", "groove"},
        {"\"[\" & mf_get_name(5) & \"]\"", "[]"},
    };
    // Every expression goes into one "on note" callback, so the cursor state carries from one
    // message to the next.
    std::string script = "on note\n ignore_event($EVENT_ID)\n";
    for (CursorCase const& c : cases)
        script += " message(" + std::string(c.expression) + ")\n";
    script += "end on\n";
    OfflinePlayer player(phraseDescription().c_str());
    ASSERT_TRUE(player.addScript(script));
    player.start();
    player.play({{0, 60, 100, 10}}, 64);
    auto const messages = linesOf(player, "message");
    // One message per case, in case order, all at sample 0.
    ASSERT_EQ(messages.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(messages[i], std::string("message 0 ") + cases[i].expected) << cases[i].expression;
}

// Walks track 0. For each note-on it waits the tick distance from the previous one, then plays
// that note for its length converted to ms. The note-ons at ticks 0 and 960 follow the trigger at
// 10, landing at 10 and 24,010. Each lasts 480 ticks, or 12,000 samples.
TEST(MidiPhrase, PhrasePlayerPlaysTheNotesInTime) {
    OfflinePlayer player(phraseDescription().c_str());
    ASSERT_TRUE(player.addScript(
        "on init\n declare $pos\n declare $next\nend on\non note\n ignore_event($EVENT_ID)\n $pos := 0\n"
        " $next := load_midi_file(\"groove\")\n $next := mf_get_first(0)\n while (mf_get_index() # -1)\n"
        "  if (mf_get_command() = 144)\n   wait_ticks(mf_get_pos() - $pos)\n   $pos := mf_get_pos()\n"
        "   play_note(mf_get_byte_one(), mf_get_byte_two(), 0, ticks_to_ms(mf_get_length()))\n  end if\n"
        "  $next := mf_get_next(0)\n end while\nend on\n"));
    player.start();
    player.play({{10, 36, 100, 50000}}, 60000);
    // 960 ticks at 120 bpm are 24,000 samples; 480 ticks 12,000.
    EXPECT_EQ(withoutIds(linesOf(player)),
              (std::vector<std::string>{"note 10 60 100", "off 12010 60", "note 24010 62 90", "off 36010 62"}));
}

// The array starts as ten 1s. Loading file 0 fills only indices 0 to 3, with 5 to 8, and leaves 4
// to 9 at 1. Loading file 7 leaves %a[1] at 6. A saved 42 reads back after being zeroed.
TEST(DataFile, LoadArrayCopiesOnlyWhatTheFileHolds) {
    OfflinePlayer player(phraseDescription().c_str());
    ASSERT_TRUE(player.addScript("on init\n declare %a[10] := (1)\nend on\non note\n ignore_event($EVENT_ID)\n load_array(%a, 0)\n"
                                 " message(%a[0] & \",\" & %a[3] & \",\" & %a[4] & \",\" & %a[9])\n"
                                 " load_array(%a, 7)\n message(%a[1])\n %a[2] := 42\n save_array(%a, 0)\n"
                                 " %a[2] := 0\n load_array(%a, 0)\n message(%a[2])\nend on\n"));
    player.start();
    player.play({{0, 60, 100, 10}}, 64);
    EXPECT_EQ(linesOf(player, "message"),
              (std::vector<std::string>{"message 0 5,8,1,1", "message 0 6", "message 0 42"}));
}

TEST(DataFile, HostileElementIndexIsRefused) {
    // Builds a bare DataFile from a description; it starts with no elements.
    Module* file = deserialize("{ 'Module':'DataFile', 'Name':'x' }", nullptr);
    ASSERT_NE(file, nullptr);
    file->setNumber(2, 7.0, 2000000000);  // far beyond any table: not allocated
    // Writing element 2,000,000,000 leaves the table empty instead of growing it.
    EXPECT_EQ(file->getParameterValues()[2].count, 0);
    file->setNumber(2, 7.0, 3);
    // Writing element 3 grows the table to four elements, 0 through 3.
    EXPECT_EQ(file->getParameterValues()[2].count, 4);
    EXPECT_EQ(file->getNumber(2, 3), 7.0);
    // The deserialized module is released with Module::destruct.
    Module::destruct(file);
}

}  // namespace
