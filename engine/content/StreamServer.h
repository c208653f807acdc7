#pragma once
// The sample pool's view of a stream server: it fills and frees preload
// buffers, streams ranges for voices and keeps the figures the pool shows.
// Also the process-wide list of sample loading listeners.
//
// Threads:
// - fillPreloadBuffers/deletePreloadBuffers: the thread that holds the sample
//   pool's structure lock (message or preload thread); that lock makes the
//   pool the single producer of both queues.
// - stream, beginPreloadLookup/endPreloadLookup: the audio thread; they never
//   allocate, lock or wait.
// - forgetSample: the structure lock's holder, when a sample dies; it may
//   wait for a load in progress (never called on the audio thread).
// - The figures are atomics readable from any thread.
// - Listeners: add/remove on the message thread, fired from the loading
//   thread; the list has its own mutex.

#include <atomic>
#include <cstdint>

namespace tarvo {

class StreamBuffer;
class Sample;

class ISampleLoadingListener {
public:
    virtual ~ISampleLoadingListener() = default;
    virtual void sampleLoadingProgressed(double done, double total) = 0;
    virtual void sampleLoadingStart() = 0;
};

class StreamServer {
public:
    StreamServer() = default;
    virtual ~StreamServer() = default;
    StreamServer(StreamServer const&) = delete;
    StreamServer& operator=(StreamServer const&) = delete;

    // Loads every buffer of `chain` (linked through StreamBuffer::next).
    virtual void fillPreloadBuffers(StreamBuffer* chain) = 0;
    // Takes over `chain` for unloading and deletion once nobody reads it.
    virtual void deletePreloadBuffers(StreamBuffer* chain) = 0;
    // Audio thread: queues one range load. False, with the buffer unchanged,
    // when it is already requested or the queue is full.
    virtual bool stream(StreamBuffer* buffer) noexcept = 0;
    // Audio thread: points an idle buffer at a new range of `owner` and
    // queues it. False when the buffer is still being filled or the queue is
    // full (the buffer is then empty).
    bool requestRange(StreamBuffer* buffer, Sample* owner, int start, int end) noexcept;
    // Hook around reads of resident data; nothing to do for this server.
    virtual void lock(void const*, int, Sample*) {}
    virtual double getLoadedSamplesRatio() const { return 0.0; }
    // Makes sure no load in progress or queued refers to `sample` any more.
    virtual void forgetSample(Sample* sample) { (void)sample; }

    bool loading() const { return loading_.load(std::memory_order_acquire); }
    int preloadedMB() const { return preloadedMB_.load(std::memory_order_relaxed); }
    int64_t preloadedKB() const { return preloadedKB_.load(std::memory_order_relaxed); }
    int64_t streamedKB() const { return streamedKB_.load(std::memory_order_relaxed); }

    // Audio thread, around walking a sample's preload list. While any lookup
    // is inside, buffers taken out of lists are not freed.
    void beginPreloadLookup() noexcept { lookups_.fetch_add(1, std::memory_order_seq_cst); }
    void endPreloadLookup() noexcept { lookups_.fetch_sub(1, std::memory_order_seq_cst); }
    bool lookupInProgress() const noexcept { return lookups_.load(std::memory_order_seq_cst) != 0; }

    static void addSampleLoadingListener(ISampleLoadingListener* listener);
    static void removeSampleLoadingListener(ISampleLoadingListener* listener);
    static void fireSampleLoadingProgressed(double done, double total);
    static void fireSampleLoadingStart();

protected:
    // Adds (or with a negative value removes) preloaded kilobytes and keeps
    // the whole-MB figure (at least 1) in step.
    void addPreloadedKB(int64_t kb);

    std::atomic<bool> loading_{false};
    std::atomic<int> preloadedMB_{1};
    std::atomic<int64_t> preloadedKB_{0};
    std::atomic<int64_t> streamedKB_{0};

private:
    std::atomic<int> lookups_{0};
};

// Kilobytes shown for a byte count, rounded to nearest.
inline int64_t bytesToKB(int64_t bytes) { return (bytes + 512) >> 10; }

}  // namespace tarvo
