/*
 * Reads one sample's audio from the container through IContentManager::readBlob, using the
 * record's absolute offsets. Uncompressed audio is read as bytes split across the start portion
 * and the data, then converted to floats. Compressed audio loads the block index once and goes
 * through the inherited expand. getCompressedData serves data bytes bounded by the record's data
 * size.
 */
#include "engine/content/ContainerSampleReader.h"

#include "engine/content/ContentInterfaces.h"
#include "engine/content/SampleConversion.h"

namespace tarvo {

ContainerSampleReader::ContainerSampleReader(IContentManager& content, BlobSampleIndex const& record)
    : content_(content), record_(record) {}

bool ContainerSampleReader::loadBlockIndex() {
    // Cached after the first success; a failed read clears the buffer so a later call retries.
    if (!blockIndex_.empty())
        return true;
    // Fewer than 8 bytes cannot hold a block count and one offset.
    if (record_.headerSize < 8)
        return false;
    blockIndex_.resize(record_.headerSize);
    if (!content_.readBlob(blockIndex_.data(), record_.headerOffset, record_.headerSize)) {
        blockIndex_.clear();
        return false;
    }
    return true;
}

uint8_t const* ContainerSampleReader::getCompressedData(int offset, int bytes) {
    // The offset is relative to the sample's data, so offset + bytes must stay within dataSize;
    // the sum is taken in 64 bits.
    if (offset < 0 || bytes <= 0 || uint64_t(offset) + uint64_t(bytes) > record_.dataSize)
        return nullptr;
    // The returned pointer is valid only until the next call, which reuses the buffer.
    scratch_.resize(size_t(bytes));
    if (!content_.readBlob(scratch_.data(), record_.dataOffset + uint64_t(offset), unsigned(bytes)))
        return nullptr;
    return scratch_.data();
}

bool ContainerSampleReader::readBytes(void* out, uint64_t offset, uint32_t size) {
    uint64_t const start = record_.startSize;
    if (record_.compressed || offset + size > start + record_.dataSize)
        return false;
    auto* dst = static_cast<uint8_t*>(out);
    // The first `start` bytes of the audio live in the start portion, the rest
    // in the data.
    if (offset < start) {
        // With a 4096-byte start portion, 1000 bytes at offset 3500 take 596 bytes here and 404
        // from the data's own offset 0.
        uint32_t const head = uint32_t(std::min<uint64_t>(size, start - offset));
        if (!content_.readBlob(dst, record_.startOffset + offset, head))
            return false;
        dst += head;
        size -= head;
        offset += head;
    }
    return size == 0 || content_.readBlob(dst, record_.dataOffset + (offset - start), size);
}

bool ContainerSampleReader::readFloats(float* out, int startFrame, int endFrame) {
    if (startFrame < 0 || endFrame < startFrame || endFrame > record_.frames)
        return false;
    if (endFrame == startFrame)
        return true;
    if (record_.compressed)
        return loadBlockIndex() &&
               expand(out, blockIndex_.data(), blockIndex_.size(), record_.channels, startFrame, endFrame);
    // 6 bytes per frame for stereo 24-bit; reads above the 32-bit size that readBytes takes are
    // refused.
    uint64_t const bytesPerFrame = uint64_t(record_.channels) * (record_.bits / 8);
    uint64_t const size = uint64_t(endFrame - startFrame) * bytesPerFrame;
    if (size > UINT32_MAX)
        return false;
    raw_.resize(size_t(size));
    if (!readBytes(raw_.data(), uint64_t(startFrame) * bytesPerFrame, uint32_t(size)))
        return false;
    // Describes the bytes just read as resident data so the shared conversion turns frames 0 to
    // endFrame - startFrame into floats.
    ResidentSampleData source;
    source.data = raw_.data();
    source.bytes = raw_.size();
    source.format = record_.bits;
    source.channels = record_.channels;
    return toFloatBuffer(out, source, 0, endFrame - startFrame, 1.0f, nullptr);
}

}  // namespace tarvo
