#pragma once
// The disk stream server: a background thread that fills preload buffers
// (through the shared preload cache), serves the voices' stream requests and
// frees preload buffers nobody needs any more. In offline rendering the
// audio thread loads what is pending itself, before each block.
//
// Threads:
// - fillPreloadBuffers/deletePreloadBuffers/forgetSample: the holder of the
//   sample pool's structure lock (the single producer of those two queues;
//   the hand-off itself is a short mutex, never taken by the audio thread).
// - stream/requestRange: the audio thread, the single producer of the
//   request ring (fixed capacity, lock-free).
// - waiting(): the audio thread. Real-time mode: lock-free, only asks the
//   disk thread to poll faster. Offline mode: takes the loader mutex and
//   loads in the calling thread (blocking is what offline rendering wants).
// - One loader at a time: the disk thread's rounds and offline loading both
//   run under the loader mutex, which also makes them the single consumer of
//   every queue and the only users of the pool's decoder scratch buffer.
// - offlineRendering, the figures and loading(): atomics, any thread.
// - Construction and destruction: the message thread, after audio stopped.

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/content/SpscRing.h"
#include "engine/content/StreamServer.h"

namespace tarvo {

class ContentAdapter;

class DiskStreamServer final : public StreamServer {
public:
    static constexpr int DefaultRequestCapacity = 4096;

    // With startThread false nothing runs in the background: tests drive the
    // rounds with runOnce().
    explicit DiskStreamServer(ContentAdapter* content, int requestCapacity = DefaultRequestCapacity,
                              bool startThread = true);
    ~DiskStreamServer() override;

    void fillPreloadBuffers(StreamBuffer* chain) override;
    void deletePreloadBuffers(StreamBuffer* chain) override;
    bool stream(StreamBuffer* buffer) noexcept override;
    double getLoadedSamplesRatio() const override;
    void forgetSample(Sample* sample) override;

    void offlineRendering(bool offline) { offline_.store(offline, std::memory_order_release); }
    bool isOffline() const { return offline_.load(std::memory_order_acquire); }
    // Real time: asks for fast polling and tells whether requests are
    // pending. Offline: loads every pending request and preload now and
    // returns false.
    bool waiting();
    void stopThread();

    ContentAdapter* contentAdapter() const { return content_; }

    // One round of the disk thread's work in the calling thread; true when
    // it loaded anything.
    bool runOnce();
    // Buffers handed over for unloading and not yet freed.
    size_t buffersAwaitingUnload();

private:
    void run();
    // The parts of a round; the loader mutex is held.
    bool serveRequests();
    void unloadStep();
    bool preloadStep(bool untilDone);
    bool loadPreload(StreamBuffer* buffer);
    void takeHandedOver();
    void freeAll();

    ContentAdapter* content_;
    SpscRing<StreamBuffer*> requests_;

    std::mutex handOverMutex_;
    std::vector<StreamBuffer*> preloadIn_;
    std::vector<StreamBuffer*> unloadIn_;

    std::mutex loaderMutex_;
    std::deque<StreamBuffer*> preloadPending_;
    std::vector<StreamBuffer*> unloadUnconfirmed_;  // a reader may still be finding them
    std::vector<StreamBuffer*> unloadPending_;      // unreachable; wait only for their users

    std::atomic<bool> offline_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<int> fastPoll_{0};
    std::atomic<int64_t> preloadsQueued_{0};
    std::atomic<int64_t> preloadsDone_{0};
    std::thread thread_;
};

}  // namespace tarvo
