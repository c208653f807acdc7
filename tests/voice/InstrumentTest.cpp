// The instrument's own duties: controller learn, smoothing, derived values,
// zone identifiers and a render loop split at scheduled events.
#include <gtest/gtest.h>

#include <memory>

#include "VoiceRig.h"
#include "engine/voice/EventLayer.h"

using namespace tarvo;

namespace {

char const kTwoGroups[] = "{ 'Module':'Instrument', 'Voice Groups':[ { 'Module':'VoiceGroup' } ], 'Groups':[ "
                          "{ 'Module':'Group', 'Zones':[ { 'Module':'Zone' }, { 'Module':'Zone' } ] },"
                          "{ 'Module':'Group', 'Quality':'Mid' } ], 'Mappings':[ { 'Module':'Mapping', 'Zones':[ "
                          "{ 'Module':'Zone' }, { 'Module':'Zone' }, { 'Module':'Zone' } ] } ] }";

TEST(Instrument, LearnedControllersDriveParameters) {
    VoiceRig rig(kTwoGroups);
    ASSERT_NE(rig.instrument, nullptr);
    Group* group = rig.group(1);
    // Controller 0 acts as the learn entry here: the next controller received, 119, takes over the
    // assignment.
    EXPECT_TRUE(rig.instrument->setMidiCCAssignment(0, group, Group::kLoopFollowsStart));  // learn
    rig.controller(119, 0);
    EXPECT_EQ(rig.instrument->assignedModule(119), group) << "the next controller takes the learn entry";
    struct Case {
        int value;
        int expected;
    } const cases[] = {{0, 0}, {21, 0}, {22, 1}, {63, 1}, {64, 2}, {105, 2}, {106, 3}, {127, 3}};
    for (Case const& c : cases) {
        rig.controller(119, c.value);
        EXPECT_EQ(group->loopFollowsStart, c.expected) << c.value;
    }
    EXPECT_GT(rig.instrument->internalChangeCounter(), 0u);
    EXPECT_EQ(rig.instrument->controllerValue(119), 0) << "an assigned controller never reaches the scripts";

    // Unsuitable targets are refused and leave the table as it was.
    EXPECT_FALSE(rig.instrument->setMidiCCAssignment(5, group, Group::kVoices)) << "read-only status";
    EXPECT_FALSE(rig.instrument->setMidiCCAssignment(5, group, Group::kName)) << "text";
    EXPECT_FALSE(rig.instrument->setMidiCCAssignment(120, group, Group::kVolume));
    EXPECT_FALSE(rig.instrument->setMidiCCAssignment(5, group, 999));
    EXPECT_EQ(rig.instrument->assignedModule(5), nullptr);
}

TEST(Instrument, RemovingAModuleForgetsItsAssignments) {
    VoiceRig rig(kTwoGroups);
    ASSERT_NE(rig.instrument, nullptr);
    Module* zone = rig.group(0)->zones()->at(1);
    ASSERT_TRUE(rig.instrument->setMidiCCAssignment(7, zone, Zone::kTune));
    ASSERT_TRUE(rig.instrument->setMidiCCAssignment(8, rig.group(1), Group::kTune));
    // A smoothing entry for the zone is queued before the zone is removed, so the renderEffects
    // call below would reach it if removal left the entry behind.
    rig.instrument->smoothParameter(zone, Zone::kVolume, 0.0, 6.0);
    ParamValue removeSecondZone{nullptr, 1};
    // Removing the zone drops controller 7's assignment but keeps controller 8's, which targets
    // group 1.
    rig.group(0)->setParameter(Group::kZones, removeSecondZone);
    EXPECT_EQ(rig.instrument->assignedModule(7), nullptr);
    EXPECT_EQ(rig.instrument->assignedModule(8), rig.group(1));
    rig.controller(7, 100);  // must not touch the destroyed zone (ASan watches)
    rig.instrument->renderEffects(64);

    ParamValue removeSecondGroup{nullptr, 1};
    // Removing group 1 clears controller 8's assignment as well, after which controller 8 can
    // still be sent.
    rig.instrument->setParameter(Instrument::kGroups, removeSecondGroup);
    EXPECT_EQ(rig.instrument->assignedModule(8), nullptr);
    rig.controller(8, 1);
}

TEST(Instrument, ResetAndAllSoundOffControllers) {
    VoiceRig rig(kTwoGroups);
    ASSERT_NE(rig.instrument, nullptr);
    rig.controller(1, 90);
    rig.controller(64, 127);
    rig.controller(11, 30);
    // Status 0xE0 with both data bytes 0 is the lowest 14-bit pitch bend, stored under controller
    // number 128 as −8192 and normalised to −1.
    rig.instrument->midi(MIDI{0xE0, 0, 0}, 0.0f);  // pitch bend fully down
    EXPECT_EQ(rig.instrument->controllerValue(128), -8192);
    EXPECT_FLOAT_EQ(rig.instrument->normalizedController(128), -1.0f);
    // Controller 121 is the MIDI Reset All Controllers message: modulation, sustain and pitch bend
    // return to 0 while expression (11) goes to its full 127.
    rig.controller(121, 0);
    EXPECT_EQ(rig.instrument->controllerValue(1), 0);
    EXPECT_EQ(rig.instrument->controllerValue(64), 0);
    EXPECT_EQ(rig.instrument->controllerValue(128), 0);
    EXPECT_EQ(rig.instrument->controllerValue(11), 127);
    EXPECT_FLOAT_EQ(rig.instrument->normalizedController(11), 1.0f);
    // Controller numbers and channels out of range never index the tables.
    rig.instrument->midi(MIDI{0xBF, 300, 500}, 0.0f);
    EXPECT_EQ(rig.instrument->controllerValue(300), 0);
}

TEST(Instrument, DerivedValuesAndSmoothing) {
    VoiceRig rig(kTwoGroups);
    ASSERT_NE(rig.instrument, nullptr);
    Instrument& inst = *rig.instrument;
    inst.setNumber(Instrument::kVolume, 0.63);
    EXPECT_EQ(inst.outputGain(), 1.0f);
    inst.setNumber(Instrument::kVolume, 1.0);
    EXPECT_EQ(inst.outputGain(), 4.0f);
    inst.setNumber(Instrument::kTune, 12);
    inst.setMasterTune(-24);
    // −1.0 equals (12 − 24) / 12, the instrument tune and the master tune added and divided by 12.
    EXPECT_DOUBLE_EQ(inst.getTune(), -1.0);
    rig.group(0)->setNumber(Group::kVolume, 0.5);
    EXPECT_EQ(rig.group(0)->gain, 1.0f);
    Zone* zone = static_cast<Zone*>(rig.group(0)->zones()->at(0));
    zone->setNumber(Zone::kVolume, -6);
    // 0.501 is 10^(−6/20), so a zone volume of −6 is applied as decibels.
    EXPECT_NEAR(zone->gain, 0.501, 0.001);

    // Eight entries smooth; a ninth request is applied at once.
    Group* g = rig.group(1);
    // Nine parameters, each smoothed from its current value towards 2.0; only the last, kOutput,
    // finds no free entry.
    int const params[] = {Group::kTune, Group::kTracking, Group::kReleaseTimer, Group::kVolume, Group::kPan,
                          Group::kSampleStart, Group::kMappingShift, Group::kQuality, Group::kOutput};
    for (int p : params)
        inst.smoothParameter(g, p, g->getNumber(p), 2.0);
    EXPECT_EQ(g->output, 2) << "the ninth is set immediately";
    EXPECT_NE(g->tune, 2.0);
    // 2000 blocks of 64 samples, 128000 in all, bring every smoothed value to its target.
    for (int i = 0; i < 2000; ++i)
        inst.renderEffects(64);
    EXPECT_DOUBLE_EQ(g->tune, 2.0);
    EXPECT_EQ(g->quality, 2);
}

// The expectations trace the identifier scheme: positive ids count a group's zones from 1 with
// 1000000 per group, so 2 is group 0's second zone and 1000001 would be group 1's first; −(999999
// − n) reaches mapping 0's zone n, so −999997 is zone 2 and −999996 lies past its three zones,
// while the last id asks for mapping 5, which does not exist.
TEST(Instrument, ZoneIdentifiers) {
    VoiceRig rig(kTwoGroups);
    ASSERT_NE(rig.instrument, nullptr);
    Instrument& inst = *rig.instrument;
    EXPECT_EQ(inst.findZone(2), rig.group(0)->zones()->at(1));
    EXPECT_EQ(inst.findZone(3), nullptr);
    EXPECT_EQ(inst.findZone(1000001), nullptr) << "group 1 has no zones";
    Module* mapping = inst.getList(Instrument::kMappings)->at(0);
    EXPECT_EQ(inst.findZone(-(999999 - 2)), mapping->getList(Mapping::kZones)->at(2));
    EXPECT_EQ(inst.findZone(-(999999 - 3)), nullptr);
    EXPECT_EQ(inst.findZone(-(5 * 1000000 + 999999)), nullptr);
}

// Schedules an event every `period` samples and records what it was asked.
class ScheduledLayer : public EventLayer {
public:
    // clock_ carries the samples already covered across calls, so each call reports the distance
    // to the next multiple of period.
    explicit ScheduledLayer(int period) : period_(period) {}
    void initAudio(Context*) override {}
    void midi(MIDI const&, float) override {}
    int renderScriptEvents(int offset, int maxSamples) override {
        calls.push_back({offset, maxSamples});
        // due lies between 1 and period, a full period at an exact multiple, so each call returns
        // at least one sample while maxSamples is positive.
        int const due = period_ - (clock_ % period_);
        int const n = std::min(due, maxSamples);
        clock_ += n;
        return n;
    }
    void updateSync() override { ++syncs; }
    void lastVoiceDetached(ScriptEvent*) override {}
    int activeEvents() const override { return 0; }

    std::vector<std::pair<int, int>> calls;
    int syncs = 0;

private:
    int period_;
    int clock_ = 0;
};

TEST(Instrument, RenderIsSplitAtScheduledEvents) {
    VoiceRig rig(kTwoGroups);
    ASSERT_NE(rig.instrument, nullptr);
    auto layer = std::make_unique<ScheduledLayer>(24);
    ScheduledLayer* events = layer.get();
    rig.instrument->setEventLayer(std::move(layer));
    rig.context.setTempo(90.0);
    rig.instrument->renderVoices(0, 64);
    EXPECT_EQ(events->syncs, 1) << "a tempo change reaches the event layer once";
    // With period 24 and a 64-sample block the first call covers 24, the second, from 24, covers
    // 24 more, and the third, from 48, is capped at the 16 left: (0, 64), (24, 40), (48, 16).
    std::vector<std::pair<int, int>> const expected = {{0, 64}, {24, 40}, {48, 16}};
    EXPECT_EQ(events->calls, expected);
    // The block offset is back at 0 once the split render is done.
    EXPECT_EQ(rig.context.blockOffset, 0);
}

}  // namespace

namespace {

// The instrument's "Overview Size" is the sample pool's: the pool decides
// what to compute when it loads samples.
TEST(Instrument, OverviewSizeLivesInTheSamplePool) {
    VoiceRig rig("{ 'Module':'Instrument', 'Overview Size':200, 'Voice Groups':[ { 'Module':'VoiceGroup' } ] }");
    ASSERT_NE(rig.instrument, nullptr);
    EXPECT_EQ(rig.pool.overviewSize, 200);
    rig.instrument->setNumber(Instrument::kOverviewSize, 5000.0);  // clamped to the table's 4000
    EXPECT_EQ(rig.pool.overviewSize, 4000);
    // The next instrument read into the pool brings its own value.
    auto* second = static_cast<Instrument*>(deserialize(
        "{ 'Module':'Instrument', 'Overview Size':300, 'Voice Groups':[ { 'Module':'VoiceGroup' } ] }", &rig.pool));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(rig.pool.overviewSize, 300);
    // The first instrument's own parameter now reads the second one's 300, because the value is
    // stored in the shared pool.
    EXPECT_EQ(*static_cast<int32_t const*>(rig.instrument->getParameterValues()[Instrument::kOverviewSize].data), 300);
    Module::destruct(second);
}

}  // namespace
