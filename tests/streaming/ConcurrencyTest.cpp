// The pool, the preload thread, the disk thread and an audio thread working
// at once. Meant to run under ThreadSanitizer as well (make test-tsan); in
// any build it checks that every buffer a reader gets holds the right bytes.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>

#include "engine/content/DiskStreamServer.h"
#include "engine/content/SharedPreload.h"
#include "engine/voice/Sample.h"
#include "engine/voice/SamplePool.h"
#include "engine/voice/Zone.h"
#include "tests/streaming/StreamingFixtures.h"

namespace tarvo {
namespace {

using testing::FakeContent;
using testing::TestSample;

// Even-numbered samples are added uncompressed and are mono, because 1 + i % 2 gives 1 channel for
// even i; odd-numbered samples are added compressed and are stereo. Half the set therefore takes
// each content path.
constexpr int SampleCount = 6;
constexpr int Frames = 60000;

// Converts one frame at gain 1.0 and compares every channel exactly against the expected value. It
// fails when toFloatBuffer refuses the frame. Two floats are enough because the samples here have
// at most 2 channels.
bool frameMatches(StreamBuffer const& buffer, TestSample const& s, int frame) {
    float out[2];
    if (!buffer.toFloatBuffer(out, frame, 1, 1.0f))
        return false;
    for (int c = 0; c < s.channels; ++c)
        if (out[c] != s.expected(frame, c))
            return false;
    return true;
}

TEST(StreamingStress, PreloadThreadAgainstMessageThreadWithAudioReading) {
    FakeContent content;
    std::vector<TestSample> samples;
    for (int i = 0; i < SampleCount; ++i) {
        samples.push_back(testing::makeTestSample("s" + std::to_string(i) + ".wav", Frames, 1 + i % 2));
        if (i % 2)
            content.addCompressed(samples.back());
        else
            content.addUncompressed(samples.back(), 3000);
    }
    ContentAdapter adapter(&content);
    // Attached before the pool exists and detached only after the inner scope has destroyed the
    // pool, so the pool never outlives its sharing registration.
    PreloadSharing_AttachInstance(&adapter, "stress");
    {
        // The test keeps a typed pointer to the server it handed over, so the audio thread can
        // call requestRange and waiting directly.
        SamplePool pool(new DiskStreamServer(&adapter));
        auto* server = static_cast<DiskStreamServer*>(pool.streamServer());

        // Zones the message thread moves around; their references keep the
        // samples alive for the audio thread.
        std::vector<std::unique_ptr<Zone>> zones;
        std::vector<std::unique_ptr<SampleRef>> anchors;
        for (int i = 0; i < SampleCount; ++i) {
            // Each zone ends at the last frame and starts at 0 until the message thread moves it,
            // so every anchor's preload window follows a zone start.
            zones.push_back(std::make_unique<Zone>(nullptr));
            zones.back()->end = Frames;
            anchors.push_back(std::make_unique<SampleRef>(zones.back().get()));
            pool.get(samples[size_t(i)].name.c_str(), anchors.back().get());
        }
        // Runs after every get, so each of the six samples is matched against the content index
        // before any thread starts.
        pool.applySampleIndex(content.index(), &adapter);
        // Captured once while the anchors hold every sample. live[i] pairs with samples[i], which
        // the checks below rely on; the pointers stay valid until the anchors are cleared after
        // the threads join.
        std::vector<Sample*> live;
        for (auto const& a : anchors)
            live.push_back(a->sample);

        std::atomic<bool> stop{false};
        std::atomic<int> wrongFrames{0};
        std::atomic<int> framesChecked{0};

        // Polls every 300 µs and rebuilds preload buffers only when the message thread has
        // requested it. It races the audio thread's reads on purpose.
        std::thread preloadThread([&] {
            while (!stop.load()) {
                pool.updatePreloadIfNeeded();
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
        });

        std::thread audioThread([&] {
            std::mt19937 rng(3);
            StreamBuffer voiceBuffers[2];
            int next = 0;
            while (!stop.load()) {
                size_t const i = rng() % live.size();
                Sample* s = live[i];
                int const frame = int(rng() % Frames);
                // Takes whichever preload buffer currently covers the frame, if any. stopPlaying
                // hands it back so a later preload update may replace it.
                if (StreamBuffer* b = s->acquirePreloadBuffer(frame)) {
                    framesChecked.fetch_add(1);
                    if (!frameMatches(*b, samples[i], frame))
                        wrongFrames.fetch_add(1);
                    b->stopPlaying();
                }
                // Two buffers alternate like a voice. next flips only when a new request is
                // issued, so the same buffer is checked again until it can be reused.
                StreamBuffer& vb = voiceBuffers[next];
                if (vb.isReady() && vb.sample) {
                    // Sample names are all different, so each live entry is a distinct pointer and
                    // the index found also indexes samples.
                    size_t const which = size_t(std::find(live.begin(), live.end(), vb.sample) - live.begin());
                    framesChecked.fetch_add(1);
                    if (!frameMatches(vb, samples[which], vb.startFrame))
                        wrongFrames.fetch_add(1);
                }
                if (!vb.isBusy()) {
                    // Picks a start that leaves room for 2048 frames and rounds it down to a
                    // multiple of 256. For example, a draw of 1000 gives 768, which requests
                    // frames 768 to 2816.
                    int const start = int(rng() % (Frames - 2048)) / 256 * 256;
                    server->requestRange(&vb, s, start, start + 2048);
                    next ^= 1;
                }
                server->waiting();
            }
            // Let the disk thread finish what this "voice" asked for before
            // its buffers go away.
            while (voiceBuffers[0].isBusy() || voiceBuffers[1].isBusy())
                std::this_thread::yield();
        });

        // The message thread: extra references come and go, zones move,
        // the preload length changes.
        std::mt19937 rng(11);
        auto const until = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
        std::vector<std::unique_ptr<SampleRef>> extra;
        while (std::chrono::steady_clock::now() < until) {
            // Four actions at random with a fixed seed. Action 1 does nothing when there are no
            // extra references, but an update is still requested.
            int const action = int(rng() % 4);
            if (action == 0) {
                extra.push_back(std::make_unique<SampleRef>());
                // An extra reference without an owning zone, which the pool treats as a user of
                // the whole sample.
                pool.get(samples[rng() % samples.size()].name.c_str(), extra.back().get());
            } else if (action == 1 && !extra.empty()) {
                extra.erase(extra.begin() + ptrdiff_t(rng() % extra.size()));
            } else if (action == 2) {
                // Moves a zone start under the pool's structure mutex, since the preload thread
                // reads zones while computing ranges.
                std::lock_guard<std::mutex> lock(pool.structureMutex());
                zones[rng() % zones.size()]->start = int(rng() % Frames);
            } else {
                // Sets a preload length between 0.1 and 1.0 seconds in steps of 0.1.
                pool.setNumber(SamplePool::kPreload, 0.1 + double(rng() % 10) / 10.0);
            }
            pool.requestUpdatePreload();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // Both loops poll stop. Joining before extra.clear() means no reference is dropped while
        // the audio thread may still be reading.
        stop.store(true);
        preloadThread.join();
        audioThread.join();
        extra.clear();

        EXPECT_EQ(wrongFrames.load(), 0);
        EXPECT_GT(framesChecked.load(), 0) << "the audio thread never found data";
        // Drops the anchors while the pool is still alive; the pool was declared first in this
        // scope and is destroyed last.
        anchors.clear();
    }
    PreloadSharing_DetachInstance(&adapter);
}

}  // namespace
}  // namespace tarvo
