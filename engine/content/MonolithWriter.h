#pragma once
// Authoring side: writes the sample section of a content container in the
// blob index form (the sample index followed by every sample's data), and the
// whole container around it.
//
// The sample pool's saveToMonolith delegates here; the writer takes plain
// sample records so that authoring tools need no pool. Samples of 16 or 24
// bits can be stored block-compressed: the block index is written once, right
// before the blocks, and both the header and the start portion fields point
// at it. Uncompressed samples get no start portion.
//
// Threads: one writer, one thread.

#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/content/BlobSampleIndex.h"

namespace tarvo {

struct MonolithSample {
    std::string name;
    float sampleRate = 44100.0f;
    int channels = 1;
    int bits = 16;  // 16, 24, or 32 (IEEE float)
    int frames = 0;
    // frames × channels interleaved little-endian values of `bits` bits.
    std::vector<uint8_t> data;
};

class MonolithWriter {
public:
    // `baseOffset` is the file's current position relative to the
    // container's data area.
    MonolithWriter(FILE* file, uint64_t baseOffset, size_t count);

    // Writes the placeholder for the index. 0, or an errno value.
    int begin();
    // Writes one sample's data after the previous one. 0, or an errno value
    // (EINVAL for a record that does not describe its data).
    int add(MonolithSample const& sample, bool compress);
    // Writes the finished index over the placeholder and returns to the end.
    int finish();

    std::vector<BlobSampleIndex> const& records() const { return records_; }
    // Bytes of the section so far (index included).
    uint64_t sectionBytes() const { return running_ - baseOffset_; }
    static uint64_t indexBytes(size_t count) { return uint64_t(count) * BlobSampleIndex::RecordBytes; }

private:
    int write(void const* data, size_t size);

    FILE* file_;
    uint64_t baseOffset_;
    size_t count_;
    long start_ = 0;
    uint64_t running_ = 0;
    std::vector<BlobSampleIndex> records_;
};

struct ContainerInstrument {
    std::string name;
    std::string text;  // the instrument description
};

struct ContainerHeader {
    int major = 1, minor = 1, patch = 0;
    std::string uuid;
    int sampleStartsMsec = 0;
};

// Writes magic, table of contents (padded with blanks), instrument texts and
// then the sample section through a MonolithWriter.
class ContainerWriter {
public:
    explicit ContainerWriter(FILE* file) : file_(file) {}

    int begin(ContainerHeader const& header, std::vector<ContainerInstrument> const& instruments, size_t sampleCount);
    int addSample(MonolithSample const& sample, bool compress) { return samples_ ? samples_->add(sample, compress) : EINVAL; }
    int finish() { return samples_ ? samples_->finish() : EINVAL; }
    MonolithWriter const* samples() const { return samples_.get(); }

    // The table of contents text for this layout (without padding).
    static std::string tableOfContents(ContainerHeader const& header, std::vector<ContainerInstrument> const& instruments,
                                       size_t sampleCount);

private:
    FILE* file_;
    std::unique_ptr<MonolithWriter> samples_;
};

}  // namespace tarvo
