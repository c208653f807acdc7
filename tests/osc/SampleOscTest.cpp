// The sample oscillator over a real zone, sample and stream buffer: a stereo
// sample widens a mono voice, long notes with hostile positions and speeds
// stay inside the play range, block sizes do not change the sound, the
// display shows the newest voice's position once per engine block, no zone
// passes the voice through, no allocation while rendering.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/content/DiskStreamServer.h"
#include "engine/content/StreamBufferPlayer.h"
#include "engine/dsp/filters/osc/FilterSampleOsc.h"
#include "engine/voice/Sample.h"
#include "engine/voice/SamplePool.h"
#include "engine/voice/Zone.h"
#include "tests/osc/OscMeasure.h"
#include "tests/streaming/StreamingFixtures.h"
#include "tests/support/AllocationCounter.h"

namespace {

using filter_harness::FilterRig;
using tarvo::FilterSampleOsc;

// Mapping 1 holds one zone over keys 36…84.
struct SampleHost : tarvo::Module, tarvo::ISampleOscHost {
    SampleHost() : Module(nullptr) {}
    bool openMappingZone(int mapping, int key, int, tarvo::StreamBufferPlayer& player,
                         tarvo::SampleOscZone& info) override {
        if (mapping != 1 || key < 36 || key > 84 || sample == nullptr || !player.init(sample, zone))
            return false;
        info.loop = zone->loop != 0;
        info.rootKey = zone->rootKey;
        info.sampleRate = sample->sampleRate;
        return true;
    }
    tarvo::Sample* sample = nullptr;
    tarvo::Zone* zone = nullptr;
};

struct SampleRig {
    explicit SampleRig(int channels, int frames = 20000, bool loop = false)
        : adapter(&content), server(new tarvo::DiskStreamServer(&adapter, 64, false)), pool(server), zone(nullptr),
          ref(&zone) {
        tarvo::setTextSink(&quiet);
        data = tarvo::testing::makeTestSample("osc.wav", frames, channels);
        content.addUncompressed(data, 0);
        zone.end = frames;
        zone.loop = loop ? 1 : 0;
        zone.loopStart = frames / 4;
        zone.loopEnd = frames / 2;
        pool.get("osc.wav", &ref);
        pool.applySampleIndex(content.index(), &adapter);
        pool.updatePreload();
        server->runOnce();
        host.sample = ref.sample;
        host.zone = &zone;
        rig.filter->setParent(&host);
    }
    ~SampleRig() {
        rig.filter->free(&rig.state);
        rig.started = false;
        tarvo::setTextSink(nullptr);
    }
    float sampleRate() const { return ref.sample ? ref.sample->sampleRate : 0.0f; }

    tarvo::testing::QuietSink quiet;
    tarvo::testing::FakeContent content;
    tarvo::ContentAdapter adapter;
    tarvo::DiskStreamServer* server;
    tarvo::SamplePool pool;
    tarvo::Zone zone;
    tarvo::SampleRef ref;
    tarvo::testing::TestSample data;
    SampleHost host;
    FilterRig rig{"FilterSampleOsc", 44100.0f};
};

// At the zone's root key with Keytrack, Tune 0.5 and a sample at the voice's
// rate the oscillator reads one frame per output frame.
TEST(SampleOsc, AStereoSampleMakesAMonoVoiceStereo) {
    SampleRig t(2);
    ASSERT_EQ(t.sampleRate(), 44100.0f);
    t.rig.start();
    std::vector<std::vector<float>> ch(2, std::vector<float>(256, 0.0f));
    for (float& v : ch[0])
        v = 0.25f;
    int const count = t.rig.render(ch, 1);
    EXPECT_EQ(count, 2);
    for (int i = 0; i < 200; ++i) {
        ASSERT_NEAR(ch[0][size_t(i)], 0.25f + t.data.expected(i, 0), 1e-4f) << i;
        ASSERT_NEAR(ch[1][size_t(i)], 0.25f + t.data.expected(i, 1), 1e-4f) << i;
    }
}

// Ten seconds of hostile settings: positions beyond 100 %, backward and
// fastest grains, the smallest grains, random pitch, a loop. Every position
// stays in the play range and the output stays finite (ASan watches reads).
TEST(SampleOsc, LongNotesKeepEveryPositionInRange) {
    struct Case {
        char const* what;
        bool loop;
        int grains;
        double samplePos, posInput, speed, grainSize, randomPitch, tune;
    };
    Case const cases[] = {
        {"normal, position 100 % + 50 %", false, 0, 1.0, 0.5, 0.75, 0.75, 0.0, 0.5},
        {"normal loop, fastest", true, 0, 1.0, 0.3, 0.75, 0.75, 0.0, 1.0},
        {"grains backwards", false, 1, 1.0, 0.7, 0.0, 0.75, 0.0, 0.5},
        {"grains fastest, random pitch", false, 1, 0.5, 0.0, 1.0, 0.75, 1.0, 1.0},
        {"smallest grains in a loop", true, 1, 0.0, -0.5, 0.2, 0.0, 0.5, 0.8},
    };
    for (Case const& c : cases) {
        SampleRig t(1, 5000, c.loop);
        t.rig.set(FilterSampleOsc::kGrainMode, c.grains);
        t.rig.set(FilterSampleOsc::kSamplePos, c.samplePos);
        t.rig.set(FilterSampleOsc::kSampleSpeed, c.speed);
        t.rig.set(FilterSampleOsc::kGrainSize, c.grainSize);
        t.rig.set(FilterSampleOsc::kRandomPitch, c.randomPitch);
        t.rig.set(FilterSampleOsc::kTune, c.tune);
        t.rig.start();
        tarvo::SampleOscState const& s = *FilterSampleOsc::oscState(&t.rig.state);
        float left[64], right[64];
        bool finite = true;
        for (int block = 0; block < 441000 / 64; ++block) {
            t.rig.input(FilterSampleOsc::InSamplePos) = float(c.posInput);
            std::fill(left, left + 64, 0.0f);
            float* p[2] = {left, right};
            int count = 1;
            t.rig.filter->render(&t.rig.state, p, 64, count);
            for (float v : left)
                finite = finite && std::isfinite(v);
            double const lo = s.start, hi = s.end + 1;
            ASSERT_TRUE(s.finished || (s.position >= lo && s.position <= hi)) << c.what << " block " << block;
            ASSERT_TRUE(s.centre >= lo && s.centre < hi) << c.what;
            for (float r : s.reader)
                ASSERT_TRUE(r >= lo && r <= hi) << c.what << " reader " << r;
        }
        EXPECT_TRUE(finite) << c.what;
        EXPECT_TRUE(s.open) << c.what;
    }
}

// The resampler's state and the read position carry across blocks: any block
// size gives the same output, one-shot or looping (the loop wraps several
// times here), at a ratio that is not whole.
TEST(SampleOsc, BlockSizesDoNotChangeTheOutput) {
    for (bool loop : {false, true}) {
        std::vector<std::vector<float>> out[2];
        int const blocks[2] = {64, 17};
        for (int k = 0; k < 2; ++k) {
            SampleRig t(2, 5000, loop);
            t.rig.set(FilterSampleOsc::kTune, 0.55);  // 2^0.3 frames per output
            t.rig.start();
            out[k].assign(2, std::vector<float>(4000, 0.0f));
            EXPECT_EQ(t.rig.render(out[k], 2, blocks[k]), 2);
        }
        EXPECT_EQ(out[0][0], out[1][0]) << "loop " << loop;
        EXPECT_EQ(out[0][1], out[1][1]) << "loop " << loop;
        double energy = 0.0;
        for (float v : out[0][0])
            energy += double(v) * v;
        EXPECT_GT(energy, 1.0) << "the sample plays";
    }
}

// Two voices of one module, each engine block split in two: one display
// write per block, from the newest voice (rendered first), its play position
// as a share of the play range.
TEST(SampleOsc, TheDisplayShowsTheNewestVoiceOncePerEngineBlock) {
    osc_test::FakeMeter meter;  // outlives the module, which tells it when it goes
    SampleRig t(1, 20000);
    t.rig.filter->meterControl = &meter;
    t.rig.start();
    tarvo::FilterState newer{};
    filter_harness::FakeVoice voice;
    voice.context = &t.rig.context;
    t.rig.filter->init(&newer, &voice, t.rig.context.samplePeriod);
    tarvo::SampleOscState const& s = *FilterSampleOsc::oscState(&newer);
    bool first = true;
    auto const inputs = [&](size_t v) {
        if (v == 0 && first)
            newer.values[FilterSampleOsc::InSamplePos] = 0.5f;  // the newer voice starts half-way
        first = first && v != 0;
    };
    for (int block = 0; block < 20; ++block) {
        osc_test::renderEngineBlock(*t.rig.filter, t.rig.context, {&newer, &t.rig.state}, inputs);
        ASSERT_EQ(meter.values.size(), size_t(block + 1));
        // Written after the newer voice's first 32 frames of the block.
        double const heard = std::floor(0.5 * (s.end - s.start)) + 32.0 + 64.0 * block;
        EXPECT_NEAR(meter.values.back(), heard / double(s.end - s.start + 1), 1e-5) << "block " << block;
    }
    t.rig.filter->free(&newer);
}

// No zone for the key: the voice plays on untouched; a render allocates nothing.
TEST(SampleOsc, WithoutAZoneTheVoicePassesThroughAndRendersAllocateNothing) {
    SampleRig t(1);
    t.rig.voice.key = 100;  // outside the mapping's keys
    t.rig.start();
    std::vector<std::vector<float>> ch(2, filter_harness::sine(300.0, 44100.0, 256));
    std::vector<float> const original = ch[0];
    EXPECT_EQ(t.rig.render(ch, 1), 1);
    EXPECT_EQ(ch[0], original);

    for (int grains : {1, 0}) {
        osc_test::FakeMeter meter;  // the normal mode also writes its display
        SampleRig g(2);
        g.rig.filter->meterControl = &meter;
        g.rig.set(FilterSampleOsc::kGrainMode, grains);
        g.rig.set(FilterSampleOsc::kTune, 0.6);
        g.rig.start();
        float left[64] = {}, right[64] = {};
        allocation_counter::start();
        for (int block = 0; block < 100; ++block) {
            float* p[2] = {left, right};
            int count = 2;
            g.rig.filter->render(&g.rig.state, p, 64, count);
            g.rig.context.sampleCounter += 64;
        }
        EXPECT_EQ(allocation_counter::stop(), 0) << "grains " << grains;
        EXPECT_EQ(meter.values.size(), 100u);
    }
}

}  // namespace
