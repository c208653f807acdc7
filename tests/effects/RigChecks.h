/*
 * Each case builds a fresh EffectRig holding one effect bus, adds the effect to that bus and then
 * checks what reaches rig output 1. `randomize` fills an effect's or modulator's parameters from a
 * single generator. `everyRateAndBlockLength` adds two EffectMods, feeds noise, counts allocations
 * and, at 64-frame blocks, renders silence until the bus sleeps; `RigRun` sets its rates,
 * durations, seed and options. `positionsOutsideTheUnitRange` pins every normalized own parameter
 * to ±1e30 and renders 100 blocks of noise.
 */
#pragma once
// The checks every effect family runs in the effect rig: each effect type in
// an effect bus at several rates and block lengths, with random settings,
// random modulators and bypass toggles, must stay finite and bounded, render
// without allocating and fall asleep within its tail once the input stops;
// and positions far outside 0…1 (a description may carry them) stay finite.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/model/ModuleFactory.h"
#include "tests/effects/EffectRig.h"
#include "tests/support/AllocationCounter.h"

namespace rig_checks {

// Random values for every numeric parameter but `skip`: integers over their
// range, positions over 0…1, and (with `lists`) every element of a list.
inline void randomize(tarvo::Module* module, std::mt19937& generator, int skip, bool lists = true) {
    tarvo::Param const* table = module->getParameterList();
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Index 0 is never set; the table ends at the first entry whose name is null.
    for (int i = 1; table[i].name != nullptr; ++i) {
        tarvo::Param const& p = table[i];
        // Without `lists`, any parameter holding more than one element is left at its default.
        if (i == skip || !p.isNumeric() || (!lists && p.count != 1))
            continue;
        for (int e = 0; e < p.count; ++e) {
            if (p.type == tarvo::Param::Integer) {
                // Both ends are included: min 0 and max 3 can give 0, 1, 2 or 3.
                std::uniform_int_distribution<int> pick(int(p.min), int(p.max));
                module->setNumber(i, pick(generator), e);
            } else if (p.type == tarvo::Param::Normalized) {
                module->setNumber(i, unit(generator), e);
            } else if (p.count > 1) {
                module->setNumber(i, p.min + (p.max - p.min) * unit(generator), e);
            }
        }
    }
}

struct RigRun {
    std::vector<float> rates = {22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f};
    float signalSeconds = 0.25f;  // noise before the silence
    float tailSeconds = 10.0f;    // longest time the bus may take to fall asleep
    unsigned seed = 77;
    bool lists = true;             // randomize list elements too
    bool randomSecondLfo = false;  // the second modulator an LFO or not at random
    // Called on each fresh rig before the effect is made (transport, tempo).
    std::function<void(EffectRig&, int blockLength)> prepare;
};

inline void everyRateAndBlockLength(std::vector<std::string> const& types, RigRun const& run = {}) {
    using namespace tarvo;
    // One generator serves every type, rate and block length, so each case's values depend on all
    // the cases before it; the fixed seed makes the sequence repeatable.
    std::mt19937 generator(run.seed);
    std::uniform_real_distribution<float> noise(-0.7f, 0.7f);
    // A draw of 0 flips bypass, so on average one block in 200 toggles it.
    std::uniform_int_distribution<int> toggle(0, 199);
    // 64 samples hold the longest block length below.
    std::vector<float> left(64), right(64);
    for (std::string const& name : types) {
        char const* type = name.c_str();
        ASSERT_TRUE(ModuleFactory::hasClass(type)) << type;
        for (float rate : run.rates) {
            for (int n : {1, 17, 64}) {
                SCOPED_TRACE(std::string(type) + " at " + std::to_string(int(rate)) + " Hz, blocks of " +
                             std::to_string(n));
                EffectRig rig(instrumentWith("{ 'Module':'EffectBus', 'Output':2 }"), rate);
                ASSERT_NE(rig.instrument, nullptr);
                if (run.prepare)
                    run.prepare(rig, n);
                EffectBus* bus = rig.bus(0);
                auto* effect = static_cast<Effect*>(ModuleFactory::create(type, bus, EffectBus::kEffects));
                ASSERT_NE(effect, nullptr);
                // Bypass is skipped so it starts at its default and changes only through the
                // random toggle during rendering.
                randomize(effect, generator, Effect::kBypass, run.lists);
                for (int m = 0; m < 2; ++m) {
                    Module* mod = ModuleFactory::create("EffectMod", effect, Effect::kEffectMods);
                    ASSERT_NE(mod, nullptr);
                    randomize(mod, generator, -1, run.lists);
                    mod->setNumber(EffectMod::kActive, 1);
                    // The first modulator is always an LFO; the second is chosen at random only
                    // when `randomSecondLfo` is set.
                    mod->setNumber(EffectMod::kLFO, m == 0 || !run.randomSecondLfo ? 1 : generator() % 2);
                }
                // Integer division drops any partial block: 0.25 s at 44100 Hz in blocks of 17
                // gives 11025 / 17 = 648 blocks.
                int const signalBlocks = int(run.signalSeconds * rate) / n;
                float peak = 0.0f;
                bool finite = true;
                // Effect creation and randomizing happen before counting starts; only feeding,
                // toggling, rendering and the checks are counted.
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
                // The tail is checked only at 64-frame blocks, so the long silent run happens once
                // per rate. With 10 s at 48000 Hz the limit is 480000 / 64 = 7500 blocks.
                if (n == 64) {
                    int64_t const limit = int64_t(run.tailSeconds * rate) / n;
                    int64_t blocks = 0;
                    while (!bus->isAsleep() && blocks < limit) {
                        rig.render(n);
                        ++blocks;
                    }
                    EXPECT_TRUE(bus->isAsleep()) << "still awake after " << blocks << " blocks";
                    // One more block after sleep must leave the output and the bus input with
                    // empty masks.
                    rig.render(n);
                    EXPECT_EQ(rig.output(1).activeMask, 0);
                    EXPECT_EQ(bus->input().activeMask, 0);
                }
            }
        }
    }
}

inline void positionsOutsideTheUnitRange(std::vector<std::string> const& types) {
    using namespace tarvo;
    std::mt19937 generator(5);
    std::uniform_real_distribution<float> noise(-0.7f, 0.7f);
    std::vector<float> left(64), right(64);
    for (std::string const& name : types) {
        char const* type = name.c_str();
        for (double extreme : {1e30, -1e30}) {
            SCOPED_TRACE(name + " at " + std::to_string(extreme));
            EffectRig rig(instrumentWith("{ 'Module':'EffectBus', 'Output':2 }"));
            ASSERT_NE(rig.instrument, nullptr);
            EffectBus* bus = rig.bus(0);
            auto* effect = static_cast<Effect*>(ModuleFactory::create(type, bus, EffectBus::kEffects));
            ASSERT_NE(effect, nullptr);
            Param const* table = effect->getParameterList();
            // Only the effect's own parameters, from `kFirstOwn` on, are pushed out of range.
            for (int i = Effect::kFirstOwn; table[i].name != nullptr; ++i)
                if (table[i].type == Param::Normalized)
                    effect->setNumber(i, extreme);
            for (int b = 0; b < 100; ++b) {
                for (int i = 0; i < 64; ++i) {
                    left[size_t(i)] = noise(generator);
                    right[size_t(i)] = noise(generator);
                }
                EffectRig::feed(bus->input(), left.data(), right.data(), 64);
                // This uses the rig's full block length, with no allocation or tail check.
                rig.render();
                Bus const& out = rig.output(1);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; out.isActive(c) && i < 64; ++i)
                        ASSERT_TRUE(std::isfinite(out.channels[c][i])) << "block " << b;
            }
        }
    }
}

}  // namespace rig_checks
