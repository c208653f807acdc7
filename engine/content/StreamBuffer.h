#pragma once
// One resident frame range [startFrame, endFrame) of one sample: a preload
// buffer kept by the sample pool, or one of a voice's two stream buffers.
//
// Threads:
// - The range and owner (`sample`, `startFrame`, `endFrame`) are written by
//   whoever queues the buffer (message/preload thread for preload buffers,
//   the audio thread for a voice's stream buffers) and only while the buffer
//   is not Requested. The queue hand-off publishes them to the loader.
// - The data fields are written only by the loading thread (the disk thread,
//   or the audio thread inside DiskStreamServer::waiting in offline mode)
//   while the state is Requested; the loader then stores Ready with release.
//   Readers load the state with acquire (isReady) before touching the data.
// - `playing` counts readers (voices, the sample oscillator). A buffer with a
//   non-zero count is never unloaded or freed; the disk thread waits for it.
// - Buffers are destroyed on the thread that owns them: preload buffers by
//   the disk thread after unloading, a voice's buffers with the voice after
//   the stream server has stopped.

#include <atomic>
#include <cstdint>
#include <memory>

namespace tarvo {

class Lossless;
class Sample;

class StreamBuffer {
public:
    // Values of `state`. 2 is unused so that "ready" keeps its historic 3.
    static constexpr int Empty = 0;
    static constexpr int Requested = 1;
    static constexpr int Ready = 3;

    StreamBuffer() = default;
    StreamBuffer(Sample* owner, int start, int end) : sample(owner), startFrame(start), endFrame(end) {}
    ~StreamBuffer();
    StreamBuffer(StreamBuffer const&) = delete;
    StreamBuffer& operator=(StreamBuffer const&) = delete;

    int frames() const { return endFrame - startFrame; }
    bool contains(int frame) const { return frame >= startFrame && frame < endFrame; }

    // Audio-thread safe queries and use counting (no allocation, no lock).
    bool isReady() const noexcept { return state.load(std::memory_order_acquire) == Ready; }
    bool isBusy() const noexcept { return state.load(std::memory_order_acquire) == Requested; }
    // Counts one more reader when the buffer is ready; false (and no count)
    // otherwise. Pair every true result with stopPlaying().
    bool tryStartPlaying() noexcept;
    void stopPlaying() noexcept { playing.fetch_sub(1, std::memory_order_acq_rel); }
    bool isPlaying() const noexcept { return playing.load(std::memory_order_acquire) != 0; }

    // Converts `frames` frames starting at absolute sample frame `frame`
    // (negative count: backwards) into interleaved floats × gain. False, with
    // nothing written, unless the buffer is ready and holds the whole range.
    bool toFloatBuffer(float* out, int frame, int frames, float gain, Lossless* lossless = nullptr) const noexcept;

    // Loader side (disk thread, or the offline loader). Makes room for
    // `bytes` bytes of own data, reusing a large enough owned block; drops a
    // shared block. False, with the buffer empty, when allocation fails.
    bool reserveOwnData(int bytes) noexcept;
    // Lets go of the data (frees it when owned) and marks nothing else.
    void releaseData() noexcept;
    // Takes data that lives in the shared preload cache.
    void useSharedData(std::shared_ptr<uint8_t[]> block, int bytes, bool decodedFloats) noexcept;
    // Moves this buffer's own data into a shared block (for the cache).
    std::shared_ptr<uint8_t[]> shareOwnData() noexcept;

    // Range and owner.
    Sample* sample = nullptr;
    int startFrame = 0;
    int endFrame = 0;

    std::atomic<int> state{Empty};
    std::atomic<int> playing{0};
    // Set when the pool hands the buffer back for unloading; a queued load of
    // a retired buffer is skipped.
    std::atomic<bool> retired{false};
    // The sample's preload generation this buffer belongs to (0 for a
    // voice's stream buffer).
    uint32_t generation = 0;

    // Data: raw file-format bytes, or decoded floats when `compressed`.
    uint8_t* data = nullptr;
    int dataSize = 0;
    bool compressed = false;
    // True when `data` was allocated by this buffer and is freed with it;
    // false for data borrowed from the shared preload cache (kept alive by
    // `shared`) and for no data.
    bool ownsData = false;
    std::shared_ptr<uint8_t[]> shared;

    // Chains a sample's preload buffers, and a chain handed to the stream
    // server. Never changed once the chain is published.
    StreamBuffer* next = nullptr;
    // The disk thread has printed its unload line for this buffer.
    bool reported = false;

private:
    int capacity_ = 0;  // bytes allocated for owned data
};

}  // namespace tarvo
