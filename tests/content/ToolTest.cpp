// tesk-content end to end: build a container from WAV, AIFF and FLAC files,
// then info, verify and extract, and verify's refusal of damaged containers.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sndfile.h>

#include "engine/content/ByteOrder.h"
#include "tests/content/ContainerFixtures.h"

#ifdef TESK_CONTENT_TOOL

using namespace tarvo::testing;
namespace fs = std::filesystem;

namespace {

// One file to write for a test: a libsndfile format (0 means a text file), its channel count and
// its length in frames.
struct SoundFixture {
    std::string file;  // relative to the work folder
    int format;
    int channels;
    int frames;
};

// Integers left-aligned in 32 bits, as libsndfile reads and writes them.
std::vector<int> soundValues(SoundFixture const& s) {
    // Only PCM_24 yields 24-bit values; every other encoding, PCM_32 included, yields 16-bit
    // values. The shift goes through uint32_t so negative values shift without undefined
    // behaviour; a 16-bit value of 1 becomes 65536.
    int const bits = (s.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_24 ? 24 : 16;
    auto const wave = makeWave(Wave::Sine, s.channels, s.frames, bits, unsigned(s.frames));
    std::vector<int> out;
    for (int32_t v : wave)
        out.push_back(int(uint32_t(v) << (32 - bits)));
    return out;
}

// Writes at 44100 Hz. A failed open ends only this helper through ASSERT_NE; the calling test
// carries on.
void writeSound(fs::path const& path, SoundFixture const& s) {
    SF_INFO info{};
    info.channels = s.channels;
    info.samplerate = 44100;
    info.format = s.format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    auto const values = soundValues(s);
    EXPECT_EQ(sf_writef_int(f, values.data(), s.frames), s.frames);
    sf_close(f);
}

// Returns interleaved samples, frames·channels of them. On a failed open it returns an empty
// vector and leaves channels as it was.
std::vector<int> readSound(fs::path const& path, int& channels) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(f, nullptr) << path;
    if (!f)
        return {};
    channels = info.channels;
    std::vector<int> out(size_t(info.frames) * size_t(info.channels));
    sf_readf_int(f, out.data(), info.frames);
    sf_close(f);
    return out;
}

struct ToolRun {
    int code;
    std::string output;
};

ToolRun tool(std::string const& arguments) {
    // Stderr is merged into the pipe so refusal messages can be matched in output.
    std::string const command = std::string(TESK_CONTENT_TOOL) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    // Code stays -1 when the pipe cannot open, and is set to -1 when the tool does not exit
    // normally.
    ToolRun run{-1, {}};
    if (!pipe)
        return run;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe))
        run.output += buffer;
    int const status = pclose(pipe);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // A sanitizer stopping the tool may exit with the same code as a refusal.
    for (char const* report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"})
        EXPECT_EQ(run.output.find(report), std::string::npos) << "sanitizer report from the tool:\n" << run.output;
    return run;
}

void writeText(fs::path const& path, std::string const& text) {
    // Binary mode writes the text byte for byte.
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

TEST(TeskContent, BuildVerifyExtractRoundTrip) {
    // A folder per process id keeps simultaneous runs apart; remove_all clears anything left by an
    // earlier run.
    fs::path const dir = fs::path(::testing::TempDir()) / ("tesk_content_tool_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "kit");
    // The kit folder also holds notes.txt, which is not counted as a sample. The info check
    // expects 5 samples, 4 compressed (the kit's four; crash has compress false), and
    // 3000+1500+257+999+100 = 5856 frames.
    SoundFixture const sounds[] = {
        {"kit/kick.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 3000},
        {"kit/snare.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1, 1500},
        {"kit/hat.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 257},
        {"kit/tom.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 2, 999},
        {"kit/notes.txt", 0, 0, 0},
        {"crash.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 100},
    };
    for (auto const& s : sounds) {
        if (s.format)
            writeSound(dir / s.file, s);
        else
            writeText(dir / s.file, "not a sample");
    }
    // Zones name samples the way the engine looks them up: any case.
    writeText(dir / "kit.desc",
              "{ 'Module': 'Instrument', 'Name': 'Test Kit', 'Groups': [ { 'Module': 'Group', 'Zones': ["
              " { 'Module': 'Zone', 'Sample': 'Kit/Kick.WAV' }, { 'Module': 'Zone' } ] } ] }");
    writeText(dir / "manifest.json", R"({
        "patch": 3,
        "instruments": [ { "name": "Test Kit", "file": "kit.desc" } ],
        "samples": [
            { "folder": "kit", "prefix": "kit/" },
            { "file": "crash.wav", "name": "cymbals/crash.wav", "compress": false }
        ]
    })");

    fs::path const blob = dir / "out.blob";
    ToolRun build = tool("build " + (dir / "manifest.json").string() + " -o " + blob.string());
    ASSERT_EQ(build.code, 0) << build.output;

    ToolRun info = tool("info " + blob.string());
    ASSERT_EQ(info.code, 0) << info.output;
    EXPECT_NE(info.output.find("1.1.3"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Test Kit"), std::string::npos);
    EXPECT_NE(info.output.find("5 (4 compressed)"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("total frames 5856"), std::string::npos) << info.output;

    ToolRun verify = tool("verify " + blob.string());
    EXPECT_EQ(verify.code, 0) << verify.output;

    // A container without the samples its instruments play does not verify.
    writeText(dir / "empty.json", R"({ "instruments": [ { "name": "Test Kit", "file": "kit.desc" } ], "samples": [] })");
    fs::path const empty = dir / "empty.blob";
    ASSERT_EQ(tool("build " + (dir / "empty.json").string() + " -o " + empty.string()).code, 0);
    ToolRun unplayable = tool("verify " + empty.string());
    EXPECT_EQ(unplayable.code, 1);
    EXPECT_NE(unplayable.output.find("sample \"Kit/Kick.WAV\""), std::string::npos) << unplayable.output;

    // Names inside the container: folder samples get the "kit/" prefix, and crash.wav is stored
    // under its manifest name.
    std::pair<char const*, SoundFixture const*> const names[] = {
        {"kit/kick.wav", &sounds[0]}, {"kit/snare.flac", &sounds[1]}, {"kit/hat.flac", &sounds[2]},
        {"kit/tom.aiff", &sounds[3]}, {"cymbals/crash.wav", &sounds[5]}};
    for (auto const& [name, fixture] : names) {
        SCOPED_TRACE(name);
        fs::path const wav = dir / "extracted.wav";
        // Every sample is extracted to the same path, which each pass overwrites.
        ToolRun extract = tool("extract " + blob.string() + " " + name + " -o " + wav.string());
        ASSERT_EQ(extract.code, 0) << extract.output;
        int channels = 0;
        // Extraction must give back the exact left-aligned values written, for both 16 and 24-bit
        // sources and every container format.
        EXPECT_EQ(readSound(wav, channels), soundValues(*fixture)) << "bit-exact";
        EXPECT_EQ(channels, fixture->channels);
    }
    ToolRun missing = tool("extract " + blob.string() + " nope.wav -o " + (dir / "x.wav").string());
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.output.find("nope.wav"), std::string::npos);

    // Damage: a description that does not read, and a sample block that does
    // not decode. Each verify names the first bad item.
    writeText(dir / "kit.desc", "{ 'Module': 'Instrument', 'Name': ");
    ASSERT_EQ(tool("build " + (dir / "manifest.json").string() + " -o " + blob.string()).code, 0);
    ToolRun badDescription = tool("verify " + blob.string());
    EXPECT_EQ(badDescription.code, 1);
    EXPECT_NE(badDescription.output.find("instrument \"Test Kit\""), std::string::npos) << badDescription.output;

    // This description reads but plays nothing, so only the damaged sample can make verify fail.
    writeText(dir / "kit.desc", "{ 'Module': 'Instrument' }");
    ASSERT_EQ(tool("build " + (dir / "manifest.json").string() + " -o " + blob.string()).code, 0);
    std::vector<uint8_t> bytes;
    {
        std::ifstream in(blob, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The first sample's data starts right after its block index; break the
    // mode byte of its first block.
    uint32_t const tocLength = tarvo::bytes::le32(bytes.data() + 4);
    uint64_t const base = 8 + tocLength;
    uint64_t const indexAt = base + 26;  // after the instrument text
    uint64_t const dataAt = base + tarvo::bytes::le64(bytes.data() + indexAt + 8);
    bytes[dataAt] = 0xFF;
    std::ofstream(blob, std::ios::binary).write(reinterpret_cast<char const*>(bytes.data()), long(bytes.size()));
    ToolRun badSample = tool("verify " + blob.string());
    EXPECT_EQ(badSample.code, 1);
    EXPECT_NE(badSample.output.find("sample \"kit/hat.flac\""), std::string::npos) << badSample.output;

    // A manifest is not a container, so info refuses it and mentions the magic.
    ToolRun truncated = tool("info " + (dir / "manifest.json").string());
    EXPECT_EQ(truncated.code, 1);
    EXPECT_NE(truncated.output.find("magic"), std::string::npos) << truncated.output;
}

TEST(TeskContent, RefusesBadManifests) {
    fs::path const dir = fs::path(::testing::TempDir()) / ("tesk_content_manifest_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    writeText(dir / "kit.desc", "{ 'Module': 'Instrument' }");
    // A 32-bit integer file, for the encoding refusal below.
    writeSound(dir / "a.wav", {"a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 10});
    writeSound(dir / "wide.wav", {"wide.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 1, 10});
    struct Case {
        char const* name;
        std::string manifest;
        char const* message;
    };
    // Each manifest must be refused with its message. The duplicate names differ only in case, so
    // they count as the same name.
    Case const cases[] = {
        {"not JSON", "[", "not a JSON object"},
        {"no instruments", R"({"instruments": []})", "at least one instrument"},
        {"missing description", R"({"instruments": [{"name": "K", "file": "none.desc"}]})", "cannot read"},
        {"duplicate names",
         R"({"instruments": [{"name": "K", "file": "kit.desc"}],
             "samples": [{"file": "a.wav", "name": "A.wav"}, {"file": "a.wav", "name": "a.WAV"}]})",
         "used twice"},
        {"32-bit integer samples",
         R"({"instruments": [{"name": "K", "file": "kit.desc"}], "samples": [{"file": "wide.wav"}]})",
         "unsupported sample encoding"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(dir / "manifest.json", c.manifest);
        ToolRun run = tool("build " + (dir / "manifest.json").string() + " -o " + (dir / "out.blob").string());
        EXPECT_EQ(run.code, 1);
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        // A refused build leaves neither the output nor its partial file behind.
        EXPECT_FALSE(fs::exists(dir / "out.blob"));
        EXPECT_FALSE(fs::exists(dir / "out.blob.partial"));
    }
}

#endif
