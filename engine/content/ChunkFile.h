#pragma once
// Walks the chunk structure of RIFF (WAV), FORM (AIFF/AIFC) and CAF files and
// hands every chunk to `readChunk`. Subclasses interpret the chunks they know.
//
// The walk trusts nothing in the file: chunk sizes are 64-bit and compared
// with what is left of their list before anything is read, nested lists are
// limited to `MaxListDepth`, and no body larger than its (already clipped)
// chunk is ever read, so allocation is bounded by the real file size.
//
// Threads: one object, one thread.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/content/ByteOrder.h"

namespace tarvo {

class File;

class ChunkFile {
public:
    explicit ChunkFile(File* file) : file_(file) {}
    virtual ~ChunkFile() = default;
    ChunkFile(ChunkFile const&) = delete;
    ChunkFile& operator=(ChunkFile const&) = delete;

    virtual bool readFile();
    // Called with the file positioned at the chunk body. `size` never runs
    // past the enclosing list. The default walks "LIST" and "CAT " chunks as
    // nested lists and skips everything else.
    virtual bool readChunk(uint32_t listType, uint32_t id, uint64_t size);

    // Why the last readFile failed (empty after success).
    std::string const& error() const { return error_; }

    static constexpr int MaxListDepth = 8;

    static void swap(void* data, int count);

protected:
    bool readList(uint64_t size);
    // Reads `size` bytes at the current position into the data buffer.
    uint8_t const* readData(uint64_t size);
    bool fail(std::string reason);

    uint16_t u16(void const* p) const { return bigEndian_ ? bytes::be16(p) : bytes::le16(p); }
    uint32_t u32(void const* p) const { return bigEndian_ ? bytes::be32(p) : bytes::le32(p); }

    bool bigEndian_ = false;
    bool littleEndian_ = true;
    File* file_ = nullptr;
    std::vector<uint8_t> data_;
    bool caf_ = false;

private:
    int depth_ = 0;
    std::string error_;
};

}  // namespace tarvo
