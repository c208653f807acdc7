// The drum script's timing as a host drives it through the engine facade:
// tempo changes on and off the bar line at small and large host blocks,
// host meters that differ from the phrase's, a fill that returns to the
// groove still held, and swing in every character of the factory library.
// The notes are the ones the engine starts (tesk-render's --events), placed
// on the host's beat grid through the render's tempo map.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "content/kitgen/DrumContent.h"
#include "tests/render/SynthContent.h"

namespace {

using namespace tarvo;
using namespace tarvo::testing;

constexpr double Rate = 48000.0;
constexpr int Kick = 36, Hat = 42, Snare = 38;

std::string readSource(char const* relative) {
    char const* root = std::getenv("TESK_SOURCE_DIR");
    std::ifstream in(std::string(root != nullptr ? root : ".") + "/" + relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A 4/4 character: slot 1 a kick on the bar line, slot 2 adds straight
// eighth hats, slot 4 is a fill of snares on the last four eighths. A 12/8
// character: slot 2 a kick and twelve eighth hats.
std::string testLibraryText() {
    std::string text;
    for (auto const& [id, meter, grid, beat, hats] :
         {std::tuple{"t", "4/4", "16", "9...............", "9.9.9.9.9.9.9.9."},
          std::tuple{"c", "12/8", "12", "9...........", "999999999999"}}) {
        text += std::string("character ") + id + " \"" + id + "\" meter " + meter + " grid " + grid + " swing 8\n" +
                "style \"One\"\n" + "phrase 1 loop \"Kick\"\n  kick " + beat + "\n" +
                "phrase 2 loop \"Eighths\" from 1\n  hat " + hats + "\n" +
                "phrase 3 loop \"Same\" from 1\n";
        text += std::string(id) == "t" ? "phrase 4 return \"Fill\" from 2 fill 8\n  snare 9.9.9.9.\n"
                                       : "phrase 4 return \"Fill\" from 2 fill 6\n  snare 9.9.9.\n";
        for (int slot = 5; slot <= content::PhraseSlots; ++slot)
            text += "phrase " + std::to_string(slot) + " loop \"Same\" from 1\n";
    }
    return text;
}

std::string contentWithLibrary(std::string const& fileName, content::PhraseLibrary const& library) {
    content::DrumContent drums;
    std::string error;
    content::Kit const kit = content::synthKit("Synth", SynthKeyswitch);
    EXPECT_TRUE(content::buildDrumContent(readSource("content/scripts/drums.txt"), {kit}, library, drums, error)) << error;
    return writeSynthContent(fileName, {kit}, &drums);
}

std::string const& testContent() {
    static std::string const path = [] {
        content::PhraseLibrary library;
        std::string error;
        EXPECT_TRUE(content::parsePhraseText(testLibraryText(), ".", "test", library, error)) << error;
        return contentWithLibrary("drum_timing.blob", library);
    }();
    return path;
}

std::string const& factoryContent() {
    static std::string const path = [] {
        content::PhraseLibrary library;
        std::string error;
        char const* root = std::getenv("TESK_SOURCE_DIR");
        EXPECT_TRUE(content::readPhraseFolder(std::string(root != nullptr ? root : ".") + "/content/phrases", library, error))
            << error;
        return contentWithLibrary("drum_factory.blob", library);
    }();
    return path;
}

// A host song: tempo map and meter, in ticks of 960 a quarter.
StandardMidiFile song(std::vector<MidiTempo> tempos, int numerator = 4, int denominator = 4) {
    StandardMidiFile file;
    file.ticksPerQuarter = 960;
    file.tempos = std::move(tempos);
    file.timeSignatures = {{0, numerator, denominator}};
    return file;
}

uint32_t usPerQuarter(double bpm) { return uint32_t(std::lround(60e6 / bpm)); }

std::vector<NoteStart> play(std::string const& content, Timeline const& timeline, std::vector<Note> const& keys,
                            int64_t frames, int block = 512, std::vector<std::pair<std::string, std::string>> sets = {}) {
    RenderJob job;
    job.contentPath = content;
    job.rate = Rate;
    job.block = block;
    job.frames = frames;
    job.timeline = timeline;
    job.events = noteEvents(keys);
    job.sets = std::move(sets);
    job.recordNotes = true;
    RenderResult result;
    std::string error;
    EXPECT_TRUE(renderOffline(job, result, error)) << error;
    return result.notes;
}

std::vector<NoteStart> ofKey(std::vector<NoteStart> const& notes, int key) {
    std::vector<NoteStart> out;
    for (auto const& n : notes)
        if (n.key == key)
            out.push_back(n);
    return out;
}

// How far (in seconds at the tempo there) a note lies from the nearest
// multiple of `grid` quarters of the host's timeline.
double gridError(Timeline const& timeline, NoteStart const& n, double grid) {
    TransportAt const t = timeline.at(double(n.sample) / Rate);
    double const off = t.quarters / grid - std::round(t.quarters / grid);
    return std::fabs(off) * grid * 60.0 / t.tempo;
}

struct TempoCase {
    char const* name;
    uint64_t changeTick;  // 7680 is the start of bar 3
    double newTempo;
    int block;
};

class DrumTempoChange : public ::testing::TestWithParam<TempoCase> {};

// A groove started at tick 1200 keeps every hit within 1 ms of its place on
// the host's grid through the tempo change, from the first hit after it.
TEST_P(DrumTempoChange, EveryHitStaysOnTheHostsGrid) {
    TempoCase const& c = GetParam();
    StandardMidiFile const file = song({{0, usPerQuarter(120)}, {c.changeTick, usPerQuarter(c.newTempo)}});
    Timeline const timeline(file, 0.0);
    int64_t const press = std::llround(timeline.secondsAtTick(1200) * Rate);
    int64_t const end = std::llround(timeline.secondsAtTick(9 * 3840) * Rate);  // nine bars
    auto const notes = play(testContent(), timeline, {{press, 62, 127, end}}, end, c.block);
    auto const kicks = ofKey(notes, Kick), hats = ofKey(notes, Hat);
    // Bars 2 to 9 (quarters 4 to 32) each start with a kick; eight hats a bar.
    ASSERT_EQ(kicks.size(), 8u);
    for (size_t i = 0; i < kicks.size(); ++i) {
        EXPECT_NEAR(kicks[i].quarters, 4.0 * double(i + 1), 0.01) << "kick " << i;
        EXPECT_LE(gridError(timeline, kicks[i], 4.0), 0.001) << "kick " << i << " at " << kicks[i].sample;
    }
    EXPECT_EQ(hats.size(), 64u);
    for (auto const& h : hats)
        EXPECT_LE(gridError(timeline, h, 0.5), 0.001) << "hat at " << h.sample << " (quarter " << h.quarters << ")";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DrumTempoChange,
    ::testing::Values(TempoCase{"Up140OffBar512", 6000, 140, 512}, TempoCase{"Up140OffBar64", 6000, 140, 64},
                      TempoCase{"Up140OnBar512", 7680, 140, 512}, TempoCase{"Up140OnBar64", 7680, 140, 64},
                      TempoCase{"Up160OffBar512", 6000, 160, 512}, TempoCase{"Down90OffBar512", 6000, 90, 512},
                      TempoCase{"Down90OffBar64", 6000, 90, 64}, TempoCase{"Down90OnBar64", 7680, 90, 64},
                      TempoCase{"Down100OffBar512", 6000, 100, 512}, TempoCase{"Up124OffBar512", 6000, 124, 512}),
    [](auto const& info) { return std::string(info.param.name); });

struct MeterCase {
    char const* name;
    int numerator, denominator;
    int character;     // 0: the 4/4 phrase, 1: the 12/8 phrase
    double hatSpacing; // quarters between hats
    int hatsPerBar;
};

class DrumMeter : public ::testing::TestWithParam<MeterCase> {};

// A phrase never changes the host's tempo: a host bar shorter than the
// phrase bar cuts it at the bar line, a longer one rests until the bar line.
TEST_P(DrumMeter, PhraseBarsKeepTheTempoAndTheHostsBarLines) {
    MeterCase const& c = GetParam();
    Timeline const timeline(song({{0, usPerQuarter(120)}}, c.numerator, c.denominator), 0.0);
    double const barQuarters = 4.0 * c.numerator / c.denominator;
    int64_t const bar = std::llround(barQuarters * 24000.0);
    auto const notes = play(testContent(), timeline, {{1000, 62, 127, 6 * bar}}, 6 * bar, 512,
                            {{"Scripts/0/character", std::to_string(c.character)}});
    auto const kicks = ofKey(notes, Kick), hats = ofKey(notes, Hat);
    ASSERT_EQ(kicks.size(), 5u);
    ASSERT_EQ(hats.size(), size_t(5 * c.hatsPerBar));
    for (int b = 0; b < 5; ++b) {
        double const start = barQuarters * (b + 1);
        EXPECT_NEAR(kicks[size_t(b)].quarters, start, 1e-3) << "bar " << b;
        for (int h = 0; h < c.hatsPerBar; ++h)
            EXPECT_NEAR(hats[size_t(b * c.hatsPerBar + h)].quarters, start + h * c.hatSpacing, 1e-3)
                << "bar " << b << " hat " << h;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DrumMeter,
                         ::testing::Values(MeterCase{"ThreeFour", 3, 4, 0, 0.5, 6}, MeterCase{"FiveFour", 5, 4, 0, 0.5, 8},
                                           MeterCase{"SixEight", 6, 8, 0, 0.5, 6}, MeterCase{"SevenEight", 7, 8, 0, 0.5, 7},
                                           MeterCase{"TwelveEightInFourFour", 4, 4, 1, 1.0 / 3.0, 12},
                                           MeterCase{"TwelveEightInThreeFour", 3, 4, 1, 1.0 / 3.0, 9}),
                         [](auto const& info) { return std::string(info.param.name); });

// Groove key 62 held from 30,000 to 700,000 samples; fill key 65 pressed at
// 130,000 for 120,000 samples: the fill plays bar 3 (from 192,000) and the
// groove comes back at the next bar line, its kick on every bar line after.
TEST(DrumFill, ReleasedFillReturnsToTheHeldGroove) {
    Timeline const timeline(120.0);
    auto const notes = play(testContent(), timeline, {{30000, 62, 127, 670000}, {130000, 65, 127, 120000}}, 800000);
    auto const kicks = ofKey(notes, Kick), snares = ofKey(notes, Snare);
    std::vector<int64_t> kickSamples;
    for (auto const& k : kicks)
        kickSamples.push_back(k.sample);
    EXPECT_EQ(kickSamples, (std::vector<int64_t>{96000, 192000, 288000, 384000, 480000, 576000, 672000}));
    ASSERT_EQ(snares.size(), 4u);
    EXPECT_EQ(snares.front().sample, 192000 + 48000);
}

// "swing" acts in every character: it moves some notes of the main groove
// later, none earlier, and leaves the bar line where it is.
TEST(DrumSwing, MovesTheGrooveInEveryCharacter) {
    Timeline const timeline(120.0);
    for (int character = 0; character < 6; ++character) {
        std::vector<std::vector<NoteStart>> renders;
        for (char const* swing : {"0", "100"})
            renders.push_back(play(factoryContent(), timeline, {{1000, 62, 127, 3 * 96000}}, 3 * 96000, 512,
                                   {{"Scripts/0/character", std::to_string(character)}, {"Scripts/0/swing", swing}}));
        ASSERT_EQ(renders[0].size(), renders[1].size()) << "character " << character;
        ASSERT_FALSE(renders[0].empty()) << "character " << character;
        EXPECT_EQ(renders[0].front().sample, 96000);
        EXPECT_EQ(renders[1].front().sample, 96000);
        int later = 0;
        for (size_t i = 0; i < renders[0].size(); ++i) {
            EXPECT_GE(renders[1][i].sample, renders[0][i].sample) << "character " << character << " note " << i;
            later += renders[1][i].sample > renders[0][i].sample;
        }
        EXPECT_GT(later, 0) << "swing does nothing in character " << character;
    }
}

}  // namespace
