// Every effect class at 44.1, 48, 96 and 192 kHz in blocks of 1, 17 and 64
// (the plug-in renders effects in any length up to a block), with random
// parameters, random modulators and random bypass toggles: the output stays
// finite and bounded, rendering allocates nothing, and once the input stops
// the bus falls asleep with an empty mask after the effect's tail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/model/ModuleFactory.h"
#include "tests/effects/EffectRig.h"
#include "tests/effects/RigChecks.h"

namespace tarvo {
namespace {

std::vector<std::string> effectClasses() {
    std::vector<std::string> types;
    for (std::string const& type : ModuleFactory::catalogue())
        if (ModuleFactory::familyOf(type.c_str()) == ModuleFamily::Effect && ModuleFactory::hasClass(type.c_str()))
            types.push_back(type);
    return types;
}

TEST(EffectRig, EveryEffectAtEveryRateAndBlockLength) {
    std::vector<std::string> const types = effectClasses();
    ASSERT_GE(types.size(), 6u);
    rig_checks::RigRun run;
    run.rates = {44100.0f, 48000.0f, 96000.0f, 192000.0f};
    run.signalSeconds = 0.5f;
    // The longest tail any setting gives (the envelope follower's 100 s release).
    run.tailSeconds = 800.0f;
    run.seed = 2024;
    run.lists = false;
    run.randomSecondLfo = true;
    rig_checks::everyRateAndBlockLength(types, run);
}

}  // namespace
}  // namespace tarvo
