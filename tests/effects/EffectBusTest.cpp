// Effect buses: volume and output resolution, the sidechain listener count,
// bypass fades, sleeping after the last tail, waking, and the trigger flags
// that restart modulator LFOs.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/dsp/effects/dynamics/EffectBusCompressor.h"
#include "engine/model/ModuleFactory.h"
#include "tests/effects/EffectRig.h"

namespace tarvo {
namespace {

// A stand-in effect with a known tail: doubles its input (times Gain) and,
// while its tail lasts, returns a small constant so the bus stays awake.
class RingingEffect : public Effect {
public:
    static constexpr Param Table[] = {
        {"Module", nullptr, 0, 0, 0, 0, 1, Param::String, Param::StyleFixed, "EffectDelay", nullptr},
        {"Bypass", nullptr, 0, 0, 1, 0, 1, Param::Integer, Param::StyleSwitch, "Off|On", nullptr},
        {"EffectMods", nullptr, 0, 0, 0, Effect::ModulatorListFlags, 0, Param::Modules, Param::StylePlain, nullptr, nullptr},
        {"Gain", nullptr, 0, 1, 1, 0, 1, Param::Normalized, Param::StylePlain, nullptr, nullptr},
        {nullptr, nullptr, 0, 0, 0, 0, 0, Param::Normalized, Param::StylePlain, nullptr, nullptr},
    };
    static constexpr float TailLevel = 0.01f;

    explicit RingingEffect(float tailSeconds) : Effect(nullptr), tailSeconds_(tailSeconds) {
        void* const storage[] = {nullptr, &bypass, nullptr, &gain};
        initEffectParams(Table, storage);
    }
    void initAudio(Context* c) override {
        Effect::initAudio(c);
        tailLength = int32_t(tailSeconds_ * sampleRate());
    }
    void renderAudio(Bus* bus, int n) override {
        ++calls;
        Block const block = openBlock(bus, n);
        if (block == Block::Idle)
            return;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                bus->channels[c][i] = block == Block::Signal ? bus->channels[c][i] * float(2.0 * gain) : TailLevel;
        bus->setActive(0);
        bus->setActive(1);
    }
    double gain = 1.0;
    int calls = 0;

protected:
    void parameterChanged(int) override {}

private:
    float tailSeconds_;
};

void insert(Module* owner, int list, Module* child, int at = 0) {
    ParamValue value{child, at};
    owner->setParameter(list, value);
}
void removeAt(Module* owner, int list, int at) {
    ParamValue value{nullptr, at};
    owner->setParameter(list, value);
}

std::vector<float> noise(int n, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> v(static_cast<size_t>(n));
    for (float& x : v)
        x = dist(generator);
    return v;
}

TEST(EffectBus, DefaultVolumePassesSignalBitExact) {
    EffectRig rig(instrumentWith("{ 'Module':'EffectBus', 'Name':'A' }"));
    ASSERT_NE(rig.instrument, nullptr);
    std::vector<float> const left = noise(64, 1), right = noise(64, 2);
    EffectRig::feed(rig.bus(0)->input(), left.data(), right.data(), 64);
    rig.render();
    ASSERT_EQ(rig.output(0).activeMask, 3);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(rig.output(0).channels[0][i], left[size_t(i)]);
        EXPECT_EQ(rig.output(0).channels[1][i], right[size_t(i)]);
    }
    EXPECT_EQ(rig.bus(0)->input().activeMask, 0);
}

// Where a bus sends, by its Output code, with two effect buses and two outputs.
TEST(EffectBus, OutputCodesResolve) {
    struct Case {
        int output;
        int expectOutput;   // output bus index that receives signal, or -1
        int expectBus;      // effect bus whose input receives it, or -1
    };
    Case const cases[] = {
        {0, 0, -1},    // default output (the instrument's Output 1)
        {2, 1, -1},    // output bus 2
        {3, 0, -1},    // past the outputs: default
        {-2, -1, 1},   // effect bus 2
        {-3, 0, -1},   // only two effect buses: default output
        {-1, -1, -1},  // itself: nothing is mixed anywhere
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.output);
        EffectRig rig(instrumentWith("{ 'Module':'EffectBus', 'Output':" + std::to_string(c.output) +
                                     " }, { 'Module':'EffectBus', 'Output':2 }"));
        ASSERT_NE(rig.instrument, nullptr);
        // The second bus renders after the first, so its input is still there to look at.
        rig.bus(1)->setNumber(EffectBus::kOutput, -2);  // keeps what it receives to itself
        EffectRig::feedConstant(rig.bus(0)->input(), 0.25f, 64);
        rig.output(0).activeMask = rig.output(1).activeMask = 0;
        rig.bus(0)->renderAudio(64);
        for (int o = 0; o < 2; ++o)
            EXPECT_EQ(rig.output(o).activeMask != 0, o == c.expectOutput) << "output " << o;
        EXPECT_EQ(rig.bus(1)->input().activeMask != 0, c.expectBus == 1);
        EXPECT_EQ(rig.bus(0)->input().activeMask, 0) << "the input is cleared after each block";
    }
}

TEST(EffectBus, VolumeAndMasterGain) {
    EffectRig rig(instrumentWith("{ 'Module':'EffectBus', 'Volume':0.5 }"));
    rig.instrument->setNumber(Instrument::kVolume, 0.8);
    rig.bus(0)->initAudio(&rig.context);  // current gain starts at the target
    EffectRig::feedConstant(rig.bus(0)->input(), 1.0f, 64);
    rig.render();
    float const expected = float(4.0 * 0.125) * float(4.0 * 0.512);
    EXPECT_NEAR(rig.output(0).channels[0][63], expected, 1e-6);
}

TEST(EffectBus, SidechainListenersFollowTheList) {
    EffectRig rig(instrumentWith("{ 'Module':'EffectBus' }"));
    EffectBus* bus = rig.bus(0);
    Module* keyed = ModuleFactory::create("EffectBusCompressor", nullptr, -1);
    keyed->setNumber(EffectBusCompressor::kSidechain, 1);  // On before it reaches the bus
    insert(bus, EffectBus::kEffects, keyed);
    EXPECT_EQ(bus->sidechainListeners(), 1);
    insert(bus, EffectBus::kEffects, ModuleFactory::create("EffectBusCompressor", nullptr, -1));
    EXPECT_EQ(bus->sidechainListeners(), 1);
    keyed->setNumber(EffectBusCompressor::kSidechain, 0);
    EXPECT_EQ(bus->sidechainListeners(), 0);
    keyed->setNumber(EffectBusCompressor::kSidechain, 1);
    keyed->setNumber(EffectBusCompressor::kSidechain, 1);  // setting On twice counts once
    EXPECT_EQ(bus->sidechainListeners(), 1);
    removeAt(bus, EffectBus::kEffects, 1);  // removed while On
    EXPECT_EQ(bus->sidechainListeners(), 0);
}

// Bypass fades over 1/30 s whatever the rate: blocks until the effect is fully
// out, then the bus passes the dry signal exactly.
TEST(EffectBus, BypassFadeTakesAThirtiethOfASecond) {
    for (float rate : {44100.0f, 192000.0f}) {
        SCOPED_TRACE(rate);
        EffectRig rig(instrumentWith("{ 'Module':'EffectBus' }"), rate);
        auto* effect = new RingingEffect(0.0f);
        insert(rig.bus(0), EffectBus::kEffects, effect);
        EffectRig::feedConstant(rig.bus(0)->input(), 0.25f, 64);
        rig.render();
        EXPECT_FLOAT_EQ(rig.output(0).channels[0][63], 0.5f);  // processed

        effect->setNumber(Effect::kBypass, 1);
        int const expectedBlocks = int(std::ceil(rate / 30.0f / 64.0f));
        int blocks = 0;
        // Fully out means 0, or the tiny position an effect keeps while its
        // tail rings after the fade.
        while (effect->activeGain > 1e-5f && blocks < 10000) {
            EffectRig::feedConstant(rig.bus(0)->input(), 0.25f, 64);
            rig.render();
            ++blocks;
        }
        EXPECT_NEAR(blocks, expectedBlocks, 1);
        EffectRig::feedConstant(rig.bus(0)->input(), 0.25f, 64);
        rig.render();
        EXPECT_EQ(rig.output(0).channels[0][63], 0.25f);  // dry, exactly

        effect->setNumber(Effect::kBypass, 0);
        blocks = 0;
        while (effect->activeGain < 1.0f && blocks < 10000) {
            EffectRig::feedConstant(rig.bus(0)->input(), 0.25f, 64);
            rig.render();
            ++blocks;
        }
        EXPECT_NEAR(blocks, expectedBlocks, 1);
    }
}

// During a fade the output moves smoothly: no sample jumps by more than the
// fade can move in one sample.
TEST(EffectBus, BypassFadeHasNoSteps) {
    EffectRig rig(instrumentWith("{ 'Module':'EffectBus' }"));
    auto* effect = new RingingEffect(0.0f);
    insert(rig.bus(0), EffectBus::kEffects, effect);
    EffectRig::feedConstant(rig.bus(0)->input(), 0.25f, 64);
    rig.render();
    effect->setNumber(Effect::kBypass, 1);
    float previous = rig.output(0).channels[0][63];
    for (int b = 0; b < 30; ++b) {
        EffectRig::feedConstant(rig.bus(0)->input(), 0.25f, 64);
        rig.render();
        for (int i = 0; i < 64; ++i) {
            float const y = rig.output(0).channels[0][i];
            EXPECT_LT(std::fabs(y - previous), 0.001f) << "block " << b << " sample " << i;
            previous = y;
        }
    }
}

// A mono source through an effect that writes both channels: the dry share
// of channel 1 is never read (it held nothing), the wet share is.
TEST(EffectBus, CrossfadeReadsOnlyActiveChannels) {
    EffectRig rig(instrumentWith("{ 'Module':'EffectBus' }"));
    auto* effect = new RingingEffect(0.0f);
    effect->setNumber(Effect::kBypass, 1);
    insert(rig.bus(0), EffectBus::kEffects, effect);
    Bus& in = rig.bus(0)->input();
    EffectRig::feedConstant(in, 0.25f, 64);
    in.activeMask = 1;
    std::fill(in.channels[1], in.channels[1] + 64, 1e30f);  // garbage: must not be read
    rig.render();
    effect->setNumber(Effect::kBypass, 0);
    EffectRig::feedConstant(in, 0.25f, 64);
    in.activeMask = 1;
    std::fill(in.channels[1], in.channels[1] + 64, 1e30f);
    rig.render();
    ASSERT_EQ(rig.output(0).activeMask, 3);
    for (int i = 0; i < 64; ++i)
        EXPECT_LT(std::fabs(rig.output(0).channels[1][i]), 1.0f);
}

TEST(EffectBus, SleepsWhenTheLastTailEnds) {
    for (float rate : {44100.0f, 192000.0f}) {
        SCOPED_TRACE(rate);
        EffectRig rig(instrumentWith("{ 'Module':'EffectBus' }"), rate);
        auto* effect = new RingingEffect(0.5f);
        insert(rig.bus(0), EffectBus::kEffects, effect);
        EXPECT_TRUE(rig.bus(0)->isAsleep());
        EffectRig::feedConstant(rig.bus(0)->input(), 0.25f, 64);
        rig.render();
        int blocks = 0;
        while (!rig.bus(0)->isAsleep() && blocks < 100000) {
            rig.render();
            ++blocks;
        }
        // The tail lasts half a second; the block that finds it over is the last.
        EXPECT_NEAR(blocks, int(0.5f * rate / 64.0f) + 1, 1);
        int const calls = effect->calls;
        for (int b = 0; b < 100; ++b)
            rig.render();
        EXPECT_EQ(effect->calls, calls) << "a sleeping bus calls no effect";
        EXPECT_EQ(rig.output(0).activeMask, 0);
    }
}

// An effect bypassed while its tail rings keeps the bus awake (and runs on
// empty input) until the tail ends, but the tail is not heard once it is out.
TEST(EffectBus, BypassedTailKeepsTheBusAwakeSilently) {
    EffectRig rig(instrumentWith("{ 'Module':'EffectBus' }"));
    auto* effect = new RingingEffect(0.5f);
    insert(rig.bus(0), EffectBus::kEffects, effect);
    EffectRig::feedConstant(rig.bus(0)->input(), 0.25f, 64);
    rig.render();
    effect->setNumber(Effect::kBypass, 1);
    int blocks = 0;
    while (effect->activeGain > 1e-5f && blocks < 1000) {
        rig.render();
        ++blocks;
    }
    rig.render();
    EXPECT_EQ(rig.output(0).activeMask, 0) << "fully out: the tail is not heard";
    EXPECT_FALSE(rig.bus(0)->isAsleep());
    while (!rig.bus(0)->isAsleep() && blocks < 100000) {
        rig.render();
        ++blocks;
    }
    EXPECT_NEAR(blocks, int(0.5f * 44100.0f / 64.0f) + 1, 2);
}

// After sleeping, a bus starts at its targets: no fade, no gain ramp.
TEST(EffectBus, WakingJumpsFadesAndGain) {
    EffectRig rig(instrumentWith("{ 'Module':'EffectBus' }"));
    auto* effect = new RingingEffect(0.0f);
    insert(rig.bus(0), EffectBus::kEffects, effect);
    EffectRig::feedConstant(rig.bus(0)->input(), 0.25f, 64);
    for (int b = 0; b < 4; ++b)
        rig.render();
    ASSERT_TRUE(rig.bus(0)->isAsleep());
    effect->setNumber(Effect::kBypass, 1);
    rig.bus(0)->setNumber(EffectBus::kVolume, 0.5);  // gain 0.5
    EffectRig::feedConstant(rig.bus(0)->input(), 0.25f, 64);
    rig.render();
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(rig.output(0).channels[0][i], 0.125f) << i;
}

TEST(EffectBus, SilenceOfMoreThanASecondSetsTriggerBit0) {
    EffectRig rig(instrumentWith("{ 'Module':'EffectBus' }"));
    EffectBus* bus = rig.bus(0);
    for (int const silentBlocks : {int(0.5 * 44100 / 64), int(1.1 * 44100 / 64)}) {
        EffectRig::feedConstant(bus->input(), 0.25f, 64);
        rig.render();
        for (int b = 0; b < silentBlocks; ++b)
            rig.render();
        EffectRig::feedConstant(bus->input(), 0.25f, 64);
        rig.render();
        EXPECT_EQ(bus->lastTriggers & 1, silentBlocks * 64 > 44100 ? 1 : 0) << silentBlocks;
    }
}

// Hours of silence at a high rate must still read as "more than a second".
TEST(EffectBus, SilenceCounterSaturates) {
    EffectRig rig(instrumentWith("{ 'Module':'EffectBus' }"), 192000.0f);
    EffectBus* bus = rig.bus(0);
    EffectRig::feedConstant(bus->input(), 0.25f, 64);
    bus->renderAudio(64);
    int64_t const blocks = (int64_t(1) << 31) / 64 + 1000;  // past 2^31 samples (3.1 h)
    for (int64_t b = 0; b < blocks; ++b)
        bus->renderAudio(64);
    EXPECT_GT(bus->silenceCounter(), 0);
    EffectRig::feedConstant(bus->input(), 0.25f, 64);
    bus->renderAudio(64);
    EXPECT_EQ(bus->lastTriggers & 1, 1);
}

// Bit 1 marks a jump of the bar position, not the advance by one bar.
TEST(EffectBus, BarJumpSetsTriggerBit1) {
    struct Signature {
        int numerator, denominator;
    };
    for (Signature s : {Signature{4, 4}, Signature{6, 8}, Signature{7, 8}}) {
        SCOPED_TRACE(std::to_string(s.numerator) + "/" + std::to_string(s.denominator));
        EffectRig rig(instrumentWith("{ 'Module':'EffectBus' }"));
        EffectBus* bus = rig.bus(0);
        rig.context.timeSigNumerator = s.numerator;
        rig.context.timeSigDenominator = s.denominator;
        double const bar = 4.0 * s.numerator / s.denominator;
        rig.context.barStart = 8.0 * bar;
        EffectRig::feedConstant(bus->input(), 0.25f, 64);
        rig.render();
        EffectRig::feedConstant(bus->input(), 0.25f, 64);
        rig.render();
        EXPECT_EQ(bus->lastTriggers & 2, 0) << "same bar";
        rig.context.barStart += bar;
        EffectRig::feedConstant(bus->input(), 0.25f, 64);
        rig.render();
        EXPECT_EQ(bus->lastTriggers & 2, 0) << "one bar on";
        rig.context.barStart += 3.0 * bar;
        EffectRig::feedConstant(bus->input(), 0.25f, 64);
        rig.render();
        EXPECT_EQ(bus->lastTriggers & 2, 2) << "a jump";
    }
}

// The last bus's "Next Bus" is the instrument's default output: a compressor
// keyed from it ducks this bus while the output is loud, and keeps the bus
// running while only the key plays.
TEST(EffectBus, NextBusOfTheLastBusIsTheDefaultOutput) {
    EffectRig rig(instrumentWith("{ 'Module':'EffectBus', 'Output':2, 'Effects':[ { 'Module':'EffectBusCompressor', "
                                 "'Sidechain':'Next Bus', 'Threshold':0.5, 'Ratio':1, 'Output':0 } ] }"));
    EffectBus* bus = rig.bus(0);
    EXPECT_EQ(bus->nextBus(), &rig.output(0));
    EXPECT_EQ(bus->sidechainListeners(), 1);
    auto block = [&](float own, float key) {
        rig.output(0).activeMask = rig.output(1).activeMask = 0;
        if (key != 0.0f)
            EffectRig::feedConstant(rig.output(0), key, 64);
        if (own != 0.0f)
            EffectRig::feedConstant(bus->input(), own, 64);
        bus->renderAudio(64);
        return rig.output(1).isActive(0) ? rig.output(1).channels[0][63] : 0.0f;
    };
    float const quiet = 0.01f;  // -40 dB: under the -30 dB threshold on its own
    for (int b = 0; b < 50; ++b)
        EXPECT_NEAR(block(quiet, 0.0f), quiet, 1e-6f) << b;
    float ducked = 0.0f;
    for (int b = 0; b < 200; ++b)
        ducked = block(quiet, 1.0f);  // the key is 30 dB over the threshold
    EXPECT_NEAR(20.0 * std::log10(ducked / quiet), -30.0, 0.5);
    // Only the key plays: the bus keeps running on zeroed input.
    for (int b = 0; b < 10; ++b)
        block(0.0f, 1.0f);
    EXPECT_FALSE(bus->isAsleep());
}

}  // namespace
}  // namespace tarvo
