// Header reading of WAV, AIFF and CAF files: formats, loops, keys, slices,
// and the malformed files that must be refused or read only as far as valid.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <optional>

#include "engine/content/File.h"
#include "engine/content/SampleInfo.h"
#include "tests/content/TestFiles.h"

using namespace tarvo;
using namespace tarvo::testing;

namespace {

// Everything one parse yields: whether it succeeded, the header, where the audio starts, and the
// error text.
struct Read {
    bool ok = false;
    SampleHeader header;
    uint64_t dataOffset = 0;
    std::string error;
};

// Parses from memory, so no file is needed. SampleInfo writes into the header and offset it is
// given.
Read readHeader(std::vector<uint8_t> const& bytes) {
    MemoryFile file(bytes);
    Read r;
    SampleInfo info(&file, &r.header, &r.dataOffset);
    r.ok = info.readFile();
    r.error = info.error();
    return r;
}

// Filler audio whose content is ignored by the header reader. Only its length counts, for example
// 40 bytes of 16-bit stereo are 10 frames.
std::vector<uint8_t> pcm(size_t bytes) {
    std::vector<uint8_t> data(bytes);
    for (size_t i = 0; i < bytes; ++i)
        data[i] = uint8_t(i * 7 + 1);
    return data;
}

// 16-bit stereo at 44100 Hz, with any extra chunks placed between fmt and data. With no extras,
// data starts at 44 and its 40 bytes give 10 frames.
std::vector<uint8_t> wav16(std::initializer_list<std::vector<uint8_t>> extra = {}) {
    Bytes chunks;
    chunks.add(riffChunk("fmt ", fmtBody(1, 2, 44100, 16)));
    for (auto const& c : extra)
        chunks.add(c);
    chunks.add(riffChunk("data", pcm(40)));
    return riffFile({chunks.v});
}

// The fixed part is nine words (36 bytes) with the root at 12, fine tune at 16 and loop count at
// 28. One 24-byte loop record follows, with start at 44 and end at 48. truncateTo cuts the body to
// test short chunks: at 44 the loop record is incomplete, and at 35 even the fixed part is.
std::vector<uint8_t> smpl(unsigned root, int32_t fraction, unsigned loops, uint32_t start, uint32_t end,
                          size_t truncateTo = 0) {
    Bytes b;
    b.le32(0).le32(0).le32(22675).le32(root).le32(uint32_t(fraction)).le32(0).le32(0).le32(loops).le32(0);
    b.le32(0).le32(0).le32(start).le32(end).le32(0).le32(0);
    if (truncateTo)
        b.v.resize(truncateTo);
    return riffChunk("smpl", b.v);
}

std::vector<uint8_t> inst(unsigned root, int cents) {
    // Root, then cents as one signed byte, then five fixed bytes.
    return riffChunk("inst", Bytes().u8(root).u8(uint8_t(int8_t(cents))).u8(0).u8(10).u8(90).u8(1).u8(127).v);
}

std::vector<uint8_t> acid(uint32_t flags, unsigned root, int32_t beats) {
    // Flags, a 16-bit root, and a signed beat count in the fifth word. The other fields are fixed.
    return riffChunk("acid", Bytes().le32(flags).le16(root).le16(0).le32(0).le32(uint32_t(beats)).le32(0x00040004).f32be(0).v);
}

struct Expect {
    // Only fields that a case sets are checked, so each case states just what it is about.
    std::optional<int> channels = {}, frames = {}, format = {}, root = {}, musicalKey = {}, loopStart = {}, loopEnd = {};
    std::optional<float> rate = {}, tune = {}, beats = {};
    std::optional<uint64_t> dataOffset = {};
    std::optional<std::vector<int>> slices = {};
};

struct Case {
    char const* name;
    std::vector<uint8_t> file;
    bool ok;
    Expect expect;
};

void check(Case const& c) {
    SCOPED_TRACE(c.name);
    Read r = readHeader(c.file);
    // ASSERT stops the case when success differs, so fields of a file read the wrong way are never
    // compared. A refusal must also carry an error message.
    ASSERT_EQ(r.ok, c.ok) << r.error;
    if (!c.ok) {
        EXPECT_FALSE(r.error.empty());
        return;
    }
    auto const& e = c.expect;
    auto const& h = r.header;
    if (e.channels) {
        EXPECT_EQ(h.channels, *e.channels);
    }
    if (e.frames) {
        EXPECT_EQ(h.frames, *e.frames);
    }
    if (e.format) {
        EXPECT_EQ(h.format, *e.format);
    }
    if (e.root) {
        EXPECT_EQ(h.rootKey, *e.root);
    }
    if (e.musicalKey) {
        EXPECT_EQ(h.musicalKey, *e.musicalKey);
    }
    if (e.loopStart) {
        EXPECT_EQ(h.loopStart, *e.loopStart);
    }
    if (e.loopEnd) {
        EXPECT_EQ(h.loopEnd, *e.loopEnd);
    }
    if (e.rate) {
        EXPECT_FLOAT_EQ(h.sampleRate, *e.rate);
    }
    if (e.tune) {
        EXPECT_FLOAT_EQ(h.tune, *e.tune);
    }
    if (e.beats) {
        EXPECT_FLOAT_EQ(h.beats, *e.beats);
    }
    if (e.dataOffset) {
        EXPECT_EQ(r.dataOffset, *e.dataOffset);
    }
    if (e.slices) {
        EXPECT_EQ(h.slices, *e.slices);
    }
}

}  // namespace

TEST(SampleInfo, WavFormats) {
    // A fmt body under 16 bytes is skipped, so no rate is known and the file is refused. The
    // refusals also cover 8-bit and 32-bit integer PCM, 16-bit float, 0 or 17 channels, a zero
    // rate, a missing data chunk, and non-RIFF input.
    Case const cases[] = {
        {"16-bit stereo", wav16(), true, {.channels = 2, .frames = 10, .format = 16, .rate = 44100.0f, .dataOffset = 44}},
        {"24-bit mono",
         riffFile({riffChunk("fmt ", fmtBody(1, 1, 48000, 24)), riffChunk("data", pcm(30))}),
         true, {.channels = 1, .frames = 10, .format = 24, .rate = 48000.0f}},
        {"float", riffFile({riffChunk("fmt ", fmtBody(3, 1, 96000, 32)), riffChunk("data", pcm(32))}), true,
         {.frames = 8, .format = 32}},
        {"extensible 24-bit PCM",
         riffFile({riffChunk("fmt ", extensibleFmtBody(2, 44100, 24, 1)), riffChunk("data", pcm(60))}), true,
         {.channels = 2, .frames = 10, .format = 24}},
        {"extensible float", riffFile({riffChunk("fmt ", extensibleFmtBody(1, 44100, 32, 3)), riffChunk("data", pcm(8))}),
         true, {.format = 32}},
        {"data before fmt counts frames with the final format",
         riffFile({riffChunk("data", pcm(60)), riffChunk("fmt ", fmtBody(1, 2, 44100, 24))}), true,
         {.frames = 10, .format = 24, .dataOffset = 20}},
        {"extensible with a foreign GUID",
         riffFile({riffChunk("fmt ", extensibleFmtBody(1, 44100, 16, 1, false)), riffChunk("data", pcm(8))}), false, {}},
        {"8-bit PCM", riffFile({riffChunk("fmt ", fmtBody(1, 1, 44100, 8)), riffChunk("data", pcm(8))}), false, {}},
        {"32-bit integer PCM", riffFile({riffChunk("fmt ", fmtBody(1, 1, 44100, 32)), riffChunk("data", pcm(8))}), false, {}},
        {"16-bit float tag", riffFile({riffChunk("fmt ", fmtBody(3, 1, 44100, 16)), riffChunk("data", pcm(8))}), false, {}},
        {"zero channels", riffFile({riffChunk("fmt ", fmtBody(1, 0, 44100, 16)), riffChunk("data", pcm(8))}), false, {}},
        {"17 channels", riffFile({riffChunk("fmt ", fmtBody(1, 17, 44100, 16)), riffChunk("data", pcm(68))}), false, {}},
        {"zero sample rate", riffFile({riffChunk("fmt ", fmtBody(1, 1, 0, 16)), riffChunk("data", pcm(8))}), false, {}},
        {"no data chunk", riffFile({riffChunk("fmt ", fmtBody(1, 1, 44100, 16))}), false, {}},
        {"short fmt is ignored, so no rate", riffFile({riffChunk("fmt ", pcm(14)), riffChunk("data", pcm(8))}), false, {}},
        {"not a chunk file", Bytes().text("OggS").le32(100).zeros(100).v, false, {}},
        {"only 6 bytes", Bytes().text("RIFF").le16(0).v, false, {}},
    };
    for (auto const& c : cases)
        check(c);
}

TEST(SampleInfo, WavKeysLoopsAndBeats) {
    // smpl loop ends are inclusive and become one past (199 gives 200), and 0x40000000, a quarter
    // of 2^32, reads as tune 0.25. inst +50 cents moves the root up a semitone with tune -0.5,
    // except at 127. With no root set, acid root 48 gives root 60 and key 0. After smpl, the smpl
    // root stays and the key stays -1. Acid flags 3 instead of 2 give no beats. In basc, a zero
    // beat unit gives no length, and a root byte of 0 leaves the root at -1.
    Case const cases[] = {
        {"smpl root, fine tune and loop end one past", wav16({smpl(60, int32_t(0x40000000), 1, 100, 199)}), true,
         {.root = 60, .loopStart = 100, .loopEnd = 200, .tune = 0.25f}},
        {"smpl without loops sets no loop", wav16({smpl(60, 0, 0, 100, 199)}), true, {.root = 60, .loopStart = -1, .loopEnd = -1}},
        {"smpl too short for its loop record", wav16({smpl(62, 0, 1, 100, 199, 44)}), true,
         {.root = 62, .loopStart = -1, .loopEnd = -1}},
        {"smpl shorter than 36 bytes is ignored", wav16({smpl(62, 0, 1, 100, 199, 35)}), true, {.root = -1}},
        {"inst +50 cents moves the root up", wav16({inst(60, 50)}), true, {.root = 61, .tune = -0.5f}},
        {"inst +50 cents at root 127 stays", wav16({inst(127, 50)}), true, {.root = 127, .tune = 0.5f}},
        {"inst -20 cents", wav16({inst(64, -20)}), true, {.root = 64, .tune = -0.2f}},
        {"acid root 48 when unset", wav16({acid(2, 48, 8)}), true, {.root = 60, .musicalKey = 0, .beats = 8.0f}},
        {"acid leaves a root set by smpl", wav16({smpl(50, 0, 0, 0, 0), acid(2, 48, 8)}), true,
         {.root = 50, .musicalKey = -1}},
        {"acid one-shot flag gives no beats", wav16({acid(3, 48, 8)}), true, {.beats = 0.0f}},
        {"basc with a zero beat unit gives no length",
         wav16({riffChunk("basc", Bytes().zeros(6).u8(0).u8(16).u8(0).u8(57).u8(0).u8(3).zeros(3).u8(0).u8(0).u8(0).v)}),
         true, {.root = 57, .musicalKey = 9, .beats = 0.0f}},
        {"basc length", wav16({riffChunk("basc", Bytes().zeros(6).u8(0).u8(16).u8(0).u8(0).u8(0).u8(0).zeros(3).u8(4).u8(0).u8(0).v)}),
         true, {.root = -1, .beats = 16.0f}},
    };
    for (auto const& c : cases)
        check(c);
}

TEST(SampleInfo, SliceLists) {
    // trns: positions at 104, 128, ... (big-endian); 30 ms at 44100 Hz is 1323 frames.
    Bytes trns;
    trns.zeros(104);
    for (uint32_t p : {1000u, 2000u, 2500u, 5000u, 9000u})
        trns.be32(p).zeros(20);
    // Each position takes 24 bytes starting at 104. Cutting 22 bytes leaves only 2 bytes of the
    // fifth, so just 1000, 2000, 2500 and 5000 are complete.
    trns.v.resize(trns.size() - 22);  // the chunk ends 2 bytes into the last position
    Bytes strc;
    strc.zeros(28);
    for (uint32_t p : {2000u, 4000u, 4500u, 9000u})
        strc.le32(2).le32(0).le32(p).le32(0);
    strc.le32(0).le32(0);
    // 30 ms is 1323 frames here. trns drops 1000 (too close to the start at 0) and 2500 (500 after
    // 2000), keeping 0, 2000 and 5000. strc stops at 4500, which is 500 after 4000, so 9000 is
    // never reached.
    Case const cases[] = {
        {"trns keeps positions 30 ms apart", wav16({acid(0, 0, 4), riffChunk("trns", trns.v)}), true,
         {.slices = std::vector<int>{3, 0, 2000, 5000, 10, -1}}},
        {"trns is ignored without a length in beats", wav16({riffChunk("trns", trns.v)}), true,
         {.slices = std::vector<int>{}}},
        {"strc stops at the first position too close", wav16({riffChunk("strc", strc.v)}), true,
         {.slices = std::vector<int>{3, 0, 2000, 4000, 10, -1}}},
    };
    for (auto const& c : cases)
        check(c);
}

TEST(SampleInfo, ChunkWalk) {
    auto const fmt = riffChunk("fmt ", fmtBody(1, 1, 44100, 16));
    // A 5-byte chunk with and without its pad byte. Both layouts must still find the data chunk: 8
    // bytes of 16-bit mono are 4 frames.
    auto const odd = riffChunk("junk", pcm(5), true);
    auto const oddNoPad = riffChunk("junk", pcm(5), false);
    // A nest of LIST chunks `depth` deep with an inner data chunk.
    auto nested = [&](int depth) {
        std::vector<uint8_t> inner = riffChunk("data", pcm(8));
        for (int i = 0; i < depth; ++i)
            inner = riffChunk("LIST", Bytes().text("INFO").add(inner).v);
        return inner;
    };
    // A RIFF size 10 bytes past the real end is still read, while 13 is refused. A data chunk
    // whose size runs past the file is refused rather than read short.
    Case const cases[] = {
        {"odd chunk with its pad byte", riffFile({fmt, odd, riffChunk("data", pcm(8))}), true, {.frames = 4}},
        {"odd chunk without a pad byte", riffFile({fmt, oddNoPad, riffChunk("data", pcm(8))}), true, {.frames = 4}},
        {"list claims 10 bytes more than the file", riffFile({fmt, riffChunk("data", pcm(8))}, 10), true, {.frames = 4}},
        {"list claims 13 bytes more than the file", riffFile({fmt, riffChunk("data", pcm(8))}, 13), false, {}},
        {"data chunk running past the file is not read",
         riffFile({fmt, Bytes().text("data").le32(1000).add(pcm(8)).v}), false, {}},
        {"nested lists within the limit", riffFile({fmt, nested(3)}), true, {.frames = 4}},
        {"nested lists beyond the limit", riffFile({fmt, nested(ChunkFile::MaxListDepth + 1)}), false, {}},
        {"list shorter than 12 bytes", riffFile({fmt, riffChunk("LIST", Bytes().text("INFO").v), riffChunk("data", pcm(8))}),
         false, {}},
        {"chunk size near 4 GiB", riffFile({fmt, Bytes().text("junk").le32(0xFFFFFFFF).v, riffChunk("data", pcm(8))}),
         false, {}},
    };
    for (auto const& c : cases)
        check(c);
}

TEST(SampleInfo, Aiff) {
    auto const comm16 = aiffChunk("COMM", commBody(2, 10, 16, 44100));
    auto const ssnd = aiffChunk("SSND", Bytes().be32(0).be32(0).add(pcm(40)).v);
    // Markers: id 1 at 100 named "a" (odd length: 8 bytes), id 2 at 300 named "bc" (10 bytes).
    auto const mark = aiffChunk("MARK", Bytes().be16(2).be16(1).be32(100).u8(1).text("a").be16(2).be32(300).u8(2).text("bc").u8(0).v);
    // INST: root 60, detune -10 cents, keys 0..127, velocities 1..127, gain,
    // sustain loop (play mode 1, begin marker 1, end marker 2), release loop.
    Bytes instBody;
    instBody.u8(60).u8(uint8_t(int8_t(-10))).u8(0).u8(127).u8(1).u8(127).be16(0);
    instBody.be16(1).be16(1).be16(2).be16(0).be16(0).be16(0);
    auto const inst = aiffChunk("INST", instBody.v);
    Case const cases[] = {
        {"AIFF 16-bit", formFile("AIFF", {comm16, ssnd}), true,
         {.channels = 2, .frames = 10, .format = -16, .rate = 44100.0f, .dataOffset = 12 + 26 + 16}},
        {"INST after MARK", formFile("AIFF", {comm16, mark, inst, ssnd}), true,
         {.root = 60, .loopStart = 100, .loopEnd = 300, .tune = -0.1f}},
        {"INST before MARK", formFile("AIFF", {comm16, inst, mark, ssnd}), true, {.loopStart = 100, .loopEnd = 300}},
        {"AIFC sowt is little-endian 16-bit", formFile("AIFC", {aiffChunk("COMM", commBody(1, 10, 16, 48000, "sowt")), ssnd}),
         true, {.format = 16, .rate = 48000.0f}},
        {"AIFC fl32 is big-endian float", formFile("AIFC", {aiffChunk("COMM", commBody(1, 10, 32, 48000, "fl32")), ssnd}),
         true, {.format = -32}},
        {"AIFC 24-bit NONE", formFile("AIFC", {aiffChunk("COMM", commBody(1, 10, 24, 96000, "NONE")), ssnd}), true,
         {.format = -24, .rate = 96000.0f}},
        {"AIFC NONE with 32-bit integers", formFile("AIFC", {aiffChunk("COMM", commBody(1, 10, 32, 48000, "NONE")), ssnd}),
         false, {}},
        {"AIFC unknown compression", formFile("AIFC", {aiffChunk("COMM", commBody(1, 10, 16, 48000, "ima4")), ssnd}), false, {}},
        {"AIFF 8-bit", formFile("AIFF", {aiffChunk("COMM", commBody(1, 10, 8, 44100)), ssnd}), false, {}},
        {"MARK with a count beyond its chunk",
         formFile("AIFF", {comm16, inst, aiffChunk("MARK", Bytes().be16(100).be16(1).be32(100).u8(200).text("x").v), ssnd}),
         true, {.loopStart = 100, .loopEnd = -1}},
    };
    for (auto const& c : cases)
        check(c);
}

TEST(SampleInfo, Caf) {
    auto desc = [](double rate, std::string const& id, uint32_t flags, uint32_t channels, uint32_t bits) {
        // Rate as a big-endian double, then format id, flags, bytes per packet from channels *
        // bits / 8, one frame per packet, channels and bits: 32 bytes in all.
        return cafChunk("desc", Bytes().f64be(rate).text(id).be32(flags).be32(channels * bits / 8).be32(1).be32(channels).be32(bits).v);
    };
    auto const data = cafChunk("data", Bytes().be32(0).add(pcm(60)).v);
    auto marker = [](char const* code, double position) {
        Bytes m;
        m.le32(0).f64le(position).text(code).zeros(12);
        return m.v;
    };
    // Marker codes are compared in little-endian order: 'slbg' is stored as "gbls".
    auto const mark = cafChunk("mark", Bytes().be32(0).be32(2).add(marker("gbls", 99.7)).add(marker("nels", 400.2)).v);
    auto const inst = cafChunk("inst", Bytes().f32be(60.25f).u8(1).u8(100).u8(2).u8(120).zeros(20).v);
    Case const cases[] = {
        {"24-bit big-endian, data after the edit count", cafFile({desc(44100, "lpcm", 0, 2, 24), data}), true,
         {.channels = 2, .frames = 10, .format = -24, .rate = 44100.0f, .dataOffset = 8 + 12 + 32 + 12 + 4}},
        {"16-bit little-endian", cafFile({desc(48000, "lpcm", 2, 1, 16), data}), true, {.frames = 30, .format = 16}},
        {"float", cafFile({desc(48000, "lpcm", 1, 1, 32), data}), true, {.format = -32}},
        {"markers set the loop", cafFile({desc(44100, "lpcm", 0, 2, 24), mark, data}), true, {.loopStart = 100, .loopEnd = 400}},
        {"inst base note", cafFile({desc(44100, "lpcm", 0, 2, 24), inst, data}), true, {.root = 60, .tune = 0.25f}},
        {"data of unknown size runs to the end",
         cafFile({desc(44100, "lpcm", 0, 2, 24), Bytes().text("data").be64(~uint64_t(0)).be32(0).add(pcm(60)).v}), true,
         {.frames = 10}},
        {"not linear PCM", cafFile({desc(44100, "aac ", 0, 2, 16), data}), false, {}},
        {"32-bit integers", cafFile({desc(44100, "lpcm", 0, 1, 32), data}), false, {}},
        {"infinite sample rate", cafFile({desc(1e300, "lpcm", 0, 1, 16), data}), false, {}},
        {"NaN marker position is ignored",
         cafFile({desc(44100, "lpcm", 0, 2, 24), cafChunk("mark", Bytes().be32(0).be32(1).add(marker("gbls", std::nan(""))).v), data}),
         true, {.loopStart = -1}},
        {"chunk size beyond 32 bits", cafFile({desc(44100, "lpcm", 0, 2, 24), Bytes().text("free").be64(0x100000010ull).v, data}),
         false, {}},
    };
    for (auto const& c : cases)
        check(c);
}

TEST(SampleInfo, FileImplReadsRealFiles) {
    std::string const path = ::testing::TempDir() + "sampleinfo_test_" + std::to_string(::getpid()) + ".wav";
    auto const bytes = wav16();
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);

    File* file = File::open(path.c_str());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->bytes(), int64_t(bytes.size()));
    SampleHeader header;
    uint64_t offset = 0;
    SampleInfo info(file, &header, &offset);
    EXPECT_TRUE(info.readFile());
    EXPECT_EQ(header.frames, 10);
    EXPECT_EQ(offset, 44u);
    // A read past the end fails but still advances the position.
    uint8_t buffer[16];
    // Seeking 4 before the end and reading 16 leaves the position at end - 4 + 16 = end + 12.
    ASSERT_TRUE(file->seek(file->bytes() - 4));
    EXPECT_FALSE(file->read(buffer, 16));
    EXPECT_EQ(file->position(), file->bytes() + 12);
    File::close(file);

    // Both a missing file and a zero-length file make open return null.
    EXPECT_EQ(File::open((path + ".missing").c_str()), nullptr);
    FILE* empty = fopen((path + ".empty").c_str(), "wb");
    fclose(empty);
    EXPECT_EQ(File::open((path + ".empty").c_str()), nullptr);
}
