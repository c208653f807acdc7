// The wavetable and its oscillator: pitch, the default saw's harmonics and
// scale, aliasing, a sweep that reaches every wave, hostile "Waves" lists,
// renderings replaced while voices read them, the position display, no
// allocation while rendering.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <thread>

#include "engine/dsp/filters/osc/FilterFMOsc.h"
#include "engine/dsp/filters/osc/FilterWavetableOsc.h"
#include "engine/dsp/filters/osc/Wavetable.h"
#include "engine/model/Description.h"
#include "engine/model/TextSink.h"
#include "tests/osc/OscMeasure.h"
#include "tests/support/AllocationCounter.h"

namespace {

using namespace osc_test;
using tarvo::FilterWavetableOsc;
using tarvo::Wavetable;

constexpr double Rate = 48000.0;

struct Quiet : tarvo::ITextSink {
    void debugText(char const*, int) override {}
    void errorText(char const*, int) override { ++errors; }
    int errors = 0;
};

struct TableRig {
    TableRig() {
        tarvo::setTextSink(&quiet);
        table = static_cast<Wavetable*>(tarvo::ModuleFactory::create("Wavetable", nullptr, -1));
        osc()->setWavetable(table);
        rig.set(FilterWavetableOsc::kMix, 1.0);
    }
    ~TableRig() {
        tarvo::Module::destruct(table);
        tarvo::setTextSink(nullptr);
    }
    FilterWavetableOsc* osc() { return static_cast<FilterWavetableOsc*>(rig.filter.get()); }
    void setWaves(std::vector<int32_t> const& words) {
        for (size_t i = 0; i < words.size(); ++i)
            table->setNumber(Wavetable::kWaves, words[i], int(i));
    }

    Quiet quiet;
    FilterRig rig{"FilterWavetableOsc", float(Rate)};
    Wavetable* table = nullptr;
};

TEST(WavetableOsc, Key69PlaysA440WithinATenthOfACent) {
    TableRig t;
    t.rig.voice.pitch = 0.75f;
    t.rig.start();
    std::vector<float> const x = renderAlone(t.rig, size_t(2 * Rate));
    EXPECT_NEAR(cents(peakHz(x, 4800, Rate, 440.0), 440.0), 0.0, 0.1);
}

// The default first wave is a saw of peak 1: harmonic n at (2/π)/n.
TEST(WavetableOsc, DefaultSawHasHarmonicsAtOneOverN) {
    TableRig t;
    t.rig.voice.pitch = float(pitchFor(220.0));
    t.rig.start();
    std::vector<float> const x = renderAlone(t.rig, size_t(Rate));
    for (int n = 1; n <= 8; ++n) {
        double const a = amplitudeAt(x, 4800, x.size() - 4800, 220.0 * n, Rate);
        EXPECT_NEAR(20.0 * std::log10(a / (2.0 / std::numbers::pi / n)), 0.0, 0.5) << "harmonic " << n;
    }
}

// The same figure as the other saws (see BasicOscTest), held with 2 dB slack.
TEST(WavetableOsc, DefaultSawAliasesFarBelowANaiveSaw) {
    struct Case {
        double hz;
        double boundDb;
    };
    for (Case c : {Case{1003.0, -48.8}, Case{2507.0, -40.4}, Case{5011.0, -40.9}}) {
        TableRig t;
        t.rig.voice.pitch = float(pitchFor(c.hz));
        t.rig.start();
        double const ours = worstAliasDb(renderAlone(t.rig, 1 << 17), c.hz, Rate);
        double const naive = worstAliasDb(naiveSaw(c.hz, Rate, 1 << 17), c.hz, Rate);
        std::printf("[figure] FilterWavetableOsc %.0f Hz: worst alias %.1f dB (naive saw %.1f dB)\n", c.hz, ours, naive);
        EXPECT_LT(ours, c.boundDb) << c.hz;
        EXPECT_LT(ours, naive - 12.0) << c.hz;
    }
}

// Six waves, wave e a sine at harmonic e + 1. Whatever Wave plus its input
// comes to, the played waves stay in the table; a sweep shows every index,
// 100 % (and beyond) plays the last wave, Smooth crossfades neighbours.
TEST(WavetableOsc, WavePositionStaysInTheTableAndASweepVisitsEveryWave) {
    constexpr int W = 6;
    auto sixSines = [](TableRig& t) {
        t.setWaves({8, W});
        for (int i = 0; i < 8 * W; ++i)
            t.table->setNumber(Wavetable::kWaves, 0, 2 + i);
        for (int e = 0; e < W; ++e)
            t.table->setMagPhase(e, e, 0.2f, float(std::numbers::pi / 2));
        ASSERT_TRUE(t.table->update(-1));
    };
    for (int smooth : {0, 1}) {
        TableRig t;
        sixSines(t);
        t.rig.set(FilterWavetableOsc::kSmooth, smooth);
        t.rig.voice.pitch = float(pitchFor(200.0));
        t.rig.start();
        std::vector<int> seen;
        for (int block = 0; block <= 200; ++block) {
            t.rig.input(FilterWavetableOsc::InWave) = 1.3f * float(block) / 200.0f;
            renderAlone(t.rig, 64);
            int const shown = t.osc()->index;
            ASSERT_GE(shown, 1);
            ASSERT_LE(shown, W);
            if (seen.empty() || seen.back() != shown)
                seen.push_back(shown);
        }
        std::vector<int> expected;
        for (int i = 1; i <= (smooth ? W - 1 : W); ++i)
            expected.push_back(i);
        EXPECT_EQ(seen, expected) << "smooth " << smooth;
    }

    struct Case {
        int smooth;
        double wave;
        double input;
        double expected[W];  // amplitude of harmonics 1..6
    };
    double const s = 4.0 * 0.2;  // a sine part p plays at 4·p
    Case const cases[] = {
        {0, 1.0, 0.0, {0, 0, 0, 0, 0, s}},      {0, 1.0, 0.7, {0, 0, 0, 0, 0, s}},
        {0, 0.0, -0.4, {s, 0, 0, 0, 0, 0}},     {0, 0.5, 0.0, {0, 0, 0, s, 0, 0}},
        {1, 1.0, 0.5, {0, 0, 0, 0, 0, s}},      {1, 0.5, 0.0, {0, 0, s / 2, s / 2, 0, 0}},
        {1, 0.0, 0.0, {s, 0, 0, 0, 0, 0}},
    };
    for (Case const& c : cases) {
        TableRig t;
        sixSines(t);
        t.rig.set(FilterWavetableOsc::kSmooth, c.smooth);
        t.rig.set(FilterWavetableOsc::kWave, c.wave);
        t.rig.voice.pitch = float(pitchFor(200.0));
        t.rig.start();
        std::vector<std::vector<float>> ch(2, std::vector<float>(9600, 0.0f));
        for (size_t at = 0; at < 9600; at += 64) {
            t.rig.input(FilterWavetableOsc::InWave) = float(c.input);
            float* p[2] = {ch[0].data() + at, ch[1].data() + at};
            int count = 1;
            t.rig.filter->render(&t.rig.state, p, 64, count);
        }
        for (int k = 1; k <= W; ++k)
            EXPECT_NEAR(amplitudeAt(ch[0], 1600, 8000, 200.0 * k, Rate), c.expected[k - 1], 0.03)
                << "smooth " << c.smooth << " wave " << c.wave << "+" << c.input << " harmonic " << k;
    }
}

// Two voices of one module, each engine block split in two: one display
// write per block, the newest voice's (rendered first) Wave + input limited
// to 0…1.
TEST(WavetableOsc, TheDisplayShowsTheNewestVoicesPositionOncePerEngineBlock) {
    struct Case {
        double wave;
        float newerInput;
        float shown;
    };
    Case const cases[] = {{0.3, 0.2f, 0.5f}, {0.9, 0.5f, 1.0f}, {0.1, -0.4f, 0.0f}};
    for (Case const& c : cases) {
        osc_test::FakeMeter meter;  // outlives the module, which tells it when it goes
        TableRig t;
        t.osc()->meterControl = &meter;
        t.rig.set(FilterWavetableOsc::kWave, c.wave);
        t.rig.start();
        tarvo::FilterState newer{};
        filter_harness::FakeVoice voice;
        t.rig.filter->init(&newer, &voice, t.rig.context.samplePeriod);
        auto const inputs = [&](size_t v) {
            if (v == 0)
                newer.values[FilterWavetableOsc::InWave] = c.newerInput;
        };
        for (int block = 0; block < 5; ++block)
            osc_test::renderEngineBlock(*t.rig.filter, t.rig.context, {&newer, &t.rig.state}, inputs);
        EXPECT_EQ(meter.values, std::vector<float>(5, c.shown)) << "Wave " << c.wave;
    }
}

// Lists that break the layout are refused with a message; the rendering in
// use stays, and no list grows past its bound.
TEST(Wavetable, HostileWaveListsAreRefused) {
    struct Case {
        char const* what;
        std::vector<int32_t> words;
    };
    std::vector<int32_t> shortList(2 + 16 - 1, 0), longList(2 + 16 + 1, 0), notPower(2 + 6, 0);
    shortList[0] = longList[0] = 8;
    shortList[1] = longList[1] = 2;
    notPower[0] = 3;
    notPower[1] = 2;
    Case const cases[] = {
        {"no W", {8}},
        {"H 0", {0, 1}},
        {"H not a power of two", notPower},
        {"H above 1024", {2048, 1}},
        {"W negative", {8, -1}},
        {"H times W above the bound", {1024, 1024, 5, 6}},
        {"one word short", shortList},
        {"one word long", longList},
    };
    for (Case const& c : cases) {
        TableRig t;
        Wavetable::Rendering const* before = t.table->acquire();
        t.table->release();
        t.setWaves(c.words);
        int const errorsBefore = t.quiet.errors;
        EXPECT_FALSE(t.table->update(-1)) << c.what;
        EXPECT_GT(t.quiet.errors, errorsBefore) << c.what;
        Wavetable::Rendering const* after = t.table->acquire();
        t.table->release();
        EXPECT_EQ(after, before) << c.what << ": the old rendering plays on";
        t.rig.start();
        std::vector<float> const x = renderAlone(t.rig, 1024);
        EXPECT_GT(std::fabs(*std::max_element(x.begin(), x.end())), 0.1f) << c.what;
    }

    TableRig t;
    t.table->setNumber(Wavetable::kWaves, 1, 100000000);  // a description naming an absurd element
    EXPECT_LE(t.table->getRawData().size(), size_t(2 + Wavetable::MaxWords));
    EXPECT_GT(t.quiet.errors, 0);
}

// A description's "Waves" list replaces the default from its first element
// on, writes back as read, and a table given no list keeps the default.
TEST(Wavetable, WavesReadAndWriteBackThroughDescriptions) {
    Quiet quiet;
    tarvo::setTextSink(&quiet);
    auto text = [](tarvo::Module* m) {
        int length = 0;
        char* t = tarvo::serialize(m, length);
        std::string out(t, size_t(length));
        delete[] t;
        return out;
    };
    tarvo::Module* given = tarvo::deserialize("{ 'Module':'Wavetable', 'Waves':[ 2, 1, 655360, 327680 ] }", nullptr);
    ASSERT_NE(given, nullptr);
    auto* table = static_cast<Wavetable*>(given);
    EXPECT_EQ(table->getRawData(), (std::vector<int32_t>{2, 1, 655360, 327680}));
    EXPECT_TRUE(table->update(-1));
    std::string const first = text(given);
    tarvo::Module* again = tarvo::deserialize(first.c_str(), nullptr);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(text(again), first);
    tarvo::Module::destruct(again);
    tarvo::Module::destruct(given);

    tarvo::Module* plain = tarvo::deserialize("{ 'Module':'Wavetable', 'Name':'plain' }", nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(static_cast<Wavetable*>(plain)->getNumSpectra(), 4);
    EXPECT_EQ(static_cast<Wavetable*>(plain)->getNumHarmonics(), 32);
    tarvo::Module::destruct(plain);
    tarvo::setTextSink(nullptr);
}

// Editing: presets fill waves, interpolation fills the waves between two,
// inserted waves are silent, deleting keeps at least one wave.
TEST(Wavetable, EditingTheSpectra) {
    Quiet quiet;
    tarvo::setTextSink(&quiet);
    auto* table = static_cast<Wavetable*>(tarvo::ModuleFactory::create("Wavetable", nullptr, -1));
    table->insertSpectra(1, 1);  // saw, silence, square, triangle, sine
    ASSERT_EQ(table->getNumSpectra(), 5);
    float m = 0.0f, ph = 0.0f;
    table->getMagPhase(1, 0, m, ph);
    EXPECT_EQ(m, 0.0f);
    table->presetSpectra(0, 3, Wavetable::Interpolate);  // wave 1 between the saw and the square
    for (int k : {0, 1, 2}) {
        float a, b, pa, pb;
        table->getMagPhase(0, k, a, pa);
        table->getMagPhase(2, k, b, pb);
        table->getMagPhase(1, k, m, ph);
        EXPECT_NEAR(m, 0.5f * (a + b), 2.0f / 65536.0f) << "harmonic " << k + 1;
    }
    table->presetSpectra(0, 5, Wavetable::Reverse);
    table->getMagPhase(0, 1, m, ph);
    EXPECT_EQ(m, 0.0f) << "the sine is first now";
    table->deleteSpectra(0, 99);
    EXPECT_EQ(table->getNumSpectra(), 1);
    table->resizeSpectra(8);
    EXPECT_EQ(table->getNumHarmonics(), 8);
    EXPECT_EQ(table->getRawData().size(), size_t(2 + 8));
    EXPECT_TRUE(table->update(-1));
    tarvo::Module::destruct(table);
    tarvo::setTextSink(nullptr);
}

// Voices render while the message thread keeps replacing the rendering: every
// voice reads a whole rendering (ASan sees no freed memory) and plays on.
TEST(Wavetable, UpdatesWhileVoicesReadNeverFreeUnderThem) {
    TableRig t;
    t.rig.voice.pitch = 1.0f;
    t.rig.start();
    std::atomic<bool> done{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        float left[64], right[64];
        while (!done.load()) {
            float* p[2] = {left, right};
            int count = 1;
            t.rig.filter->render(&t.rig.state, p, 64, count);
            for (float v : left)
                if (!std::isfinite(v))
                    std::abort();
            blocks.fetch_add(1);
        }
    });
    for (int i = 0; i < 60; ++i) {
        t.table->presetSpectra(0, 1, i % 2 == 0 ? Wavetable::Square : Wavetable::Saw);
        EXPECT_TRUE(t.table->update(-1));
    }
    while (blocks.load() < 100)
        std::this_thread::yield();
    done = true;
    audio.join();
    EXPECT_GE(blocks.load(), 100);
}

// FM operators reading the default table: Op1 Wave 1 is its saw (harmonics at
// (2/π)/n times the operator level 3·0.6935³), a wave number past the table's
// count is its last wave, the sine (one harmonic of 4·13317/65536).
TEST(FMOsc, OperatorsPlayTableWaves) {
    struct Case {
        int wave;
        double expected[3];  // harmonics 1..3
    };
    double const level = 3.0 * 0.6935 * 0.6935 * 0.6935;
    double const saw = 2.0 / std::numbers::pi;
    for (Case c : {Case{1, {saw, saw / 2, saw / 3}}, Case{99, {4.0 * 13317 / 65536, 0, 0}}}) {
        Quiet quiet;
        tarvo::setTextSink(&quiet);
        auto* table = static_cast<Wavetable*>(tarvo::ModuleFactory::create("Wavetable", nullptr, -1));
        FilterRig rig("FilterFMOsc", float(Rate));
        auto* fm = static_cast<tarvo::FilterFMOsc*>(rig.filter.get());
        fm->setWavetable(table);
        rig.set(tarvo::FilterFMOsc::kWavetable, 0);
        rig.set(tarvo::FilterFMOsc::kOp1Wave, c.wave);
        rig.voice.pitch = float(pitchFor(220.0));
        rig.start();
        std::vector<float> const x = renderAlone(rig, size_t(Rate));
        for (int n = 1; n <= 3; ++n)
            EXPECT_NEAR(amplitudeAt(x, 4800, x.size() - 4800, 220.0 * n, Rate), level * c.expected[n - 1], 0.01)
                << "wave " << c.wave << " harmonic " << n;
        tarvo::Module::destruct(table);
        tarvo::setTextSink(nullptr);
    }
}

TEST(WavetableOsc, RenderAllocatesNothing) {
    TableRig t;
    t.rig.voice.pitch = 2.0f;
    t.rig.set(FilterWavetableOsc::kSmooth, 1);
    t.rig.set(FilterWavetableOsc::kWave, 0.4);
    t.rig.set(FilterWavetableOsc::kRandomPhase, 50.0);
    t.rig.start();
    float left[64] = {}, right[64] = {};
    allocation_counter::start();
    for (int block = 0; block < 50; ++block) {
        float* p[2] = {left, right};
        int count = 2;
        t.rig.filter->render(&t.rig.state, p, 64, count);
    }
    EXPECT_EQ(allocation_counter::stop(), 0);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(left[i], right[i]);
}

}  // namespace
