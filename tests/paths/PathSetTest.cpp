// Writing through paths: types, ranges, indices, descriptions, and when the
// render lock is taken.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "PathRig.h"
#include "engine/voice/VoiceGroup.h"

using namespace tarvo;

namespace {

// One refusal: a label for the trace, the write to try on a fresh rig, and text that must appear
// among the printed messages.
struct RefusedCase {
    char const* what;
    std::function<bool(PathRig&)> write;
    char const* message;
};

TEST(PathSet, RefusedWritesSayWhyAndChangeNothing) {
    // The first group has three zones, so index 3 is one past the end and still takes an insert; 4
    // is therefore the first refused insert index and 3 the first refused removal.
    RefusedCase const cases[] = {
        {"real through an integer", [](PathRig& r) { return r.setReal("Groups/0/Zones/0/Low Key", 40.0); },
         "Wrong data type"},
        {"integer through a real", [](PathRig& r) { return r.setInteger("Groups/0/Zones/0/Volume", 3); },
         "Wrong data type"},
        {"unknown name", [](PathRig& r) { return r.setReal("Groups/0/Zones/0/Loudness", 1.0); }, "Path not found"},
        {"zone beyond the list", [](PathRig& r) { return r.setReal("Groups/0/Zones/7/Volume", 1.0); },
         "Invalid index in path"},
        {"not a number", [](PathRig& r) { return r.setReal("Groups/0/Zones/0/Volume", std::nan("")); },
         "Value out of range"},
        {"the type name", [](PathRig& r) { return r.setText("Groups/0/Module", "Mapping"); }, "read-only"},
        {"a status value", [](PathRig& r) { return r.setInteger("Voices", 5); }, "read-only"},
        {"a list two past its end", [](PathRig& r) { return r.setText("Groups/0/Zones/4", "{'Module':'Zone'}"); },
         "Invalid index in path"},
        {"removing past the end", [](PathRig& r) { return r.setText("Groups/0/Zones/3", nullptr); },
         "Invalid index in path"},
        {"a broken description", [](PathRig& r) { return r.setText("Groups/0/Zones/0", "{'Module':'Zone', "); },
         "Deserialize failed"},
        {"a group among zones", [](PathRig& r) { return r.setText("Groups/0/Zones/0", "{'Module':'Group'}"); },
         "does not fit"},
        {"a sample file outside the content",
         [](PathRig& r) { return r.setText("Groups/0/Zones/0/Sample", "</etc/passwd"); }, "Sample name refused"},
        {"a resolved sample file", [](PathRig& r) { return r.setText("Groups/0/Zones/0/Sample", ">kick.wav"); },
         "Sample name refused"},
        {"a described zone reading a file",
         [](PathRig& r) { return r.setText("Groups/0/Zones/3", "{'Module':'Zone','Sample':'</dev/zero'}"); },
         "Sample name refused"},
        {"a second first voice group",
         [](PathRig& r) { return r.setText("Voice Groups/0", "{'Module':'VoiceGroup'}"); }, "Module not accepted"},
    };
    for (RefusedCase const& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own rig, so a refusal cannot leave state behind for the next case.
        PathRig rig;
        ASSERT_NE(rig.instrument, nullptr);
        // The full serialization before the write is the reference; a null result counts as empty
        // text on both sides of the comparison.
        std::string const before = [&] {
            int n = 0;
            char* text = serialize(rig.instrument, n, true);
            std::string s(text ? text : "");
            delete[] text;
            return s;
        }();
        // Messages are captured only around the write, so output from setup cannot satisfy the
        // search.
        PathMessages messages;
        EXPECT_FALSE(c.write(rig));
        EXPECT_NE(messages.take().find(c.message), std::string::npos);
        int n = 0;
        char* after = serialize(rig.instrument, n, true);
        EXPECT_EQ(before, after ? after : "") << "a refused write changes nothing";
        delete[] after;
        // A write refused after the lock was taken must still release it; equal counts show that
        // every lock had its unlock.
        EXPECT_FALSE(rig.lock.held) << "no lock stays held after a failure";
        EXPECT_EQ(rig.lock.locks, rig.lock.unlocks);
    }
}

TEST(PathSet, NumbersAreKeptInsideTheirRange) {
    PathRig rig;
    struct Case {
        char const* path;
        double given;
        double stored;
    } const reals[] = {
        {"Groups/0/Zones/0/Volume", 100.0, 36.0},
        {"Groups/0/Zones/0/Volume", -1e9, -36.0},
        {"Groups/0/Zones/0/Volume", 6.0, 6.0},
        {"Groups/0/Zones/0/Tune", std::numeric_limits<double>::infinity(), 36.0},
    };
    for (Case const& c : reals) {
        SCOPED_TRACE(c.path);
        EXPECT_TRUE(rig.setReal(c.path, c.given));
        int index = -1;
        // find resolves the path to the module that owns the parameter and sets index to its slot,
        // so the stored number can be read back.
        Module* zone = rig.instrument->find(c.path, index);
        EXPECT_DOUBLE_EQ(zone->getNumber(index), c.stored);
    }
    // A normalized 7 is clamped to 1 for pan, and an integer key of 1000 is clamped to 127.
    EXPECT_TRUE(rig.setNormalized("Groups/0/Zones/0/Pan", 7.0));
    EXPECT_DOUBLE_EQ(rig.zone(0, 0)->pan, 1.0) << "a position stays within 0..1";
    EXPECT_TRUE(rig.setInteger("Groups/0/Zones/1/High Key", 1000));
    EXPECT_EQ(rig.zone(0, 1)->highKey, 127);
}

TEST(PathSet, PlainValuesTakeNoLock) {
    PathRig rig;
    // Volume and a group name are plain values, so neither write takes the render lock.
    EXPECT_TRUE(rig.setReal("Groups/0/Zones/1/Volume", -6.0));
    EXPECT_DOUBLE_EQ(rig.zone(0, 1)->volume, -6.0);
    EXPECT_EQ(rig.lock.locks, 0);
    EXPECT_TRUE(rig.setText("Groups/1/Name", "toms"));
    EXPECT_STREQ(rig.group(1)->name.get(), "toms");
    EXPECT_EQ(rig.lock.locks, 0);
}

TEST(PathSet, StructuralValueTakesTheLockAndStopsEveryVoice) {
    PathRig rig;
    ASSERT_TRUE(rig.setText("Groups/0/Zones/0/Sample", "kick"));
    Sample* kick = rig.zone(0, 0)->sample();
    ASSERT_NE(kick, nullptr);
    // Frames and state are set by hand, so the note-on below finds a playable sample without any
    // file being loaded.
    kick->frames = 44100;
    kick->setState(Sample::Loaded);
    // The sample write before this may have taken the lock, so the counts start over before the
    // write under test.
    rig.lock.locks = rig.lock.unlocks = 0;
    rig.instrument->midi(MIDI{0x90, 36, 100}, 0.0f);
    ASSERT_NE(rig.pool.voicePool()->sounding(), nullptr) << "a note is sounding before the change";
    // Max Voices is structural: the write takes the lock once, silences the sounding voice and
    // releases the lock.
    EXPECT_TRUE(rig.setInteger("Voice Groups/0/Max Voices", 4));
    EXPECT_EQ(static_cast<VoiceGroup*>(rig.voiceGroup(0))->maxVoices, 4);
    EXPECT_EQ(rig.lock.locks, 1);
    EXPECT_EQ(rig.lock.unlocks, 1);
    EXPECT_FALSE(rig.lock.held);
    EXPECT_EQ(rig.pool.voicePool()->sounding(), nullptr) << "audio was re-initialised before the change";
}

TEST(PathSet, KeepLockBatchesChangesUnderOneLock) {
    PathRig rig;
    // With keepLock true the first structural write leaves the lock held, and the second write
    // reuses it, so locks stays at 1.
    EXPECT_TRUE(rig.setInteger("Voice Groups/0/Max Voices", 4, true));
    EXPECT_TRUE(rig.setText("Groups/0/Zones/3", "{'Module':'Zone','Low Key':50,'High Key':50}", true));
    EXPECT_TRUE(rig.lock.held);
    EXPECT_EQ(rig.lock.locks, 1) << "one lock period for the batch";
    // A failing write without keepLock still ends the batch.
    PathMessages quiet;
    // A write that is refused and has keepLock false still releases the held lock, adding exactly
    // one unlock.
    EXPECT_FALSE(rig.setReal("Groups/0/Zones/0/Low Key", 1.0, false));
    EXPECT_FALSE(rig.lock.held);
    EXPECT_EQ(rig.lock.unlocks, 1);
}

TEST(PathSet, WithoutARenderContextNothingIsLocked) {
    // With no render context, a structural write succeeds without locking.
    PathRig rig(kPathInstrument, false);
    EXPECT_TRUE(rig.setInteger("Voice Groups/0/Max Voices", 4));
    EXPECT_EQ(rig.lock.locks, 0);
}

TEST(PathSet, StructuralChangesNeedALock) {
    PathRig rig;
    // With a context but no lock, and again with a lock that fails, the structural write is
    // refused; Max Voices keeps the 8 from the description.
    rig.instrument->setAudioRenderLock(nullptr);
    PathMessages messages;
    EXPECT_FALSE(rig.setInteger("Voice Groups/0/Max Voices", 4));
    EXPECT_NE(messages.take().find("AudioRenderLock missing"), std::string::npos);
    rig.instrument->setAudioRenderLock(&rig.lock);
    rig.lock.failNextLock = true;
    EXPECT_FALSE(rig.setInteger("Voice Groups/0/Max Voices", 4));
    EXPECT_NE(messages.take().find("AudioRenderLock failed"), std::string::npos);
    EXPECT_EQ(static_cast<VoiceGroup*>(rig.voiceGroup(0))->maxVoices, 8);
}

TEST(PathSet, DescriptionsInsertAndNullRemoves) {
    PathRig rig;
    // Index 3 equals the zone count, so the described zone is appended and given group 0 as its
    // parent; the insert takes one lock.
    EXPECT_TRUE(rig.setText("Groups/0/Zones/3", "{'Module':'Zone','Low Key':50,'High Key':50,'Sample':'kick.wav'}"));
    ASSERT_EQ(rig.group(0)->zones()->size(), 4);
    EXPECT_EQ(rig.zone(0, 3)->lowKey, 50);
    EXPECT_EQ(rig.zone(0, 3)->getParent(), rig.group(0));
    EXPECT_EQ(rig.lock.locks, 1) << "inserting a module is structural";
    EXPECT_FALSE(rig.lock.held);

    // Inserting in front moves the others back.
    EXPECT_TRUE(rig.setText("Groups/0/Zones/0", "{'Module':'Zone','Low Key':30,'High Key':30}"));
    EXPECT_EQ(rig.zone(0, 0)->lowKey, 30);
    EXPECT_EQ(rig.zone(0, 1)->lowKey, 36);

    // After the insert at the front the keys run 30, 36, 38, 40, 50, so index 2 is the key-38
    // zone; it gets controller 9 so its removal can be seen to drop the assignment.
    Zone* second = rig.zone(0, 2);
    ASSERT_TRUE(rig.instrument->setMidiCCAssignment(9, second, Zone::kTune));
    // Removing index 2 leaves 30, 36, 40, 50: four zones, with key 40 now at index 2.
    EXPECT_TRUE(rig.setText("Groups/0/Zones/2", nullptr));
    EXPECT_EQ(rig.group(0)->zones()->size(), 4);
    EXPECT_EQ(rig.zone(0, 2)->lowKey, 40);
    EXPECT_EQ(rig.instrument->assignedModule(9), nullptr) << "the removed zone's assignment went with it";
    rig.instrument->midi(MIDI{0xB0, 9, 64}, 0.0f);  // must not reach the destroyed zone (ASan)
}

TEST(PathSet, ZoneKeyChangesRebuildTheLookup) {
    PathRig rig;
    // Zone 2 moves from key 40 to 60; after the second write the lookup is no longer stale, finds
    // the zone at 60 and finds nothing at 40.
    EXPECT_TRUE(rig.setInteger("Groups/0/Zones/2/Low Key", 60));
    EXPECT_TRUE(rig.setInteger("Groups/0/Zones/2/High Key", 60));
    EXPECT_FALSE(rig.group(0)->lookupStale()) << "rebuilt at the end of the change";
    EXPECT_EQ(rig.group(0)->findZone(60, 100), rig.zone(0, 2));
    EXPECT_EQ(rig.group(0)->findZone(40, 100), nullptr);
}

TEST(PathSet, SeveralElementsFromOneValue) {
    PathRig rig;
    // A count of -k on a scalar is limited to the one element there is.
    double values[3] = {-3.0, 99.0, 99.0};
    // Only values[0], -3, is stored; the two 99s are not stored anywhere, and zone 1's volume
    // keeps its 0.
    EXPECT_TRUE(rig.instrument->set("Groups/0/Zones/0/Volume", Param::Real, ParamValue{values, -3}, false));
    EXPECT_DOUBLE_EQ(rig.zone(0, 0)->volume, -3.0);
    EXPECT_DOUBLE_EQ(rig.zone(0, 1)->volume, 0.0);
}

}  // namespace
