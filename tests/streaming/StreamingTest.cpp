// Loading ranges from the content: start portions, compressed samples,
// failed reads, unloading, offline mode and the disk thread.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "engine/content/DiskStreamServer.h"
#include "engine/content/MonolithWriter.h"
#include "engine/content/StreamBufferPlayer.h"
#include "engine/content/StreamedSample.h"
#include "engine/content/TEBlobFileReader.h"
#include "engine/content/TEContentManager.h"
#include "engine/voice/Sample.h"
#include "engine/voice/SamplePool.h"
#include "engine/voice/Zone.h"
#include "tests/streaming/StreamingFixtures.h"

namespace tarvo {
namespace {

using testing::FakeContent;
using testing::holdsFrames;
using testing::TestSample;

// Waits up to five seconds for `done`.
template <typename Done>
bool eventually(Done done) {
    // Polls every millisecond, 5000 times, then checks once more, so a condition that becomes true
    // during the last sleep still counts.
    for (int i = 0; i < 5000; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

// A pool over fake content; the disk thread runs only when asked.
struct Rig {
    // Members are built in declaration order: content exists before adapter wraps it, adapter
    // before the server gets its address, and the server before the pool. With thread false, the
    // tests drive the server by calling runOnce themselves.
    explicit Rig(bool thread = false, int requestCapacity = 64)
        : adapter(&content), server(new DiskStreamServer(&adapter, requestCapacity, thread)), pool(server) {}

    // Attaches `ref` and then tells the pool what the content holds.
    Sample* use(SampleRef& ref, std::string const& name) {
        // The ref is attached first, so the pool knows the name before the content's index gives
        // the sample its layout.
        pool.get(name.c_str(), &ref);
        pool.applySampleIndex(content.index(), &adapter);
        return ref.sample;
    }

    FakeContent content;
    ContentAdapter adapter;
    DiskStreamServer* server;
    SamplePool pool;
};

struct RangeCase {
    char const* what;
    int start;
    int end;
};

// The ranges sit around the 1000-frame start portion of a 3000-frame sample. For example,
// 768..1280 takes 232 frames from the start portion and 280 from the data, and 2900..3200 asks for
// 200 frames past the end.
constexpr RangeCase StraddleCases[] = {
    {"inside the start portion", 0, 256},
    {"ends at the start portion's end", 512, 1000},
    {"straddles the start portion's end", 768, 1280},
    {"begins at the data", 1000, 2000},
    {"inside the data", 2048, 2816},
    {"runs past the sample's end", 2900, 3200},
    {"the whole sample", 0, 3000},
};

// A fresh Rig for each channel count keeps the sample alone in its content, at the offsets worked
// out in the fixtures.
TEST(StreamedSampleLoad, UncompressedRangesComeOutContiguous) {
    for (int channels : {1, 2}) {
        Rig rig;
        TestSample const s = testing::makeTestSample("raw.wav", 3000, channels);
        rig.content.addUncompressed(s, 1000);
        SampleRef ref;
        Sample* sample = rig.use(ref, "raw.wav");
        ASSERT_EQ(sample->getState(), Sample::Loaded);
        for (RangeCase const& c : StraddleCases) {
            StreamBuffer buffer(sample, c.start, c.end);
            EXPECT_TRUE(sample->loadSampleData(&buffer)) << c.what;
            EXPECT_TRUE(holdsFrames(buffer, s)) << c.what << ", " << channels << " channels";
            // Raw samples are expected to load into a buffer that owns its copy and is not marked
            // compressed.
            EXPECT_FALSE(buffer.compressed);
            EXPECT_TRUE(buffer.ownsData);
        }
    }
}

TEST(StreamedSampleLoad, CompressedRangesDecodeToFloats) {
    for (int channels : {1, 2}) {
        Rig rig;
        TestSample const s = testing::makeTestSample("packed.wav", 3000, channels);
        rig.content.addCompressed(s);
        SampleRef ref;
        Sample* sample = rig.use(ref, "packed.wav");
        // Compressed samples are expected to report 4 bytes per channel value (8 for stereo),
        // unlike the 2 bytes per value stored raw.
        EXPECT_EQ(sample->bytesPerFrame(), channels * 4);
        for (RangeCase const& c : StraddleCases) {
            StreamBuffer buffer(sample, c.start, c.end);
            EXPECT_TRUE(sample->loadSampleData(&buffer)) << c.what;
            EXPECT_TRUE(buffer.compressed) << c.what;
            EXPECT_TRUE(holdsFrames(buffer, s)) << c.what << ", " << channels << " channels";
        }
    }
}

TEST(StreamedSampleLoad, EmptyRangeIsLoadedWithoutData) {
    Rig rig;
    rig.content.addUncompressed(testing::makeTestSample("a.wav", 1000), 0);
    SampleRef ref;
    Sample* sample = rig.use(ref, "a.wav");
    // The empty range 500..500 must succeed and be ready with no data. The range starting at -256
    // must be refused, leaving its buffer Empty.
    StreamBuffer buffer(sample, 500, 500);
    EXPECT_TRUE(sample->loadSampleData(&buffer));
    EXPECT_TRUE(buffer.isReady());
    EXPECT_EQ(buffer.data, nullptr);
    StreamBuffer negative(sample, -256, 100);
    EXPECT_FALSE(sample->loadSampleData(&negative));
    EXPECT_EQ(negative.state.load(), StreamBuffer::Empty);
}

// Failed and short reads, for both kinds of sample and both load paths.
TEST(StreamedSampleLoad, FailedOrShortReadsLeaveBuffersEmpty) {
    for (bool compressed : {false, true}) {
        for (FakeContent::Mode mode : {FakeContent::Fail, FakeContent::Short}) {
            SCOPED_TRACE(std::string(compressed ? "compressed" : "raw") + (mode == FakeContent::Fail ? " fail" : " short"));
            Rig rig;
            TestSample const s = testing::makeTestSample("a.wav", 50000, 2);
            if (compressed)
                rig.content.addCompressed(s);
            else
                rig.content.addUncompressed(s, 4000);
            SampleRef ref;
            Sample* sample = rig.use(ref, "a.wav");
            BlobSampleIndex const& record = rig.content.at(0);
            // Only the data portion fails. For the raw sample the 4000-frame start portion stays
            // readable, so both the whole-sample preload and frames 20000..30000 must touch
            // failing bytes. For the compressed sample the block index stays readable and only
            // block data fails.
            rig.content.failReads(record.dataOffset, record.dataOffset + record.dataSize, mode);

            // Preload path: the whole sample must come from the failing data.
            rig.pool.updatePreload();
            // One manual round of the server handles what updatePreload asked for.
            rig.server->runOnce();
            StreamBuffer* preload = sample->preloadList();
            ASSERT_NE(preload, nullptr);
            EXPECT_EQ(preload->state.load(), StreamBuffer::Empty);
            EXPECT_EQ(preload->data, nullptr);
            EXPECT_EQ(sample->getState(), Sample::NotLoaded);
            // Starts at Found, so the check below shows that acquirePreloadBuffer overwrote it
            // with NotFilled.
            Sample::Lookup why = Sample::Lookup::Found;
            EXPECT_EQ(sample->acquirePreloadBuffer(0, &why), nullptr);
            EXPECT_EQ(why, Sample::Lookup::NotFilled);

            // Stream path: a voice's request.
            StreamBuffer voiceBuffer;
            ASSERT_TRUE(rig.server->requestRange(&voiceBuffer, sample, 20000, 30000));
            rig.server->runOnce();
            EXPECT_EQ(voiceBuffer.state.load(), StreamBuffer::Empty);
            EXPECT_EQ(voiceBuffer.data, nullptr);
            float out[4] = {};
            // Conversion from the Empty buffer must be refused, so no filler left by a short read
            // reaches the output.
            EXPECT_FALSE(voiceBuffer.toFloatBuffer(out, 20000, 1, 1.0f));

            // The same request succeeds once reads work again.
            rig.content.healReads();
            // The same buffer is requested again, so an Empty buffer left by a failed load must be
            // reusable.
            ASSERT_TRUE(rig.server->requestRange(&voiceBuffer, sample, 20000, 30000));
            rig.server->runOnce();
            EXPECT_TRUE(holdsFrames(voiceBuffer, s));
        }
    }
}

TEST(StreamedSampleLoad, BrokenBlockIndexFailsTheLoad) {
    Rig rig;
    TestSample const s = testing::makeTestSample("a.wav", 5000);
    rig.content.addCompressed(s);
    SampleRef ref;
    Sample* sample = rig.use(ref, "a.wav");
    BlobSampleIndex const& record = rig.content.at(0);
    // Fails only the block index. Because the start portion shares these bytes, loading frames
    // 0..256 cannot read either.
    rig.content.failReads(record.headerOffset, record.headerOffset + record.headerSize, FakeContent::Fail);
    StreamBuffer buffer(sample, 0, 256);
    EXPECT_FALSE(sample->loadSampleData(&buffer));
    EXPECT_EQ(buffer.state.load(), StreamBuffer::Empty);
    auto* streamed = static_cast<StreamedSample*>(sample);
    // getCompressedData must reject a negative offset, a zero length, and a length one byte beyond
    // the data portion.
    EXPECT_EQ(streamed->getCompressedData(-1, 10), nullptr);
    EXPECT_EQ(streamed->getCompressedData(0, 0), nullptr);
    EXPECT_EQ(streamed->getCompressedData(0, int(record.dataSize) + 1), nullptr);
}

TEST(DiskStreamServer, PreloadsBecomeResidentAndTheSampleLoaded) {
    Rig rig;
    TestSample const a = testing::makeTestSample("a.wav", 60000, 2);
    TestSample const b = testing::makeTestSample("b.wav", 9000);
    rig.content.addUncompressed(a, 1000);
    rig.content.addCompressed(b);
    Zone zone(nullptr);
    // Only frames 30000..60000 of a are covered by the zone; b has no zone.
    zone.start = 30000;
    zone.end = 60000;
    SampleRef ra(&zone), rb;
    Sample* sa = rig.use(ra, "a.wav");
    Sample* sb = rig.use(rb, "b.wav");
    EXPECT_TRUE(rig.pool.updatePreload());
    EXPECT_TRUE(rig.pool.loading());
    EXPECT_EQ(sa->getState(), Sample::NotLoaded);
    // The test expects two manual rounds to finish both preloads.
    rig.server->runOnce();
    rig.server->runOnce();
    EXPECT_FALSE(rig.pool.loading());
    EXPECT_EQ(sa->getState(), Sample::Loaded);
    EXPECT_EQ(sb->getState(), Sample::Loaded);
    for (Sample* s : {sa, sb})
        for (StreamBuffer* buf = s->preloadList(); buf; buf = buf->next)
            EXPECT_TRUE(holdsFrames(*buf, s == sa ? a : b)) << s->getName();
    EXPECT_GT(rig.server->preloadedKB(), 0);
}

TEST(DiskStreamServer, UnloadingWaitsForThePlayingVoice) {
    Rig rig;
    TestSample const s = testing::makeTestSample("a.wav", 100000);
    rig.content.addUncompressed(s, 0);
    Zone zone(nullptr);
    zone.end = 100000;
    SampleRef ref(&zone);
    Sample* sample = rig.use(ref, "a.wav");
    rig.pool.updatePreload();
    rig.server->runOnce();

    // Stands in for a voice playing frame 100; it holds this buffer until stopPlaying.
    StreamBuffer* playing = sample->acquirePreloadBuffer(100);
    ASSERT_NE(playing, nullptr);
    // Moving the zone start to 50000 drops frame 100 from the preload list. The held buffer must
    // still stay intact and waiting through three server rounds.
    zone.start = 50000;
    rig.pool.updatePreload();
    EXPECT_FALSE(sample->preloadList()->contains(100));
    for (int round = 0; round < 3; ++round)
        rig.server->runOnce();
    EXPECT_EQ(rig.server->buffersAwaitingUnload(), 1u);
    EXPECT_TRUE(holdsFrames(*playing, s)) << "the voice still reads intact data";

    // Once the voice lets go, a single round frees the buffer.
    playing->stopPlaying();
    rig.server->runOnce();
    EXPECT_EQ(rig.server->buffersAwaitingUnload(), 0u);
}

TEST(DiskStreamServer, UnloadingWaitsForALookupInProgress) {
    Rig rig;
    rig.content.addUncompressed(testing::makeTestSample("a.wav", 10000), 0);
    SampleRef ref;
    rig.use(ref, "a.wav");
    rig.pool.updatePreload();
    rig.server->runOnce();
    // An open lookup must delay freeing: purging everything leaves one buffer waiting until
    // endPreloadLookup is called.
    rig.server->beginPreloadLookup();
    rig.pool.setNumber(SamplePool::kPurge, SamplePool::UnloadAll);
    rig.pool.updatePreload();
    rig.server->runOnce();
    EXPECT_EQ(rig.server->buffersAwaitingUnload(), 1u);
    rig.server->endPreloadLookup();
    rig.server->runOnce();
    EXPECT_EQ(rig.server->buffersAwaitingUnload(), 0u);
    EXPECT_EQ(rig.server->preloadedKB(), 0);
}

TEST(DiskStreamServer, RequestsAreRefusedWhileBusyOrWhenTheQueueIsFull) {
    // With a queue of two, a third pending request is refused, and a buffer still being filled
    // cannot be requested again. Refused requests must not change a's startFrame or c's state.
    Rig rig(false, 2);
    rig.content.addUncompressed(testing::makeTestSample("a.wav", 10000), 0);
    SampleRef ref;
    Sample* sample = rig.use(ref, "a.wav");
    StreamBuffer a, b, c;
    EXPECT_TRUE(rig.server->requestRange(&a, sample, 0, 256));
    EXPECT_FALSE(rig.server->requestRange(&a, sample, 256, 512)) << "still being filled";
    EXPECT_EQ(a.startFrame, 0);
    EXPECT_TRUE(rig.server->requestRange(&b, sample, 256, 512));
    EXPECT_FALSE(rig.server->requestRange(&c, sample, 512, 768)) << "queue full";
    EXPECT_EQ(c.state.load(), StreamBuffer::Empty);
    rig.server->runOnce();
    EXPECT_TRUE(a.isReady());
    EXPECT_TRUE(b.isReady());
    // After one round empties the queue, c is accepted.
    EXPECT_TRUE(rig.server->requestRange(&c, sample, 512, 768));
}

TEST(DiskStreamServer, RequestsOfADestroyedSampleAreDropped) {
    Rig rig;
    rig.content.addUncompressed(testing::makeTestSample("a.wav", 10000), 0);
    rig.content.addUncompressed(testing::makeTestSample("b.wav", 10000), 0);
    SampleRef ra, rb;
    Sample* a = rig.use(ra, "a.wav");
    Sample* b = rig.use(rb, "b.wav");
    StreamBuffer forA, forB;
    ASSERT_TRUE(rig.server->requestRange(&forA, a, 0, 256));
    ASSERT_TRUE(rig.server->requestRange(&forB, b, 0, 256));
    // Releasing the only ref to a must drop forA's queued request and leave it Empty, while forB
    // is already filled before the next runOnce.
    ra.release();
    EXPECT_EQ(forA.state.load(), StreamBuffer::Empty);
    EXPECT_TRUE(forB.isReady()) << "other requests are served, not lost";
    rig.server->runOnce();
}

TEST(DiskStreamServer, OfflineModeDeliversByTheNextBlock) {
    Rig rig;
    TestSample const s = testing::makeTestSample("a.wav", 40000);
    rig.content.addCompressed(s);
    Zone zone(nullptr);
    zone.end = 40000;
    SampleRef ref(&zone);
    Sample* sample = rig.use(ref, "a.wav");
    // The test expects that, once offline, updatePreload leaves the sample Loaded without any
    // runOnce.
    rig.server->offlineRendering(true);
    rig.pool.updatePreload();
    // Block 1: preloads and nothing requested yet.
    EXPECT_FALSE(rig.server->waiting());
    EXPECT_EQ(sample->getState(), Sample::Loaded);
    StreamBuffer voice;
    // The request must be complete by the time waiting() returns for the next block, with no
    // runOnce.
    ASSERT_TRUE(rig.server->requestRange(&voice, sample, 22272, 30000));
    // Block 2 starts: the range is there without the disk thread.
    EXPECT_FALSE(rig.server->waiting());
    EXPECT_TRUE(holdsFrames(voice, s));
    // Real time again: waiting only reports.
    rig.server->offlineRendering(false);
    // Back in real time, waiting() only reports pending work; the buffer stays busy until runOnce
    // fills it.
    ASSERT_TRUE(rig.server->requestRange(&voice, sample, 30000, 31000));
    EXPECT_TRUE(rig.server->waiting());
    EXPECT_TRUE(voice.isBusy());
    rig.server->runOnce();
    EXPECT_TRUE(holdsFrames(voice, s));
}

TEST(DiskStreamServer, OfflineLoaderAndDiskThreadTakeTurns) {
    // The disk thread keeps preloading (slow reads) while the audio thread
    // loads its requests itself; both use the pool's decoder buffer.
    Rig rig(true);
    std::vector<TestSample> samples;
    for (int i = 0; i < 6; ++i) {
        samples.push_back(testing::makeTestSample("s" + std::to_string(i) + ".wav", 30000, 2));
        rig.content.addCompressed(samples.back());
    }
    std::vector<std::unique_ptr<SampleRef>> refs;
    for (auto const& s : samples) {
        refs.push_back(std::make_unique<SampleRef>());
        rig.pool.get(s.name.c_str(), refs.back().get());
    }
    rig.pool.applySampleIndex(rig.content.index(), &rig.adapter);
    // Every read now sleeps 200 µs, which keeps the disk thread's preloads going while the blocks
    // below request ranges.
    rig.content.delayMicros = 200;
    rig.server->offlineRendering(true);
    rig.pool.updatePreload();
    StreamBuffer voice;
    for (int block = 0; block < 20; ++block) {
        Sample* sample = refs[size_t(block) % refs.size()]->sample;
        // Samples are taken round-robin and ranges advance 256 frames per block. For example,
        // block 7 asks s1 for frames 1792..2816.
        ASSERT_TRUE(rig.server->requestRange(&voice, sample, block * 256, block * 256 + 1024));
        EXPECT_FALSE(rig.server->waiting());
        EXPECT_TRUE(holdsFrames(voice, samples[size_t(block) % samples.size()])) << "block " << block;
    }
    for (auto const& ref : refs)
        EXPECT_EQ(ref->sample->getState(), Sample::Loaded);
}

TEST(DiskStreamServer, ThreadFillsSlowReadsAndReportsProgress) {
    struct Listener : ISampleLoadingListener {
        void sampleLoadingProgressed(double d, double t) override {
            done = d;
            total = t;
        }
        void sampleLoadingStart() override { ++starts; }
        std::atomic<double> done{0}, total{0};
        std::atomic<int> starts{0};
    } listener;
    // The listener is registered before the Rig exists and removed only after the Rig's scope has
    // ended.
    SamplePool::addSampleLoadingListener(&listener);
    {
        Rig rig(true);
        std::vector<TestSample> samples;
        std::vector<std::unique_ptr<SampleRef>> refs;
        for (int i = 0; i < 8; ++i) {
            samples.push_back(testing::makeTestSample("s" + std::to_string(i) + ".wav", 20000));
            rig.content.addUncompressed(samples.back(), 500);
            refs.push_back(std::make_unique<SampleRef>());
            rig.pool.get(samples.back().name.c_str(), refs.back().get());
        }
        rig.pool.applySampleIndex(rig.content.index(), &rig.adapter);
        // Slows every read by 500 µs, so the thread is still working while the test polls with
        // eventually().
        rig.content.delayMicros = 500;
        rig.pool.updatePreload();
        EXPECT_TRUE(eventually([&] { return !rig.pool.loading(); }));
        for (size_t i = 0; i < refs.size(); ++i) {
            EXPECT_EQ(refs[i]->sample->getState(), Sample::Loaded);
            EXPECT_TRUE(holdsFrames(*refs[i]->sample->preloadList(), samples[i]));
        }
        EXPECT_GE(listener.starts.load(), 1);
        // At the end, progress must be complete and counted in samples: 8 of 8.
        EXPECT_EQ(listener.done.load(), listener.total.load());
        EXPECT_EQ(listener.total.load(), 8.0);
    }
    StreamServer::removeSampleLoadingListener(&listener);
}

TEST(StreamBufferPlayer, LoopsInsideTheFirstBuffer) {
    Rig rig;
    TestSample const s = testing::makeTestSample("osc.wav", 2000);
    rig.content.addUncompressed(s, 0);
    Zone zone(nullptr);
    zone.end = 2000;
    zone.loop = 1;
    zone.loopStart = 100;
    zone.loopEnd = 104;  // frames 100..103 repeat
    SampleRef ref(&zone);
    Sample* sample = rig.use(ref, "osc.wav");
    rig.pool.updatePreload();
    rig.server->runOnce();
    StreamBufferPlayer player;
    // init is expected to succeed once the preload has been filled.
    ASSERT_TRUE(player.init(sample, &zone));
    float out[11] = {};
    int position = 98;
    // Fetching from position 98 must return 1, and the output must follow expectedFrames: it runs
    // to 103 and jumps back to 100.
    EXPECT_EQ(player.fetch(out, 10, position), 1);
    int const expectedFrames[] = {98, 99, 100, 101, 102, 103, 100, 101, 102, 103, 103};
    for (int i = 0; i < 11; ++i)
        EXPECT_FLOAT_EQ(out[i], s.expected(expectedFrames[i], 0)) << i;
    // The player holds the buffer: a purge cannot free it underneath.
    rig.pool.setNumber(SamplePool::kPurge, SamplePool::UnloadAll);
    rig.pool.updatePreload();
    rig.server->runOnce();
    // The purge must leave the player's buffer waiting; reset releases it and the next round frees
    // it.
    EXPECT_EQ(rig.server->buffersAwaitingUnload(), 1u);
    player.reset();
    rig.server->runOnce();
    EXPECT_EQ(rig.server->buffersAwaitingUnload(), 0u);
}

TEST(ContainerThroughPool, EverySampleOfAWrittenContainerBecomesResident) {
    // A container as the authoring tool writes it, read by the real content
    // manager from a file.
    std::vector<TestSample> samples;
    std::vector<MonolithSample> records;
    for (int i = 0; i < 5; ++i) {
        // Five samples of 7000, 10000, 13000, 16000 and 19000 frames, alternately mono and stereo.
        // Each value is written little-endian, as FakeContent does.
        samples.push_back(testing::makeTestSample("kit/s" + std::to_string(i) + ".wav", 7000 + 3000 * i, 1 + i % 2));
        MonolithSample m;
        m.name = samples.back().name;
        m.channels = samples.back().channels;
        m.frames = samples.back().frames();
        for (int16_t v : samples.back().values) {
            m.data.push_back(uint8_t(v));
            m.data.push_back(uint8_t(uint16_t(v) >> 8));
        }
        records.push_back(std::move(m));
    }
    for (bool compress : {false, true}) {
        SCOPED_TRACE(compress ? "compressed" : "raw");
        // mkstemp replaces XXXXXX with a unique suffix and opens the file.
        char path[] = "/tmp/tesk-streamXXXXXX";
        int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        FILE* file = fdopen(fd, "w+b");
        ContainerWriter writer(file);
        ASSERT_EQ(writer.begin({1, 1, 0, "0123abcd-4567-89ef-ABCD-0123456789ab", 0}, {{"kit", "{}"}}, records.size()), 0);
        for (auto const& m : records)
            ASSERT_EQ(writer.addSample(m, compress), 0);
        ASSERT_EQ(writer.finish(), 0);
        // The file is closed before reading, so the writer's buffered bytes are on disk when the
        // reader opens the path.
        fclose(file);

        TEBlobFileReader reader;
        ASSERT_TRUE(reader.setPath(path));
        BlobAccessAdapter blob(&reader);
        TEContentManager manager;
        manager.setBlobAccessAdapter(&blob);
        ContentAdapter adapter(&manager);
        std::vector<BlobSampleIndex> index;
        ASSERT_TRUE(adapter.getSampleIndex(&index)) << manager.lastError();
        {
            // The pool lives in its own scope, so it is destroyed before the file is removed.
            SamplePool pool(new DiskStreamServer(&adapter));
            std::vector<std::unique_ptr<SampleRef>> refs;
            for (auto const& s : samples) {
                refs.push_back(std::make_unique<SampleRef>());
                pool.get(s.name.c_str(), refs.back().get());
            }
            pool.applySampleIndex(index, &adapter);
            pool.updatePreload();
            // Polls up to five seconds for loading to finish, then checks each sample's first
            // preload buffer.
            EXPECT_TRUE(eventually([&] { return !pool.loading(); }));
            for (size_t i = 0; i < refs.size(); ++i) {
                Sample* s = refs[i]->sample;
                EXPECT_EQ(s->getState(), Sample::Loaded) << s->getName();
                ASSERT_NE(s->preloadList(), nullptr);
                EXPECT_TRUE(holdsFrames(*s->preloadList(), samples[i])) << s->getName();
            }
        }
        std::remove(path);
    }
}

}  // namespace
}  // namespace tarvo
