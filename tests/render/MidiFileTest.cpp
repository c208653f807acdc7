// The standard MIDI file reader: well-formed files of both formats read back
// their events, tempo map and meters; damaged or hostile files are refused
// with a message, never read out of bounds.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/tesk-render/StandardMidiFile.h"
#include "tools/tesk-render/Timeline.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the low n bytes of v, most significant first, as the big-endian fields of a MIDI file
// need: be(6, 4) gives 00 00 00 06 and be(480, 2) gives 01 E0. Any bits above n bytes are dropped.
Bytes be(uint32_t v, int n) {
    Bytes out;
    for (int i = n - 1; i >= 0; --i)
        out.push_back(uint8_t(v >> (8 * i)));
    return out;
}

// Joins the parts in the order given, so a chunk is written as its tag, its length and then its
// body.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (auto const& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The MThd chunk always declares length 6, followed by three 16-bit fields. A division above
// 0x7FFF, such as 0xE728, sets the top bit that selects SMPTE timing.
Bytes header(int format, int tracks, int division) {
    return cat({{'M', 'T', 'h', 'd'}, be(6, 4), be(uint32_t(format), 2), be(uint32_t(tracks), 2), be(uint32_t(division), 2)});
}

// The length field always equals the body's size, so every track built here is consistent with its
// chunk. The case with an oversized track writes its chunk by hand instead.
Bytes track(Bytes const& body) { return cat({{'M', 'T', 'r', 'k'}, be(uint32_t(body.size()), 4), body}); }

// Delta 0 followed by the meta event FF 2F with a length of 0.
Bytes const EndOfTrack = {0x00, 0xFF, 0x2F, 0x00};

// events counts only channel messages: the sysex_and_meta case holds a sysex, a text meta and one
// note, and expects 1. tempos counts the entries in the tempo map.
struct GoodCase {
    char const* name;
    Bytes file;
    size_t events;
    uint64_t lastTick;
    uint8_t lastStatus;
    size_t tempos;
};

class MidiGoodFiles : public ::testing::TestWithParam<GoodCase> {};

TEST_P(MidiGoodFiles, ReadsEventsAndTempoMap) {
    GoodCase const& c = GetParam();
    tarvo::StandardMidiFile file;
    std::string error;
    ASSERT_TRUE(tarvo::parseMidiFile(c.file.data(), c.file.size(), file, error)) << error;
    ASSERT_EQ(file.events.size(), c.events);
    // back() on an empty vector is undefined, so the last event is checked only when events are
    // expected.
    if (c.events) {
        EXPECT_EQ(file.events.back().tick, c.lastTick);
        EXPECT_EQ(file.events.back().status, c.lastStatus);
    }
    EXPECT_EQ(file.tempos.size(), c.tempos);
    // Each event is compared with the one before it. This is what proves that a format 1 file's
    // tracks were merged by tick and not just appended.
    for (size_t i = 1; i < file.events.size(); ++i)
        EXPECT_LE(file.events[i - 1].tick, file.events[i].tick) << "events out of time order at " << i;
}

// Worked deltas: in format0_note, 0x60 is 96, so the note-off lands on tick 96. In format1_merge,
// 0x83 0x60 is 3*128+96 = 480 and 0x81 0x70 is 128+112 = 240. The 0x9F note at 240 therefore comes
// before the 0x90 note at 480, which ends up last. Its tempo bytes 07 A1 20 are 500000. In smpte,
// the high byte 0xE7 read as signed is -25 frames per second, and 0x28 is 40 ticks per frame.
INSTANTIATE_TEST_SUITE_P(
    Table, MidiGoodFiles,
    ::testing::Values(
        GoodCase{"format0_note", cat({header(0, 1, 96), track(cat({{0x00, 0x99, 36, 100, 0x60, 0x89, 36, 0}, EndOfTrack}))}), 2,
                 96, 0x89, 0},
        // Running status: the second and third notes reuse 0x90.
        GoodCase{"running_status",
                 cat({header(0, 1, 96), track(cat({{0x00, 0x90, 60, 100, 0x10, 62, 90, 0x10, 60, 0}, EndOfTrack}))}), 3, 32,
                 0x90, 0},
        // Two-byte messages (program change, channel pressure) keep their length.
        GoodCase{"two_byte_messages",
                 cat({header(0, 1, 96), track(cat({{0x00, 0xC2, 5, 0x00, 0xD2, 64, 0x05, 0xB2, 7, 100}, EndOfTrack}))}), 3, 5,
                 0xB2, 0},
        // Format 1: tempo track and two note tracks are merged by tick.
        GoodCase{"format1_merge",
                 cat({header(1, 3, 480), track(cat({{0x00, 0xFF, 0x51, 3, 0x07, 0xA1, 0x20}, EndOfTrack})),
                      track(cat({{0x83, 0x60, 0x90, 40, 100}, EndOfTrack})),
                      track(cat({{0x81, 0x70, 0x9F, 41, 100}, EndOfTrack}))}),
                 2, 480, 0x90, 1},
        // System exclusive and text meta events are skipped.
        GoodCase{"sysex_and_meta",
                 cat({header(0, 1, 96),
                      track(cat({{0x00, 0xF0, 0x03, 0x7E, 0x7F, 0xF7, 0x00, 0xFF, 0x01, 0x02, 'h', 'i', 0x00, 0x90, 50, 1},
                                 EndOfTrack}))}),
                 1, 0, 0x90, 0},
        // A chunk of an unknown kind before the track is skipped.
        GoodCase{"unknown_chunk",
                 cat({header(0, 1, 96), {'X', 'Y', 'Z', 'W'}, be(3, 4), {1, 2, 3},
                      track(cat({{0x00, 0x90, 50, 1}, EndOfTrack}))}),
                 1, 0, 0x90, 0},
        // A track without an end-of-track event ends with its chunk.
        GoodCase{"no_end_of_track", cat({header(0, 1, 96), track({0x00, 0x90, 50, 1, 0x01, 0x80, 50, 0})}), 2, 1, 0x80, 0},
        // SMPTE timing: 25 frames per second, 40 ticks per frame.
        GoodCase{"smpte", cat({header(0, 1, 0xE728), track(cat({{0x00, 0x90, 50, 1}, EndOfTrack}))}), 1, 0, 0x90, 0}),
    [](auto const& info) { return std::string(info.param.name); });

// message only has to appear somewhere in the error text; it need not be the whole text.
struct BadCase {
    char const* name;
    Bytes file;
    char const* message;  // part of the error text
};

class MidiBadFiles : public ::testing::TestWithParam<BadCase> {};

TEST_P(MidiBadFiles, AreRefusedWithAReason) {
    BadCase const& c = GetParam();
    tarvo::StandardMidiFile file;
    std::string error;
    // A copy of exactly the file's size, so a read past its end is caught by
    // the sanitizers rather than landing in the vector's spare capacity.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[c.file.size() + (c.file.empty() ? 1 : 0)]);
    // The reported length is c.file.size(), so the extra byte allocated for the empty case is
    // never inside the range the parser may read.
    std::copy(c.file.begin(), c.file.end(), exact.get());
    EXPECT_FALSE(tarvo::parseMidiFile(exact.get(), c.file.size(), file, error));
    EXPECT_NE(error.find(c.message), std::string::npos) << "error was: " << error;
}

// Worked cases: missing_tracks claims 65535 tracks but holds one, so reading fails at track 2.
// endless_delta sets the continuation bit on four bytes, making a fifth, while MIDI allows four.
// delta_cut's 0x81 asks for another byte that the chunk lacks. In bad_smpte_rate, 0xE4 read as
// signed is -28 frames per second. meta_too_long claims 0x7F bytes but has one. data_byte_high
// places status 0x90 where a data byte belongs.
INSTANTIATE_TEST_SUITE_P(
    Table, MidiBadFiles,
    ::testing::Values(
        BadCase{"empty", {}, "no MThd"}, BadCase{"not_midi", {'R', 'I', 'F', 'F', 0, 0, 0, 0}, "no MThd"},
        BadCase{"header_cut", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0}, "header chunk cut short"},
        BadCase{"format2", cat({header(2, 1, 96), track(EndOfTrack)}), "format 2"},
        BadCase{"format0_two_tracks", cat({header(0, 2, 96), track(EndOfTrack), track(EndOfTrack)}), "with 2 tracks"},
        BadCase{"no_tracks", header(1, 0, 96), "with 0 tracks"},
        BadCase{"zero_division", cat({header(0, 1, 0), track(EndOfTrack)}), "0 ticks per quarter"},
        BadCase{"bad_smpte_rate", cat({header(0, 1, 0xE400 | 10), track(EndOfTrack)}), "frames per second"},
        BadCase{"missing_tracks", cat({header(1, 65535, 96), track(EndOfTrack)}), "file ends before track 2"},
        BadCase{"track_longer_than_file", cat({header(0, 1, 96), {'M', 'T', 'r', 'k'}, be(0xFFFFFFF0u, 4), {0x00, 0x90}}),
                "longer than the file"},
        BadCase{"endless_delta", cat({header(0, 1, 96), track({0xFF, 0xFF, 0xFF, 0xFF, 0x7F})}), "delta time"},
        BadCase{"delta_cut", cat({header(0, 1, 96), track({0x81})}), "delta time"},
        BadCase{"no_running_status", cat({header(0, 1, 96), track({0x00, 60, 100})}), "running status"},
        BadCase{"note_cut", cat({header(0, 1, 96), track({0x00, 0x90, 60})}), "cut short"},
        BadCase{"data_byte_high", cat({header(0, 1, 96), track({0x00, 0x90, 60, 0x90})}), "above 127"},
        BadCase{"meta_too_long", cat({header(0, 1, 96), track({0x00, 0xFF, 0x01, 0x7F, 'a'})}), "longer than its track"},
        BadCase{"sysex_too_long", cat({header(0, 1, 96), track({0x00, 0xF0, 0x8F, 0xFF, 0xFF, 0x7F})}), "longer than its track"},
        BadCase{"tempo_zero", cat({header(0, 1, 96), track({0x00, 0xFF, 0x51, 3, 0, 0, 0})}), "tempo of 0"},
        BadCase{"tempo_short", cat({header(0, 1, 96), track({0x00, 0xFF, 0x51, 2, 1, 0})}), "tempo event of 2"},
        BadCase{"meter_zero", cat({header(0, 1, 96), track({0x00, 0xFF, 0x58, 4, 0, 2, 24, 8})}), "not a meter"},
        BadCase{"system_byte", cat({header(0, 1, 96), track({0x00, 0xF8})}), "system message"}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(MidiTiming, TempoMapTurnsTicksIntoSecondsAndTransport) {
    // 120 bpm, then 60 bpm from beat 4; 3/4 from beat 6.
    Bytes const file = cat({header(0, 1, 100),
                            track(cat({{0x00, 0xFF, 0x51, 3, 0x07, 0xA1, 0x20},   // 500000 us
                                       {0x83, 0x10, 0xFF, 0x51, 3, 0x0F, 0x42, 0x40},  // tick 400: 1000000 us
                                       {0x81, 0x48, 0xFF, 0x58, 4, 3, 2, 24, 8},      // tick 600: 3/4
                                       EndOfTrack}))});
    tarvo::StandardMidiFile midi;
    std::string error;
    ASSERT_TRUE(tarvo::parseMidiFile(file.data(), file.size(), midi, error)) << error;
    // With 0.0 the tempo map read from the file is used. A nonzero value replaces it, as the fixed
    // timeline below shows.
    tarvo::Timeline const timeline(midi, 0.0);
    EXPECT_DOUBLE_EQ(timeline.secondsAtTick(100), 0.5);
    EXPECT_DOUBLE_EQ(timeline.secondsAtTick(400), 2.0);
    EXPECT_DOUBLE_EQ(timeline.secondsAtTick(500), 3.0);

    // At 120 bpm one second is 2 quarters. The bar still starts at 0 because the only meter change
    // comes at beat 6.
    auto const early = timeline.at(1.0);
    EXPECT_DOUBLE_EQ(early.tempo, 120.0);
    EXPECT_DOUBLE_EQ(early.quarters, 2.0);
    EXPECT_DOUBLE_EQ(early.barStart, 0.0);
    auto const late = timeline.at(5.5);  // 4 + 3.5 beats at 60 bpm = 7.5 quarters
    EXPECT_DOUBLE_EQ(late.tempo, 60.0);
    EXPECT_DOUBLE_EQ(late.quarters, 7.5);
    EXPECT_EQ(late.numerator, 3);
    EXPECT_EQ(late.denominator, 4);
    EXPECT_DOUBLE_EQ(late.barStart, 6.0);  // the 3/4 bars count from beat 6

    tarvo::Timeline const fixed(midi, 90.0);  // --tempo replaces the map
    // At 90 bpm a quarter lasts 2/3 s, so tick 300 (3 quarters) is 2.0 s. The file's change to 60
    // bpm at tick 400 plays no part.
    EXPECT_DOUBLE_EQ(fixed.secondsAtTick(300), 2.0);
    EXPECT_DOUBLE_EQ(fixed.at(2.0).tempo, 90.0);
}

}  // namespace
