// The tone effects inside an effect bus at 44.1, 48, 96 and 192 kHz in blocks
// of 1, 17 and 64, with random settings and a modulator sweeping one
// parameter: finite output, no allocation while rendering, and once the input
// stops the bus stays awake for the effect's tail and sleeps right after it.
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

// Each entry pairs a factory type name with the tail, in seconds, that the bus is expected to stay
// awake for once its input stops.
struct ToneEffect {
    char const* type;
    float tailSeconds;
};

TEST(ToneRig, EveryRateAndBlockLengthThenSleepAfterTheTail) {
    // The two EQs get a quarter-second tail, and the filter-based effects get half a second.
    ToneEffect const effects[] = {{"EffectEQ", 0.25f},           {"EffectIsolatorEQ", 0.25f},
                                  {"EffectMasterFilter", 0.5f}, {"EffectFilter", 0.5f},
                                  {"EffectVocoder", 0.5f}};
    // One generator with a fixed seed feeds the settings, the noise and the modulation
    // destination, so runs repeat exactly. Its draws run on across every combination, so each
    // effect, rate and block length gets different values.
    std::mt19937 generator(99);
    std::uniform_real_distribution<float> noise(-0.7f, 0.7f);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Sized for the largest block length, 64; shorter blocks use only the first n samples.
    std::vector<float> left(64), right(64);
    for (ToneEffect const& e : effects)
        for (float rate : {44100.0f, 48000.0f, 96000.0f, 192000.0f})
            for (int n : {1, 17, 64}) {
                SCOPED_TRACE(std::string(e.type) + " at " + std::to_string(int(rate)) + " Hz, blocks of " +
                             std::to_string(n));
                // A new rig for every combination, so no filter state or sleep state carries over.
                EffectRig rig(instrumentWith("{ 'Module':'EffectBus', 'Output':2 }"), rate);
                ASSERT_NE(rig.instrument, nullptr);
                EffectBus* bus = rig.bus(0);
                auto* effect = static_cast<Effect*>(ModuleFactory::create(e.type, bus, EffectBus::kEffects));
                ASSERT_NE(effect, nullptr);
                Param const* table = effect->getParameterList();
                std::vector<int> normalized;
                // The effect's own parameters begin at kFirstOwn, and the table ends at the first
                // entry with a null name. Integer parameters draw uniformly from min to max
                // inclusive. For example, min 0 and max 3 give generator() % 4, which lands on 0
                // to 3.
                for (int i = Effect::kFirstOwn; table[i].name != nullptr; ++i) {
                    if (table[i].type == Param::Normalized) {
                        effect->setNumber(i, unit(generator));
                        normalized.push_back(i);
                    } else if (table[i].type == Param::Integer) {
                        effect->setNumber(i, int(table[i].min) + int(generator() % unsigned(table[i].max - table[i].min + 1)));
                    }
                }
                Module* mod = ModuleFactory::create("EffectMod", effect, Effect::kEffectMods);
                ASSERT_NE(mod, nullptr);
                mod->setNumber(EffectMod::kLFO, 1);
                mod->setNumber(EffectMod::kRate, 0.8);
                mod->setNumber(EffectMod::kDepth, 1.0);
                // The destination is a random position among the normalized parameters collected
                // above, not a parameter id.
                mod->setNumber(EffectMod::kDest, int(generator() % normalized.size()));

                // Block count for a quarter second of signal. For example, at 44100 Hz with n =
                // 17, int(11025) / 17 = 648 blocks.
                int const signalBlocks = int(0.25f * rate) / n;
                bool finite = true;
                // Allocation counting covers only the rendering loop, after all modules have been
                // created and set up.
                allocation_counter::start();
                for (int b = 0; b < signalBlocks; ++b) {
                    for (int i = 0; i < n; ++i) {
                        left[size_t(i)] = noise(generator);
                        right[size_t(i)] = noise(generator);
                    }
                    EffectRig::feed(bus->input(), left.data(), right.data(), n);
                    rig.render(n);
                    Bus const& out = rig.output(1);
                    // Only active channels are read. With input within ±0.7, a magnitude of 100 or
                    // more counts as blow-up, just like a NaN or an infinity.
                    for (int c = 0; c < 2; ++c)
                        if (out.isActive(c))
                            for (int i = 0; i < n; ++i)
                                finite = finite && std::isfinite(out.channels[c][i]) &&
                                         std::fabs(out.channels[c][i]) < 100.0f;
                }
                EXPECT_EQ(allocation_counter::stop(), 0);
                EXPECT_TRUE(finite);

                // The tail counts down from the last block with signal.
                int64_t const tail = int64_t(e.tailSeconds * rate);
                // For example, with EffectFilter at 48000 Hz in blocks of 64: tail = 24000, awake
                // = 375 and sleeps = 377. The +2 allows for the block that ends the countdown
                // partway through, plus one more.
                int64_t const awake = tail / n;     // blocks certainly inside the tail
                int64_t const sleeps = tail / n + 2;  // blocks by which the bus sleeps
                int64_t blocks = 0;
                // The cap of sleeps + 10 stops the loop if the bus never sleeps; the EXPECT_LE
                // below then fails.
                while (!bus->isAsleep() && blocks < sleeps + 10) {
                    rig.render(n);
                    ++blocks;
                }
                EXPECT_GE(blocks, awake);
                EXPECT_LE(blocks, sleeps);
                // One more block after sleeping must leave every output channel inactive.
                rig.render(n);
                EXPECT_EQ(rig.output(1).activeMask, 0);
            }
}

}  // namespace
}  // namespace tarvo
