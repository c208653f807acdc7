// SPDX-License-Identifier: GPL-3.0-or-later
// The grain pitch shifter and the beat cutter in an effect bus at 22.05 (the low-rate
// clamps), 44.1, 48, 96 and 192 kHz in blocks of 1, 17 and 64, with random
// settings, random modulators and
// bypass toggles: the output stays finite and bounded, rendering allocates
// nothing, and after the input stops the bus falls asleep within its tail.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine/model/ModuleFactory.h"
#include "tests/effects/EffectRig.h"
#include "tests/support/AllocationCounter.h"

namespace tarvo {
namespace {

void randomize(Module* module, std::mt19937& generator, int skip) {
    Param const* table = module->getParameterList();
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 1; table[i].name != nullptr; ++i) {
        Param const& p = table[i];
        if (i == skip || !p.isNumeric())
            continue;
        for (int e = 0; e < p.count; ++e) {
            if (p.type == Param::Integer) {
                std::uniform_int_distribution<int> pick(int(p.min), int(p.max));
                module->setNumber(i, pick(generator), e);
            } else if (p.type == Param::Normalized) {
                module->setNumber(i, unit(generator), e);
            } else if (p.count > 1) {
                module->setNumber(i, p.min + (p.max - p.min) * unit(generator), e);
            }
        }
    }
}

TEST(RhythmRig, EveryRhythmEffectAtEveryRateAndBlockLength) {
    char const* const types[] = {"EffectGrainPitch", "EffectBeatCutter"};
    std::mt19937 generator(77);
    std::uniform_real_distribution<float> noise(-0.7f, 0.7f);
    std::uniform_int_distribution<int> toggle(0, 199);
    std::vector<float> left(64), right(64);
    for (char const* type : types) {
        ASSERT_TRUE(ModuleFactory::hasClass(type)) << type;
        for (float rate : {22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f}) {
            for (int n : {1, 17, 64}) {
                SCOPED_TRACE(std::string(type) + " at " + std::to_string(int(rate)) + " Hz, blocks of " +
                             std::to_string(n));
                EffectRig rig(instrumentWith("{ 'Module':'EffectBus', 'Output':2 }"), rate);
                ASSERT_NE(rig.instrument, nullptr);
                rig.context.setTempo(40.0 + 200.0 * double(n) / 64.0);
                rig.context.playing = true;
                EffectBus* bus = rig.bus(0);
                auto* effect = static_cast<Effect*>(ModuleFactory::create(type, bus, EffectBus::kEffects));
                ASSERT_NE(effect, nullptr);
                randomize(effect, generator, Effect::kBypass);
                for (int m = 0; m < 2; ++m) {
                    Module* mod = ModuleFactory::create("EffectMod", effect, Effect::kEffectMods);
                    ASSERT_NE(mod, nullptr);
                    randomize(mod, generator, -1);
                    mod->setNumber(EffectMod::kActive, 1);
                    mod->setNumber(EffectMod::kLFO, 1);
                }
                int const signalBlocks = int(0.25f * rate) / n;
                float peak = 0.0f;
                bool finite = true;
                allocation_counter::start();
                for (int b = 0; b < signalBlocks; ++b) {
                    for (int i = 0; i < n; ++i) {
                        left[size_t(i)] = noise(generator);
                        right[size_t(i)] = noise(generator);
                    }
                    EffectRig::feed(bus->input(), left.data(), right.data(), n);
                    if (toggle(generator) == 0)
                        effect->setNumber(Effect::kBypass, effect->bypass ? 0 : 1);
                    rig.render(n);
                    Bus const& out = rig.output(1);
                    for (int c = 0; c < 2; ++c)
                        if (out.isActive(c))
                            for (int i = 0; i < n; ++i) {
                                finite = finite && std::isfinite(out.channels[c][i]);
                                peak = std::max(peak, std::fabs(out.channels[c][i]));
                            }
                }
                EXPECT_EQ(allocation_counter::stop(), 0);
                EXPECT_TRUE(finite);
                EXPECT_LT(peak, 100.0f);
                if (n == 64) {
                    int64_t const limit = int64_t(20.0f * rate) / n;  // the grain tail is at most 17.5 s
                    int64_t blocks = 0;
                    while (!bus->isAsleep() && blocks < limit) {
                        rig.render(n);
                        ++blocks;
                    }
                    EXPECT_TRUE(bus->isAsleep()) << "still awake after " << blocks << " blocks";
                    rig.render(n);
                    EXPECT_EQ(rig.output(1).activeMask, 0);
                }
            }
        }
    }
}

// Descriptions may carry positions far outside 0…1: the effects clamp them.
TEST(RhythmRig, PositionsOutsideTheUnitRangeStayFinite) {
    char const* const types[] = {"EffectGrainPitch", "EffectBeatCutter"};
    std::mt19937 generator(5);
    std::uniform_real_distribution<float> noise(-0.7f, 0.7f);
    std::vector<float> left(64), right(64);
    for (char const* type : types) {
        for (double extreme : {1e30, -1e30}) {
            SCOPED_TRACE(std::string(type) + " at " + std::to_string(extreme));
            EffectRig rig(instrumentWith("{ 'Module':'EffectBus', 'Output':2 }"));
            ASSERT_NE(rig.instrument, nullptr);
            EffectBus* bus = rig.bus(0);
            auto* effect = static_cast<Effect*>(ModuleFactory::create(type, bus, EffectBus::kEffects));
            ASSERT_NE(effect, nullptr);
            Param const* table = effect->getParameterList();
            for (int i = Effect::kFirstOwn; table[i].name != nullptr; ++i)
                if (table[i].type == Param::Normalized)
                    effect->setNumber(i, extreme);
            for (int b = 0; b < 100; ++b) {
                for (int i = 0; i < 64; ++i) {
                    left[size_t(i)] = noise(generator);
                    right[size_t(i)] = noise(generator);
                }
                EffectRig::feed(bus->input(), left.data(), right.data(), 64);
                rig.render();
                Bus const& out = rig.output(1);
                for (int c = 0; c < 2; ++c) {
                    for (int i = 0; out.isActive(c) && i < 64; ++i) {
                        ASSERT_TRUE(std::isfinite(out.channels[c][i])) << "block " << b;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace tarvo
