#pragma once
// The sample pool: one Sample per sample name, shared by counted references,
// and the decision which frame ranges of every sample stay resident. It is
// the parent of every instrument and owns the stream server and the voice
// pool.
//
// Threads:
// - get, release, find, updatePreload (and its request helpers that run it)
//   and the "Preload"/"Purge" setters take the pool's one structure mutex, so
//   the message thread, the preload thread and sample destruction never work
//   on the buckets, the reference lists or the preload lists at once. It also
//   makes the pool the single producer of the stream server's queues.
// - Code that changes zone positions or sample information while the preload
//   thread runs holds structureMutex() around the change.
// - requestUpdatePreload is a lock-free counter increment, callable anywhere.
// - The "Samples" and "MB" values are refreshed by getParameterValues on the
//   thread that reads them (the message thread).
// - compressionBuffer is used only by the one thread that loads at a time.
// - Nothing here is for the audio thread except voicePool() and the stream
//   server pointer; voices use Sample::acquirePreloadBuffer.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/model/Module.h"

namespace tarvo {

class ContentAdapter;
class ISampleLoadingListener;
class Sample;
class SampleRef;
class StreamServer;
class VoicePool;
class Zone;
struct BlobSampleIndex;

class SamplePool : public Module {
public:
    enum Index { kModule, kPreload, kPurge, kSamples, kMB, kCount };
    enum Purge { LoadAll = 0, UnloadAll = 1 };

    static constexpr int HashBuckets = 2048;
    static constexpr int MaxNameLength = 1023;
    static constexpr int PreloadAlignFrames = 256;

    // Takes ownership of the server (may be null: nothing is then loaded and
    // replaced buffers are freed at once).
    explicit SamplePool(StreamServer* server = nullptr);
    ~SamplePool() override;

    void setParameter(int index, ParamValue& value) override;
    ParamValue* getParameterValues() override;

    void get(char const* name, SampleRef* ref);
    void release(SampleRef* ref);
    Zone* find(char const* name);
    static int hash(char const* name);
    // Sample names compare case-insensitively for ASCII letters, with "/"
    // and "\\" equal.
    static bool sameName(char const* a, char const* b);

    void requestUpdatePreload() noexcept { pendingUpdates_.fetch_add(1, std::memory_order_acq_rel); }
    bool needUpdatePreload() noexcept { return pendingUpdates_.exchange(0, std::memory_order_acq_rel) != 0; }
    bool updatePreloadIfNeeded();
    bool updatePreload();

    bool loading() const;
    double getLoadedSamplesRatio() const;
    int getNumSamples() const { return sampleCount_.load(std::memory_order_acquire); }
    static void addSampleLoadingListener(ISampleLoadingListener* listener);

    // Gives every sample named by the content's sample index its stored
    // information, container location and start portion (samples no zone
    // uses are created and dropped again).
    void applySampleIndex(std::vector<BlobSampleIndex> const& index, ContentAdapter* content);

    std::vector<uint8_t>& compressionBuffer() { return compressionBuffer_; }
    StreamServer* streamServer() const { return server_.get(); }
    VoicePool* voicePool() const { return voicePool_; }
    // Hands the pool its voice pool with the function that destroys it (the
    // pool destroys it after the stream server). Until then it is null.
    void adoptVoicePool(VoicePool* pool, void (*destroy)(VoicePool*));
    std::mutex& structureMutex() { return mutex_; }

    // Read under the structure mutex (or on the thread that sets them).
    double getPreloadSeconds() const { return preloadSeconds; }
    double getMergeSeconds() const { return mergeSeconds_; }
    bool purgeAll() const { return purge == UnloadAll; }

    int32_t overviewSize = 0;  // the instrument's "Overview Size" points

    // Parameter storage (bound to the table).
    double preloadSeconds = 0.5;
    int32_t purge = LoadAll;
    int32_t sampleCount = 0;
    int32_t megabytes = 0;

private:
    void unlinkAndDestroy(Sample* sample);

    std::unique_ptr<StreamServer> server_;
    VoicePool* voicePool_ = nullptr;
    void (*destroyVoicePool_)(VoicePool*) = nullptr;
    double mergeSeconds_ = 0.5;
    std::atomic<int> pendingUpdates_{0};
    std::atomic<int> sampleCount_{0};
    std::mutex mutex_;
    Sample* buckets_[HashBuckets] = {};
    std::vector<uint8_t> compressionBuffer_;
};

// The engine's sample constructor hook: creates the streamed sample object
// for a sample name.
Sample* new_Sample(char const* name, SamplePool* pool);

}  // namespace tarvo
