// Streaming speed, each figure next to a baseline measured in the same run:
// - frames per second the stream server delivers from a container of
//   compressed samples into resident buffers, against reading the same
//   compressed bytes with plain pread (counter "vs_pread" = server / pread);
// - updatePreload for 10,000 samples whose ranges change, against the same
//   walk when nothing changes (counter "vs_unchanged").

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/content/DiskStreamServer.h"
#include "engine/content/MonolithWriter.h"
#include "engine/content/StreamBuffer.h"
#include "engine/content/TEBlobFileReader.h"
#include "engine/content/TEContentManager.h"
#include "engine/model/TextSink.h"
#include "engine/voice/Sample.h"
#include "engine/voice/SamplePool.h"
#include "engine/voice/Zone.h"

namespace tarvo {
namespace {

// Text sent here is dropped.
class QuietSink : public ITextSink {
public:
    void debugText(char const*, int) override {}
    void errorText(char const*, int) override {}
};

using Clock = std::chrono::steady_clock;

// A temporary container of 16 stereo 16-bit samples, 88200 frames each, is written once. The
// destructor deletes it.
struct ContainerFile {
    static constexpr int Samples = 16;
    static constexpr int Frames = 88200;  // 2 s stereo each
    ContainerFile() {
        path = "/tmp/tesk-bm-streamXXXXXX";
        // mkstemp rewrites the XXXXXX in place, which is why the writable path.data() is passed.
        int fd = mkstemp(path.data());
        FILE* file = fdopen(fd, "w+b");
        ContainerWriter writer(file);
        // The header is written with one metadata entry and announces Samples entries to follow.
        writer.begin({1, 1, 0, "0123abcd-4567-89ef-ABCD-0123456789ab", 0}, {{"kit", "{}"}}, Samples);
        for (int i = 0; i < Samples; ++i) {
            MonolithSample m;
            m.name = "s" + std::to_string(i) + ".wav";
            m.channels = 2;
            m.frames = Frames;
            for (int f = 0; f < Frames; ++f)
                for (int c = 0; c < 2; ++c) {
                    // The frequency rises with the sample index and each channel gets its own
                    // phase. The (f * 31) % 97 term adds 0..96, so the peak of 12096 fits in
                    // int16.
                    auto v = int16_t(12000 * std::sin(0.01 * f * (i + 1) + c) + (f * 31 % 97));
                    // The bytes are stored low byte first.
                    m.data.push_back(uint8_t(v));
                    m.data.push_back(uint8_t(uint16_t(v) >> 8));
                }
            writer.addSample(m, true);
        }
        writer.finish();
        // fclose also closes the descriptor from mkstemp.
        fclose(file);
    }
    ~ContainerFile() { std::remove(path.c_str()); }
    std::string path;
};

// Keeps the server's progress lines out of the benchmark output.
struct QuietScope {
    // sink is declared before previous, so it is constructed by the time its address is installed.
    // On destruction the previous sink is put back.
    QuietScope() : previous(setTextSink(&sink)) {}
    ~QuietScope() { setTextSink(previous); }
    QuietSink sink;
    ITextSink* previous;
};

// The reader, blob adapter, content manager and adapter are chained so getSampleIndex lists the
// container's samples.
void BM_StreamServerDelivery(benchmark::State& state) {
    QuietScope quiet;
    ContainerFile container;
    TEBlobFileReader reader;
    reader.setPath(container.path);
    BlobAccessAdapter blob(&reader);
    TEContentManager manager;
    manager.setBlobAccessAdapter(&blob);
    ContentAdapter adapter(&manager);
    std::vector<BlobSampleIndex> index;
    adapter.getSampleIndex(&index);

    auto* server = new DiskStreamServer(&adapter, 256, false);
    SamplePool pool(server);
    std::vector<std::unique_ptr<SampleRef>> refs;
    // Each index entry gets its own SampleRef from the pool before applySampleIndex binds them to
    // the container.
    for (auto const& record : index) {
        refs.push_back(std::make_unique<SampleRef>());
        pool.get(record.name, refs.back().get());
    }
    pool.applySampleIndex(index, &adapter);

    constexpr int RangeFrames = 8192;
    std::vector<StreamBuffer> buffers(refs.size());
    int fd = ::open(container.path.c_str(), O_RDONLY);
    std::vector<uint8_t> scratch;
    double serverSeconds = 0, preadSeconds = 0;
    int64_t frames = 0;
    int round = 0;
    for (auto _ : state) {
        // The start is (round * 8192) mod 80008, rounded down to a multiple of 256. For example,
        // round 10 gives 81920 mod 80008 = 1912, which becomes 1792.
        int const start = (round++ * RangeFrames) % (ContainerFile::Frames - RangeFrames) / 256 * 256;
        auto t0 = Clock::now();
        for (size_t i = 0; i < refs.size(); ++i)
            server->requestRange(&buffers[i], refs[i]->sample, start, start + RangeFrames);
        // All 16 ranges are requested first, and then one runOnce does the work inside the timed
        // span.
        server->runOnce();
        auto t1 = Clock::now();
        // Baseline: the compressed blocks of the same ranges, read with pread.
        for (auto const& record : index) {
            // Per-block size is estimated as dataSize over the 256-frame blocks, rounded up. For
            // 88200 frames that is 345 blocks.
            uint64_t const perBlock = record.dataSize / ((record.frames + 255) / 256);
            // 8192 / 256 = 32 blocks per range.
            uint64_t const bytes = perBlock * (RangeFrames / 256);
            scratch.resize(bytes);
            ssize_t got = pread(fd, scratch.data(), bytes, off_t(record.dataOffset + perBlock * (start / 256)));
            benchmark::DoNotOptimize(got);
        }
        auto t2 = Clock::now();
        serverSeconds += std::chrono::duration<double>(t1 - t0).count();
        preadSeconds += std::chrono::duration<double>(t2 - t1).count();
        // Both sides are credited the same 16 * 8192 frames per iteration.
        frames += int64_t(RangeFrames) * int64_t(refs.size());
        for (auto& b : buffers)
            benchmark::DoNotOptimize(b.data);
    }
    ::close(fd);
    state.counters["server_frames_per_s"] = double(frames) / serverSeconds;
    state.counters["pread_frames_per_s"] = double(frames) / preadSeconds;
    // pread time over server time equals the server rate over the pread rate.
    state.counters["vs_pread"] = preadSeconds / serverSeconds;
    refs.clear();
}
BENCHMARK(BM_StreamServerDelivery)->Unit(benchmark::kMillisecond);

// Hands chains straight back: measures the pool's own work.
class NullServer : public StreamServer {
public:
    void fillPreloadBuffers(StreamBuffer*) override {}
    // next is saved before each delete, because the node is freed.
    void deletePreloadBuffers(StreamBuffer* chain) override {
        while (chain) {
            StreamBuffer* next = chain->next;
            delete chain;
            chain = next;
        }
    }
    bool stream(StreamBuffer*) noexcept override { return false; }
};

// Starts cycle through 0 to 6000 in steps of 1000 against an end of 400000. Marking each sample
// Loaded with 400000 frames gives updatePreload real ranges to work on.
void BM_UpdatePreload10000Samples(benchmark::State& state) {
    SamplePool pool(new NullServer);
    constexpr int Count = 10000;
    std::vector<std::unique_ptr<Zone>> zones;
    std::vector<std::unique_ptr<SampleRef>> refs;
    for (int i = 0; i < Count; ++i) {
        zones.push_back(std::make_unique<Zone>(nullptr));
        zones.back()->start = (i % 7) * 1000;
        zones.back()->end = 400000;
        refs.push_back(std::make_unique<SampleRef>(zones.back().get()));
        pool.get(("kit/sample " + std::to_string(i) + ".wav").c_str(), refs.back().get());
        refs.back()->sample->frames = 400000;
        refs.back()->sample->setState(Sample::Loaded);
    }
    // The first population runs before timing, so no timed call is the first one.
    pool.updatePreload();
    double changed = 0, unchanged = 0;
    bool longer = false;
    for (auto _ : state) {
        longer = !longer;
        // Preload alternates between 0.6 and 0.5, so the first updatePreload of each iteration
        // sees a change. The repeated call right after it sees none.
        pool.setNumber(SamplePool::kPreload, longer ? 0.6 : 0.5);
        auto t0 = Clock::now();
        pool.updatePreload();
        auto t1 = Clock::now();
        pool.updatePreload();
        auto t2 = Clock::now();
        changed += std::chrono::duration<double>(t1 - t0).count();
        unchanged += std::chrono::duration<double>(t2 - t1).count();
    }
    // The sums are divided by iterations times 10000, which gives nanoseconds per sample.
    state.counters["ns_per_sample_changed"] = changed * 1e9 / (double(state.iterations()) * Count);
    state.counters["ns_per_sample_unchanged"] = unchanged * 1e9 / (double(state.iterations()) * Count);
    state.counters["vs_unchanged"] = changed / unchanged;
    refs.clear();
}
BENCHMARK(BM_UpdatePreload10000Samples)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvo
