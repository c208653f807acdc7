// From a note to the zones it plays: lookup, layers, shifts, mappings, conditions.
#include <gtest/gtest.h>

#include "VoiceRig.h"

using namespace tarvo;

namespace {

using Names = std::vector<std::string>;

// Both ranges are inclusive, and velocity defaults to the full 1 to 127.
std::string zone(char const* sample, int lowKey, int highKey, int lowVel = 1, int highVel = 127) {
    return std::string("{ 'Module':'Zone', 'Sample':'") + sample + "', 'Low Key':" + std::to_string(lowKey) +
           ", 'High Key':" + std::to_string(highKey) + ", 'Low Vel':" + std::to_string(lowVel) +
           ", 'High Vel':" + std::to_string(highVel) + " }";
}

// `extra` goes before 'Groups' and must end with a comma, as the mapping and keyswitch texts do.
std::string instrumentWith(std::string const& groups, std::string const& extra = "") {
    return "{ 'Module':'Instrument', 'Voice Groups':[ { 'Module':'VoiceGroup', 'Max Voices': 64 } ], " + extra +
           " 'Groups':[ " + groups + " ] }";
}

TEST(NoteToVoice, VelocityLayersAndLayeringOrder) {
    VoiceRig rig(instrumentWith("{ 'Module':'Group', 'Zones':[ " + zone("soft", 36, 36, 1, 63) + ", " +
                                zone("hard", 36, 36, 64, 127) + ", " + zone("layerA", 38, 38) + ", " +
                                zone("layerB", 38, 38) + " ] }"));
    ASSERT_NE(rig.instrument, nullptr);
    rig.note(36, 40);
    EXPECT_EQ(rig.playing(0), Names({"soft"}));
    // The soft voice from the first note is still sounding, so both names are listed.
    rig.note(36, 100);
    EXPECT_EQ(rig.playing(0), Names({"hard", "soft"}));
    rig.voices()->freeAll();
    // Two zones with equal ranges both sound; the later one in the list starts first.
    rig.note(38);
    EXPECT_EQ(rig.playing(0), Names({"layerA", "layerB"}));
    rig.voices()->freeAll();
    // No zone covers key 37.
    rig.note(37);
    EXPECT_TRUE(rig.playing(0).empty());
}

TEST(NoteToVoice, MappingShiftAndAlternateMappings) {
    std::string const mapping = "'Mappings':[ { 'Module':'Mapping', 'Zones':[ " + zone("mapped", 60, 60) + " ] } ],";
    // Group 0 has only a zone on key 48 and a shift of 12. Groups 1 and 2 have no zones and select
    // a mapping by number.
    VoiceRig rig(instrumentWith("{ 'Module':'Group', 'Mapping Shift':12, 'Zones':[ " + zone("k48", 48, 48) +
                                    " ] }, { 'Module':'Group', 'Alternate Mapping':1 }, "
                                    "{ 'Module':'Group', 'Alternate Mapping':2 }",
                                mapping));
    ASSERT_NE(rig.instrument, nullptr);
    rig.note(60);
    EXPECT_EQ(rig.playing(0), Names({"k48"})) << "shift 12 plays the zone of key 48 for note 60";
    EXPECT_EQ(rig.playing(1), Names({"mapped"})) << "alternate mapping 1 plays the first mapping";
    EXPECT_TRUE(rig.playing(2).empty()) << "a mapping number beyond the list plays nothing";
}

TEST(NoteToVoice, ConditionChains) {
    // Plays when 36 is the current keyswitch and the pedal is down, or when the random position is 1.
    std::string const a = "{ 'Module':'Group', 'Conditions':[ { 'Module':'ConditionKeyswitch', 'From':36, 'To':36 },"
                          " { 'Module':'ConditionController', 'CC':64, 'From':64, 'To':127, 'Next Condition':'Or' },"
                          " { 'Module':'ConditionRandom' } ], 'Zones':[ " + zone("a", 60, 60) + " ] }";
    // Plays only when 36 is the current keyswitch and the mod wheel is below 100.
    std::string const b = "{ 'Module':'Group', 'Conditions':[ { 'Module':'ConditionKeyswitch', 'From':36, 'To':37,"
                          " 'Next Condition':'And Not' }, { 'Module':'ConditionController', 'CC':1, 'From':100,"
                          " 'To':127 } ], 'Zones':[ " + zone("b", 60, 60) + " ] }";
    VoiceRig rig(instrumentWith(a + ", " + b));
    ASSERT_NE(rig.instrument, nullptr);
    ASSERT_EQ(rig.instrument->randomConditionCount(), 1);
    EXPECT_EQ(rig.instrument->randomPosition(), 1) << "a lone random condition matches from the first note";

    rig.note(60);  // keyswitch 36 is the default, the pedal is up, the random position is 1
    EXPECT_EQ(rig.playing(0), Names({"a"}));
    EXPECT_EQ(rig.playing(1), Names({"b"}));
    rig.voices()->freeAll();

    // Note 37 sets the keyswitch to 37, inside b's range 36 to 37, and the mod wheel at 110 falls
    // in 100 to 127.
    rig.controller(1, 110);
    rig.note(37);  // keyswitch now 37
    // The voices from the keyswitch note are freed so that only note 60's result is seen.
    rig.voices()->freeAll();
    rig.note(60);
    EXPECT_EQ(rig.playing(1), Names({})) << "the mod wheel at 110 blocks the And Not chain";
    // 20 is outside 100 to 127, so the And Not passes.
    rig.controller(1, 20);
    rig.note(60);
    EXPECT_EQ(rig.playing(1), Names({"b"}));
}

TEST(NoteToVoice, KeyswitchAlternateAndRandomState) {
    std::string const groups =
        "{ 'Module':'Group', 'Conditions':[ { 'Module':'ConditionAlternate', 'Position':1 } ], 'Zones':[ " +
        zone("rr1", 40, 40) + " ] }, { 'Module':'Group', 'Conditions':[ { 'Module':'ConditionAlternate',"
        " 'Position':2 } ], 'Zones':[ " + zone("rr2", 40, 40) + " ] }, { 'Module':'Group', 'Conditions':[ {"
        " 'Module':'ConditionKeyswitch', 'From':24, 'To':26 } ] }, { 'Module':'Group', 'Conditions':[ {"
        " 'Module':'ConditionRandom' }, { 'Module':'ConditionRandom' }, { 'Module':'ConditionRandom' } ] }";
    VoiceRig rig(instrumentWith(groups, "'Default Keyswitch': 25,"));
    ASSERT_NE(rig.instrument, nullptr);
    // The only keyswitch range, 24 to 26 in group 2, sets both bounds.
    EXPECT_EQ(rig.instrument->lowestKeyswitch(), 24);
    EXPECT_EQ(rig.instrument->highestKeyswitch(), 26);
    EXPECT_EQ(rig.instrument->currentKeyswitch(), 25) << "the default applies until a keyswitch is played";

    // Round robin: the alternate position cycles 1, 2, 1, 2.
    std::vector<std::string> order;
    for (int i = 0; i < 4; ++i) {
        rig.note(40);
        // Key 40 has zones only in groups 0 and 1, so an empty group 0 means rr2 played.
        order.push_back(rig.playing(0).empty() ? "rr2" : "rr1");
        rig.voices()->freeAll();
    }
    EXPECT_EQ(order, Names({"rr1", "rr2", "rr1", "rr2"}));

    rig.note(20);
    EXPECT_EQ(rig.instrument->currentKeyswitch(), 25) << "a note below every keyswitch range changes nothing";
    rig.note(26);
    EXPECT_EQ(rig.instrument->currentKeyswitch(), 26);

    // With three random conditions the position never repeats twice in a row.
    int previous = rig.instrument->randomPosition();
    for (int i = 0; i < 200; ++i) {
        // Key 90 has no zone. Each note still advances the random position among the three random
        // conditions.
        rig.note(90);
        int const now = rig.instrument->randomPosition();
        ASSERT_GE(now, 1);
        ASSERT_LE(now, 3);
        ASSERT_NE(now, previous);
        previous = now;
    }
}

TEST(NoteToVoice, ReleaseTriggerGroupsSoundOnlyOnNoteOff) {
    VoiceRig rig(instrumentWith("{ 'Module':'Group', 'Zones':[ " + zone("attack", 50, 50) +
                                " ] }, { 'Module':'Group', 'Release Trigger':'On', 'Zones':[ " +
                                zone("tail", 50, 50) + " ] }"));
    ASSERT_NE(rig.instrument, nullptr);
    rig.note(50);
    EXPECT_EQ(rig.playing(0), Names({"attack"}));
    EXPECT_TRUE(rig.playing(1).empty());
    rig.release(50);
    EXPECT_EQ(rig.playing(1), Names({"tail"}));
    ASSERT_NE(rig.group(0)->voiceList, nullptr);
    // The note-off that starts the release group also releases the voice already sounding in group
    // 0.
    EXPECT_EQ(rig.group(0)->voiceList->state, Voice::Released) << "the same note-off releases the attack voice";
}

}  // namespace
