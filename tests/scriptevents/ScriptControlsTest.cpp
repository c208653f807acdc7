// Script controls as module parameters, the control callback once per block,
// the engine's change counter, module parameters in script units, chords,
// and no allocation on the audio thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "engine/script/OfflinePlayer.h"
#include "engine/script/Script.h"
#include "engine/script/UIControl.h"
#include "engine/voice/Group.h"
#include "engine/voice/Instrument.h"
#include "tests/support/AllocationCounter.h"

namespace {

using namespace tarvo;

// Keeps only the lines whose text begins with "message", in the order the player recorded them.
// rfind with start position 0 can only match at the front, so it works as a prefix test.
std::vector<std::string> messages(OfflinePlayer const& player) {
    std::vector<std::string> out;
    for (auto const& line : player.lines())
        if (line.text.rfind("message", 0) == 0)
            out.push_back(line.text);
    return out;
}

// Each declared control adds one parameter after the Script::kCount fixed ones, in declaration
// order: the knob first, then the menu. The on ui_control callback fires once per block for host
// changes, and only when the value moved.
TEST(ScriptControls, KnobBecomesAParameterAndItsCallbackRunsOncePerBlock) {
    OfflinePlayer player;
    ASSERT_TRUE(player.addScript("on init\n declare ui_knob $drive(0, 1000, 10)\n declare ui_menu $kit\n"
                                 " add_menu_item($kit, \"A\", 0)\n add_menu_item($kit, \"B\", 1)\n"
                                 " add_menu_item($kit, \"C\", 2)\nend on\n"
                                 "on ui_control($drive)\n message(\"drive \" & $drive)\nend on\n"));
    player.start();
    Script* script = player.script(0);
    ASSERT_NE(script, nullptr);
    // Two controls, so two parameters beyond the fixed ones. A plain declared variable would add
    // none.
    ASSERT_EQ(script->getParameterCount(), Script::kCount + 2);
    Param const& knob = script->getParameterList()[Script::kCount];
    EXPECT_STREQ(knob.name, "drive");
    EXPECT_EQ(knob.type, Param::Normalized);
    EXPECT_EQ(knob.min, 0.0);
    EXPECT_EQ(knob.max, 100.0);  // 0..1000 with ratio 10
    Param const& menu = script->getParameterList()[Script::kCount + 1];
    EXPECT_EQ(menu.type, Param::Integer);
    EXPECT_EQ(menu.max, 2.0);
    // Each menu item is followed by '|', trailing one included. The menu's max is the last item's
    // value, 2 for three items.
    EXPECT_STREQ(menu.options, "A|B|C|");

    // Two host changes inside one block: one callback, with the last value.
    script->setNumber(Script::kCount, 0.25);
    script->setNumber(Script::kCount, 0.5);
    // The first block carries one callback at sample 0. The knob's normalized 0.5 maps to 500 on
    // 0..1000, and the earlier 0.25 is overwritten before the block runs. The second block has no
    // change and prints nothing.
    player.play({}, 64);
    player.play({}, 64);
    script->setNumber(Script::kCount, 0.5);  // unchanged value: no callback
    player.play({}, 64);
    // Three 64-sample blocks came before this one, so its callback is stamped at sample 192.
    // Normalized 1.0 maps to the knob's maximum of 1000.
    script->setNumber(Script::kCount, 1.0);
    player.play({}, 64);
    EXPECT_EQ(messages(player), (std::vector<std::string>{"message 0 drive 500", "message 192 drive 1000"}));
    // The script variable holds the value in script units, 1000, not the host's normalized 1.0.
    EXPECT_EQ(script->compiled().controls[0]->variable->scalar, 1000);
}

// Assigning a control its current value, or assigning a variable bound to no control, must leave
// the instrument's change counter untouched. Writes that actually move a control must raise it.
TEST(ScriptControls, ScriptChangesRaiseTheEngineChangeCounter) {
    struct Case {
        char const* statement;
        bool raises;
    };
    Case const cases[] = {{"$level := 5", true}, {"inc($level)", true}, {"dec($level)", true},
                          {"$level := $level", false}, {"$plain := 9", false}};
    for (Case const& c : cases) {
        // A fresh player per case keeps earlier cases' changes out of the baseline.
        OfflinePlayer player;
        ASSERT_TRUE(player.addScript(std::string("on init\n declare ui_slider $level(0, 10)\n declare $plain\nend on\n"
                                                 "on note\n ") + c.statement + "\nend on\n"));
        player.start();
        // The baseline is read after start, so changes made while "on init" ran do not count.
        uint32_t const before = player.instrument()->internalChangeCounter();
        player.midi(0x90, 60, 100);
        EXPECT_EQ(player.instrument()->internalChangeCounter() != before, c.raises) << c.statement;
    }
}

// A host write longer than a script string is truncated into the buffer the script already owns.
// The buffer is not replaced, so the variable's pointer stays valid.
TEST(ScriptControls, TextControlStorageStaysTheScripts) {
    OfflinePlayer player;
    ASSERT_TRUE(player.addScript("on init\n declare ui_text_edit @name\n set_text(@name, \"abc\")\nend on\n"));
    Script* script = player.script(0);
    // The pointer is captured before the host write, so it can be compared afterwards.
    char* storage = script->compiled().controls[0]->variable->getString(0);
    std::string const longText(400, 'x');
    script->setText(Script::kCount, longText.c_str());
    EXPECT_EQ(script->compiled().controls[0]->variable->getString(0), storage);
    // The 400 characters are cut to SCRIPT_MAX_STRING_LENGTH.
    EXPECT_EQ(std::string(storage), std::string(SCRIPT_MAX_STRING_LENGTH, 'x'));
}

TEST(ScriptControls, FailedCompileLeavesTheFixedParameters) {
    OfflinePlayer player;
    // "$k :=" has no right-hand side, so compilation fails even though a knob was declared earlier
    // in the same callback.
    EXPECT_FALSE(player.addScript("on init\n declare ui_knob $k(0, 10, 1)\n $k := \nend on\n"));
    // No control parameters survive a failed compile, only the fixed ones.
    EXPECT_EQ(player.script(0)->getParameterCount(), Script::kCount);
}

// set_module_param and get_module_param work in script units. Target -1 reaches the instrument
// itself, as the tune check shows. A parameter number that does not exist, or a group that does
// not exist, makes get_module_param return 0.
TEST(ModuleParams, ScriptUnitsAndClamping) {
    OfflinePlayer player;
    ASSERT_TRUE(player.addScript(
        "on init\n declare $v\n declare $r\nend on\non note\n"
        " set_module_param(-1, 0, 0, 5, 2500)\n $r := get_module_param(-1, 0, 0, 5, $v)\n message($r & \" \" & $v)\n"
        " set_module_param(-1, 0, 0, 11, 200)\n $r := get_module_param(-1, 0, 0, 11, $v)\n message($r & \" \" & $v)\n"
        " $r := get_module_param(-1, 0, 0, 99, $v)\n message($r)\n"
        " $r := get_module_param(5, 0, 0, 1, $v)\n message($r)\nend on\n"));
    player.start();
    player.midi(0x90, 60, 100);
    // 2500 in script units lands as a tune of 2.5.
    EXPECT_EQ(player.instrument()->tune, 2.5);
    // Each successful read returns 1 and writes the value into $v by reference. Writing 200 to
    // parameter 11 reads back 96, so the write was clamped. Both misses return 0.
    EXPECT_EQ(messages(player), (std::vector<std::string>{"message 0 1 2500", "message 0 1 96", "message 0 0",
                                                          "message 0 0"}));
}

// The description builds one group with two routings. The second routing starts with Dest 2 and
// Custom Dest 7, so clearing its code to 0 is observable.
TEST(ModuleParams, ModDestPointsARoutingAtACustomDestination) {
    OfflinePlayer player("{ 'Module':'Instrument', 'Groups':[ { 'Module':'Group', 'ModRoutings':[ "
                         "{ 'Module':'ModRouting' }, { 'Module':'ModRouting', 'Dest':2, 'Custom Dest':7 } ] } ] }");
    ASSERT_NE(player.instrument(), nullptr);
    // Routing 1: the second filter's parameter 3, multiplied; routing 2: back
    // to no custom code. Hostile codes and a group or slot that does not
    // exist change nothing.
    ASSERT_TRUE(player.addScript("on note\n set_mod_dest(0, 0, 1, 262144 + 2 * 256 + 3, 0)\n"
                                 " set_mod_dest(0, 0, 2, 0, 0)\n set_mod_dest(0, 0, 2, -1, 0)\n"
                                 " set_mod_dest(0, 0, 2, 1000000, 0)\n set_mod_dest(0, 0, 3, 5, 0)\n"
                                 " set_mod_dest(4, 0, 1, 5, 0)\n set_mod_dest(0, 0, 0, 5, 0)\nend on\n"));
    // The path runs from the instrument's group list, to group 0, to that group's routing list.
    ModuleList* routings = player.instrument()->getList(Instrument::kGroups)->at(0)->getList(Group::kModRoutings);
    ASSERT_NE(routings, nullptr);
    ASSERT_EQ(routings->size(), 2);
    Module* first = routings->at(0);
    Module* second = routings->at(1);
    // Parameters are looked up by name, so the test does not hard-code their indices.
    int const custom = first->findParameter("Custom Dest");
    int const dest = first->findParameter("Dest");
    ASSERT_GE(custom, 0);
    ASSERT_GE(dest, 0);
    // The counter is read before start, so any raise seen later comes from the script's calls.
    uint32_t const changes = player.instrument()->internalChangeCounter();
    player.start();
    player.midi(0x90, 60, 100);
    // Slots 1 and 2 reach routings 0 and 1. Slot 0, slot 3 and group 4 therefore miss. The codes
    // -1 and 1000000 sent to slot 2 after clearing it leave its Custom Dest at 0.
    EXPECT_EQ(first->getNumber(custom), 262144 + 2 * 256 + 3);
    EXPECT_EQ(first->getNumber(dest), 4) << "a custom code selects the Custom destination";
    EXPECT_EQ(second->getNumber(custom), 0);
    EXPECT_EQ(second->getNumber(dest), 2) << "clearing the code leaves the destination alone";
    EXPECT_GT(player.instrument()->internalChangeCounter(), changes) << "the editor and host hear of it";
}

// One chord test case: the pitch classes to mark, and the chord type and root that identify_chord
// should report.
struct ChordCase {
    std::vector<int> pitchClasses;
    int type;
    int root;
};

// Each marked pitch class gets the nonzero value 32 in a 12-entry array. With nothing marked, both
// the type and the root come back as -1.
TEST(Chords, IdentifyChord) {
    std::vector<ChordCase> const cases = {
        {{0, 4, 7}, 1, 0}, {{9, 0, 4}, 7, 9}, {{0, 4, 7, 11}, 4, 0}, {{7, 11, 2, 5}, 3, 7}, {{}, -1, -1},
    };
    for (ChordCase const& c : cases) {
        std::string script = "on init\n declare %pc[12]\n declare $root\nend on\non note\n";
        for (int pc : c.pitchClasses)
            script += " %pc[" + std::to_string(pc) + "] := 32\n";
        // identify_chord returns the chord type and writes the root into $root, which the same
        // message then prints.
        script += " message(identify_chord($root, %pc) & \" \" & $root)\nend on\n";
        OfflinePlayer player;
        ASSERT_TRUE(player.addScript(script));
        player.start();
        player.midi(0x90, 60, 100);
        // One incoming note runs "on note" once, so each case yields exactly one line.
        ASSERT_EQ(messages(player).size(), 1u);
        EXPECT_EQ(messages(player)[0], "message 0 " + std::to_string(c.type) + " " + std::to_string(c.root));
    }
}

// Runs 400 blocks of live note-ons, note-offs and rendering through callbacks that wait, play and
// end notes, set controllers, print and move a knob. The global allocation counter must see no
// heap allocation during those blocks.
TEST(RealTime, ScriptCallbacksAllocateNothing) {
    OfflinePlayer player;
    ASSERT_TRUE(player.addScript(
        "on init\n declare ui_knob $k(0, 127, 1)\n declare polyphonic $p\n declare $id\nend on\n"
        "on note\n $p := $EVENT_NOTE\n $id := play_note($EVENT_NOTE + 1, 90, 0, 2000)\n wait(500)\n"
        " set_controller(1, $p)\n message(\"n \" & $p)\n $k := $p\n wait_ticks(10)\n note_off($id)\nend on\n"
        "on controller\n set_event_par(0, EVENT_PAR_TUNE, 100)\nend on\n"
        "on ui_control($k)\n message($k)\nend on\n"));
    player.start();
    std::vector<OfflinePlayer::Note> notes;
    // 300 notes start 37 samples apart, on pitches 20 to 99, lasting 500 to 506 samples.
    for (int i = 0; i < 300; ++i)
        notes.push_back({i * 37, 20 + i % 80, 100, 500 + i % 7});
    player.lines();
    // Warm up the player's own record (its vector grows on the test's side).
    player.play(notes, 1);
    ScriptInterface* events = player.events();
    Instrument* instrument = player.instrument();
    events->setObserver(nullptr);  // the player's own record grows; the engine must not
    // Counting starts only after the warm-up block and after the observer is detached.
    allocation_counter::start();
    for (int block = 0; block < 400; ++block) {
        // A note-on arrives every block. Every third block adds a note-off five keys higher, so
        // voices start and end while allocations are counted.
        instrument->midi(MIDI{0x90, 30 + block % 60, 100}, 0.0f);
        if (block % 3 == 0)
            instrument->midi(MIDI{0x80, 30 + (block + 5) % 60, 64}, 0.0f);
        instrument->renderVoices(0, 64);
        player.context().sampleCounter += 64;
        // The queue is drained each block, as the message thread would, so pending messages never
        // pile up. The message lives on the stack.
        ScriptMessage message;
        while (events->popMessage(message)) {
        }
    }
    EXPECT_EQ(allocation_counter::stop(), 0);
}

}  // namespace
