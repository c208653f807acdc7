/*
 * Manages a buffer's reader count and its data, which either lives in a malloc block the buffer
 * owns (ownsData) or is borrowed through `shared`. releaseData resets both forms. shareOwnData
 * turns the owned block into a shared block freed with free(), so the buffer and the preload cache
 * hold the same bytes.
 */
#include "engine/content/StreamBuffer.h"

#include <cstdlib>
#include <new>

#include "engine/content/SampleConversion.h"
#include "engine/voice/Sample.h"

namespace tarvo {

StreamBuffer::~StreamBuffer() { releaseData(); }

bool StreamBuffer::tryStartPlaying() noexcept {
    // Count first, then check: the disk thread looks at the count only after
    // a buffer can no longer be found, so a reader that counted in time is
    // always seen.
    playing.fetch_add(1, std::memory_order_seq_cst);
    if (state.load(std::memory_order_seq_cst) == Ready)
        return true;
    // The count is undone when the buffer is not Ready, so a failed try never holds off unloading.
    playing.fetch_sub(1, std::memory_order_acq_rel);
    return false;
}

void StreamBuffer::releaseData() noexcept {
    if (ownsData)
        std::free(data);
    data = nullptr;
    dataSize = 0;
    capacity_ = 0;
    compressed = false;
    ownsData = false;
    shared.reset();
}

bool StreamBuffer::reserveOwnData(int bytes) noexcept {
    if (bytes < 1) {
        releaseData();
        return true;
    }
    // Sizes are rounded up to a multiple of 8, for example 13 bytes to 16.
    size_t const rounded = (size_t(bytes) + 7) & ~size_t(7);
    // An owned block that is already large enough is reused without freeing. It is only marked
    // empty and raw.
    if (ownsData && size_t(capacity_) >= rounded) {
        compressed = false;
        dataSize = 0;
        return true;
    }
    releaseData();
    void* block = std::malloc(rounded);
    // On failure the buffer has already been released, so it is left empty.
    if (!block)
        return false;
    data = static_cast<uint8_t*>(block);
    capacity_ = int(rounded);
    ownsData = true;
    return true;
}

void StreamBuffer::useSharedData(std::shared_ptr<uint8_t[]> block, int bytes, bool decodedFloats) noexcept {
    releaseData();
    shared = std::move(block);
    data = shared.get();
    dataSize = bytes;
    compressed = decodedFloats;
}

std::shared_ptr<uint8_t[]> StreamBuffer::shareOwnData() noexcept {
    if (!ownsData || !data)
        return shared;
    try {
        // The deleter is free() because the block came from malloc. If allocating the control
        // block throws, the buffer keeps owning its data.
        std::shared_ptr<uint8_t[]> block(data, [](uint8_t* p) { std::free(p); });
        ownsData = false;
        capacity_ = 0;
        shared = block;
        return block;
    } catch (std::bad_alloc const&) {
        return {};  // keeps its own data; the cache simply does not get it
    }
}

bool StreamBuffer::toFloatBuffer(float* out, int frame, int count, float gain, Lossless* lossless) const noexcept {
    if (!isReady() || !sample || !out || count == 0)
        return false;
    // For a backward read the range ends at `frame`. For example, frame 10 with count -3 covers
    // frames 8, 9 and 10, so first is 8 and last is 11.
    int const first = count > 0 ? frame : frame + count + 1;
    int const last = count > 0 ? frame + count : frame + 1;
    if (first < startFrame || last > endFrame)
        return false;
    ResidentSampleData source;
    source.data = data;
    source.bytes = size_t(dataSize);
    source.format = sample->format;
    source.channels = sample->channels;
    source.decodedFloats = compressed;
    // The frame is passed relative to the buffer's start, because `data` begins at startFrame.
    return tarvo::toFloatBuffer(out, source, frame - startFrame, count, gain, lossless);
}

}  // namespace tarvo
