// Voice allocation: pool size, stealing rules, per-key limits, exclusive groups.
#include <gtest/gtest.h>

#include "VoiceRig.h"

using namespace tarvo;

namespace {

// Both arguments are inserted verbatim, so several voice groups or groups must already be
// comma-separated in the text passed in.
std::string kit(std::string const& voiceGroups, std::string const& groups) {
    return "{ 'Module':'Instrument', 'Voice Groups':[ " + voiceGroups + " ], 'Groups':[ " + groups + " ] }";
}

// A group whose single zone spans every key from 0 to 127, routed to the given voice group, so
// every note starts a voice.
std::string wideGroup(int voiceGroup = 0) {
    return "{ 'Module':'Group', 'Voice Group':" + std::to_string(voiceGroup) +
           ", 'Zones':[ { 'Module':'Zone', 'Sample':'s', 'Low Key':0, 'High Key':127 } ] }";
}

TEST(VoicePool, SizeFollowsFirstVoiceGroup) {
    VoiceRig rig(kit("{ 'Module':'VoiceGroup', 'Max Voices':100 }", wideGroup()));
    ASSERT_NE(rig.instrument, nullptr);
    // With M = 100 the pool holds 100 + 100/10 + 10 = 120 voices (integer division), while the
    // false form reports the voice group's own limit of 100.
    EXPECT_EQ(rig.voices()->getMaxPolyphony(true), 120) << "M + M/10 + 10";
    EXPECT_EQ(rig.voices()->getMaxPolyphony(false), 100);
}

// One row of the stealing table: four notes fill a four-voice group, some are then released, and
// one extra note forces a steal that must take expectedVictim.
struct StealCase {
    char const* mode;
    bool preferReleased;
    std::vector<int> notes;     // played in order
    std::vector<int> released;  // released after all notes
    int extra;                  // the note that must steal
    int expectedVictim;
};

TEST(VoicePool, StealingTable) {
    // With Prefer Released on, the mode picks only among released voices, e.g. Newest with 61 then
    // 60 released takes 60, whose release came later; with nothing released the choice falls back
    // to the whole group.
    StealCase const cases[] = {
        {"Oldest", false, {60, 61, 62, 63}, {}, 64, 60},
        {"Newest", false, {60, 61, 62, 63}, {}, 64, 63},
        {"Highest", false, {62, 70, 61, 65}, {}, 64, 70},
        {"Lowest", false, {62, 70, 61, 65}, {}, 64, 61},
        {"Oldest", true, {60, 61, 62, 63}, {62}, 64, 62},
        {"Newest", true, {60, 61, 62, 63}, {61, 60}, 64, 60},  // latest release time
        {"Highest", true, {62, 70, 61, 65}, {61, 62}, 64, 62},
        {"Lowest", true, {62, 70, 61, 65}, {70, 65}, 64, 65},
        {"Oldest", true, {60, 61, 62, 63}, {}, 64, 60},  // nothing released: the overall choice
    };
    for (StealCase const& c : cases) {
        std::string const vg = std::string("{ 'Module':'VoiceGroup', 'Max Voices':4, 'Voice Stealing':'") + c.mode +
                               "', 'Prefer Released':'" + (c.preferReleased ? "On" : "Off") + "' }";
        VoiceRig rig(kit(vg, wideGroup()));
        ASSERT_NE(rig.instrument, nullptr);
        for (int n : c.notes)
            rig.note(n);
        for (int n : c.released) {
            // Without this step both releases would share one time and Newest or Oldest among
            // released voices could not tell them apart.
            rig.context.sampleCounter += 64;  // distinct release times
            rig.release(n);
        }
        std::vector<int> before = rig.soundingKeys();
        rig.note(c.extra);
        std::vector<int> after = rig.soundingKeys();
        // Four remain because the extra note joins and the victim turns Dying, which soundingKeys
        // leaves out; the group still counts five voices while the victim fades.
        ASSERT_EQ(after.size(), 4u) << c.mode;
        EXPECT_EQ(after.front(), c.extra) << c.mode << ": the new note still starts";
        EXPECT_EQ(std::count(after.begin(), after.end(), c.expectedVictim), 0)
            << c.mode << (c.preferReleased ? " preferring released" : "") << ": victim";
        EXPECT_EQ(rig.voiceGroup(0)->voices, 5) << "the dying voice keeps sounding while it fades";
    }
}

TEST(VoicePool, QuietestPrefersAReleaseTailOverAnAttack) {
    VoiceRig rig(kit("{ 'Module':'VoiceGroup', 'Max Voices':3, 'Voice Stealing':'Quietest', 'Prefer Released':'Off' }",
                     wideGroup()));
    ASSERT_NE(rig.instrument, nullptr);
    rig.note(60);
    rig.note(61);
    rig.note(62);
    Voice* tail = nullptr;
    // Key 61 gets a release-tail level of 0.2 and key 62 a lower 0.05 with its attack a tenth
    // done; the steal must still take 61, so a rising attack counts as louder than its level.
    for (Voice* v = rig.voices()->sounding(); v; v = v->nextInPool) {
        if (v->key == 61) {
            v->level = 0.2f;  // in its release tail
            tail = v;
        }
        if (v->key == 62) {
            v->level = 0.05f;  // just attacking: counts as louder while the attack rises
            v->attackProgress = 0.1f;
        }
    }
    ASSERT_NE(tail, nullptr);
    rig.note(63);
    EXPECT_EQ(tail->state, Voice::Dying);
}

TEST(VoicePool, PerKeyLimitFadesThePreviousVoiceOfThatKey) {
    // One voice per key lets the second note 40 push out the first, which fades rather than
    // stopping at once.
    VoiceRig rig(kit("{ 'Module':'VoiceGroup', 'Max Voices':16, 'Per-Key Voices':1, 'Fade Time':20 }", wideGroup()));
    ASSERT_NE(rig.instrument, nullptr);
    rig.note(40);
    rig.note(41);
    rig.note(40);
    EXPECT_EQ(rig.soundingKeys(), std::vector<int>({40, 41}));
    Voice* old = nullptr;
    for (Voice* v = rig.voices()->sounding(); v; v = v->nextInPool)
        if (v->state == Voice::Dying)
            old = v;
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(int(old->key), 40);
    // The expected step is the level change per 64-frame block that reaches zero after 20 × 44100
    // / 1000 = 882 frames, about −0.0726 per block.
    EXPECT_NEAR(old->fadeStep, -1000.0f * 64 / (20.0f * 44100.0f), 1e-7) << "fades over the voice group's fade time";
}

TEST(VoicePool, ExclusiveGroupsChokeEachOther) {
    std::string const vgs = "{ 'Module':'VoiceGroup', 'Max Voices':32 }, "
                            "{ 'Module':'VoiceGroup', 'Name':'closed', 'Exclusive Group':1 }, "
                            "{ 'Module':'VoiceGroup', 'Name':'open', 'Exclusive Group':1 }";
    std::string const groups =
        "{ 'Module':'Group', 'Voice Group':1, 'Zones':[ { 'Module':'Zone', 'Sample':'closed', 'Low Key':42, 'High Key':42 } ] },"
        "{ 'Module':'Group', 'Voice Group':2, 'Zones':[ { 'Module':'Zone', 'Sample':'open', 'Low Key':46, 'High Key':46 } ] }";
    // Group 0 plays key 42 through voice group 1 and group 1 plays key 46 through voice group 2;
    // those two voice groups share exclusive group 1.
    VoiceRig rig(kit(vgs, groups));
    ASSERT_NE(rig.instrument, nullptr);
    rig.note(46);
    rig.note(46);
    EXPECT_EQ(rig.playing(1).size(), 2u) << "voices of one voice group do not choke each other";
    rig.note(42);
    EXPECT_TRUE(rig.playing(1).empty()) << "a closed hat chokes the open ones";
    EXPECT_EQ(rig.playing(1, true).size(), 2u) << "... which fade rather than stop";
    EXPECT_EQ(rig.playing(0).size(), 1u);
}

TEST(VoicePool, FreeAllAndAllSoundOff) {
    VoiceRig rig(kit("{ 'Module':'VoiceGroup', 'Max Voices':8 }", wideGroup()));
    ASSERT_NE(rig.instrument, nullptr);
    for (int n = 60; n < 70; ++n)
        rig.note(n);
    EXPECT_GT(rig.voiceGroup(0)->voices, 0);
    // Controller 120 must free every voice at once: the counts drop to zero and no fading voice is
    // left in the pool.
    rig.controller(120, 0);
    EXPECT_EQ(rig.voiceGroup(0)->voices, 0);
    EXPECT_EQ(rig.group(0)->voices, 0);
    EXPECT_EQ(rig.voices()->sounding(), nullptr);
}

TEST(VoicePool, FiveNotesOnFourVoicesFadeTheFirst) {
    VoiceRig rig(kit("{ 'Module':'VoiceGroup', 'Max Voices':4 }", wideGroup()));
    ASSERT_NE(rig.instrument, nullptr);
    for (int n : {50, 51, 52, 53, 54})
        rig.note(n);
    // Key 50 turned Dying when 54 needed a fifth slot; soundingKeys lists the remaining four
    // newest first.
    EXPECT_EQ(rig.soundingKeys(), std::vector<int>({54, 53, 52, 51}));
    // Many more notes than the pool holds never produce a null voice.
    for (int i = 0; i < 500; ++i)
        rig.note(i % 128);
    // 500 more notes on a pool of 4 + 4/10 + 10 = 14 voices must keep taking voices from sounding
    // ones, so the count never exceeds the pool.
    EXPECT_LE(rig.voiceGroup(0)->voices, rig.voices()->getMaxPolyphony(true));
}

TEST(VoicePool, RaisingMaxVoicesWithoutReinitStillFindsVoices) {
    VoiceRig rig(kit("{ 'Module':'VoiceGroup', 'Max Voices':4 }", wideGroup()));
    ASSERT_NE(rig.instrument, nullptr);
    // The pool size fixed at initAudio, 14 for Max Voices 4.
    int const pool = rig.voices()->getMaxPolyphony(true);
    rig.voiceGroup(0)->setNumber(VoiceGroup::kMaxVoices, 500);  // as a script or learned controller would
    for (int n = 0; n < 3 * pool; ++n)
        rig.note(n % 128);
    // Raising Max Voices to 500 lifts the group's limit, but with only the pool's voices to hand,
    // 42 notes leave the group holding exactly the pool's 14.
    EXPECT_EQ(rig.voiceGroup(0)->voices, pool) << "every note got a voice, taken from the sounding ones";
    EXPECT_EQ(rig.voices()->getMaxPolyphony(true), pool) << "the pool grows only at audio initialisation";
}

}  // namespace
