// Every drive and colour effect in an effect bus at 22.05 (the low-rate
// clamps), 44.1, 48, 96 and 192 kHz in blocks of 1, 17 and 64, with random
// settings (the Curve points and Noise values too), random modulators and
// bypass toggles: the output stays finite and bounded, rendering allocates
// nothing, and after the input stops the bus falls asleep within its tail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/effects/RigChecks.h"

namespace {

std::vector<std::string> const DriveTypes = {"EffectSaturation", "EffectDistortion", "EffectMultiDistortion",
                                             "EffectGrunge",     "EffectLoFi",       "EffectGuitarAmps"};

TEST(DriveRig, EveryDriveEffectAtEveryRateAndBlockLength) { rig_checks::everyRateAndBlockLength(DriveTypes); }

// Descriptions may carry positions far outside 0…1: the effects clamp them.
TEST(DriveRig, PositionsOutsideTheUnitRangeStayFinite) { rig_checks::positionsOutsideTheUnitRange(DriveTypes); }

}  // namespace
