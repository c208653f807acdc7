// Removing modules through paths while the instrument plays: nothing keeps
// pointing at what was removed (script selections, host parameters, meters,
// controller assignments), also while audio and host automation run on
// other threads. Run under AddressSanitizer, a use after free fails here;
// under ThreadSanitizer (make test-tsan), a race.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "FacadeRig.h"
#include "engine/facade/TEParameter.h"
#include "engine/script/Script.h"
#include "engine/script/UIControl.h"
#include "engine/script/Variable.h"
#include "engine/voice/Instrument.h"

using namespace tarvo;
using facade_test::FacadeRig;

namespace {

// Two scripts with host controls (the first is the host-parameter script),
// one reading a MIDI file it selects, one with a meter on a group and a
// waveform on a zone; two groups, a mapping, an effect bus with an effect,
// a MIDI file and a data file.
std::string const kRemovable =
    "{ 'Module':'Instrument', 'Name':'removable', 'Voice Groups':[ { 'Module':'VoiceGroup' }, { 'Module':'VoiceGroup' } ],"
    "  'Groups':[ { 'Module':'Group', 'Name':'one', 'Zones':["
    "    { 'Module':'Zone', 'Sample':'sine', 'Low Key':0, 'High Key':127 },"
    "    { 'Module':'Zone', 'Sample':'noise', 'Low Key':0, 'High Key':127 } ] },"
    "    { 'Module':'Group', 'Name':'two', 'Output':-1, 'Zones':[ { 'Module':'Zone', 'Sample':'noise', 'Low Key':0, 'High Key':127 } ] } ],"
    "  'Mappings':[ { 'Module':'Mapping', 'Zones':[ { 'Module':'Zone', 'Sample':'sine' } ] } ],"
    "  'FX Busses':[ { 'Module':'EffectBus', 'Effects':[ { 'Module':'EffectDelay' } ] } ],"
    "  'MIDI Files':[ { 'Module':'MidiFile', 'Name':'groove', 'Data':[0,16777988,0,9452644,480,8403968,960,9453146] } ],"
    "  'Data Files':[ { 'Module':'DataFile', 'Name':'table', 'Data':[5,6,7,8] } ],"
    "  'Scripts':[ { 'Module':'Script', 'Script':'on init\\n declare ui_knob $gain(0, 100, 1)\\n"
    " declare ui_knob $events(-1000, 1000, 1)\\nend on\\n"
    "on note\\n if ($EVENT_NOTE = 60)\\n  load_midi_file(0)\\n end if\\n $events := mf_get_num_events(-1)\\nend on\\n' },"
    "    { 'Module':'Script', 'Script':'on init\\n declare ui_knob $gain(0, 100, 1)\\n declare ui_knob $tone(0, 10, 1)\\n"
    " declare ui_level_meter $level\\n declare ui_waveform $wave(200, 80)\\n"
    " attach_meter($level, 1, 0)\\n attach_zone($wave, 1000001, 0)\\nend on\\n"
    "on note\\n $tone := $gain / 10\\nend on\\n' } ] }";

TEPub::ValueAtPath removal() { return {TEPub::ValueAtPath::Description, 1, nullptr}; }

int32_t scriptValue(FacadeRig& rig, int script, char const* control) {
    auto* s = static_cast<Script*>(rig.pub.getInstrument()->getList(Instrument::kScripts)->at(script));
    for (UIControl* c : s->getUIControls())
        if (c->name == control)
            return *c->variable->intAt(0);
    ADD_FAILURE() << "no control " << control;
    return 0;
}

void play(FacadeRig& rig, int key) {
    rig.pub.receiveMidi(0x90, key, 100, 0.0f);
    for (int i = 0; i < 4; ++i)
        rig.renderBlock();
    rig.pub.receiveMidi(0x80, key, 0, 0.0f);
    rig.renderBlock();
}

// The selected MIDI file goes away: the script sees no file, not freed memory.
TEST(FacadeModuleRemoval, ARemovedMidiFileIsNoLongerTheScriptsFile) {
    FacadeRig rig("removable", {{"removable", kRemovable}});
    play(rig, 60);
    EXPECT_EQ(scriptValue(rig, 0, "events"), 3) << "the phrase's events";
    ASSERT_TRUE(rig.pub.setValueAtPath("MIDI Files/0", removal()));
    play(rig, 62);
    EXPECT_EQ(scriptValue(rig, 0, "events"), 0) << "no file selected";
}

// The host-parameter script goes away: its parameters are detached, the
// next script's controls take over by key, and automation keeps running.
TEST(FacadeModuleRemoval, RemovingTheHostParameterScriptRebindsItsParameters) {
    FacadeRig rig("removable", {{"removable", kRemovable}});
    TEParameter* gain = rig.pub.getParamsByKey().at("gain");
    TEParameter* events = rig.pub.getParamsByKey().at("events");
    play(rig, 60);
    ASSERT_TRUE(rig.pub.setValueAtPath("Scripts/0", removal()));
    rig.pub.setParamInTE(0, 0.5f);  // index 0 is "gain" of the new first script
    rig.pub.setParamInTE(1, 0.3f);
    rig.pub.setParamInTE(5, 0.3f);  // no such parameter: ignored
    play(rig, 64);
    auto const& byKey = rig.pub.getParamsByKey();
    EXPECT_EQ(byKey.count("events"), 0u);
    EXPECT_EQ(events->getIndex(), -1) << "detached";
    ASSERT_EQ(byKey.count("tone"), 1u);
    EXPECT_EQ(byKey.at("gain"), gain) << "the same key keeps its object";
    EXPECT_EQ(scriptValue(rig, 0, "gain"), 50);
    EXPECT_EQ(scriptValue(rig, 0, "tone"), 5) << "the note saw the host's value";
    EXPECT_NEAR(byKey.at("tone")->getValue(), 0.5f, 1e-6f);

    // The last script goes too: nothing is published, host values go nowhere.
    ASSERT_TRUE(rig.pub.setValueAtPath("Scripts/0", removal()));
    EXPECT_TRUE(rig.pub.getParamsByIndex().empty());
    rig.pub.setParamInTE(0, 0.7f);
    gain->setValue(0.9f);
    play(rig, 60);
}

// Every kind of module leaves while one thread renders notes and another
// automates the host parameters.
TEST(FacadeModuleRemoval, EveryKindLeavesWhileAudioAndAutomationRun) {
    FacadeRig rig("removable", {{"removable", kRemovable}});
    ASSERT_TRUE(rig.pub.setMidiCCAssignment(7, "Groups/1/Volume"));
    std::atomic<bool> running{true};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        int key = 60;
        while (running.load()) {
            rig.pub.receiveMidi(0x90, key, 100, 0.0f);
            rig.pub.receiveMidi(0xB0, 7, key, 0.0f);
            rig.renderBlock();
            rig.pub.receiveMidi(0x80, key, 0, 0.0f);
            rig.renderBlock();
            key = key == 60 ? 62 : 60;
            blocks.fetch_add(2);
        }
    });
    std::thread automation([&] {
        float v = 0.0f;
        while (running.load()) {
            for (int i = 0; i < 4; ++i)
                rig.pub.setParamInTE(i, v);
            v = v > 0.9f ? 0.0f : v + 0.05f;
            std::this_thread::yield();
        }
    });
    auto waitBlocks = [&](int n) {
        int const target = blocks.load() + n;
        while (blocks.load() < target)
            std::this_thread::yield();
    };
    char const* const paths[] = {
        "MIDI Files/0", "Groups/0/Zones/0", "FX Busses/0/Effects/0", "Scripts/0", "Groups/1",
        "Mappings/0/Zones/0", "Mappings/0", "FX Busses/0", "Data Files/0", "Voice Groups/1", "Scripts/0", "Groups/0",
    };
    for (char const* path : paths) {
        waitBlocks(20);
        EXPECT_TRUE(rig.pub.setValueAtPath(path, removal())) << path;
    }
    waitBlocks(20);
    running.store(false);
    audio.join();
    automation.join();
    EXPECT_TRUE(rig.pub.getParamsByIndex().empty());
    EXPECT_EQ(rig.pub.getInstrument()->assignedModule(7), nullptr);
}

}  // namespace
