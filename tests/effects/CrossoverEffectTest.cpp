// The crossover effect hands its mid and high bands to the next two effect
// buses in the same block; summed at one output they give back the input (6
// dB/oct recombines exactly). A destination's own signal survives: the band
// is added to channels that hold signal and copied into the others.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/effects/EffectRig.h"

namespace tarvo {
namespace {

TEST(CrossoverEffect, BandsReachTheNextBusesAndSumToTheInput) {
    std::string const crossover =
        "{ 'Module':'EffectBus', 'Output':1, 'Effects':[ { 'Module':'EffectCrossover', 'Slope':0 } ] }";
    std::string const plain = "{ 'Module':'EffectBus', 'Output':1 }";
    struct Case {
        char const* name;
        std::string buses;
        int crossoverBus;
        int otherBus;  // fed with its own left-only signal
    };
    Case const cases[] = {
        {"two buses follow", crossover + "," + plain + "," + plain, 0, 1},
        {"last bus: bands to the default output", plain + "," + crossover, 1, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EffectRig rig(instrumentWith(c.buses));
        ASSERT_NE(rig.instrument, nullptr);
        std::mt19937 generator(3);
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        float left[EffectRig::Frames], right[EffectRig::Frames], own[EffectRig::Frames], none[EffectRig::Frames] = {};
        for (int b = 0; b < 20; ++b) {
            for (int i = 0; i < EffectRig::Frames; ++i) {
                left[i] = noise(generator);
                right[i] = noise(generator);
                own[i] = 0.125f;
            }
            EffectRig::feed(rig.bus(c.crossoverBus)->input(), left, right, EffectRig::Frames);
            Bus& other = rig.bus(c.otherBus)->input();
            EffectRig::feed(other, own, none, EffectRig::Frames);
            other.activeMask = 1;  // left only
            rig.render();
            Bus const& out = rig.output(0);
            ASSERT_TRUE(out.isActive(0) && out.isActive(1));
            for (int i = 0; i < EffectRig::Frames; ++i) {
                ASSERT_NEAR(out.channels[0][i], left[i] + 0.125f, 1e-5f) << b << " " << i;
                ASSERT_NEAR(out.channels[1][i], right[i], 1e-5f) << b << " " << i;
            }
        }
    }
}

}  // namespace
}  // namespace tarvo
