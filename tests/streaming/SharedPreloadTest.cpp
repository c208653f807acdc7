// Preload data shared between engine instances of one process.

#include <gtest/gtest.h>

#include <memory>

#include "engine/content/DiskStreamServer.h"
#include "engine/content/SharedPreload.h"
#include "engine/voice/Sample.h"
#include "engine/voice/SamplePool.h"
#include "engine/voice/Zone.h"
#include "tests/streaming/StreamingFixtures.h"

namespace tarvo {
namespace {

using testing::FakeContent;
using testing::holdsFrames;
using testing::TestSample;

// One engine instance: its own adapter, server and pool on shared content.
struct Instance {
    // Attach happens before the pool is built. The destructor undoes this in reverse: it drops
    // references, then the pool, then detaches.
    Instance(IContentManager* content, std::string const& identity) : adapter(content) {
        PreloadSharing_AttachInstance(&adapter, identity);
        pool = std::make_unique<SamplePool>(new DiskStreamServer(&adapter, 64, false));
    }
    ~Instance() {
        refs.clear();
        pool.reset();
        PreloadSharing_DetachInstance(&adapter);
    }
    Sample* use(std::string const& name, std::vector<BlobSampleIndex> const& index) {
        refs.push_back(std::make_unique<SampleRef>());
        pool->get(name.c_str(), refs.back().get());
        // The index is reapplied after every get so the newly added sample is matched too.
        pool->applySampleIndex(index, &adapter);
        return refs.back()->sample;
    }
    DiskStreamServer* server() { return static_cast<DiskStreamServer*>(pool->streamServer()); }
    // runOnce processes the requested fills on the calling thread, so the data is in place when
    // load returns.
    void load() {
        pool->updatePreload();
        server()->runOnce();
    }

    ContentAdapter adapter;
    std::unique_ptr<SamplePool> pool;
    std::vector<std::unique_ptr<SampleRef>> refs;
};

class SharedPreloadTest : public ::testing::Test {
protected:
    // Three stereo samples of 30000 frames. Only the middle one is compressed, so both content
    // paths are shared.
    SharedPreloadTest() {
        for (int i = 0; i < 3; ++i) {
            samples.push_back(testing::makeTestSample("s" + std::to_string(i) + ".wav", 30000, 2));
            if (i == 1)
                content.addCompressed(samples.back());
            else
                content.addUncompressed(samples.back(), 2000);
        }
    }
    // Runs after the test body's instances are gone, so every registry entry must have been
    // released by then.
    void TearDown() override { EXPECT_EQ(SharedPreload::instance().entryCount(), 0) << "an entry outlived its instances"; }

    FakeContent content;
    std::vector<TestSample> samples;
};

TEST_F(SharedPreloadTest, TwoInstancesOnOneFileLoadEachRangeOnce) {
    auto first = std::make_unique<Instance>(&content, "file-1");
    Instance second(&content, "file-1");
    EXPECT_EQ(SharedPreload::instance().instancesSharing(&second.adapter), 2);
    std::vector<Sample*> a, b;
    for (auto const& s : samples) {
        a.push_back(first->use(s.name, content.index()));
        b.push_back(second.use(s.name, content.index()));
    }
    first->load();
    int const readsAfterFirst = content.reads.load();
    second.load();
    // Counting reads on the shared content shows the second instance took the first instance's
    // data instead of reading.
    EXPECT_EQ(content.reads.load(), readsAfterFirst) << "the second instance read nothing";
    for (size_t i = 0; i < samples.size(); ++i) {
        StreamBuffer* mine = a[i]->preloadList();
        StreamBuffer* theirs = b[i]->preloadList();
        ASSERT_TRUE(mine && theirs);
        EXPECT_EQ(mine->data, theirs->data) << "shared, not copied";
        EXPECT_FALSE(theirs->ownsData);
        EXPECT_TRUE(holdsFrames(*theirs, samples[i]));
        EXPECT_EQ(b[i]->getState(), Sample::Loaded);
    }
    // One live range per sample.
    EXPECT_EQ(SharedPreload::instance().liveRanges(&second.adapter), 3);

    // The first instance goes away: the second keeps its data.
    first.reset();
    EXPECT_EQ(SharedPreload::instance().instancesSharing(&second.adapter), 1);
    for (size_t i = 0; i < samples.size(); ++i)
        EXPECT_TRUE(holdsFrames(*b[i]->preloadList(), samples[i]));

    // Unloading the last user of a range frees it.
    second.pool->setNumber(SamplePool::kPurge, SamplePool::UnloadAll);
    second.load();
    EXPECT_EQ(SharedPreload::instance().liveRanges(&second.adapter), 0);
}

// A different identity gives a separate entry, so equal sample names across files never share
// data.
TEST_F(SharedPreloadTest, SameUuidInDifferentFilesSharesNothing) {
    FakeContent other;  // same UUID, different bytes
    TestSample const impostor = testing::makeTestSample("s0.wav", 30000, 1);
    other.addUncompressed(impostor, 0);
    Instance first(&content, "file-1");
    Instance second(&other, "file-2");
    EXPECT_EQ(SharedPreload::instance().entryCount(), 2);
    Sample* mine = first.use("s0.wav", content.index());
    Sample* theirs = second.use("s0.wav", other.index());
    first.load();
    second.load();
    EXPECT_TRUE(holdsFrames(*mine->preloadList(), samples[0]));
    EXPECT_TRUE(holdsFrames(*theirs->preloadList(), impostor));
    EXPECT_NE(mine->preloadList()->data, theirs->preloadList()->data);
}

TEST_F(SharedPreloadTest, SlotsBeyondTheFirstFilesCountLoadPrivately) {
    // The first instance's file knows one sample; a second view of the same
    // identity claims more (a stale or lying index).
    FakeContent small;
    small.addUncompressed(samples[0], 2000);
    Instance first(&small, "file-1");
    Instance second(&content, "file-1");
    // Index 2 is beyond the single sample known to the entry's first file, so this slot loads
    // privately and owns its data.
    Sample* third = second.use(samples[2].name, content.index());
    ASSERT_EQ(third->containerIndex(), 2);
    second.load();
    EXPECT_TRUE(holdsFrames(*third->preloadList(), samples[2]));
    EXPECT_TRUE(third->preloadList()->ownsData) << "not taken into the cache";
    EXPECT_EQ(SharedPreload::instance().liveRanges(&second.adapter), 0);
}

// Two instances with an empty identity get two entries and never share.
TEST_F(SharedPreloadTest, UnknownFileIdentityNeverShares) {
    Instance first(&content, "");
    Instance second(&content, "");
    EXPECT_EQ(SharedPreload::instance().entryCount(), 2);
    Sample* a = first.use(samples[0].name, content.index());
    Sample* b = second.use(samples[0].name, content.index());
    first.load();
    second.load();
    EXPECT_NE(a->preloadList()->data, b->preloadList()->data);
}

// The identity ends in ":" followed by the file size, here 3 bytes. Once the file is removed the
// identity is empty.
TEST(SharedPreloadIdentity, NamesDeviceInodeAndSize) {
    char path[] = "/tmp/tesk-idXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "abc", 3), 3);
    close(fd);
    std::string const id = SharedPreload::identityOfFile(path);
    EXPECT_NE(id, "");
    EXPECT_EQ(id.substr(id.rfind(':')), ":3");
    std::remove(path);
    EXPECT_EQ(SharedPreload::identityOfFile(path), "");
}

}  // namespace
}  // namespace tarvo
