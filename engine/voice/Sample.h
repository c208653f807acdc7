#pragma once
// One sample known to the sample pool, shared by counted references.
//
// Threads:
// - Construction, destruction, the reference list, the hash link, the file
//   information and updatePreload belong to the pool's structure lock
//   (SamplePool::get/release/updatePreload take it; so must anyone writing the
//   information fields while the preload thread runs).
// - The state is atomic: the pool, the disk thread and the zone's status read
//   and write it from their threads.
// - The preload list head is atomic. The audio thread reaches preload buffers
//   only through acquirePreloadBuffer/firstReadyPreloadBuffer, which announce
//   the lookup to the stream server so that a replaced list is never freed
//   under a reader.

#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/model/Module.h"

namespace tarvo {

class SamplePool;
class SampleRef;
class StreamBuffer;
class Zone;

class Sample {
public:
    enum State : int32_t { NotFound = 0, NotLoaded = 1, Loaded = 2 };
    // Why acquirePreloadBuffer found nothing.
    enum class Lookup { Found, NotFilled, NoBuffer };

    Sample(char const* name, SamplePool* pool);
    virtual ~Sample();
    Sample(Sample const&) = delete;
    Sample& operator=(Sample const&) = delete;

    char const* getName() const { return name.get() ? name.get() : ""; }
    int getState() const noexcept { return int(status_.load(std::memory_order_acquire) >> StateShift); }
    // Sets the state as the content layer learns about the sample (0 or 2).
    void setState(int value) noexcept;
    // A new set of preload buffers: the state becomes "Not Loaded", and
    // "Loaded" once all `count` buffers of this generation are filled (at
    // once when there are none to fill). Returns the generation to stamp on
    // the buffers. Structure lock.
    uint32_t beginPreloadGeneration(int count) noexcept;
    // Disk thread: one buffer of `generation` was filled.
    void preloadBufferFilled(uint32_t generation) noexcept;
    SamplePool* getPool() const { return pool; }
    SampleRef* firstRef() const { return refs; }
    int refCount() const;

    // Recomputes the frame ranges to keep resident and asks the stream server
    // to fill new ones. Caller holds the pool's structure lock.
    void updatePreload();

    // Audio thread: the ready preload buffer containing `frame`, with its use
    // count raised (release it with StreamBuffer::stopPlaying), or null.
    StreamBuffer* acquirePreloadBuffer(int frame, Lookup* why = nullptr) const noexcept;
    // Audio thread: the first preload buffer, counted as above, or null when
    // it is missing or not ready.
    StreamBuffer* acquireFirstPreloadBuffer() const noexcept;
    // Any thread that holds the structure lock, or the disk thread: the head
    // of the current preload list.
    StreamBuffer* preloadList() const noexcept { return preloadBuffers.load(std::memory_order_acquire); }
    // True when every buffer of the current list is ready (an empty list too).
    bool allPreloadBuffersReady() const noexcept;

    // Hands the preload buffers to the stream server (or frees them without
    // one) and makes the server forget this sample. Idempotent.
    void releasePreloadBuffers();

    // Bytes per frame of the data the buffers hold (see StreamedSample).
    virtual int bytesPerFrame() const;
    // Loading thread: fills the buffer's range from the sample's source.
    // False, with the buffer left empty, when that is not possible.
    virtual bool loadSampleData(StreamBuffer* buffer);
    // Where the shared preload cache keeps this sample: its position in the
    // content's sample index, or -1 for samples outside the container.
    virtual int containerIndex() const { return -1; }

    TextValue name;  // "/" as separator; read by zones through their "Sample" value
    SamplePool* pool;
    Sample* nextInBucket = nullptr;
    SampleRef* refs = nullptr;
    std::atomic<StreamBuffer*> preloadBuffers{nullptr};
    bool wholeFromStart = false;

    float sampleRate = 44100.0f;
    int32_t channels = 1;
    int32_t frames = 0;
    int32_t format = 16;  // sample format code; sign gives byte order

    int8_t rootKey = -1;
    int8_t lowKey = -1;
    int8_t highKey = -1;
    int8_t lowVelocity = -1;
    uint8_t highVelocity = 255;
    int8_t musicalKey = -1;
    int32_t loopStart = -1;
    int32_t loopEnd = -1;
    float tune = -999.9f;
    float beats = 0.0f;
    // Empty, or: count n, n positions, then a negative end marker.
    std::vector<int> slices;
    // The start portion bytes the content's sample index supplies.
    std::vector<uint8_t> preloadData;

private:
    // State, preload generation and the number of its buffers still to fill,
    // packed so that the pool and the disk thread change them in one step.
    static constexpr int StateShift = 62;
    static constexpr int GenerationShift = 32;
    static constexpr uint64_t RemainingMask = 0xFFFFFFFFull;
    static constexpr uint64_t GenerationMask = 0x3FFFFFFFull;
    std::atomic<uint64_t> status_{0};
};

// A user's handle on a sample: zones (owner = the zone) and whole-sample users
// such as convolution impulses (owner = null). Destroying an attached
// reference releases it.
class SampleRef {
public:
    SampleRef() = default;
    explicit SampleRef(Zone* zoneOwner) : owner(zoneOwner) {}
    ~SampleRef();
    SampleRef(SampleRef const&) = delete;
    SampleRef& operator=(SampleRef const&) = delete;

    // Detaches from the sample through its pool (no-op when not attached).
    void release();

    SampleRef* next = nullptr;
    Sample* sample = nullptr;
    Zone* owner = nullptr;
};

}  // namespace tarvo
