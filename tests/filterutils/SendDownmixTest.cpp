// Sends and downmixes into buses: gains, pan law, offsets, waking buses.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/dsp/EffectBus.h"
#include "engine/dsp/filters/utility/FilterDownmix.h"
#include "engine/dsp/filters/utility/FilterSend.h"
#include "engine/dsp/filters/utility/UtilityCommon.h"
#include "tests/effects/EffectRig.h"
#include "tests/filterutils/FakeInstrument.h"
#include "tests/support/FilterHarness.h"

namespace tarvo {
namespace {

using filter_harness::FilterRig;
using Channels = std::vector<std::vector<float>>;

// A voice that also answers the mix questions a send asks.
struct MixVoice : filter_harness::FakeVoice {
    // Volume defaults to about 1/√2 and pan to the centre, 0.5.
    float volume = 0.70710677f, pan = 0.5f, groupGain = 1.0f;
    int offset = 0;
    // Returns a pointer to the matching field for the four mix queries and defers to FakeVoice for
    // any other.
    void const* getInfo(int what) const override {
        switch (what) {
        case InfoVolume: return &volume;
        case InfoPan: return &pan;
        case InfoGroupGain: return &groupGain;
        case InfoPieceOffset: return &offset;
        default: return FakeVoice::getInfo(what);
        }
    }
};

struct SendCase {
    int output;
    int scaling;
    float volume, pan, groupGain;
    float left, right;  // expected gains at Send Level 0.5 (b = 0.5)
    int bus;            // 0, 1 effect buses, 2 the output (master gain 0.5)
};

TEST(FilterSend, GainsPanLawAndDestinations) {
    float const h = 1.1715711f * (0.25f - 0.0625f);
    // Scaling None ignores volume and group gain (0.5 whatever they are); VolumePan at volume 1/√2
    // and centre pan also gives 0.5.
    SendCase const cases[] = {
        {-1, FilterSend::None, 0.3f, 0.0f, 2.0f, 0.5f, 0.5f, 0},
        {-2, FilterSend::Volume, 0.35355339f, 0.0f, 2.0f, 0.5f, 0.5f, 1},  // 0.5·0.3536·1.414·2
        {-1, FilterSend::VolumePan, 0.70710677f, 0.5f, 1.0f, 0.5f, 0.5f, 0},
        {-1, FilterSend::VolumePan, 0.70710677f, 0.25f, 1.0f, 0.5f * (1.4142135f * 0.75f + h), 0.5f * (1.4142135f * 0.25f + h), 0},
        {-5, FilterSend::None, 1.0f, 0.5f, 1.0f, 0.25f, 0.25f, 2},  // no bus -5: the output, master gain
        {3, FilterSend::None, 1.0f, 0.5f, 1.0f, 0.25f, 0.25f, 2},
    };
    for (SendCase const& c : cases) {
        SCOPED_TRACE("output " + std::to_string(c.output) + " scaling " + std::to_string(c.scaling));
        filterutils::FakeInstrument instrument;
        FilterRig rig("FilterSend");
        MixVoice voice;
        voice.context = &rig.context;
        voice.volume = c.volume;
        voice.pan = c.pan;
        voice.groupGain = c.groupGain;
        // A piece offset of 16 places the 32 rendered samples at bus indices 16..47.
        voice.offset = 16;
        rig.filter->setParent(&instrument);
        rig.set(FilterSend::kOutput, c.output);
        rig.set(FilterSend::kScaling, c.scaling);
        // The filter is set up by hand instead of rig.start() so that init receives this MixVoice
        // instead of rig.voice.
        rig.filter->initAudio(&rig.context, 64);
        rig.state.filter = rig.filter.get();
        rig.filter->init(&rig.state, &voice, rig.context.samplePeriod);
        Bus& bus = c.bus == 2 ? *instrument.output : *instrument.effectBuses[size_t(c.bus)];
        // Outside 16..47 the expected bus values are 0, so the 7s must be overwritten and not
        // added to.
        std::fill(bus.channels[0], bus.channels[0] + 64, 7.0f);  // garbage in silent channels
        std::fill(bus.channels[1], bus.channels[1] + 64, 7.0f);
        // The right input is 2, so the right-channel expectation is doubled.
        std::vector<float> a(32, 1.0f), b(32, 2.0f);
        float* pointers[] = {a.data(), b.data()};
        int count = 2;
        rig.filter->render(&rig.state, pointers, 32, count);
        EXPECT_EQ(bus.activeMask, 3);  // marked active: a sleeping bus wakes
        EXPECT_EQ(a[0], 1.0f);         // the voice goes on unchanged
        for (int i = 0; i < 64; ++i) {
            bool const inside = i >= 16 && i < 48;
            ASSERT_NEAR(bus.channels[0][i], inside ? c.left : 0.0f, 1e-6f) << i;
            ASSERT_NEAR(bus.channels[1][i], inside ? 2.0f * c.right : 0.0f, 1e-6f) << i;
        }
    }
}

// A send into an effect bus that sleeps wakes it: the signal reaches the output.
TEST(FilterSend, WakesASleepingEffectBus) {
    EffectRig rig(instrumentWith("{ 'Module':'EffectBus', 'Output':1 }"));
    ASSERT_NE(rig.instrument, nullptr);
    rig.render();  // the bus sleeps: nothing came in
    FilterRig send("FilterSend");
    send.filter->setParent(rig.instrument);
    send.set(FilterSend::kOutput, -1);
    send.set(FilterSend::kScaling, FilterSend::None);
    // At this level the send's gain is 1: the expected output is the input 0.25 times only the
    // instrument's output gain.
    send.set(FilterSend::kSendLevel, 0.629960525);
    send.start();
    Channels channels{std::vector<float>(64, 0.25f)};
    send.render(channels, 1);
    // The instrument renders after the send has written into the bus, so the bus has input this
    // time.
    rig.render();
    ASSERT_TRUE(rig.output(0).isActive(0));
    EXPECT_NEAR(rig.output(0).channels[0][63], 0.25f * rig.instrument->outputGain(), 1e-4f);
}

// The glide coefficient T/(Smoothing·0.001) is capped at 1: below about
// 0.023 ms at 44.1 kHz it would overshoot, and above 2 grow without bound.
TEST(FilterDownmix, ShortSmoothingJumpsInsteadOfOvershooting) {
    // 1/44100 s ÷ 0.001 ms is about 22.7 and 0 ms divides by zero; both are capped at 1, while 10
    // ms gives 1/441.
    EXPECT_FLOAT_EQ(FilterDownmix::glideCoefficient(0.0, 1.0f / 44100.0f), 1.0f);
    EXPECT_FLOAT_EQ(FilterDownmix::glideCoefficient(0.001, 1.0f / 44100.0f), 1.0f);
    EXPECT_NEAR(FilterDownmix::glideCoefficient(10.0, 1.0f / 44100.0f), 1.0 / 441.0, 1e-7);
    FilterRig rig("FilterDownmix");
    // A coefficient of 1 makes any gain change land within one sample.
    rig.set(FilterDownmix::kSmoothing, 0.001);
    rig.start();
    Channels channels{std::vector<float>(64, 1.0f), std::vector<float>(64, 1.0f)};
    rig.render(channels, 2);
    rig.set(FilterDownmix::kFirstGain, -100.0);  // Ch1 L
    // Every sample of 100 blocks must equal −1 exactly, so the gain never overshoots or rings.
    for (int block = 0; block < 100; ++block) {
        channels = {std::vector<float>(64, 1.0f), std::vector<float>(64, 1.0f)};
        rig.render(channels, 2);
        for (float x : channels[0])
            ASSERT_FLOAT_EQ(x, -1.0f);
    }
}

TEST(FilterDownmix, MixesIntoTwoChannelsOrIntoABus) {
    // Three channels into two: L = ch1 + 0.5·ch3, R = ch2 − ch3.
    for (int toBus : {0, 2}) {
        SCOPED_TRACE(toBus);
        filterutils::FakeInstrument instrument;
        FilterRig rig("FilterDownmix");
        rig.filter->setParent(&instrument);
        // Ch3 to L at 50 % and to R at −100 %: L = 1 + 0.5·4 = 3 and R = 2 − 4 = −2.
        rig.set(FilterDownmix::kFirstGain + 4, 50.0);   // Ch3 L
        rig.set(FilterDownmix::kFirstGain + 5, -100.0); // Ch3 R
        rig.set(FilterDownmix::kToBus, toBus);
        rig.start();
        // Set after start, so the offset applies to this render: bus samples 8..39 get the mix and
        // 7 and 40 stay 0.
        rig.context.blockOffset = 8;
        Channels channels{std::vector<float>(32, 1.0f), std::vector<float>(32, 2.0f), std::vector<float>(32, 4.0f)};
        Channels const dry = channels;
        int const count = rig.render(channels, 3, 32);
        if (toBus == 0) {
            EXPECT_EQ(count, 2);
            EXPECT_FLOAT_EQ(channels[0][5], 3.0f);
            EXPECT_FLOAT_EQ(channels[1][5], -2.0f);
        } else {
            // Sent to a bus, the voice keeps its three channels, unchanged.
            EXPECT_EQ(count, 3);
            EXPECT_EQ(channels, dry);
            // ToBus 2 writes into effectBuses[1].
            Bus& bus = *instrument.effectBuses[1];
            EXPECT_EQ(bus.activeMask, 3);
            EXPECT_FLOAT_EQ(bus.channels[0][7], 0.0f);
            EXPECT_FLOAT_EQ(bus.channels[0][8], 3.0f);
            EXPECT_FLOAT_EQ(bus.channels[1][39], -2.0f);
            EXPECT_FLOAT_EQ(bus.channels[1][40], 0.0f);
        }
    }
}

TEST(FilterDownmix, SmoothStartRisesFromZero) {
    FilterRig rig("FilterDownmix");
    rig.set(FilterDownmix::kSmoothStart, 1);
    rig.start();
    Channels channels{std::vector<float>(441, 1.0f), std::vector<float>(441, 0.0f)};
    rig.render(channels, 2);
    // 10 ms glide: after n samples 1 − (1 − 1/441)^n.
    EXPECT_NEAR(channels[0][0], 1.0f / 441.0f, 1e-6f);
    // After 441 samples the ramp is 1 − (440/441)^441, about 1 − 1/e ≈ 0.632.
    EXPECT_NEAR(channels[0][440], 1.0 - std::pow(1.0 - 1.0 / 441.0, 441.0), 1e-4);
}

}  // namespace
}  // namespace tarvo
