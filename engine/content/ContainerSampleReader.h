#pragma once
// Reads one sample of the content container: raw bytes of an uncompressed
// sample (stitched from its start portion and data as stored), or decoded
// floats of either kind. Authoring tools, tests and the streaming code use it.
//
// Threads: one object, one thread (it keeps a scratch buffer).

#include <cstdint>
#include <vector>

#include "engine/content/BlobSampleIndex.h"
#include "engine/content/LosslessAudio.h"

namespace tarvo {

class IContentManager;

class ContainerSampleReader final : public LosslessAudio {
public:
    // `record` as handed out by getSampleIndex (absolute offsets).
    ContainerSampleReader(IContentManager& content, BlobSampleIndex const& record);

    // Frames [startFrame, endFrame) as floats (channels interleaved).
    bool readFloats(float* out, int startFrame, int endFrame);
    // `size` bytes at byte `offset` of an uncompressed sample's audio.
    bool readBytes(void* out, uint64_t offset, uint32_t size);

    uint8_t const* getCompressedData(int offset, int bytes) override;

    BlobSampleIndex const& record() const { return record_; }

private:
    bool loadBlockIndex();

    IContentManager& content_;
    BlobSampleIndex record_;
    std::vector<uint8_t> blockIndex_;
    std::vector<uint8_t> scratch_;
    std::vector<uint8_t> raw_;
};

}  // namespace tarvo
