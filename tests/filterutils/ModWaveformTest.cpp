// The modulation waveform: where it reads, how it moves, and that it never
// reads outside its zone's region.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/dsp/filters/utility/FilterModWaveform.h"
#include "tests/filterutils/FakeInstrument.h"
#include "tests/support/FilterHarness.h"

namespace tarvo {
namespace {

using filter_harness::FilterRig;

TEST(FilterModWaveform, KeepsThePositionInsideTheRegion) {
    struct Case {
        double position;
        bool loops;
        double expected;
    };
    Case const cases[] = {{3.5, false, 3.5}, {12.0, false, 9.0}, {-2.0, false, 0.0},
                          {12.5, true, 2.5}, {-0.5, true, 9.5}, {30.0, true, 0.0}};
    for (Case const& c : cases)
        EXPECT_DOUBLE_EQ(FilterModWaveform::keepInside(c.position, 10, c.loops), c.expected) << c.position;
}

struct Waveform {
    explicit Waveform(bool loops, int key = -1) {
        // Frames 100..109 of a ramp 0, 0.1, … 1.9; the region is frames 100..109.
        for (int i = 0; i < 20; ++i)
            instrument.frames.push_back(0.1f * float(i % 10) + (i >= 10 ? 1.0f : 0.0f));
        instrument.frames.resize(200, 0.0f);
        for (int i = 0; i < 10; ++i)
            instrument.frames[size_t(100 + i)] = 0.1f * float(i);
        instrument.zone.start = 100;
        instrument.zone.length = 10;
        instrument.zone.loops = loops ? 1 : 0;
        instrument.zone.sampleRate = 44100.0f;
        rig.filter->setParent(&instrument);
        rig.set(FilterModWaveform::kKey, key);
        rig.set(FilterModWaveform::kSpeed, 0.5);
    }
    // Renders blocks of `n` samples and returns event parameter 0 of each.
    std::vector<float> blocks(int count, int n) {
        std::vector<float> out;
        std::vector<float> audio(size_t(n), 0.25f);
        float* pointer = audio.data();
        for (int b = 0; b < count; ++b) {
            int channels = 1;
            rig.voice.modSourceWrites.clear();
            rig.filter->render(&rig.state, &pointer, n, channels);
            EXPECT_EQ(audio[0], 0.25f);
            out.push_back(rig.voice.modSourceWrites.empty() ? -1.0f : rig.voice.modSourceWrites[0].second);
        }
        return out;
    }
    filterutils::FakeInstrument instrument;
    FilterRig rig{"FilterModWaveform"};
};

// Blocks of 3 samples at speed 100 % move three frames a block: a looping
// zone wraps, any other holds its last frame; no read leaves the region.
TEST(FilterModWaveform, LoopsWrapAndOneShotsHold) {
    for (bool loops : {true, false}) {
        SCOPED_TRACE(loops);
        Waveform w(loops);
        w.rig.start();
        std::vector<float> const values = w.blocks(6, 3);
        std::vector<float> const expected =
            loops ? std::vector<float>{0.0f, 0.3f, 0.6f, 0.9f, 0.2f, 0.5f} : std::vector<float>{0.0f, 0.3f, 0.6f, 0.9f, 0.9f, 0.9f};
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_NEAR(values[i], expected[i], 1e-5f) << i;
        EXPECT_EQ(w.instrument.readsOutside, 0);
        EXPECT_EQ(w.instrument.held, 1);
        w.rig.filter->free(&w.rig.state);
        w.rig.started = false;
        EXPECT_EQ(w.instrument.held, 0);
    }
}

// "Key" −1 (As Played) is an offset of 0; 12 an octave, which doubles the rate
// with Keytrack; Tempo Track at 60 bpm halves it; Start Pos places the start.
TEST(FilterModWaveform, KeyOffsetTempoAndStart) {
    struct Case {
        int key;
        int tempoTrack;
        double startPos;
        int offset;
        float second;  // the value of the second block (blocks of 2 samples)
    };
    Case const cases[] = {{-1, 0, 0.0, 0, 0.2f}, {12, 0, 0.0, 12, 0.4f}, {-1, 1, 0.0, 0, 0.1f}, {-1, 0, 0.5, 0, 0.7f}};
    for (Case const& c : cases) {
        SCOPED_TRACE("key " + std::to_string(c.key));
        Waveform w(true, c.key);
        w.rig.set(FilterModWaveform::kTempoTrack, c.tempoTrack);
        w.rig.set(FilterModWaveform::kStartPos, c.startPos);
        w.rig.context.setTempo(60.0);
        w.rig.start();
        EXPECT_EQ(w.instrument.askedOffset, c.offset);
        EXPECT_NEAR(w.blocks(2, 2)[1], c.second, 1e-5f);
    }
}

TEST(FilterModWaveform, MissingMappingDoesNothing) {
    Waveform w(true);
    w.rig.set(FilterModWaveform::kMapping, 3);
    w.rig.start();
    EXPECT_EQ(w.instrument.askedMapping, 3);
    EXPECT_EQ(w.blocks(1, 64)[0], -1.0f);
    EXPECT_EQ(w.instrument.held, 0);
}

}  // namespace
}  // namespace tarvo
