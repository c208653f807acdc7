/*
 * Serves a sample's audio from either a file opened by openFile, whose header SampleInfo parses,
 * or a region of the content container read through the adapter's readBlob. Raw container audio is
 * a start portion followed by the main data, addressed as one byte range. Compressed audio keeps
 * its block index in the start portion and is expanded into floats. loadSampleData is the loader's
 * entry point and always leaves the buffer Ready or Empty.
 */
#include "engine/content/StreamedSample.h"

#include "engine/model/TextSink.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/content/ContentInterfaces.h"
#include "engine/content/DiskStreamServer.h"
#include "engine/content/File.h"
#include "engine/content/SampleInfo.h"
#include "engine/content/StreamBuffer.h"
#include "engine/voice/SamplePool.h"

namespace tarvo {

Sample* new_Sample(char const* name, SamplePool* pool) {
    // Without a pool, or when the pool's server is not a DiskStreamServer, the sample gets no
    // content adapter.
    auto* server = pool ? dynamic_cast<DiskStreamServer*>(pool->streamServer()) : nullptr;
    return new StreamedSample(name, pool, server ? server->contentAdapter() : nullptr);
}

StreamedSample::StreamedSample(char const* sampleName, SamplePool* owner, ContentAdapter* content)
    : Sample(sampleName, owner), content_(content) {
    // Names beginning with "<" (an absolute path) or ">" (a path beside the
    // content) would let a content file open any file on the machine. This
    // product plays samples from its container only: such a sample stays
    // "Not Found" and never sounds.
    char const* text = getName();
    // Only a debug line is written here.
    if (text[0] == '>' || text[0] == '<')
        debugText("sample files outside the content are not opened");
}

StreamedSample::~StreamedSample() {
    // Detach the buffers and wait for a load in progress before the source
    // goes away (the base destructor would do it too late).
    releasePreloadBuffers();
    File::close(file_);
}

bool StreamedSample::openFile(char const* path) {
    File* file = File::open(path);
    if (!file)
        return false;
    SampleHeader header;
    uint64_t dataOffset = 0;
    SampleInfo info(file, &header, &dataOffset);
    // A file whose header cannot be read is closed again. Otherwise it is kept in file_ until the
    // destructor.
    if (!info.readFile()) {
        File::close(file);
        return false;
    }
    file_ = file;
    fileDataOffset_ = dataOffset;
    sampleRate = header.sampleRate;
    channels = header.channels;
    frames = header.frames;
    format = header.format;
    rootKey = header.rootKey;
    lowKey = header.lowKey;
    highKey = header.highKey;
    lowVelocity = header.lowVelocity;
    highVelocity = header.highVelocity;
    musicalKey = header.musicalKey;
    loopStart = header.loopStart;
    loopEnd = header.loopEnd;
    tune = header.tune;
    beats = header.beats;
    slices = header.slices;
    setState(Loaded);
    return true;
}

void StreamedSample::setContainerSource(BlobSampleIndex const& record, int position, ContentAdapter* content) {
    setState(Loaded);
    bool const compressed = record.compressed != 0;
    // Covers every field written below that depends on the record. sampleRate, channels and format
    // are not part of the comparison.
    bool const same = content_ == content && indexPosition_ == position && frames == record.frames &&
                      dataOffset_ == record.dataOffset && dataSize_ == record.dataSize &&
                      startOffset_ == (compressed ? record.headerOffset : record.startOffset) &&
                      compressed_ == compressed;
    // Writing identical values again would race with a load in progress for
    // no gain; a container sample's source does not change otherwise.
    if (same)
        return;
    content_ = content;
    indexPosition_ = position;
    frames = record.frames;
    sampleRate = record.sampleRate;
    channels = record.channels;
    format = record.bits;
    compressed_ = compressed;
    dataOffset_ = record.dataOffset;
    dataSize_ = record.dataSize;
    // A compressed sample's start portion is its block index.
    startOffset_ = compressed ? record.headerOffset : record.startOffset;
    startSize_ = compressed ? record.headerSize : record.startSize;
    blockIndex_.clear();
    preloadData.clear();
    // The start portion is read ahead only when it fits MaxBlockIndexBytes. A failed read leaves
    // preloadData empty.
    if (startSize_ > 0 && startSize_ <= MaxBlockIndexBytes && content_) {
        preloadData.resize(startSize_);
        if (!content_->readBlob(preloadData.data(), startOffset_, startSize_))
            preloadData.clear();
    }
}

int StreamedSample::bytesPerFrame() const {
    // Compressed audio is decoded to floats, so a stereo frame takes 8 bytes.
    if (compressed_)
        return channels * int(sizeof(float));
    return Sample::bytesPerFrame();
}

bool StreamedSample::readAudioBytes(uint8_t* out, uint64_t offset, uint64_t size) {
    // Offsets address the start portion followed by the data. With startSize_ 1000, offset 900 and
    // size 300, 100 bytes come from startOffset_ + 900 and 200 from dataOffset_.
    if (!content_ || size > UINT32_MAX || offset + size > uint64_t(startSize_) + dataSize_)
        return false;
    uint64_t const s = startSize_;
    if (offset < s) {
        uint64_t const head = std::min(size, s - offset);
        if (!content_->readBlob(out, startOffset_ + offset, unsigned(head)))
            return false;
        out += head;
        offset += head;
        size -= head;
    }
    return size == 0 || content_->readBlob(out, dataOffset_ + (offset - s), unsigned(size));
}

bool StreamedSample::loadBlockIndex() {
    if (!blockIndex_.empty())
        return true;
    // The index is read once and kept. Later calls return at once.
    if (startSize_ < 8 || startSize_ > MaxBlockIndexBytes || !content_)
        return false;
    blockIndex_.resize(startSize_);
    if (!content_->readBlob(blockIndex_.data(), startOffset_, startSize_)) {
        blockIndex_.clear();
        return false;
    }
    return true;
}

uint8_t const* StreamedSample::getCompressedData(int offset, int bytes) {
    if (offset < 0 || bytes <= 0 || !content_ || !pool || uint64_t(offset) + uint64_t(bytes) > dataSize_)
        return nullptr;
    // The returned pointer is the pool's shared scratch vector, which the next call overwrites.
    std::vector<uint8_t>& scratch = pool->compressionBuffer();
    scratch.resize(size_t(bytes));
    if (!content_->readBlob(scratch.data(), dataOffset_ + uint64_t(offset), unsigned(bytes)))
        return nullptr;
    return scratch.data();
}

bool StreamedSample::loadSampleData(StreamBuffer* buf) {
    // Every failure leaves the buffer without data and Empty.
    auto fail = [buf] {
        buf->releaseData();
        buf->state.store(StreamBuffer::Empty, std::memory_order_release);
        return false;
    };
    int64_t const bpf = bytesPerFrame();
    int64_t const start = buf->startFrame;
    int64_t const end = buf->endFrame;
    if (start < 0 || bpf < 1)
        return fail();
    // The byte total of the whole range, for example 200 frames at 4 bytes per frame gives 800.
    int64_t const total = (end - start) * bpf;
    if (total < 1) {
        // An empty range is loaded by definition.
        buf->releaseData();
        buf->state.store(StreamBuffer::Ready, std::memory_order_release);
        return true;
    }
    // MaxLoadBytes bounds the total before the int conversion for the allocation.
    if (total > MaxLoadBytes || !buf->reserveOwnData(int(total)))
        return fail();
    // Frames past the sample's end read as silence, never as the bytes of
    // whatever follows the sample.
    int64_t const validFrames = std::clamp<int64_t>(int64_t(frames) - start, 0, end - start);
    int64_t const valid = validFrames * bpf;
    uint64_t const h = uint64_t(start * bpf);
    bool ok = true;
    if (valid > 0) {
        // A file opened by openFile takes precedence over container data, and compressed container
        // data over raw.
        if (file_) {
            ok = file_->seek(int64_t(fileDataOffset_ + h)) && file_->read(buf->data, valid);
        } else if (compressed_) {
            ok = loadBlockIndex() && expand(reinterpret_cast<float*>(buf->data), blockIndex_.data(),
                                            blockIndex_.size(), channels, int(start), int(start + validFrames));
            // Marks the buffer as holding decoded floats rather than file-format bytes.
            buf->compressed = true;
        } else {
            ok = readAudioBytes(buf->data, h, uint64_t(valid));
        }
    }
    if (!ok)
        return fail();
    if (valid < total)
        std::memset(buf->data + valid, 0, size_t(total - valid));
    // dataSize covers the whole range, including the zeroed tail.
    buf->dataSize = int(total);
    buf->state.store(StreamBuffer::Ready, std::memory_order_release);
    return true;
}

}  // namespace tarvo
