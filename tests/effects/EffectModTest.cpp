// Effect modulators: chains on one destination, the step LFO's levels and
// ramps, "per beat" re-synchronisation, and Rate Mod that stays finite.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/dsp/effects/dynamics/EffectCompressor.h"
#include "engine/model/ModuleFactory.h"
#include "tests/effects/EffectRig.h"

namespace tarvo {
namespace {

// One effect bus with a compressor whose "Output" (a norm parameter) is the
// destination of every modulator added here.
struct ModRig {
    explicit ModRig(float rate = 44100.0f) : rig(instrumentWith("{ 'Module':'EffectBus', 'Effects':[ { 'Module':'EffectCompressor' } ] }"), rate) {
        effect = static_cast<EffectCompressor*>(rig.effect(0, 0));
        destOption = destOptionOf("Output");
    }
    // The Dest option that names a parameter of the compressor.
    int destOptionOf(char const* name) const {
        int option = 0;
        Param const* table = effect->getParameterList();
        for (int i = 0; table[i].name != nullptr; ++i) {
            if (table[i].type != Param::Normalized)
                continue;
            if (std::string(table[i].name) == name)
                return option;
            ++option;
        }
        return -1;
    }
    EffectMod* add(double depth, bool lfo = false) {
        auto* mod = static_cast<EffectMod*>(ModuleFactory::create("EffectMod", effect, Effect::kEffectMods));
        mod->setNumber(EffectMod::kDest, destOption);
        mod->setNumber(EffectMod::kDepth, depth);
        mod->setNumber(EffectMod::kLFO, lfo ? 1 : 0);
        return mod;
    }
    // Renders every modulator of the effect once, as the bus does each block.
    // The clock first moves by the previous block, as the facade moves it.
    void step(int n = 64, int triggers = 0) {
        rig.context.sampleCounter += n;
        for (Module* m : *effect->modulators())
            static_cast<EffectMod*>(m)->renderAudio(nullptr, n, triggers);
    }
    float lastOutput() const { return rig.bus(0)->previousModulator; }

    EffectRig rig;
    EffectCompressor* effect = nullptr;
    int destOption = -1;
};

TEST(EffectMod, DestListsTheEffectsNormParameters) {
    ModRig m;
    EffectMod* mod = m.add(0.5);
    Param const& dest = mod->getParameterList()[EffectMod::kDest];
    ASSERT_NE(dest.options, nullptr);
    EXPECT_STREQ(dest.options, "Threshold|Ratio|Soft Knee|Attack|Release|Output");
    EXPECT_EQ(dest.max, 5);
    EXPECT_EQ(mod->destParameter(), EffectCompressor::kOutput);
}

TEST(EffectMod, ChainsAddAndRelinkToTheStoredValue) {
    ModRig m;
    m.effect->setNumber(EffectCompressor::kOutput, 0.1);
    m.add(0.5);   // +0.25 each with a constant source of 1
    m.add(0.5);
    m.step();
    EXPECT_NEAR(m.effect->makeup, 0.6, 1e-6) << "both contributions on the stored value";
    EXPECT_NEAR(m.effect->getNumber(EffectCompressor::kOutput), 0.1, 1e-12) << "the stored value is unchanged";

    m.effect->setNumber(EffectCompressor::kOutput, 0.2);  // a user change lands in the chain's base
    m.step();
    EXPECT_NEAR(m.effect->makeup, 0.7, 1e-6);

    ParamValue remove{nullptr, 0};
    m.effect->setParameter(Effect::kEffectMods, remove);
    EXPECT_NEAR(m.effect->getNumber(EffectCompressor::kOutput), 0.2, 1e-12);
    m.step();
    EXPECT_NEAR(m.effect->makeup, 0.45, 1e-6) << "the second now starts from the stored value";

    m.effect->setParameter(Effect::kEffectMods, remove);
    EXPECT_EQ(m.effect->makeup, 0.2) << "without modulators the stored value applies";
}

TEST(EffectMod, ResultIsClampedToTheParameterRange) {
    ModRig m;
    m.effect->setNumber(EffectCompressor::kOutput, 0.9);
    m.add(1.0);
    m.step();
    EXPECT_EQ(m.effect->makeup, 1.0);
    EffectMod* inverted = m.add(1.0);
    inverted->setNumber(EffectMod::kInvert, 1);
    m.add(1.0)->setNumber(EffectMod::kInvert, 1);
    m.step();
    EXPECT_NEAR(m.effect->makeup, 0.0, 1e-6);
}

// Step LFO levels at the middle of each step, against the rules: a step runs
// two blocks here (100 steps/s at 12.8 kHz), the output at phase 0.5 is the
// current level, or with a ramp R >= 0.5 next + (current - next) * 0.5 / R;
// jumps of 0.99 or more stay sharp unless Ramp is above 0.99.
TEST(EffectMod, StepLevelsStartLengthAndRamp) {
    struct Case {
        std::vector<double> steps;
        int start, length;
        double ramp;
    };
    Case const cases[] = {
        {{0.1, 0.2, 0.3, 0.4, 0.5, 0.6}, 0, 4, 0.0},
        {{0.1, 0.2, 0.3, 0.4, 0.5, 0.6}, 2, 3, 0.0},
        {{0.1, 0.2, 0.3, 0.4, 0.5, 0.6}, 1, 4, 1.0},
        {{0.1, 0.2, 0.3, 0.4, 0.5, 0.6}, 0, 6, 0.8},
        {{-0.5, 0.5, -0.5, 0.6}, 0, 4, 0.8},   // jumps of 1.0 and more stay sharp
        {{-0.5, 0.5, -0.5, 0.6}, 0, 4, 1.0},   // Ramp 100 % ramps even large jumps
        {{0.0, 0.98, 0.0}, 0, 3, 0.8},         // 0.98 is below the sharp limit: ramped
        {{1.0}, 127, 2, 0.0},                  // indices past the store clamp to 127
    };
    for (Case const& c : cases) {
        ModRig m(12800.0f);
        EffectMod* mod = m.add(1.0, true);
        for (size_t k = 0; k < c.steps.size(); ++k)
            mod->setNumber(EffectMod::kSteps, c.steps[k], int(k));
        if (c.start == 127)
            mod->setNumber(EffectMod::kSteps, 0.75, 127);
        mod->setNumber(EffectMod::kStart, c.start);
        mod->setNumber(EffectMod::kLength, c.length);
        mod->setNumber(EffectMod::kRamp, c.ramp);
        mod->setNumber(EffectMod::kRate, 1.0);  // 100 steps per second
        mod->initAudio(&m.rig.context);
        m.step(0);  // takes the clock

        auto level = [&](int index) {
            int const i = std::min(c.start + index, 127);
            if (i == 127 && c.start == 127)
                return 0.75;
            return i < int(c.steps.size()) ? c.steps[size_t(i)] : 0.0;
        };
        for (int s = 0; s < 2 * c.length + 1; ++s) {
            SCOPED_TRACE("start " + std::to_string(c.start) + " length " + std::to_string(c.length) + " ramp " +
                         std::to_string(c.ramp) + " step " + std::to_string(s));
            m.step(64);
            int const k = s % c.length;
            double const current = level(k);
            double const next = level((k + 1) % c.length);
            bool const sharp = c.ramp <= 0.99 && std::fabs(current - next) >= 0.99;
            double const ramp = sharp ? 0.0 : c.ramp;
            double const expected = 0.5 >= ramp ? current : next + (current - next) * 0.5 / ramp;
            EXPECT_NEAR(m.lastOutput(), expected, 1e-6);
            EXPECT_EQ(mod->shownStep(), k);
            m.step(64);
        }
    }
}

TEST(EffectMod, LongSleepSkipsStepsByModulo) {
    ModRig m(12800.0f);
    EffectMod* mod = m.add(1.0, true);
    for (int k = 0; k < 5; ++k)
        mod->setNumber(EffectMod::kSteps, 0.1 * (k + 1), k);
    mod->setNumber(EffectMod::kLength, 5);
    mod->setNumber(EffectMod::kRamp, 0.0);
    mod->setNumber(EffectMod::kRate, 1.0);  // 100 steps per second
    mod->initAudio(&m.rig.context);
    m.step(0);
    // A day of sleep at 12.8 kHz is 8,640,000 steps, and one block half a step.
    m.rig.context.sampleCounter += int64_t(86400) * 12800;
    m.step(64);
    // Restarted at the last step (4), 8,640,000.5 steps later it is in step
    // (4 + 8,640,001) mod 5 = 0.
    EXPECT_EQ(mod->shownStep(), 0);
    EXPECT_NEAR(m.lastOutput(), 0.1, 1e-6);
}

TEST(EffectMod, PerBeatResynchronisesToTheSongPosition) {
    ModRig m;
    EffectMod* mod = m.add(1.0, true);
    for (int k = 0; k < 4; ++k)
        mod->setNumber(EffectMod::kSteps, 0.1 * (k + 1), k);
    mod->setNumber(EffectMod::kLength, 4);
    mod->setNumber(EffectMod::kRamp, 0.0);
    mod->setNumber(EffectMod::kSync, 1);
    mod->setNumber(EffectMod::kRate, 0.5);  // one step per beat
    mod->initAudio(&m.rig.context);
    m.step(0);
    m.rig.context.playing = true;
    m.rig.context.barStart = 16.0;
    for (double beats : {1.25, 5.25, 2.9}) {
        SCOPED_TRACE(beats);
        m.rig.context.songPosition = 16.0 + beats;
        m.step(0, EffectMod::TriggerBarJump);
        int const index = int(std::floor(beats)) % 4;
        EXPECT_EQ(mod->shownStep(), index);
        EXPECT_NEAR(m.lastOutput(), 0.1 * (index + 1), 1e-6);
    }
}

// At full Rate Mod the rate is 100 times the base for a source of 1; it must
// not compound block after block.
TEST(EffectMod, FullRateModStaysFinite) {
    ModRig m;
    EffectMod* mod = m.add(1.0, true);
    mod->setNumber(EffectMod::kRateMod, 1.0);
    mod->setNumber(EffectMod::kRate, 1.0);
    mod->initAudio(&m.rig.context);
    m.step(0);
    for (int b = 0; b < 60 * 44100 / 64; ++b) {
        m.step(64);
        ASSERT_TRUE(std::isfinite(m.lastOutput())) << b;
        ASSERT_TRUE(std::isfinite(m.effect->makeup)) << b;
        ASSERT_GE(m.effect->makeup, 0.0);
        ASSERT_LE(m.effect->makeup, 1.0);
    }
}

TEST(EffectMod, SourcesFollowTheInstrumentAndTheBus) {
    ModRig m;
    EffectMod* mod = m.add(1.0);
    mod->setNumber(EffectMod::kSource, EffectMod::MidiCC);
    mod->setNumber(EffectMod::kCC, 7);
    mod->initAudio(&m.rig.context);
    m.rig.instrument->midi(MIDI{0xB0, 7, 127}, 0.0f);
    m.step();
    EXPECT_NEAR(m.lastOutput(), 1.0, 1e-6);
    mod->setNumber(EffectMod::kSource, EffectMod::EnvFollower);
    m.rig.bus(0)->envelopeFollower = 0.5f;
    m.step();
    EXPECT_NEAR(m.lastOutput(), 0.5, 1e-6);
}

// Randomize scales each new level by 1 + r(u - 2), u in [0, 2), from the
// instrument's generator: the same seed gives the same levels.
TEST(EffectMod, RandomizeDrawsFromTheInstrumentsGenerator) {
    auto levels = [](uint64_t seed) {
        ModRig m(12800.0f);
        m.rig.instrument->seedRandom(seed);
        EffectMod* mod = m.add(1.0, true);
        for (int k = 0; k < 4; ++k)
            mod->setNumber(EffectMod::kSteps, 0.5, k);
        mod->setNumber(EffectMod::kLength, 4);
        mod->setNumber(EffectMod::kRamp, 0.0);
        mod->setNumber(EffectMod::kRate, 1.0);
        mod->setNumber(EffectMod::kRandomize, 0.25);
        mod->initAudio(&m.rig.context);
        m.step(0);
        std::vector<float> out;
        for (int s = 0; s < 40; ++s) {
            m.step(128);  // one step per block
            out.push_back(m.lastOutput());
        }
        return out;
    };
    std::vector<float> const a = levels(7), b = levels(7), c = levels(8);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    for (float level : a) {
        EXPECT_GE(level, 0.5f * (1.0f - 2.0f * 0.25f) - 1e-6f);
        EXPECT_LT(level, 0.5f);
    }
}

}  // namespace
}  // namespace tarvo
