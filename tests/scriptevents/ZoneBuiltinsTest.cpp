// Scripts that address zones by number, read slices and sample lengths, and
// purge groups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/script/OfflinePlayer.h"
#include "engine/voice/Group.h"
#include "engine/voice/Instrument.h"
#include "engine/voice/SamplePool.h"
#include "engine/voice/Zone.h"

namespace {

using namespace tarvo;

// Two groups and a mapping; the second group's first zone plays "loop" with
// slices at 0, 12000 and 36000 of 48,000 frames at 48 kHz.
char const kKit[] =
    "{ 'Module':'Instrument', 'Voice Groups':[ { 'Module':'VoiceGroup' } ],"
    " 'Groups':[ { 'Module':'Group', 'Name':'kick', 'Zones':[ { 'Module':'Zone', 'Sample':'kick' } ] },"
    "            { 'Module':'Group', 'Name':'loops', 'Zones':[ { 'Module':'Zone', 'Sample':'loop',"
    "              'Slices':[ 3, 0, 12000, 36000, 48000 ] }, { 'Module':'Zone', 'Sample':'other' } ] } ],"
    " 'Mappings':[ { 'Module':'Mapping', 'Zones':[ { 'Module':'Zone', 'Sample':'mapped' } ] } ] }";

// Keeps only lines that begin with "message " and drops that prefix plus the word after it, so
// "message 512 3 0 0" becomes "3 0 0"; the result keeps the player's order.
std::vector<std::string> messages(OfflinePlayer const& player) {
    std::vector<std::string> out;
    for (auto const& line : player.lines())
        if (line.text.rfind("message ", 0) == 0)
            out.push_back(line.text.substr(line.text.find(' ', 8) + 1));
    return out;
}

// The expected numbers fit zone ids of group index × 1,000,000 plus the zone's position counting
// from one, so the loop zone (group 1, first zone) is 1000001 and kick (group 0) is 1.
TEST(ZoneBuiltins, NumbersSlicesAndLengths) {
    OfflinePlayer player(kKit);
    ASSERT_NE(player.instrument(), nullptr);
    Zone* loop = player.instrument()->findZone(1000001);
    ASSERT_NE(loop, nullptr);
    // Slice times come back in microseconds, so the sample needs a length and a rate: 48,000
    // frames at 48 kHz is exactly 1,000,000 µs.
    loop->sample()->frames = 48000;
    loop->sample()->sampleRate = 48000.0f;
    ASSERT_TRUE(player.addScript(
        "on note\n"
        " message(find_zone(\"loop\") & \" \" & find_zone(\"kick\") & \" \" & find_zone(\"mapped\") & \" \" &"
        " find_zone(\"nothing\"))\n"
        " message(num_slices_zone(1000001) & \" \" & num_slices_zone(1) & \" \" & num_slices_zone(7))\n"
        " message(zone_slice_start(1000001, 2) & \" \" & zone_slice_length(1000001, 2) & \" \" &"
        " zone_slice_length(1000001, 3) & \" \" & zone_slice_start(1000001, 4))\n"
        " message(get_slice_length(1, 0) & \" \" & get_slice_length(1, 1) & \" \" & get_slice_length(5, 1))\n"
        " message(get_sample_length(1000001) & \" \" & get_sample_length(99))\n"
        "end on\n"));
    player.start();
    player.play({{0, 60, 100, 100}}, 1000);
    // Slices count from one and run between neighbouring boundaries: slice 2 spans 12000 to 36000
    // frames, 24000 frames or 500000 µs; slice 3 spans 36000 to 48000, 12000 frames or 250000 µs.
    std::vector<std::string> const expected = {
        "1000001 1 -999999 -1",  // group 1 zone 1; group 0 zone 1; mapping 0 zone 0; unknown
        "3 0 0",
        "250000 500000 250000 -1",  // slice 2 starts at 12000 frames; slice 4 does not exist
        "2 250000 -1",              // group 1 has 2 zones; its first zone's first slice; no group 5
        "1000000 -1",               // one second; no zone 99
    };
    EXPECT_EQ(messages(player), expected);
}

// purge_group(1, 1) purges group 1, so the purge state reads 1 for it and 0 for group 0 and for
// the unknown group 9.
TEST(ZoneBuiltins, PurgedGroupsAskForAPreloadUpdate) {
    OfflinePlayer player(kKit);
    ASSERT_NE(player.instrument(), nullptr);
    ASSERT_TRUE(player.addScript(
        "on note\n"
        " purge_group(1, 1)\n"
        " message(get_purge_state(0) & \" \" & get_purge_state(1) & \" \" & get_purge_state(9))\n"
        "end on\n"));
    SamplePool* pool = player.instrument()->samplePool();
    ASSERT_NE(pool, nullptr);
    player.start();
    pool->needUpdatePreload();  // forget what reading the description asked for
    player.play({{0, 60, 100, 100}}, 1000);
    EXPECT_EQ(messages(player), std::vector<std::string>({"0 1 0"}));
    auto* group = static_cast<Group*>(player.instrument()->getList(Instrument::kGroups)->at(1));
    EXPECT_TRUE(group->purged.load());
    EXPECT_TRUE(pool->needUpdatePreload()) << "purging hands the work to the preload thread";
}

}  // namespace

#include <cmath>
#include <cstring>

#include "engine/content/StreamBuffer.h"
#include "engine/dsp/Bus.h"
#include "engine/content/StreamedSample.h"
#include "engine/script/Script.h"
#include "engine/script/UIControl.h"

namespace {

// Makes the sample playable from memory: one mono 32-bit float buffer spanning frames 0 to frames,
// every value 0.25, 4 bytes per frame.
void makeResident(tarvo::Sample* sample, int frames) {
    sample->channels = 1;
    sample->frames = frames;
    sample->sampleRate = 48000.0f;
    sample->format = 32;
    auto* buffer = new tarvo::StreamBuffer(static_cast<tarvo::StreamedSample*>(sample), 0, frames);
    ASSERT_TRUE(buffer->reserveOwnData(frames * 4));
    std::vector<float> data(size_t(frames), 0.25f);
    std::memcpy(buffer->data, data.data(), data.size() * 4);
    buffer->dataSize = frames * 4;
    // The buffer is marked Ready only after its data and size are set, and it is published through
    // preloadBuffers last, so a reader that finds the pointer also finds complete data.
    buffer->state.store(tarvo::StreamBuffer::Ready);
    sample->preloadBuffers.store(buffer);
}

// Returns the first control of the script with that exact name, or nullptr when none has it.
tarvo::UIControl* controlNamed(tarvo::Script* script, char const* name) {
    for (tarvo::UIControl* control : script->getUIControls())
        if (control->name == name)
            return control;
    return nullptr;
}

// attach_meter links the meter and group 1 in both directions, and attach_zone stores the zone id
// on the waveform control.
TEST(ZoneBuiltins, MetersFollowTheirModuleAndWaveformsTheirZone) {
    OfflinePlayer player(kKit);
    ASSERT_NE(player.instrument(), nullptr);
    makeResident(player.instrument()->findZone(1000001)->sample(), 48000);
    ASSERT_TRUE(player.addScript("on init\n"
                                 " declare ui_level_meter $level\n"
                                 " declare ui_waveform $wave(200, 80)\n"
                                 " attach_meter($level, 1, 0)\n"
                                 " attach_zone($wave, 1000001, 0)\n"
                                 "end on\n"));
    tarvo::UIControl* level = controlNamed(player.script(0), "level");
    tarvo::UIControl* wave = controlNamed(player.script(0), "wave");
    ASSERT_NE(level, nullptr);
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->zone, 1000001);
    auto* group = static_cast<Group*>(player.instrument()->getList(Instrument::kGroups)->at(1));
    EXPECT_EQ(level->meterModule, group);
    EXPECT_EQ(group->meterControl, level);

    player.start();
    // The counter is read after start, so a larger value later shows that playing itself updated
    // the meter.
    uint32_t const updates = level->updateCounter.load();
    // After 24000 of the 48000 frames the voice is about halfway through the sample, near 0.5,
    // which the 0.2 to 0.8 bounds bracket.
    player.play({{0, 60, 100, 40000}}, 24000);  // the loop zone answers every key: it plays
    ASSERT_FALSE(level->history.empty());
    EXPECT_GT(level->history.back(), 0.2) << "the group reports its first voice's play position";
    EXPECT_LT(level->history.back(), 0.8);
    EXPECT_GT(level->updateCounter.load(), updates);

    // Removing the group leaves the meter with nothing to point at.
    ParamValue remove{nullptr, 1};
    player.instrument()->setParameter(Instrument::kGroups, remove);
    EXPECT_EQ(level->meterModule, nullptr);
}

// Output 9 does not exist, so that attach leaves outputMeter at 0; set_waveform clamps the start
// of -5 to 0, keeps flags 3 and end 12000, and changes nothing on the knob.
TEST(ZoneBuiltins, LevelMetersShowTheirOutputAndWaveformsKeepTheirSettings) {
    OfflinePlayer player(kKit);
    ASSERT_NE(player.instrument(), nullptr);
    makeResident(player.instrument()->findZone(1000001)->sample(), 48000);  // a constant 0.25
    ASSERT_TRUE(player.addScript("on init\n"
                                 " declare ui_level_meter $out\n"
                                 " declare ui_level_meter $none\n"
                                 " declare ui_waveform $wave(200, 80)\n"
                                 " declare ui_knob $knob(0, 10, 1)\n"
                                 " attach_level_meter($out, 1, 0, 0, 0)\n"
                                 " attach_level_meter($none, 9, 0, 0, 0)\n"
                                 " set_waveform($wave, 3, -5, 12000)\n"
                                 " set_waveform($knob, 3, 1, 2)\n"
                                 "end on\n"));
    tarvo::UIControl* out = controlNamed(player.script(0), "out");
    tarvo::UIControl* none = controlNamed(player.script(0), "none");
    tarvo::UIControl* wave = controlNamed(player.script(0), "wave");
    tarvo::UIControl* knob = controlNamed(player.script(0), "knob");
    ASSERT_TRUE(out && none && wave && knob);
    EXPECT_EQ(out->outputMeter, 1);
    EXPECT_EQ(none->outputMeter, 0) << "an output the engine does not have";
    EXPECT_EQ(wave->waveformFlags, 3);
    EXPECT_EQ(wave->waveformStart, 0) << "a negative start is the sample's start";
    EXPECT_EQ(wave->waveformEnd, 12000);
    EXPECT_EQ(knob->waveformFlags, 0) << "only waveform controls take waveform settings";

    player.start();
    // No notes for 256 frames, so the meter's last entry must be the bottom of its range.
    player.play({}, 256);
    ASSERT_FALSE(out->history.empty());
    EXPECT_EQ(out->history.back(), 0.0) << "silence sits at the bottom of the meter";
    // The note starts at the player's current position, after the silent frames already played.
    player.play({{player.position(), 60, 127, 40000}}, 2048);
    float const peak = player.output()->peakLevel(64);
    ASSERT_GT(peak, 0.0f) << "the loop zone sounds on the output";
    // The meter maps -50 dB to 0 and 0 dB to 1; for a peak of 0.25, 20·log10(0.25) is about -12.04
    // dB, giving (−12.04 + 50) / 50 ≈ 0.759.
    double const expected = (20.0 * std::log10(double(peak)) + 50.0) / 50.0;
    EXPECT_NEAR(out->history.back(), expected, 1e-4) << "-50..0 dB over the meter";
    EXPECT_GT(out->history.back(), 0.1);
}

}  // namespace
