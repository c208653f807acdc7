// The sample pool: names, hashing, counted references, preload ranges and
// their updates.

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "engine/content/StreamBuffer.h"
#include "engine/content/StreamServer.h"
#include "engine/voice/Group.h"
#include "engine/voice/PreloadRanges.h"
#include "engine/voice/Sample.h"
#include "engine/voice/SamplePool.h"
#include "engine/voice/Zone.h"
#include "tests/streaming/StreamingFixtures.h"

namespace tarvo {
namespace {

// Registered once for the whole test binary, so every test in it writes text into the quiet sink
// instead of the real output.
struct QuietEnvironment : ::testing::Environment {
    void SetUp() override { setTextSink(&sink); }
    void TearDown() override { setTextSink(nullptr); }
    testing::QuietSink sink;
};
[[maybe_unused]] auto* const quiet = ::testing::AddGlobalTestEnvironment(new QuietEnvironment);

// Keeps what the pool hands over, marks filled buffers ready at once and
// frees handed-back buffers at once (single-threaded tests only).
class RecordingServer : public StreamServer {
public:
    // Counts one fill per handed-over chain and marks every buffer Ready at once. It never reports
    // fills back to the sample, so sample states do not become Loaded here.
    void fillPreloadBuffers(StreamBuffer* chain) override {
        ++fills;
        for (StreamBuffer* b = chain; b; b = b->next)
            b->state.store(StreamBuffer::Ready);
    }
    // Counts one delete per chain and frees each buffer in it, reading next before the delete.
    void deletePreloadBuffers(StreamBuffer* chain) override {
        ++deletes;
        while (chain) {
            StreamBuffer* next = chain->next;
            delete chain;
            chain = next;
        }
    }
    bool stream(StreamBuffer*) noexcept override { return false; }
    int fills = 0;
    int deletes = 0;
};

using Ranges = std::vector<std::pair<int64_t, int64_t>>;

// Sorted by start so comparisons do not depend on the order of the sample's list.
Ranges rangesOf(Sample const& s) {
    Ranges out;
    for (StreamBuffer* b = s.preloadList(); b; b = b->next)
        out.emplace_back(b->startFrame, b->endFrame);
    std::sort(out.begin(), out.end());
    return out;
}

class SamplePoolTest : public ::testing::Test {
protected:
    // The raw server pointer is kept only to read the fill and delete counters after the pool has
    // been given the server.
    SamplePoolTest() : server(new RecordingServer), pool(server) {}

    // A sample known to the content (state "Loaded") with `frames` frames.
    Sample* known(SampleRef& ref, char const* name, int frames, Zone* owner = nullptr) {
        // The owner must be set before get, because the reference is attached with whatever owner
        // it has at that moment. Setting frames, rate and the Loaded state by hand makes
        // updatePreload treat the sample as present in the content.
        ref.owner = owner;
        pool.get(name, &ref);
        ref.sample->frames = frames;
        ref.sample->sampleRate = 44100.0f;
        ref.sample->setState(Sample::Loaded);
        return ref.sample;
    }

    void setPool(int index, double value) {
        pool.setNumber(index, value);
    }

    RecordingServer* server;
    SamplePool pool;
};

TEST_F(SamplePoolTest, NamesMatchAcrossCaseAndSeparators) {
    struct Case {
        char const* first;
        char const* second;
        bool same;
    } const cases[] = {
        {"Drums\\Kick.wav", "drums/kick.WAV", true},
        {"a/b/c.wav", "A\\B\\C.WAV", true},
        {"kick.wav", "kick.wav2", false},
        {"kick.wav", "kick", false},
        {"snare.wav", "kick.wav", false},
        {"", "", true},
    };
    // Each case starts from an empty pool: both references are released at its end and the count
    // is checked to be back at 0.
    for (Case const& c : cases) {
        SampleRef a, b;
        pool.get(c.first, &a);
        pool.get(c.second, &b);
        EXPECT_EQ(a.sample == b.sample, c.same) << c.first << " / " << c.second;
        EXPECT_EQ(pool.getNumSamples(), c.same ? 1 : 2) << c.first << " / " << c.second;
        a.release();
        b.release();
        EXPECT_EQ(pool.getNumSamples(), 0);
    }
}

TEST_F(SamplePoolTest, StoredNameUsesSlashesAndIsCappedInLength) {
    SampleRef ref;
    pool.get("Drums\\Kick.wav", &ref);
    // Backslashes become slashes, but the case is stored exactly as given.
    EXPECT_STREQ(ref.sample->getName(), "Drums/Kick.wav");
    std::string const longName(5000, 'x');
    SampleRef other;
    pool.get(longName.c_str(), &other);
    // A 5000-character name is truncated to MaxNameLength characters rather than rejected.
    EXPECT_EQ(std::strlen(other.sample->getName()), size_t(SamplePool::MaxNameLength));
    SampleRef empty;
    pool.get(nullptr, &empty);
    EXPECT_STREQ(empty.sample->getName(), "");
}

TEST_F(SamplePoolTest, HashIsXorOfLowBitsTimesPosition) {
    // Takes the low 5 bits of each byte, multiplies them by the byte's position, XORs the results
    // and reduces modulo 2048. For "ab": 'a' gives 1 × 0 = 0 and 'b' gives 2 × 1 = 2, so the hash
    // is 2. The first character never contributes.
    auto reference = [](char const* name) {
        uint32_t h = 0;
        for (uint32_t i = 0; name[i]; ++i)
            h ^= (static_cast<uint32_t>(static_cast<uint8_t>(name[i])) & 0x1Fu) * i;
        return int(h % 2048);
    };
    for (char const* name : {"", "a", "Kick.wav", "drums/snare 01.wav", "ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ"})
        EXPECT_EQ(SamplePool::hash(name), reference(name)) << name;
    // ASCII upper and lower case differ only in bit 0x20, which the mask drops.
    EXPECT_EQ(SamplePool::hash("KICK.WAV"), SamplePool::hash("kick.wav"));
    // '/' keeps 0x0F and '\\' keeps 0x1C, so the hash tells the separators apart even though the
    // names match.
    EXPECT_NE(SamplePool::hash("a/bcdef"), SamplePool::hash("a\\bcdef"));
}

TEST_F(SamplePoolTest, LastReleaseDestroysTheSampleAndCountsDown) {
    SampleRef first, second;
    pool.get("kick.wav", &first);
    pool.get("KICK.wav", &second);
    ASSERT_EQ(first.sample, second.sample);
    EXPECT_EQ(first.sample->refCount(), 2);
    // getParameterValues has to run before kSamples is read, otherwise the figure is stale.
    auto samples = [&] {
        pool.getParameterValues();
        return int(pool.getNumber(SamplePool::kSamples));
    };
    EXPECT_EQ(samples(), 1);
    first.release();
    EXPECT_EQ(first.sample, nullptr);
    EXPECT_EQ(samples(), 1);
    EXPECT_EQ(second.sample->refCount(), 1);
    second.release();
    EXPECT_EQ(samples(), 0);
    // Releasing twice, or a reference never attached, changes nothing.
    second.release();
    SampleRef never;
    pool.release(&never);
    EXPECT_EQ(samples(), 0);
}

TEST_F(SamplePoolTest, ReferenceReleasesItselfWhenDestroyed) {
    {
        SampleRef scoped;
        pool.get("hat.wav", &scoped);
        EXPECT_EQ(pool.getNumSamples(), 1);
    }
    EXPECT_EQ(pool.getNumSamples(), 0);
}

// The pool keeps the first reference's owner, which here is null. A later reference with a zone
// does not change that, and the lookup ignores case.
TEST_F(SamplePoolTest, FindAnswersTheFirstReferencesOwner) {
    Zone zone(nullptr);
    SampleRef whole;
    pool.get("pad.wav", &whole);
    EXPECT_EQ(pool.find("pad.wav"), nullptr) << "first reference has no owner";
    SampleRef zoned(&zone);
    pool.get("pad.wav", &zoned);
    EXPECT_EQ(pool.find("PAD.WAV"), &zone);
    EXPECT_EQ(pool.find("missing.wav"), nullptr);
}

TEST(PreloadRangeTable, ZoneWindowsAreAlignedAndLimited) {
    // Preload and merge distances in frames. Windows are widened outward to multiples of 256. For
    // example, start 1000 becomes 768, and 1000 + 22050 = 23050 becomes 23296.
    constexpr int64_t P = 22050;  // 0.5 s at 44100 Hz
    constexpr int64_t M = 22050;
    constexpr int64_t Frames = 200000;
    struct Case {
        char const* what;
        PreloadZoneView zone;
        Ranges expected;
        bool wholeFromStart;
    } const cases[] = {
        {"start 1000", {1000, 0, 100000, false, false, 0, 0}, {{768, 23296}}, false},
        {"end limits the window", {1000, 0, 20000, false, false, 0, 0}, {{768, 20000}}, false},
        {"from the top", {0, 0, 100000, false, false, 0, 0}, {{0, 22272}}, true},
        {"aligned end still moves up", {0, 0, 100000, false, false, 0, 0}, {{0, 22272}}, true},
        {"start modulation widens both sides", {10000, 2000, 100000, false, false, 0, 0}, {{7936, 34304}}, false},
        {"start modulation below 0 clamps", {100, 5000, 100000, false, false, 0, 0}, {{0, 27392}}, false},
        {"loop limits by loop end and adds the loop window",
         {0, 0, 150000, false, true, 100000, 120000}, {{0, 22272}, {99840, 120000}}, false},
        // Its start moves between 0 and min(loop start, start modulation range).
        {"a loop that follows the start keeps its possible starts resident",
         {90000, 5000, 150000, false, true, 100000, 120000, true}, {{0, 27136}, {84992, 120000}}, false},
        {"reverse reads before the end", {0, 0, 100000, true, false, 0, 0}, {{77824, 100096}}, false},
        {"reverse window is limited by the frames", {0, 0, Frames, true, false, 0, 0}, {{177920, Frames}}, false},
        {"reverse loop window ends at loop end", {0, 0, 100000, true, true, 10000, 50000},
         {{27904, 50176}, {77824, 100096}}, false},
        {"empty when end is 0", {0, 0, 0, false, false, 0, 0}, {}, true},
    };
    // Case fields follow the zone view's order: start, start modulation, end, reverse, loop, loop
    // start, loop end and an optional flag. For the modulation case, 10000 - 2000 = 8000 rounds
    // down to 7936, and 12000 + 22050 = 34050 rounds up to 34304.
    for (Case const& c : cases) {
        PreloadRangeSet set;
        // The flag starts true and the function may only clear it; the empty case leaves it true.
        bool whole = true;
        zonePreloadRanges(c.zone, Frames, P, M, set, whole);
        Ranges got;
        for (auto const& r : set)
            got.emplace_back(r.start, r.end);
        EXPECT_EQ(got, c.expected) << c.what;
        EXPECT_EQ(whole, c.wholeFromStart) << c.what;
    }
}

// A gap equal to the merge distance still joins ranges: 1024 to 2048 joins, while 1024 to 2304
// leaves a 1280-frame gap and stays apart.
TEST(PreloadRangeTable, MergingJoinsNearRangesAndKeepsFarOnesApart) {
    struct Case {
        char const* what;
        Ranges added;
        int64_t merge;
        Ranges expected;
    } const cases[] = {
        {"contained", {{0, 1000}, {256, 512}}, 0, {{0, 1000}}},
        {"overlapping", {{0, 1000}, {768, 2048}}, 0, {{0, 2048}}},
        {"gap within merge distance", {{0, 1024}, {2048, 4096}}, 1024, {{0, 4096}}},
        {"gap beyond merge distance", {{0, 1024}, {2304, 4096}}, 1024, {{0, 1024}, {2304, 4096}}},
        {"bridge joins three", {{0, 256}, {1024, 1280}, {256, 1024}}, 0, {{0, 1280}}},
        {"sorted whatever the order", {{5000, 6000}, {0, 100}}, 0, {{0, 100}, {5000, 6000}}},
    };
    for (Case const& c : cases) {
        PreloadRangeSet set;
        for (auto const& [s, e] : c.added)
            addPreloadRange(set, {s, e}, c.merge);
        Ranges got;
        for (auto const& r : set)
            got.emplace_back(r.start, r.end);
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

// Zone b's window, 1024 to 23296, lies inside zone a's window, 768 to 23296, so the merged set
// holds just a's range.
TEST_F(SamplePoolTest, ZonesStartingCloseTogetherShareOneBuffer) {
    Zone a(nullptr), b(nullptr);
    a.start = 1000;
    b.start = 1100;
    a.end = b.end = 100000;
    SampleRef ra, rb;
    Sample* s = known(ra, "kick.wav", 100000, &a);
    known(rb, "kick.wav", 100000, &b);
    EXPECT_TRUE(pool.updatePreload());
    EXPECT_EQ(rangesOf(*s), (Ranges{{768, 23296}}));
    EXPECT_FALSE(s->wholeFromStart);
}

TEST_F(SamplePoolTest, WholeSampleUsersKeepEverythingResident) {
    SampleRef ref;
    // A reference without a zone loads the whole sample. Its end is capped at 12345 frames rather
    // than rounded up to 256.
    Sample* s = known(ref, "impulse.wav", 12345);
    pool.updatePreload();
    EXPECT_EQ(rangesOf(*s), (Ranges{{0, 12345}}));
    EXPECT_TRUE(s->wholeFromStart);
}

TEST_F(SamplePoolTest, UnknownSamplesGetNoBuffers) {
    SampleRef ref;
    pool.get("missing.wav", &ref);
    // updatePreload returns false when no visited sample was known, and neither filling nor a
    // state change happens.
    EXPECT_FALSE(pool.updatePreload()) << "no visited sample was known";
    EXPECT_EQ(ref.sample->preloadList(), nullptr);
    EXPECT_EQ(ref.sample->getState(), Sample::NotFound);
    EXPECT_EQ(server->fills, 0);
}

TEST_F(SamplePoolTest, UnchangedRangesAreLeftAloneAndKeepTheirState) {
    Zone zone(nullptr);
    zone.end = 50000;
    SampleRef ref;
    Sample* s = known(ref, "kick.wav", 50000, &zone);
    pool.updatePreload();
    StreamBuffer* first = s->preloadList();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(server->fills, 1);
    // Loaded is set by hand because RecordingServer never reports filled buffers.
    s->setState(Sample::Loaded);
    pool.updatePreload();
    EXPECT_EQ(s->preloadList(), first);
    EXPECT_EQ(server->fills, 1);
    EXPECT_EQ(server->deletes, 0);
    EXPECT_EQ(s->getState(), Sample::Loaded);
    // A real change replaces the list and hands the old one back.
    zone.start = 30000;
    pool.updatePreload();
    EXPECT_NE(s->preloadList(), first);
    EXPECT_EQ(server->fills, 2);
    EXPECT_EQ(server->deletes, 1);
    EXPECT_EQ(s->getState(), Sample::NotLoaded);
}

TEST_F(SamplePoolTest, PurgeEmptiesEveryListAndLoadAllRefills) {
    Zone zone(nullptr);
    zone.end = 50000;
    SampleRef a, b;
    Sample* kick = known(a, "kick.wav", 50000, &zone);
    Sample* pad = known(b, "pad.wav", 3000);
    pool.updatePreload();
    ASSERT_NE(kick->preloadList(), nullptr);
    ASSERT_NE(pad->preloadList(), nullptr);

    // UnloadAll empties every list on the next update, including lists whose ranges did not
    // change.
    setPool(SamplePool::kPurge, SamplePool::UnloadAll);
    EXPECT_TRUE(pool.needUpdatePreload()) << "changing Purge asks for an update";
    pool.updatePreload();
    EXPECT_EQ(kick->preloadList(), nullptr);
    EXPECT_EQ(pad->preloadList(), nullptr);
    int const fillsAfterPurge = server->fills;

    setPool(SamplePool::kPurge, SamplePool::LoadAll);
    // One fill per sample, since each sample hands over one chain.
    EXPECT_TRUE(pool.updatePreloadIfNeeded());
    EXPECT_EQ(rangesOf(*pad), (Ranges{{0, 3000}}));
    EXPECT_EQ(server->fills, fillsAfterPurge + 2);
}

TEST_F(SamplePoolTest, PreloadLengthChangesTheWindow) {
    Zone zone(nullptr);
    zone.end = 500000;
    SampleRef ref;
    Sample* s = known(ref, "kick.wav", 500000, &zone);
    // 2.0 s × 44100 = 88200 frames, rounded up to 88320. The merge distance reads 0.5 s here,
    // while at 0.2 s both values are equal.
    setPool(SamplePool::kPreload, 2.0);
    EXPECT_DOUBLE_EQ(pool.getMergeSeconds(), 0.5);
    pool.updatePreloadIfNeeded();
    EXPECT_EQ(rangesOf(*s), (Ranges{{0, 88320}}));  // 88200 moved above the next multiple of 256
    setPool(SamplePool::kPreload, 0.2);
    EXPECT_DOUBLE_EQ(pool.getMergeSeconds(), 0.2);
    pool.updatePreloadIfNeeded();
    // 0.2 s gives 8820 frames, rounded up to 8960.
    EXPECT_EQ(rangesOf(*s), (Ranges{{0, 8960}}));
}

// The mapping zone starting at 100000 adds 99840 to 122112, and the group zone starting at 0 adds
// 0 to 22272. Switching both off removes only the mapping zone's range.
TEST_F(SamplePoolTest, InactiveMappingsContributeNothingButInactiveGroupsDo) {
    Mapping mapping(nullptr);
    Group group(nullptr);
    Zone inMapping(&mapping), inGroup(&group);
    inMapping.start = 100000;
    inMapping.end = inGroup.end = 200000;
    SampleRef a, b;
    Sample* s = known(a, "loop.wav", 200000, &inMapping);
    known(b, "loop.wav", 200000, &inGroup);

    pool.updatePreload();
    EXPECT_EQ(rangesOf(*s), (Ranges{{0, 22272}, {99840, 122112}}));

    mapping.active = 0;
    group.active = 0;
    pool.updatePreload();
    EXPECT_EQ(rangesOf(*s), (Ranges{{0, 22272}})) << "the group's switch does not take part";

    // With every zone in an inactive mapping the buffers go away.
    b.release();
    // Only the zone in the inactive mapping still refers to the sample, so no range remains and
    // the list is emptied.
    pool.updatePreload();
    EXPECT_EQ(s->preloadList(), nullptr);
}

TEST_F(SamplePoolTest, UpdateRequestsAreCountedAndConsumed) {
    SampleRef ref;
    known(ref, "pad.wav", 1000);
    EXPECT_FALSE(pool.needUpdatePreload());
    EXPECT_FALSE(pool.updatePreloadIfNeeded());
    EXPECT_EQ(server->fills, 0);
    // Two requests are consumed by one update, after which nothing is pending.
    pool.requestUpdatePreload();
    pool.requestUpdatePreload();
    EXPECT_TRUE(pool.updatePreloadIfNeeded());
    EXPECT_EQ(server->fills, 1);
    EXPECT_FALSE(pool.updatePreloadIfNeeded());
}

TEST_F(SamplePoolTest, ReadOnlyFiguresIgnoreWrites) {
    SampleRef ref;
    pool.get("a.wav", &ref);
    // Writing to a read-only figure is ignored; kSamples still reports the one sample present.
    setPool(SamplePool::kSamples, 99);
    pool.getParameterValues();
    EXPECT_EQ(pool.getNumber(SamplePool::kSamples), 1);
    EXPECT_EQ(pool.getNumber(SamplePool::kMB), 1) << "the server's figure is at least 1 MB";
}

// A generation waits for the number of fills it was started with. Fills tagged with an older
// generation are ignored, so only the second set's single fill makes the sample Loaded.
TEST(SampleState, GenerationsCountFilledBuffers) {
    SamplePool pool;
    SampleRef ref;
    pool.get("x.wav", &ref);
    Sample* s = ref.sample;
    s->setState(Sample::Loaded);
    uint32_t const first = s->beginPreloadGeneration(2);
    EXPECT_EQ(s->getState(), Sample::NotLoaded);
    s->preloadBufferFilled(first);
    EXPECT_EQ(s->getState(), Sample::NotLoaded);
    uint32_t const second = s->beginPreloadGeneration(1);
    s->preloadBufferFilled(first);  // late news of the replaced set
    EXPECT_EQ(s->getState(), Sample::NotLoaded);
    s->preloadBufferFilled(second);
    EXPECT_EQ(s->getState(), Sample::Loaded);
}

}  // namespace
}  // namespace tarvo
