#pragma once
// A sample whose audio is read on demand: from the content container (raw
// file-format bytes, stitched from its start portion and its data, or
// block-compressed data decoded to floats) or from a sample file on disk.
//
// Threads:
// - Construction, setContainerSource and destruction: under the sample pool's
//   structure lock (message or preload thread).
// - loadSampleData and getCompressedData: only the one thread that loads at a
//   time (the disk thread, or the offline loader inside
//   DiskStreamServer::waiting); the server serialises them, and the sample's
//   destructor waits for a load in progress (StreamServer::forgetSample).

#include <cstdint>
#include <vector>

#include "engine/content/BlobSampleIndex.h"
#include "engine/content/LosslessAudio.h"
#include "engine/voice/Sample.h"

namespace tarvo {

class ContentAdapter;
class File;

class StreamedSample final : public Sample, public LosslessAudio {
public:
    // Reads beyond this are refused: no sample range or block index from a
    // container may make the loader allocate more.
    static constexpr int64_t MaxLoadBytes = int64_t(1) << 30;
    static constexpr uint32_t MaxBlockIndexBytes = 64u << 20;

    // Names beginning with ">" are resolved to a file path through the
    // content, names beginning with "<" are absolute file paths; both are
    // opened and their header read. Any other name is a container sample
    // that setContainerSource describes.
    StreamedSample(char const* name, SamplePool* pool, ContentAdapter* content);
    ~StreamedSample() override;

    // Takes the sample index record (absolute offsets) at `position`.
    void setContainerSource(BlobSampleIndex const& record, int position, ContentAdapter* content);

    int bytesPerFrame() const override;
    bool loadSampleData(StreamBuffer* buffer) override;
    int containerIndex() const override { return indexPosition_; }
    uint8_t const* getCompressedData(int offset, int bytes) override;

    bool isCompressed() const { return compressed_; }
    bool isFileSample() const { return file_ != nullptr; }
    ContentAdapter* content() const { return content_; }

private:
    bool openFile(char const* path);
    // Reads `size` bytes of the uncompressed audio starting at byte `offset`
    // of the sample's audio, from the start portion and the data as stored.
    bool readAudioBytes(uint8_t* out, uint64_t offset, uint64_t size);
    bool loadBlockIndex();

    ContentAdapter* content_ = nullptr;
    File* file_ = nullptr;
    uint64_t fileDataOffset_ = 0;
    uint64_t dataOffset_ = 0;
    uint64_t startOffset_ = 0;
    uint32_t dataSize_ = 0;
    uint32_t startSize_ = 0;
    bool compressed_ = false;
    int indexPosition_ = -1;
    // The block index of a compressed sample, read on first use by the loader.
    std::vector<uint8_t> blockIndex_;
};

}  // namespace tarvo
