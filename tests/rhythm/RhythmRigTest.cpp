// The grain pitch shifter and the beat cutter in an effect bus at 22.05 (the
// low-rate clamps), 44.1, 48, 96 and 192 kHz in blocks of 1, 17 and 64, with
// the host playing at a tempo that changes with the block length, random
// settings, random modulators and bypass toggles: the output stays finite and
// bounded, rendering allocates nothing, and after the input stops the bus
// falls asleep within its tail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/effects/RigChecks.h"

namespace {

std::vector<std::string> const RhythmTypes = {"EffectGrainPitch", "EffectBeatCutter"};

TEST(RhythmRig, EveryRhythmEffectAtEveryRateAndBlockLength) {
    rig_checks::RigRun run;
    run.tailSeconds = 20.0f;  // the grain tail is at most 17.5 s
    run.prepare = [](EffectRig& rig, int n) {
        rig.context.setTempo(40.0 + 200.0 * double(n) / 64.0);
        rig.context.playing = true;
    };
    rig_checks::everyRateAndBlockLength(RhythmTypes, run);
}

// Descriptions may carry positions far outside 0…1: the effects clamp them.
TEST(RhythmRig, PositionsOutsideTheUnitRangeStayFinite) { rig_checks::positionsOutsideTheUnitRange(RhythmTypes); }

}  // namespace
