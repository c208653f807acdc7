// SPDX-License-Identifier: GPL-3.0-or-later
// The chain modules that reach out of the voice: the send reads the voice's
// volume, pan, group gain and piece offset; the sample oscillator and the
// waveform modulator read another mapping's zone through the instrument.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/content/StreamBuffer.h"
#include "engine/content/StreamedSample.h"
#include "engine/dsp/Bus.h"
#include "engine/script/ScriptEvent.h"
#include "tests/support/AllocationCounter.h"
#include "tests/voice/VoiceRig.h"

using namespace tarvo;

namespace {

constexpr float Rate = 44100.0f;
constexpr double Pi = 3.14159265358979;

std::vector<float> sine(int frames, double hz, float amplitude) {
    std::vector<float> data(size_t(frames), 0.0f);
    for (int i = 0; i < frames; ++i)
        data[size_t(i)] = amplitude * float(std::sin(2.0 * Pi * hz * i / Rate));
    return data;
}

// An instrument rendering into two stereo outputs.
struct Rig : VoiceRig {
    explicit Rig(std::string const& description) : VoiceRig(description), out1(nullptr, 2, 64), out2(nullptr, 2, 64) {
        outputs[0] = &out1;
        outputs[1] = &out2;
        context.outputs = outputs;
        context.outputCount = 2;
        context.setSampleRate(Rate);
        if (instrument != nullptr)
            instrument->initAudio(&context);
    }
    ~Rig() { context.outputs = nullptr; }

    Zone* groupZone(int g, int z) const { return static_cast<Zone*>(group(g)->zones()->at(z)); }
    Zone* mappingZone(int m, int z) const {
        Module* mapping = instrument->getList(Instrument::kMappings)->at(m);
        return static_cast<Zone*>(mapping->getList(Mapping::kZones)->at(z));
    }
    // One block cut into render calls of `piece` samples; appends each
    // output's channels to `left`/`right` (output 1 then output 2 per block).
    void renderBlock(std::vector<float>* o1, std::vector<float>* o2, int piece = 64) {
        for (Bus* b : {&out1, &out2}) {
            b->activeMask = 0;
            for (int c = 0; c < 2; ++c)
                std::fill(b->channels[c], b->channels[c] + 64, 0.0f);
        }
        for (int at = 0; at < 64; at += piece)
            instrument->renderVoices(at, std::min(piece, 64 - at));
        instrument->renderEffects(64);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 64; ++i) {
                if (o1)
                    o1[c].push_back(out1.isActive(c) ? out1.channels[c][i] : 0.0f);
                if (o2)
                    o2[c].push_back(out2.isActive(c) ? out2.channels[c][i] : 0.0f);
            }
    }

    Bus out1, out2;
    Bus* outputs[2] = {};
};

float peak(std::vector<float> const& x, size_t from = 0) {
    float p = 0.0f;
    for (size_t i = from; i < x.size(); ++i)
        p = std::max(p, std::fabs(x[i]));
    return p;
}

// A send at its defaults (level 0.5 → gain 0.5, "Volume+Pan") taps the voice
// after the chain: relative to the voice's own output its signal is
// 0.5·1.414 = 0.7071 on both sides, whatever the group's volume, pan and
// gain, and it lands at the same place in the block even when the block is
// rendered in pieces.
TEST(FilterSendHookup, SendCarriesTheVoicesVolumeAndPanIntoTheBus) {
    struct Case {
        char const* group;
        int piece;
    };
    for (Case const& k : {Case{"", 64}, Case{", 'Volume':0.3, 'Pan':0.8", 16}, Case{", 'Pan':0.1", 24}}) {
        SCOPED_TRACE(k.group);
        Rig rig(std::string("{ 'Module':'Instrument', 'Voice Groups':[ { 'Module':'VoiceGroup' } ], 'Groups':[ { 'Module':'Group', 'Quality':'Eco'") + k.group +
                ", 'Filters':[ { 'Module':'FilterSend', 'Output':2 } ], 'Zones':[ { 'Module':'Zone', 'Sample':'sine',"
                " 'Root Key':60, 'Loop':'On', 'Loop Start':0, 'Loop End':4000 } ] } ] }");
        ASSERT_NE(rig.instrument, nullptr);
        EXPECT_TRUE(makeResident(rig.groupZone(0, 0)->sample(), sine(4000, 441.0, 0.5f), 1, Rate));
        rig.note(60);
        // A short first call puts the voice's 64-sample slices across the
        // later blocks, so render calls are cut inside the voice.
        rig.instrument->renderVoices(0, 10);
        std::vector<float> direct[2], sent[2];
        for (int b = 0; b < 12; ++b)
            rig.renderBlock(direct, sent, k.piece);
        size_t const from = 4 * 64;  // past the first slices' gain ramps
        for (int c = 0; c < 2; ++c) {
            ASSERT_GT(peak(direct[c], from), 0.01f);
            for (size_t i = from; i < direct[c].size(); ++i)
                ASSERT_NEAR(sent[c][i], 0.70710677f * direct[c][i], 1e-5f) << "channel " << c << " at " << i;
        }
        if (std::string(k.group).find("Pan") != std::string::npos) {
            EXPECT_GT(std::fabs(peak(direct[0], from) - peak(direct[1], from)), 0.01f);  // the pan was heard
        }
    }
}

// A group whose own zone is silent; its chain `filters` reads mapping 1,
// whose one looping zone covers keys 48..64 at velocities 1..64 and plays
// sample "other".
std::string withMapping(std::string const& filters, char const* mappingZone = "") {
    return std::string("{ 'Module':'Instrument', 'Voice Groups':[ { 'Module':'VoiceGroup' } ], 'Groups':[ {"
                       " 'Module':'Group', 'Quality':'Eco', 'Filters':[ ") + filters +
           " ], 'Zones':[ { 'Module':'Zone', 'Sample':'quiet', 'Root Key':60, 'Loop':'On', 'Loop Start':0,"
           " 'Loop End':4000 } ] } ], 'Mappings':[ { 'Module':'Mapping', 'Zones':[ { 'Module':'Zone', 'Sample':'other',"
           " 'Root Key':60, 'Low Key':48, 'High Key':64, 'Low Vel':1, 'High Vel':64, 'Loop':'On', 'Loop Start':0,"
           " 'Loop End':4000" + mappingZone + " } ] } ] }";
}

// The sample oscillator in a real voice plays mapping 1's zone for the
// voice's key and velocity: at its defaults that is the zone's sample at its
// own speed, so the voice sounds as if it played the sample itself; a key or
// velocity outside the zone leaves it silent. Notes render without allocating.
TEST(SampleOscHookup, PlaysTheZoneOfAnotherMappingForTheVoicesKeyAndVelocity) {
    std::vector<float> const wave = sine(4000, 441.0, 0.5f);
    // The same sample played by the group itself: what the oscillator must match.
    Rig reference("{ 'Module':'Instrument', 'Voice Groups':[ { 'Module':'VoiceGroup' } ], 'Groups':[ { 'Module':'Group',"
                  " 'Quality':'Eco', 'Zones':[ { 'Module':'Zone', 'Sample':'other', 'Root Key':60, 'Loop':'On',"
                  " 'Loop Start':0, 'Loop End':4000 } ] } ] }");
    ASSERT_NE(reference.instrument, nullptr);
    EXPECT_TRUE(makeResident(reference.groupZone(0, 0)->sample(), wave, 1, Rate));
    reference.note(60, 50);
    std::vector<float> expected[2];
    for (int b = 0; b < 20; ++b)
        reference.renderBlock(expected, nullptr);

    struct Case {
        int key, velocity;
        bool sounds;
    };
    for (Case const& k : {Case{60, 50, true}, Case{60, 100, false}, Case{70, 50, false}}) {
        SCOPED_TRACE(testing::Message() << "key " << k.key << " velocity " << k.velocity);
        Rig rig(withMapping("{ 'Module':'FilterSampleOsc', 'Mapping':1 }"));
        ASSERT_NE(rig.instrument, nullptr);
        EXPECT_TRUE(makeResident(rig.groupZone(0, 0)->sample(), std::vector<float>(4000, 0.0f), 1, Rate));
        EXPECT_TRUE(makeResident(rig.mappingZone(0, 0)->sample(), wave, 1, Rate));
        std::vector<float> got[2];
        for (auto& g : got)
            g.reserve(20 * 64);  // the recording itself must not count
        rig.renderBlock(nullptr, nullptr);  // warm up before counting
        allocation_counter::start();
        rig.note(k.key, k.velocity);
        for (int b = 0; b < 20; ++b)
            rig.renderBlock(got, nullptr);
        EXPECT_EQ(allocation_counter::stop(), 0);
        size_t const from = 4 * 64;  // past the oscillator's level ramp
        for (int c = 0; c < 2; ++c) {
            if (!k.sounds) {
                EXPECT_LT(peak(got[c]), 1e-6f);
                continue;
            }
            ASSERT_GT(peak(expected[c], from), 0.1f);
            for (size_t i = from; i < got[c].size(); ++i)
                ASSERT_NEAR(got[c][i], expected[c][i], 1e-4f) << "channel " << c << " at " << i;
        }
    }
}

// The waveform modulator in a real voice reads mapping 1's zone through the
// instrument: over a ramp sample data[i] = i/4000 it writes the frame at its
// position into event parameter 1 each render, the position moving one
// frame per sample at the zone's root key and 2^(semitones/12) faster above
// it; a key outside the zone writes nothing. It holds the sample's buffer
// while the voice plays and gives it back when the voice is freed.
TEST(ModWaveformHookup, ReadsTheZonesSampleThroughTheInstrument) {
    std::vector<float> ramp(4000);
    for (int i = 0; i < 4000; ++i)
        ramp[size_t(i)] = float(i) / 4000.0f;
    for (int key : {60, 62, 70}) {
        SCOPED_TRACE(testing::Message() << "key " << key);
        Rig rig(withMapping("{ 'Module':'FilterModWaveform', 'Mapping':1 }"));
        ASSERT_NE(rig.instrument, nullptr);
        EXPECT_TRUE(makeResident(rig.groupZone(0, 0)->sample(), sine(4000, 441.0, 0.5f), 1, Rate));
        EXPECT_TRUE(makeResident(rig.mappingZone(0, 0)->sample(), ramp, 1, Rate));
        StreamBuffer* buffer = rig.mappingZone(0, 0)->sample()->preloadBuffers.load();
        rig.renderBlock(nullptr, nullptr);
        allocation_counter::start();
        rig.note(key, 50);
        Voice* voice = rig.group(0)->voiceList;
        ASSERT_NE(voice, nullptr);
        ASSERT_NE(voice->event, nullptr);
        bool const inZone = key <= 64;
        double const rate = std::exp2((key - 60) / 12.0);
        for (int b = 0; b < 20; ++b) {
            rig.renderBlock(nullptr, nullptr);
            // This block's render read the frame where the previous ones left it.
            float const expected = inZone ? float(64.0 * b * rate / 4000.0) : 0.0f;
            ASSERT_NEAR(voice->event->parFloat[0], expected, 2e-4f) << "block " << b;
        }
        EXPECT_EQ(allocation_counter::stop(), 0);
        EXPECT_EQ(buffer->isPlaying(), inZone);  // held while the voice plays
        rig.release(key);
        for (int b = 0; b < 100 && rig.group(0)->voiceList != nullptr; ++b)
            rig.renderBlock(nullptr, nullptr);
        EXPECT_EQ(rig.group(0)->voiceList, nullptr);
        EXPECT_FALSE(buffer->isPlaying());  // given back with the voice
    }
}

}  // namespace
