// The content container: which tables of contents are accepted, what the
// queries answer, the sample index checks, and damaged files.

#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "engine/content/ByteOrder.h"
#include "engine/content/ContainerSampleReader.h"
#include "engine/content/TEBlobFileReader.h"
#include "engine/model/TextSink.h"
#include "tests/content/ContainerFixtures.h"

using namespace tarvo;
using namespace tarvo::testing;
using json = nlohmann::json;

namespace {

// Keeps expected error messages out of the test log.
class QuietSink final : public ITextSink {
public:
    // The sink that was active before is kept and put back in the destructor, so messages are
    // silenced only for this object's scope.
    QuietSink() { previous_ = setTextSink(this); }
    ~QuietSink() override { setTextSink(previous_); }
    void debugText(char const*, int) override {}
    void errorText(char const*, int) override {}

private:
    ITextSink* previous_;
};

// 64 bytes of data: two instruments (10 and 6 bytes), then a sample index
// of zero records at 16 and plain metadata at 16..64.
std::vector<uint8_t> const dataArea = [] {
    // The two instrument states are exactly 10 and 6 bytes, trailing blanks included, which
    // matches validToc's sizes. The 48 zero bytes end at 64, so blocks reaching byte 64 fit and
    // anything ending past it does not.
    Bytes b;
    b.text("{\"a\": 1}  ").text("{ }   ").zeros(48);
    return b.v;
}();

// Baseline table that every case edits: 'Kit' covers 0..10, 'Kit 2' covers 10..16, and an empty
// sample index sits at 16, all within dataArea.
json validToc() {
    return json{{"version", {{"major", 1}, {"minor", 1}, {"patch", 0}}},
                {"uuid", TestUuid},
                {"instruments", json::array({{{"name", "Kit"}, {"at_byte", 0}, {"size_bytes", 10}},
                                             {{"name", "Kit 2"}, {"at_byte", 10}, {"size_bytes", 6}}})},
                {"sample_starts_msec", 500},
                {"sample_index", {{"at_byte", 16}, {"size_bytes", 0}}}};
}

// The adapter holds the blob's address and the content manager holds the adapter's, so the three
// live and die together. Nothing here calls initialise, and several tests query the content
// straight after construction.
struct Opened {
    MemoryBlob blob;
    BlobAccessAdapter adapter{&blob};
    TEContentManager content;
    explicit Opened(std::vector<uint8_t> bytes) : blob(std::move(bytes)) { content.setBlobAccessAdapter(&adapter); }
};

// A fresh content manager for each call. lastError is copied on request so that a wrong verdict
// can print its reason.
bool accepts(std::vector<uint8_t> const& bytes, std::string* error = nullptr) {
    Opened opened(bytes);
    bool const ok = opened.content.initialise();
    if (error)
        *error = opened.content.lastError();
    return ok;
}

}  // namespace

TEST(Container, AcceptsOrRefusesTablesOfContents) {
    QuietSink quiet;
    using Edit = std::function<void(json&)>;
    struct Case {
        char const* name;
        Edit edit;
        bool accepted;
    };
    // Each helper returns an Edit that captures its arguments by value, so the lambdas stay usable
    // in the table after the helpers return.
    auto set = [](char const* key, json value) { return Edit([=](json& t) { t[key] = value; }); };
    auto drop = [](char const* key) { return Edit([=](json& t) { t.erase(key); }); };
    auto version = [](int major, int minor, int patch) {
        return Edit([=](json& t) { t["version"] = {{"major", major}, {"minor", minor}, {"patch", patch}}; });
    };
    // The verdicts below are the rules. Versions 1.1 and later minors of 1 are accepted, as is
    // 3.4.2, while 1.0.9, 0.1.0 and 2.0.0 are refused, and each part must be an integer in 0..255.
    // Range cases overrun the 64-byte data area: 'Kit 2' at 10 + 55 = 65 and the index at 16 + 304
    // = 320. The at_byte near 2^64 would wrap when its size is added, and must still be refused.
    Case const cases[] = {
        {"valid", [](json&) {}, true},
        {"version 1.1.0", version(1, 1, 0), true},
        {"version 1.2.5", version(1, 2, 5), true},
        {"version 3.4.2", version(3, 4, 2), true},
        {"version 1.0.9", version(1, 0, 9), false},
        {"version 2.0.0", version(2, 0, 0), false},
        {"version 0.1.0", version(0, 1, 0), false},
        {"version part above 255", version(1, 256, 0), false},
        {"version part negative", version(1, 1, -1), false},
        {"version part not a number", [](json& t) { t["version"]["minor"] = "1"; }, false},
        {"version part a fraction", [](json& t) { t["version"]["minor"] = 1.5; }, false},
        {"version missing patch", [](json& t) { t["version"].erase("patch"); }, false},
        {"version not an object", set("version", "1.1.0"), false},
        {"upper-case UUID", set("uuid", "0123ABCD-4567-89EF-ABCD-0123456789AB"), true},
        {"UUID without dashes", set("uuid", "0123abcd456789efabcd0123456789ab0000"), false},
        {"UUID with a dash moved", set("uuid", "0123abc-d4567-89ef-abcd-0123456789ab"), false},
        {"UUID one short", set("uuid", "0123abcd-4567-89ef-abcd-0123456789a"), false},
        {"UUID with a non-hex digit", set("uuid", "0123abcd-4567-89ef-abcd-0123456789ag"), false},
        {"UUID a number", set("uuid", 12), false},
        {"no instruments", set("instruments", json::array()), true},
        {"instruments an object", set("instruments", json::object({{"name", "x"}})), false},
        {"instrument without a name", [](json& t) { t["instruments"][0].erase("name"); }, false},
        {"instrument name a number", [](json& t) { t["instruments"][0]["name"] = 3; }, false},
        {"instrument at_byte negative", [](json& t) { t["instruments"][0]["at_byte"] = -1; }, false},
        {"instrument at_byte a string", [](json& t) { t["instruments"][0]["at_byte"] = "0"; }, false},
        {"instrument beyond the file", [](json& t) { t["instruments"][1]["size_bytes"] = 55; }, false},
        {"instrument at_byte near 2^64", [](json& t) { t["instruments"][0]["at_byte"] = ~uint64_t(0) - 4; }, false},
        {"instrument size above int", [](json& t) { t["instruments"][0]["size_bytes"] = 1ll << 31; }, false},
        {"instrument entry a string", [](json& t) { t["instruments"][0] = "Kit"; }, false},
        {"missing sample_starts_msec", drop("sample_starts_msec"), false},
        {"sample_starts_msec a string", set("sample_starts_msec", "500"), false},
        {"missing sample_index", drop("sample_index"), false},
        {"sample_index an array", set("sample_index", json::array({16, 0})), false},
        {"sample_index beyond the file", set("sample_index", {{"at_byte", 16}, {"size_bytes", 304}}), false},
        {"missing version", drop("version"), false},
        {"missing uuid", drop("uuid"), false},
        {"missing instruments", drop("instruments"), false},
        {"with both metadata blocks",
         [](json& t) {
             // 16..40 and 40..64 end exactly at the data area's end, so both are accepted, even
             // though the plain block starts where the sample index does.
             t["metadata_plain"] = {{"at_byte", 16}, {"size_bytes", 24}};
             t["metadata_encrypted"] = {{"at_byte", 40}, {"size_bytes", 24}};
         },
         true},
        {"metadata beyond the file", set("metadata_plain", {{"at_byte", 40}, {"size_bytes", 25}}), false},
        {"metadata of the wrong type", set("metadata_encrypted", 5), false},
    };
    // Every case starts from a fresh validToc, so edits never pile up. Every refusal must also
    // leave a non-empty lastError.
    for (auto const& c : cases) {
        json toc = validToc();
        c.edit(toc);
        std::string error;
        EXPECT_EQ(accepts(rawContainer(toc.dump(), dataArea), &error), c.accepted) << c.name << ": " << error;
        if (!c.accepted) {
            EXPECT_FALSE(error.empty()) << c.name;
        }
    }
}

TEST(Container, RefusesBrokenFraming) {
    QuietSink quiet;
    std::string const toc = validToc().dump();
    struct Case {
        char const* name;
        std::vector<uint8_t> bytes;
        bool accepted;
    };
    // Builds a correct file and then overwrites only the table-length word at bytes 4..7, leaving
    // the real table bytes in place.
    auto withLength = [&](uint32_t length) {
        auto bytes = rawContainer(toc, dataArea);
        bytes::putLe32(bytes.data() + 4, length);
        return bytes;
    };
    // Blank and NUL padding after the JSON are both accepted. 'table cut inside' declares half the
    // JSON, so the table no longer parses. The length one past the file and the 0xFFFFFFFF length
    // must both be refused before any read.
    Case const cases[] = {
        {"padded with blanks", rawContainer(toc, dataArea, std::string(13, ' ')), true},
        {"padded with zero bytes", rawContainer(toc, dataArea, std::string(7, '\0')), true},
        {"wrong magic", rawContainer(toc, dataArea, "", 0x62B14568), false},
        {"empty file", {}, false},
        {"magic only", Bytes().le32(TEContentManager::Magic).v, false},
        {"table length beyond the file", withLength(uint32_t(toc.size() + dataArea.size() + 1)), false},
        {"table length 4 GiB", withLength(0xFFFFFFFF), false},
        {"table length zero", withLength(0), false},
        {"table cut inside", withLength(uint32_t(toc.size() / 2)), false},
        {"not JSON", rawContainer("{version: 1}", dataArea), false},
        {"JSON null", rawContainer("null", dataArea), false},
        {"JSON array", rawContainer("[1, 2]", dataArea), false},
        {"empty object", rawContainer("{}", dataArea), false},
        {"invalid UTF-8 in a string", rawContainer("{\"uuid\": \"\xff\xfe\"}", dataArea), false},
    };
    for (auto const& c : cases) {
        std::string error;
        EXPECT_EQ(accepts(c.bytes, &error), c.accepted) << c.name << ": " << error;
    }
}

TEST(Container, AnswersQueries) {
    json toc = validToc();
    // Plain metadata from 16 to 64 reaches exactly to the end of dataArea.
    toc["metadata_plain"] = {{"at_byte", 16}, {"size_bytes", 48}};
    // Four blanks of padding move the data area, so its base is 8 bytes of framing plus the JSON
    // plus 4, which the dataBase check below expects.
    Opened opened(rawContainer(toc.dump(), dataArea, "    "));
    auto& content = opened.content;
    EXPECT_EQ(content.getContentSetUUID(), TestUuid);
    EXPECT_EQ(content.getInstrumentIdentifiers(), (std::vector<std::string>{"Kit", "Kit 2"}));
    EXPECT_EQ(content.getInstrumentState("Kit"), "{\"a\": 1}  ");
    EXPECT_EQ(content.getInstrumentState("Kit 2"), "{ }   ");
    // Lookups are case-sensitive and return an empty string for unknown names.
    EXPECT_EQ(content.getInstrumentState("kit"), "") << "names match exactly";
    EXPECT_EQ(content.getInstrumentState("Nope"), "");
    EXPECT_EQ(content.getNumSamples(), 0);
    EXPECT_EQ(content.sampleStartsMsec(), 500);
    EXPECT_EQ(content.dataBase(), 8 + toc.dump().size() + 4);
    // Instrument offsets are turned into absolute file positions, so 'Kit 2' at at_byte 10 becomes
    // dataBase + 10.
    EXPECT_EQ(content.instruments()[1].offset, content.dataBase() + 10);
    EXPECT_EQ(content.versionMajor(), 1);

    // The adapter forwards to the content manager and returns paths unchanged. Its readBlob takes
    // absolute file positions, so bytes 0..3 are the magic word.
    ContentAdapter adapter(&content);
    EXPECT_EQ(adapter.getInstrumentState("Kit 2"), "{ }   ");
    std::string path = "some/file.wav";
    EXPECT_EQ(adapter.resolveSamplePath(path), "some/file.wav");
    char bytes[4];
    ASSERT_TRUE(adapter.readBlob(bytes, 0, 4));
    EXPECT_EQ(bytes::le32(bytes), TEContentManager::Magic);
}

TEST(Container, UninitialisedAnswersEmpty) {
    QuietSink quiet;
    // Three kinds of empty state: no blob adapter at all, a table that is refused ('{}'), and an
    // adapter with no content manager. Each query answers zero, empty or false.
    TEContentManager noAdapter;
    EXPECT_EQ(noAdapter.getNumSamples(), 0);
    EXPECT_TRUE(noAdapter.getInstrumentIdentifiers().empty());
    char byte;
    EXPECT_FALSE(noAdapter.readBlob(&byte, 0, 1));

    Opened broken(rawContainer("{}", dataArea));
    std::vector<BlobSampleIndex> index(3);
    EXPECT_EQ(broken.content.getContentSetUUID(), "");
    EXPECT_EQ(broken.content.getInstrumentState("Kit"), "");
    EXPECT_FALSE(broken.content.getSampleIndex(&index));
    ContentAdapter empty(nullptr);
    EXPECT_EQ(empty.getNumSamples(), 0);
}

TEST(Container, SampleIndexRecords) {
    QuietSink quiet;
    // Two records written by hand, followed by 64 bytes of audio.
    auto record = [](auto edit) {
        BlobSampleIndex r;
        r.setName("Kick.wav");
        r.sampleRate = 44100.0f;
        r.channels = 2;
        r.bits = 16;
        r.frames = 16;
        r.dataOffset = 608;
        r.dataSize = 64;
        edit(r);
        std::vector<uint8_t> bytes(BlobSampleIndex::RecordBytes);
        r.encode(bytes.data());
        return bytes;
    };
    // The index is declared as 2 * 304 + 5 bytes. The extra 5 bytes reach into the audio and are
    // less than a record, so exactly two records are read. Record offsets are relative to the data
    // area.
    auto container = [&](auto edit) {
        Bytes data;
        data.add(record([](BlobSampleIndex&) {})).add(record(edit)).zeros(64);
        json toc = validToc();
        toc["instruments"] = json::array();
        toc["sample_index"] = {{"at_byte", 0}, {"size_bytes", 2 * 304 + 5}};
        return rawContainer(toc.dump(), data.v);
    };

    {
        // headerOffset is set while headerSize stays zero. dataOffset is rebased onto dataBase,
        // but such a header offset is returned as written.
        Opened opened(container([](BlobSampleIndex& r) { r.headerOffset = 1234; }));
        std::vector<BlobSampleIndex> index;
        ASSERT_TRUE(opened.content.getSampleIndex(&index)) << opened.content.lastError();
        ASSERT_EQ(index.size(), 2u) << "partial records are not counted";
        EXPECT_EQ(index[1].dataOffset, opened.content.dataBase() + 608);
        EXPECT_EQ(index[1].headerOffset, 1234u) << "a header of size 0 keeps its offset";
        EXPECT_EQ(index[1].startOffset, 0u);
        EXPECT_STREQ(index[1].name, "Kick.wav");
    }

    using Edit = std::function<void(BlobSampleIndex&)>;
    struct Case {
        char const* name;
        Edit edit;
    };
    // Each edit breaks only the second record. The error must name it 'sample 1', so records are
    // counted from zero, and a refusal leaves the output vector empty rather than half filled. The
    // data area is 608 + 64 = 672 bytes, so 65 data bytes overrun it, 600 + 100 for the start
    // portion overruns it, and 17 frames need 68 bytes where there are only 64.
    Case const refused[] = {
        {"no channels", [](BlobSampleIndex& r) { r.channels = 0; }},
        {"nine channels", [](BlobSampleIndex& r) { r.channels = 9; }},
        {"8 bits", [](BlobSampleIndex& r) { r.bits = 8; }},
        {"negative frames", [](BlobSampleIndex& r) { r.frames = -1; }},
        {"zero rate", [](BlobSampleIndex& r) { r.sampleRate = 0.0f; }},
        {"NaN rate", [](BlobSampleIndex& r) { r.sampleRate = std::nanf(""); }},
        {"compressed flag 2", [](BlobSampleIndex& r) { r.compressed = 2; }},
        {"data beyond the file", [](BlobSampleIndex& r) { r.dataSize = 65; }},
        {"data offset near 2^64", [](BlobSampleIndex& r) { r.dataOffset = ~uint64_t(0) - 10; }},
        {"data shorter than the frames", [](BlobSampleIndex& r) { r.frames = 17; }},
        {"start portion beyond the file", [](BlobSampleIndex& r) { r.startOffset = 600; r.startSize = 100; }},
        {"compressed float", [](BlobSampleIndex& r) { r.bits = 32; r.compressed = 1; r.headerSize = 12; }},
        {"block index too short", [](BlobSampleIndex& r) { r.compressed = 1; r.headerSize = 8; r.headerOffset = 608; }},
        {"uncompressed with a header", [](BlobSampleIndex& r) { r.headerSize = 8; r.headerOffset = 608; }},
        {"empty name", [](BlobSampleIndex& r) { r.name[0] = 0; }},
    };
    for (auto const& c : refused) {
        Opened opened(container(c.edit));
        std::vector<BlobSampleIndex> index;
        EXPECT_FALSE(opened.content.getSampleIndex(&index)) << c.name;
        EXPECT_TRUE(index.empty()) << c.name;
        EXPECT_NE(opened.content.lastError().find("sample 1"), std::string::npos) << c.name << ": " << opened.content.lastError();
    }

    // A name filling its whole field is cut to stay terminated.
    std::vector<uint8_t> raw(BlobSampleIndex::RecordBytes, 'x');
    // Every byte is 'x', so the name field has no terminator, and decode keeps NameBytes - 1
    // characters.
    auto decoded = BlobSampleIndex::decode(raw.data());
    EXPECT_EQ(std::strlen(decoded.name), BlobSampleIndex::NameBytes - 1);
}

TEST(Container, DamagedFilesAreRefused) {
    QuietSink quiet;
    // Two compressed samples of different shape: 700 stereo 16-bit sine frames and 300 mono 24-bit
    // noise frames.
    auto const sine = makeWave(Wave::Sine, 2, 700, 16);
    auto const full = buildContainer({{"Kit", "{\"Instrument\": {}}"}, {"Other", "{}"}},
                                     {makeSample("a.wav", sine, 2, 16), makeSample("b.wav", makeWave(Wave::Noise, 1, 300, 24), 1, 24)},
                                     true);
    // Opening, reading the index and decoding every sample must all succeed
    // for the intact file and something must fail for every damaged one.
    auto usable = [](std::vector<uint8_t> const& bytes) {
        Opened opened(bytes);
        std::vector<BlobSampleIndex> index;
        if (!opened.content.initialise() || !opened.content.getSampleIndex(&index))
            return false;
        for (auto const& name : opened.content.getInstrumentIdentifiers())
            if (opened.content.getInstrumentState(name).empty())
                return false;
        for (auto const& record : index) {
            ContainerSampleReader reader(opened.content, record);
            std::vector<float> out(size_t(record.frames) * record.channels);
            if (!reader.readFloats(out.data(), 0, record.frames))
                return false;
        }
        return true;
    };
    ASSERT_TRUE(usable(full));
    // Every strict prefix, from empty up to one byte short, must fail somewhere along those paths,
    // so a truncation is caught wherever it falls.
    for (size_t length = 0; length < full.size(); ++length)
        ASSERT_FALSE(usable(std::vector<uint8_t>(full.begin(), full.begin() + long(length)))) << "cut at " << length;

    Opened intact(full);
    std::vector<BlobSampleIndex> index;
    ASSERT_TRUE(intact.content.getSampleIndex(&index));
    // Positions for the damage cases: indexAt is the first index record, firstIndex is the first
    // sample's header, and firstData is its first data byte.
    uint64_t const indexAt = intact.content.sampleIndexOffset();
    uint64_t const firstIndex = index[0].headerOffset;
    uint64_t const firstData = index[0].dataOffset;
    struct Inflation {
        char const* name;
        uint64_t at;
        uint32_t value;
    };
    // Each case overwrites one little-endian 32-bit word of an intact copy. The values go beyond
    // the file (sizes, frames, block offsets) or set the top bit (1u << 31, 0x80000000), and every
    // one must be refused.
    Inflation const inflations[] = {
        {"header size", indexAt + 24, 1u << 30},
        {"data size", indexAt + 28, index[0].dataSize + 1000},
        {"start portion size", indexAt + 36, 1u << 31},
        {"frame count", indexAt + 40, 2000},
        {"block count", firstIndex, 100},
        {"block count negative", firstIndex, 0x80000000},
        {"last block offset", firstIndex + 4 * 4, index[0].dataSize + 1},
        {"middle block offset", firstIndex + 4 * 2, 0xFFFFFF00},
        {"first block mode", firstData, 0xFFFFFFFF},
    };
    for (auto const& inflation : inflations) {
        auto damaged = full;
        bytes::putLe32(damaged.data() + inflation.at, inflation.value);
        EXPECT_FALSE(usable(damaged)) << inflation.name;
    }
}

TEST(BlobFileReader, ReadsWholeRangesOnly) {
    // The process id in the name keeps test runs that happen at the same time from sharing a file.
    std::string const path = ::testing::TempDir() + "blob_reader_test_" + std::to_string(::getpid()) + ".blob";
    std::vector<uint8_t> bytes(100000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 13 + (i >> 8));
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);

    TEBlobFileReader reader;
    uint8_t out[16];
    EXPECT_FALSE(reader.readBlob(out, 0, 1)) << "not open";
    EXPECT_FALSE(reader.setPath(path + ".missing"));
    ASSERT_TRUE(reader.setPath(path));
    EXPECT_EQ(reader.getPath(), path);
    EXPECT_EQ(reader.blobSize(), 100000);
    // 99984 + 16 ends exactly at 100000 and succeeds. 99990 + 16 would run 6 bytes past the end
    // and fails as a whole. An offset near 2^64 wraps when the length is added and must still
    // fail.
    EXPECT_TRUE(reader.readBlob(out, 99984, 16));
    EXPECT_FALSE(reader.readBlob(out, 99990, 16)) << "a short read is a failure";
    EXPECT_FALSE(reader.readBlob(out, ~0ull - 4, 16));

    // Threads sharing one reader each get their own bytes.
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            std::vector<uint8_t> buffer(997);
            for (int i = 0; i < 300; ++i) {
                // Offsets stay below 99000, so each 997-byte read ends inside the file. The
                // per-thread start makes the threads read different places at once, so reads that
                // disturbed each other would return wrong bytes.
                uint64_t const at = uint64_t((t * 7919 + i * 331) % 99000);
                if (!reader.readBlob(buffer.data(), at, 997) ||
                    std::memcmp(buffer.data(), bytes.data() + at, 997) != 0)
                    ++mismatches;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(Container, WrittenContainerReadsBack) {
    auto const values = makeWave(Wave::Sine, 1, 100, 16);
    auto floatSample = makeSample("pad.wav", makeWave(Wave::Silence, 1, 10, 16), 1, 16);
    // The second sample is rewritten by hand as 32-bit float: 10 frames * 4 bytes = 40 bytes, all
    // zero except frame 1, which holds 0.25f.
    floatSample.bits = 32;
    floatSample.data.assign(40, 0);
    float const f = 0.25f;
    std::memcpy(floatSample.data.data() + 4, &f, 4);
    floatSample.frames = 10;
    // Uncompressed, with patch 7 and 250 ms of sample starts in the header. The first sample's
    // data is therefore 100 frames * 2 bytes = 200.
    auto const bytes = buildContainer({{"Kit", "text"}}, {makeSample("Kick.wav", values, 1, 16), floatSample}, false,
                                      {1, 1, 7, TestUuid, 250});
    Opened opened(bytes);
    ASSERT_TRUE(opened.content.initialise()) << opened.content.lastError();
    EXPECT_EQ(opened.content.versionPatch(), 7);
    EXPECT_EQ(opened.content.sampleStartsMsec(), 250);
    EXPECT_EQ(opened.content.getNumSamples(), 2);
    std::vector<BlobSampleIndex> index;
    ASSERT_TRUE(opened.content.getSampleIndex(&index));
    EXPECT_EQ(index[0].compressed, 0u);
    EXPECT_EQ(index[0].dataSize, 200u);
    EXPECT_EQ(index[1].bits, 32);
    ContainerSampleReader reader(opened.content, index[1]);
    float out[10];
    ASSERT_TRUE(reader.readFloats(out, 0, 10));
    // The float path must pass stored floats through unchanged.
    EXPECT_EQ(out[1], 0.25f);
    // Asking for 11 frames of a 10-frame sample fails instead of reading past it.
    EXPECT_FALSE(reader.readFloats(out, 0, 11));
}
