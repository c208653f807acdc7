// tesk-render's command line: the note list format, and every kind of bad
// argument or file ends the tool with exit code 1 and a message saying what
// is wrong; a good command writes the WAV and reports the real-time factor.

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <filesystem>
#include <array>
#include <fstream>

#include "tests/render/SynthContent.h"
#include "tools/tesk-render/RenderOptions.h"
#include "tools/tesk-render/StandardMidiFile.h"

namespace {

namespace fs = std::filesystem;

// code stays -1 when popen fails or the tool ends without a normal exit, for example when a signal
// kills it.
struct ToolRun {
    int code = -1;
    std::string output;
};

ToolRun runTool(std::string const& arguments) {
    // Appending 2>&1 merges stderr into the captured stdout, so refusal messages are seen
    // whichever stream the tool writes them to. The arguments pass through the shell unquoted.
    std::string const command = std::string(TESK_RENDER_TOOL) + " " + arguments + " 2>&1";
    ToolRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[512];
    // fgets keeps each newline and stops at 511 bytes, so long lines arrive in pieces. Appending
    // every piece rebuilds the output unchanged.
    while (fgets(buffer, sizeof buffer, pipe))
        run.output += buffer;
    // pclose waits for the child and returns its wait status. Only a normal exit yields a real
    // exit code; anything else leaves -1, which never equals the expected 1 or 0.
    int const status = pclose(pipe);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // A sanitizer stopping the tool may exit with the same code as a refusal.
    for (char const* report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"})
        EXPECT_EQ(run.output.find(report), std::string::npos) << "sanitizer report from the tool:\n" << run.output;
    return run;
}

// Every file a test writes goes in this process's own folder, so tests running in parallel
// processes never share a path.
fs::path scratch(std::string const& name) { return tarvo::testing::processTempDir() / name; }

// The stream is a temporary, so it is flushed and closed by the end of the statement. The file is
// complete before the tool is started on it.
void writeText(fs::path const& path, std::string const& text) { std::ofstream(path, std::ios::binary) << text; }

// Each item is sample:key:velocity:length, and items are separated by commas. messages counts a
// note-off for each item whose length is above 0, so "0:36:100:441" gives 2.
struct NoteListCase {
    char const* text;
    bool ok;
    size_t messages;
};

class NoteLists : public ::testing::TestWithParam<NoteListCase> {};

TEST_P(NoteLists, ParseOrExplain) {
    NoteListCase const c = GetParam();
    std::vector<tarvo::TimedMidi> events;
    std::string error;
    EXPECT_EQ(tarvo::parseNoteList(c.text, events, error), c.ok) << c.text << ": " << error;
    if (c.ok)
        EXPECT_EQ(events.size(), c.messages);
    else
        EXPECT_FALSE(error.empty());
}

// Refused inputs: an empty list, three fields, a trailing comma, key 128, velocity 0, a negative
// sample, a non-number, exponent notation, and a sample too large for 64 bits.
INSTANTIATE_TEST_SUITE_P(Table, NoteLists,
                         ::testing::Values(NoteListCase{"0:36:100:0", true, 1}, NoteListCase{"0:36:100:441", true, 2},
                                           NoteListCase{"10:36:1:5,0:38:127:0", true, 3},
                                           NoteListCase{"", false, 0}, NoteListCase{"0:36:100", false, 0},
                                           NoteListCase{"0:36:100:0,", false, 0}, NoteListCase{"0:128:100:0", false, 0},
                                           NoteListCase{"0:36:0:0", false, 0}, NoteListCase{"-1:36:100:0", false, 0},
                                           NoteListCase{"x:36:100:0", false, 0}, NoteListCase{"0:36:100:1e3", false, 0},
                                           NoteListCase{"99999999999999999999:36:1:0", false, 0}));

// Items need not be in time order. The second note's off lands at sample 100, the same sample as
// the first note's on. Sorting puts the off first (index 1) so that it does not end the new note;
// index 0 is the on at sample 0.
TEST(NoteLists, NoteOffComesBeforeANoteOnAtTheSameSample) {
    std::vector<tarvo::TimedMidi> events;
    std::string error;
    ASSERT_TRUE(tarvo::parseNoteList("100:36:90:0,0:36:100:100", events, error)) << error;
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].sample, 100);
    EXPECT_EQ(events[1].status, 0x80);
    EXPECT_EQ(events[2].status, 0x90);
    EXPECT_EQ(events[2].data2, 90);
}

struct BadCommand {
    char const* name;
    std::string arguments;
    char const* message;
};

class BadCommands : public ::testing::TestWithParam<BadCommand> {};

// A refusal must exit with exactly 1 and print text that names the problem. The message is matched
// as a substring of the merged output.
TEST_P(BadCommands, ExitWithOneAndAMessage) {
    BadCommand const& c = GetParam();
    ToolRun const run = runTool(c.arguments);
    EXPECT_EQ(run.code, 1) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
}

// This runs when the suite is instantiated, before any test in it. Calling synthContentPath here
// already builds the content file, and the two decoy files written here exist by the time the
// cases run.
std::vector<BadCommand> badCommands() {
    std::string const blob = tarvo::testing::synthContentPath();
    std::string const out = " -o " + scratch("bad.wav").string();
    std::string const notes = " --notes 0:36:100:0";
    writeText(scratch("not_a_blob.blob"), "this is not a content file");
    writeText(scratch("not_midi.mid"), "MThd but not really");
    // The unwritable cases point into directories that do not exist. They only expect the message
    // to name the file.
    return {
        {"nothing", "", "--content FILE.blob is required"},
        {"unknown_option", "--content " + blob + notes + out + " --loud", "unknown argument \"--loud\""},
        {"missing_value", "--content " + blob + notes + " -o", "-o needs a value"},
        {"no_output", "--content " + blob + notes, "-o OUT.wav is required"},
        {"no_notes", "--content " + blob + out, "exactly one of --midi"},
        {"both_inputs", "--content " + blob + notes + " --midi x.mid" + out, "exactly one of --midi"},
        {"tempo_zero", "--content " + blob + notes + out + " --tempo 0", "--tempo must be"},
        {"tempo_text", "--content " + blob + notes + out + " --tempo fast", "--tempo must be"},
        {"rate_low", "--content " + blob + notes + out + " --rate 100", "--rate must be"},
        {"block_zero", "--content " + blob + notes + out + " --block 0", "--block must be"},
        {"block_fraction", "--content " + blob + notes + out + " --block 1.5", "--block must be"},
        {"seconds_negative", "--content " + blob + notes + out + " --seconds -1", "--seconds must be"},
        {"bits", "--content " + blob + notes + out + " --bits 8", "--bits must be"},
        {"set_without_value", "--content " + blob + notes + out + " --set Volume", "--set needs PATH=VALUE"},
        {"bad_notes", "--content " + blob + " --notes 0:36" + out, "--notes: note 1"},
        {"missing_content", "--content " + scratch("nowhere.blob").string() + notes + out, "not a content file"},
        {"content_not_blob", "--content " + scratch("not_a_blob.blob").string() + notes + out, "not a content file"},
        {"missing_midi", "--content " + blob + " --midi " + scratch("nowhere.mid").string() + out, "cannot open"},
        {"bad_midi", "--content " + blob + " --midi " + scratch("not_midi.mid").string() + out, "header chunk"},
        {"unknown_instrument", "--content " + blob + notes + out + " --instrument Nope", "no instrument \"Nope\""},
        {"unknown_path", "--content " + blob + notes + out + " --set Nothing/Here=1", "--set Nothing/Here"},
        {"transport_word", "--content " + blob + notes + out + " --transport pause@100", "--transport: item 1"},
        {"transport_order", "--content " + blob + notes + out + " --transport stop@500,play@100", "--transport: item 2"},
        {"unwritable_events", "--content " + blob + notes + out + " --events " + scratch("no/such/e.txt").string(),
         "e.txt"},
        {"unwritable_output", "--content " + blob + notes + " -o " + scratch("no/such/dir/x.wav").string(), "x.wav"},
    };
}

INSTANTIATE_TEST_SUITE_P(Table, BadCommands, ::testing::ValuesIn(badCommands()),
                         [](auto const& info) { return std::string(info.param.name); });

// --seconds 1 at --rate 48000 gives exactly 48000 frames, written as stereo 16-bit PCM. The second
// note starts at 22050 and ends at 24255, both within that second.
TEST(RenderTool, WritesTheWavAndReportsTheRealTimeFactor) {
    fs::path const wav = scratch("good.wav");
    fs::remove(wav);
    ToolRun const run = runTool("--content " + tarvo::testing::synthContentPath() +
                                " --notes 0:36:127:0,22050:38:100:2205 --seconds 1 --rate 48000 --bits 16 -o " + wav.string());
    ASSERT_EQ(run.code, 0) << run.output;
    EXPECT_NE(run.output.find("real time"), std::string::npos) << run.output;
    SF_INFO info{};
    SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, 48000);
    EXPECT_EQ(info.frames, 48000);
    EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
    // libsndfile reads interleaved frames, so the buffer holds frames times channels, with left
    // and right alternating.
    std::vector<short> frames(size_t(info.frames) * 2);
    sf_readf_short(f, frames.data(), info.frames);
    sf_close(f);
    // The maximum over both channels must be nonzero; a file holding only zeros fails.
    EXPECT_NE(*std::max_element(frames.begin(), frames.end()), 0) << "the render is silent";
}

// The tool streams its output to the file while it renders: the file holds
// exactly what a render into memory holds, and a render that fails leaves
// whatever was at the path as it was, with no part-written file beside it.
TEST(RenderTool, StreamedFileMatchesTheRenderInMemoryAndFailuresLeaveNoFile) {
    std::string const content = tarvo::testing::synthContentPath();
    fs::path const wav = scratch("streamed.wav");
    fs::remove(wav);
    // --block 100 matches the block passed to renderNotes below. Neither run gives a length
    // (--seconds there, 0 frames here), and the frame count check below requires both to arrive at
    // the same one.
    ToolRun const run = runTool("--content " + content + " --notes 0:36:127:0,30000:38:100:2205,60000:42:90:0" +
                                " --bits 32 --block 100 -o " + wav.string());
    ASSERT_EQ(run.code, 0) << run.output;
    tarvo::RenderResult const memory =
        tarvo::testing::renderNotes(content, {{0, 36, 127}, {30000, 38, 100, 2205}, {60000, 42, 90}}, 0, 100);
    SF_INFO info{};
    SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    std::vector<float> frames(size_t(info.frames) * 2);
    sf_readf_float(f, frames.data(), info.frames);
    sf_close(f);
    ASSERT_EQ(size_t(info.frames), memory.left.size());
    // The render has to run past the last note at sample 60000, so every note is part of the
    // comparison.
    ASSERT_GT(memory.left.size(), 60000u);
    size_t differing = 0;
    for (size_t i = 0; i < memory.left.size(); ++i)
        differing += frames[2 * i] != memory.left[i] || frames[2 * i + 1] != memory.right[i];
    EXPECT_EQ(differing, 0u);

    // The marker text occupies the path, so the failing run below can be seen to leave it
    // untouched.
    writeText(wav, "an earlier render");
    ToolRun const failed =
        runTool("--content " + content + " --notes 0:36:127:0 --instrument Nope -o " + wav.string());
    EXPECT_EQ(failed.code, 1) << failed.output;
    std::ifstream kept(wav, std::ios::binary);
    std::string const text((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "an earlier render");
    // Besides keeping the old file intact, a failed run must leave no .part file next to it.
    EXPECT_FALSE(fs::exists(wav.string() + ".part"));
}

// The notes the engine starts, as text and as a MIDI file a host reads:
// at 120 bpm and 48 kHz a quarter note is 24,000 samples and 960 ticks.
TEST(RenderTool, WritesTheStartedNotesAsTextAndAsAMidiFile) {
    fs::path const wav = scratch("notes.wav"), events = scratch("notes.txt"), midi = scratch("notes.mid");
    ToolRun const run = runTool("--content " + tarvo::testing::synthContentPath() +
                                " --notes 0:36:127:0,12000:38:64:0,36000:42:5:0 --seconds 1 --rate 48000 --tempo 120 -o " +
                                wav.string() + " --events " + events.string() + " --midi-out " + midi.string());
    ASSERT_EQ(run.code, 0) << run.output;
    std::ifstream in(events);
    std::vector<std::array<int64_t, 3>> lines;
    int64_t sample = 0, key = 0, velocity = 0, group = 0;
    // Each line holds four whitespace-separated numbers. The group is read only to move past it,
    // and reading stops at the first line that does not parse.
    while (in >> sample >> key >> velocity >> group)
        lines.push_back({sample, key, velocity});
    std::vector<std::array<int64_t, 3>> const expected = {{0, 36, 127}, {12000, 38, 64}, {36000, 42, 5}};
    EXPECT_EQ(lines, expected);

    tarvo::StandardMidiFile file;
    std::string error;
    ASSERT_TRUE(tarvo::readMidiFile(midi.string(), file, error)) << error;
    EXPECT_EQ(file.format, 0);
    ASSERT_EQ(file.tempos.size(), 1u);
    EXPECT_EQ(file.tempos[0].microsPerQuarter, 500000u);
    std::vector<std::array<int64_t, 3>> ons;
    for (auto const& e : file.events)
        if ((e.status & 0xF0) == 0x90 && e.data2 > 0)
            ons.push_back({int64_t(e.tick * 24000 / uint64_t(file.ticksPerQuarter)), e.data1, e.data2});
    EXPECT_EQ(ons, expected);
}

// A stopped transport keeps its position; playing again continues from it.
TEST(RenderTransport, StopHoldsThePositionAndPlayContinuesFromIt) {
    tarvo::RenderJob job;
    job.contentPath = tarvo::testing::synthContentPath();
    job.rate = 48000;
    job.frames = 200000;
    job.recordNotes = true;
    // A fixed 120 bpm at 48000 Hz makes a quarter 24000 samples. recordNotes makes the result
    // report the position of each started note.
    job.timeline = tarvo::Timeline(120.0);
    // The transport stops at 48000, when the position is 2 quarters, and plays again at 100000. So
    // the note at 70000 falls in the stop, and the note at 124000 falls 24000 samples after the
    // restart.
    job.transport = {{48000, false}, {100000, true}};
    job.events = tarvo::testing::noteEvents({{24000, 36, 100}, {70000, 38, 100}, {124000, 42, 100}});
    tarvo::RenderResult result;
    std::string error;
    ASSERT_TRUE(tarvo::renderOffline(job, result, error)) << error;
    ASSERT_EQ(result.notes.size(), 3u);
    EXPECT_DOUBLE_EQ(result.notes[0].quarters, 1.0);  // playing: 24,000 samples are a quarter
    EXPECT_DOUBLE_EQ(result.notes[1].quarters, 2.0);  // stopped at 48,000: the position stays at 2
    EXPECT_DOUBLE_EQ(result.notes[2].quarters, 3.0);  // 24,000 samples after playing again
    EXPECT_EQ(result.notes[2].sample, 124000);
}

TEST(RenderTransport, ListParsesInTimeOrder) {
    std::vector<tarvo::TransportChange> changes;
    std::string error;
    // A stop and a play on the same sample are both accepted and keep their order; only a later
    // sample before an earlier one is refused.
    ASSERT_TRUE(tarvo::parseTransportList("stop@10,play@10,stop@99", changes, error)) << error;
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_FALSE(changes[0].playing);
    EXPECT_TRUE(changes[1].playing);
    EXPECT_EQ(changes[2].sample, 99);
    // Refused items: an empty list, a missing @, a missing sample, a negative sample, a
    // non-number, and an unknown word.
    for (char const* bad : {"", "stop", "stop@", "stop@-1", "play@x", "go@5"})
        EXPECT_FALSE(tarvo::parseTransportList(bad, changes, error)) << bad;
}

}  // namespace
