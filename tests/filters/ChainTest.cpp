// SPDX-License-Identifier: GPL-3.0-or-later
// The per-voice chain inside the voice engine: filters run after the sample
// in slot order, may widen a mono voice, keep a ringing voice alive, get
// their memory buffer before audio, see their routings' inputs in every
// piece of a slice, and cost no allocation while notes play.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/content/StreamBuffer.h"
#include "engine/content/StreamedSample.h"
#include "engine/dsp/Bus.h"
#include "engine/dsp/filters/Filter.h"
#include "engine/dsp/filters/SvfPassFilter.h"
#include "engine/dsp/modulation/ModRouting.h"
#include "tests/support/AllocationCounter.h"
#include "tests/voice/VoiceRig.h"

using namespace tarvo;

namespace {

constexpr float Rate = 44100.0f;

// One group with one looping mono zone of a 440 Hz sine; `group` text goes
// inside the group (filters, routings).
std::string instrumentWith(std::string const& group) {
    return "{ 'Module':'Instrument', 'Voice Groups':[ { 'Module':'VoiceGroup' } ], 'Groups':[ { 'Module':'Group',"
           " 'Quality':'Eco'" + group +
           ", 'Zones':[ { 'Module':'Zone', 'Sample':'sine', 'Root Key':60, 'Loop':'On', 'Loop Start':0,"
           " 'Loop End':4000 } ] } ] }";
}

struct Player : VoiceRig {
    explicit Player(std::string const& description, int frames = 4000, bool loop = true)
        : VoiceRig(description), output(nullptr, 2, 64) {
        outputs[0] = &output;
        context.outputs = outputs;
        context.outputCount = 1;
        context.setSampleRate(Rate);
        if (instrument == nullptr)
            return;
        instrument->initAudio(&context);
        auto* zone = static_cast<Zone*>(group(0)->zones()->at(0));
        zone->setNumber(zone->findParameter("Loop"), loop ? 1 : 0);
        Sample* sample = zone->sample();
        std::vector<float> data(static_cast<size_t>(frames));
        for (int i = 0; i < frames; ++i)  // 441 Hz: whole periods in the loop
            data[size_t(i)] = 0.5f * float(std::sin(2.0 * 3.14159265358979 * 441.0 * i / Rate));
        EXPECT_TRUE(makeResident(sample, data, 1, Rate));
    }
    ~Player() { context.outputs = nullptr; }

    Voice* voice() const { return group(0)->voiceList; }
    // One host block cut into render calls of `piece` samples.
    void renderBlock(int piece = 64) {
        output.activeMask = 0;
        for (int c = 0; c < 2; ++c)  // a split block adds its later pieces to what is there
            std::fill(output.channels[c], output.channels[c] + 64, 0.0f);
        for (int at = 0; at < 64; at += piece)
            instrument->renderVoices(at, std::min(piece, 64 - at));
        instrument->renderEffects(64);
    }
    // Renders `blocks` blocks; returns left and right per block (the left
    // block, then the right block).
    std::vector<float> render(int blocks, int piece = 64) {
        std::vector<float> out;
        for (int b = 0; b < blocks; ++b) {
            renderBlock(piece);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 64; ++i)
                    out.push_back(output.isActive(c) ? output.channels[c][i] : 0.0f);
        }
        return out;
    }

    Bus output;
    Bus* outputs[1] = {};
};

// A chain module for the tests: makes a mono voice stereo (the right channel
// the inverted left), asks for a memory buffer, and rings on after its input
// has ended (a decaying echo of the last sample) when told to.
class ProbeFilter : public Filter {
public:
    enum Index { kModule, kBypass, kModRoutings, kLevel, kCount };
    explicit ProbeFilter(Module* parent, int memoryBytes = 0) : Filter(parent), memoryBytes_(memoryBytes) {
        void* const storage[] = {nullptr, &bypass, nullptr, &level};
        initParams(kParams, storage, true);
    }
    void initAudio(Context*, int voiceSlots) override { slots = voiceSlots; }
    void init(FilterState* state, VoiceInfo* voice, float) override {
        *state = FilterState{};
        state->filter = this;
        resetInputs(state);
        memory = memoryBytes_ > 0 ? static_cast<char*>(voice->getMemoryBuffer(memoryBytes_)) : nullptr;
        gotMemory = memoryBytes_ == 0 || memory != nullptr;
    }
    void render(FilterState* state, float** channels, int n, int& count) override {
        seen = state->values[0];
        float& hold = state->values[1];
        for (int i = 0; i < n; ++i) {
            if (ring) {
                hold = channels[0][i] != 0.0f ? channels[0][i] : hold * 0.99f;
                channels[0][i] = hold;
            }
            channels[1][i] = -channels[0][i];
        }
        count = 2;
        resetInputs(state);
    }
    int getRequiredMemoryBufferBytes() const override { return memoryBytes_; }

    static constexpr Param kParams[] = {
        {"Module", nullptr, 0, 0, 0, 0, 1, Param::String, Param::StyleFixed, "FilterGain", nullptr},
        {"Bypass", nullptr, 0, 0, 1, 0, 1, Param::Integer, Param::StyleSwitch, "Off|On", nullptr},
        {"ModRoutings", nullptr, 0, 0, 0, 0xC0000000u, 0, Param::Modules, Param::StylePlain, nullptr, nullptr},
        {"Level", nullptr, 0, 1, 1, 0, 1, Param::Normalized, Param::StylePlain, nullptr, nullptr},
        {nullptr, nullptr, 0, 0, 0, 0, 0, Param::Normalized, Param::StylePlain, nullptr, nullptr},
    };
    int32_t bypass = 0;
    double level = 1.0;
    bool ring = false;
    bool gotMemory = false;
    char* memory = nullptr;  // the region init was given
    int slots = -1;
    float seen = 0.0f;  // the Level input of the last render

private:
    int memoryBytes_;
};

void addFilter(Group* g, Module* filter, int at = 999) {
    ParamValue value{filter, at};
    g->setParameter(Group::kFilters, value);
}

float peakOf(std::vector<float> const& x, size_t from, size_t to) {
    float p = 0.0f;
    for (size_t i = from; i < to && i < x.size(); ++i)
        p = std::max(p, std::fabs(x[i]));
    return p;
}

TEST(FilterChain, BypassedOrOpenFiltersLeaveTheVoiceBitIdentical) {
    Player dry(instrumentWith(""));
    Player wet(instrumentWith(", 'Filters':[ { 'Module':'FilterLP12', 'Cutoff':0.2, 'Bypass':'On' },"
                              " { 'Module':'FilterLP6', 'Cutoff':1 } ]"));
    ASSERT_NE(wet.instrument, nullptr);
    dry.note(60);
    wet.note(60);
    auto const a = dry.render(40);
    auto const b = wet.render(40);
    ASSERT_EQ(wet.voice()->filterCount(), 2);
    ASSERT_GT(peakOf(a, 0, a.size()), 0.1f);
    EXPECT_EQ(a, b);
}

TEST(FilterChain, FiltersShapeTheVoiceAndSwitchingOneOnDoesNotClick) {
    Player p(instrumentWith(", 'Filters':[ { 'Module':'FilterLP12', 'Cutoff':0.1, 'Bypass':'On' } ]"));
    ASSERT_NE(p.instrument, nullptr);
    p.note(60);
    auto const bypassed = p.render(20);
    auto* lp = static_cast<SvfPassFilter*>(p.group(0)->getList(Group::kFilters)->at(0));
    lp->setNumber(SvfPassFilter::kBypass, 0);  // on, mid-note
    auto const filtered = p.render(40);
    // A 441 Hz tone through a 42 Hz low-pass (12 dB per octave) loses about 40 dB.
    float const before = peakOf(bypassed, 640, 1280);
    EXPECT_LT(peakOf(filtered, 2048, filtered.size()), 0.03f * before);
    // Switched on with its memory at the input, the output moves on from where
    // it was: no step larger than the tone's own slope (0.5 * 2π * 441 / 44100 = 0.031).
    float last = bypassed[bypassed.size() - 128 + 63];  // the last left sample before
    for (size_t i = 0; i < 64; ++i) {
        EXPECT_LT(std::fabs(filtered[i] - last), 0.035f) << i;
        last = filtered[i];
    }
}

TEST(FilterChain, AFilterMayMakeAMonoVoiceStereo) {
    Player p(instrumentWith(""));
    ASSERT_NE(p.instrument, nullptr);
    addFilter(p.group(0), new ProbeFilter(p.group(0)));
    p.note(60);
    auto const out = p.render(4);
    ASSERT_EQ(p.voice()->renderedChannels, 2);
    // Centred pan: both sides at the same gain, so the right is the inverted left.
    for (size_t i = 128; i < 192; ++i)
        EXPECT_FLOAT_EQ(out[i + 64], -out[i]) << i;
    EXPECT_GT(peakOf(out, 128, 192), 0.1f);
}

TEST(FilterChain, ARingingFilterKeepsTheVoiceUntilItsTailIsSilent) {
    Player p(instrumentWith(""), 2000, false);
    ASSERT_NE(p.instrument, nullptr);
    auto* probe = new ProbeFilter(p.group(0));
    probe->ring = true;
    addFilter(p.group(0), probe);
    p.note(60);
    p.render(2000 / 64 + 2);  // the sample has ended
    ASSERT_NE(p.voice(), nullptr) << "the tail rings on";
    auto const tail = p.render(10);
    EXPECT_GT(peakOf(tail, 0, 64), 1e-4f);
    // 0.99 per sample: below 10^-6 after about 1400 samples.
    p.render(40);
    EXPECT_EQ(p.voice(), nullptr) << "a silent tail ends the voice";
}

TEST(FilterChain, MemoryIsSizedBeforeAudioAndEachFilterGetsItsOwn) {
    Player p(instrumentWith(""));
    ASSERT_NE(p.instrument, nullptr);
    auto* probe = new ProbeFilter(p.group(0), 60000);
    addFilter(p.group(0), probe);
    EXPECT_EQ(probe->slots, p.voices()->getMaxPolyphony(true)) << "initAudio's n: voices x 1";
    auto* second = new ProbeFilter(p.group(0), 100);
    addFilter(p.group(0), second);
    EXPECT_EQ(second->slots, 2 * p.voices()->getMaxPolyphony(true)) << "a second module of the same type";
    p.note(60);
    allocation_counter::start();
    p.renderBlock();
    p.renderBlock();
    EXPECT_EQ(allocation_counter::stop(), 0);
    EXPECT_TRUE(probe->gotMemory);
    // Each slot has its own region: the second filter's memory starts past
    // the first one's 60000 bytes (two delay lines never share a buffer).
    ASSERT_TRUE(second->gotMemory);
    EXPECT_GE(second->memory - probe->memory, 60000);
    EXPECT_EQ(p.group(0)->numFilterModDests(0), 1);
    EXPECT_EQ(p.group(0)->numFilterModDests(2), 0);
}

TEST(FilterChain, EveryPieceOfASliceSeesTheSlicesModulation) {
    // An LFO sweeping the cutoff: the output may not depend on how the host
    // cuts the slices into render calls.
    std::string const chain =
        ", 'ModSources':[ { 'Module':'ModSourceLFO', 'Rate':0.8 } ], 'Filters':[ { 'Module':'FilterLP12',"
        " 'Cutoff':0.4, 'Resonance':0.5, 'ModRoutings':[ { 'Module':'ModRouting', 'Source':'Mod 1',"
        " 'Dest':'Cutoff', 'Depth':0.6 } ] } ]";
    Player whole(instrumentWith(chain));
    Player cut(instrumentWith(chain));
    ASSERT_NE(whole.instrument, nullptr);
    whole.note(60);
    cut.note(60);
    auto const a = whole.render(60);
    auto const b = cut.render(60, 16);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ(a[i], b[i]) << i;
}

// "Key" into a filter reads the voice's whole pitch, pitch bend included;
// the same source at group level reads the note alone.
TEST(FilterChain, KeyIntoAFilterFollowsPitchBendAndAtGroupLevelOnlyTheNote) {
    Player p(instrumentWith(", 'ModRoutings':[ { 'Module':'ModRouting', 'Source':'Pitch Bend', 'Dest':'Tune',"
                            " 'Depth':1 }, { 'Module':'ModRouting', 'Source':'Key', 'Dest':'Pan', 'Depth':0.5 } ]"));
    ASSERT_NE(p.instrument, nullptr);
    auto* probe = new ProbeFilter(p.group(0));
    addFilter(p.group(0), probe);
    auto* key = new ModRouting(probe);
    key->setNumber(ModRouting::kSource, ModRouting::Key);
    key->setNumber(ModRouting::kDest, 0);
    key->setNumber(ModRouting::kDepth, 1.0);
    ParamValue value{key, 0};
    probe->setParameter(Filter::RoutingsIndex, value);
    p.instrument->midi(MIDI{0xE0, 0x7F, 0x7F}, 0.0f);  // full bend up
    p.note(72);
    p.render(2);
    ASSERT_NE(p.instrument->pitchBendOctaves(), nullptr);
    float const bend = *p.instrument->pitchBendOctaves();
    ASSERT_GT(bend, 0.0f);
    EXPECT_NEAR(probe->seen, (72.0f - 60.0f) / 12.0f + bend, 1e-4f);
    EXPECT_FLOAT_EQ(p.voice()->panPosition(), 0.75f) << "0.5 + 0.25 * (72 - 60) / 12";
}

TEST(FilterChain, NotesThroughThreeFiltersAllocateNothing) {
    Player p(instrumentWith(
        ", 'ModSources':[ { 'Module':'ModSourceLFO' } ], 'Filters':[ { 'Module':'FilterLP24', 'ModRoutings':["
        " { 'Module':'ModRouting', 'Source':'Key', 'Dest':'Cutoff' }, { 'Module':'ModRouting',"
        " 'Source':'Mod 1', 'Dest':'Resonance', 'Smooth':0.3 } ] }, { 'Module':'FilterEQ', 'Gain':0.8 },"
        " { 'Module':'FilterDamping' } ]"));
    ASSERT_NE(p.instrument, nullptr);
    p.render(1);
    allocation_counter::start();
    for (int block = 0; block < 200; ++block) {
        if (block % 10 == 0)
            p.note(48 + block / 10, 100);
        if (block % 10 == 5)
            p.release(48 + block / 10);
        p.renderBlock(block % 3 == 0 ? 64 : 21);
    }
    EXPECT_EQ(allocation_counter::stop(), 0);
    ASSERT_NE(p.voice(), nullptr);
    EXPECT_EQ(p.voice()->filterCount(), 3);
}

}  // namespace
