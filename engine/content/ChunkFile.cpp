#include "engine/content/ChunkFile.h"

#include <algorithm>

#include "engine/content/File.h"

namespace tarvo {

using bytes::fourcc;

void ChunkFile::swap(void* data, int count) {
    if (count < 2)
        return;
    auto* b = static_cast<uint8_t*>(data);
    std::reverse(b, b + count);
}

bool ChunkFile::fail(std::string reason) {
    if (error_.empty())
        error_ = std::move(reason);
    return false;
}

uint8_t const* ChunkFile::readData(uint64_t size) {
    if (!file_ || size > uint64_t(file_->bytes()))
        return nullptr;
    data_.resize(size_t(size));
    if (!file_->read(data_.data(), int64_t(size)))
        return nullptr;
    return data_.data();
}

bool ChunkFile::readFile() {
    error_.clear();
    depth_ = 0;
    uint8_t header[8];
    if (!file_)
        return fail("no file");
    if (!file_->seek(0) || !file_->read(header, 8))
        return fail("file too short for a header");
    uint32_t const type = bytes::be32(header);
    uint64_t listSize = 0;
    if (type == fourcc("FORM")) {
        bigEndian_ = true;
    } else if (type == fourcc("caff")) {
        // The four bytes after the type are the version and flags; the file
        // is one list up to its end.
        bigEndian_ = true;
        caf_ = true;
        listSize = file_->bytes() >= 8 ? uint64_t(file_->bytes() - 8) : 0;
    } else if (type == fourcc("RIFF")) {
        bigEndian_ = false;
    } else {
        return fail("not a RIFF, FORM or CAF file");
    }
    littleEndian_ = !bigEndian_;
    if (!caf_)
        listSize = u32(header + 4);
    return readList(listSize);
}

bool ChunkFile::readList(uint64_t size) {
    if (depth_ >= MaxListDepth)
        return fail("chunk lists nested too deeply");
    struct DepthGuard {
        int& depth;
        explicit DepthGuard(int& d) : depth(d) { ++depth; }
        ~DepthGuard() { --depth; }
    } guard(depth_);

    int64_t const fileBytes = file_->bytes();
    int64_t const start = file_->position();
    if (size < 12)
        return fail("chunk list shorter than 12 bytes");
    if (start < 0 || start > fileBytes)
        return fail("chunk list outside the file");
    // A list may claim up to 12 bytes more than the file holds (writers that
    // count a header twice); more than that is a damaged file.
    uint64_t const room = uint64_t(fileBytes - start);
    int64_t end = 0;
    if (size > room) {
        if (size - room > 12)
            return fail("chunk list larger than the file");
        end = fileBytes;
    } else {
        end = start + int64_t(size);
    }

    uint32_t listType = fourcc("caff");
    int64_t position = start;
    if (!caf_) {
        uint8_t type[4];
        if (!file_->read(type, 4))
            return fail("chunk list without a type");
        listType = bytes::be32(type);
        position += 4;
    }

    int const headerBytes = caf_ ? 12 : 8;
    while (position < end - 8) {
        uint8_t header[12];
        if (!file_->seek(position) || !file_->read(header, headerBytes))
            return true;  // a header cut off by the end of the file ends the walk
        uint32_t const id = bytes::be32(header);
        uint64_t chunkSize = caf_ ? bytes::be64(header + 4) : u32(header + 4);
        position += headerBytes;
        uint64_t const left = uint64_t(end - position);
        // CAF allows an audio data chunk of unknown size (-1): it runs to the end.
        if (caf_ && id == fourcc("data") && chunkSize == ~uint64_t(0))
            chunkSize = left;
        if (position > end || chunkSize > left)
            return true;  // a chunk that runs past its list is not read
        if (!readChunk(listType, id, chunkSize))
            return fail("chunk '" + std::string(reinterpret_cast<char const*>(header), 4) + "' is invalid");
        position += int64_t(chunkSize);
        if (!caf_ && (chunkSize & 1) && position < end) {
            // RIFF and IFF pad odd chunks with one byte, but some writers leave
            // it out. A non-zero pad byte is taken as a real pad only when the
            // byte where the next identifier would end is printable.
            uint8_t probe[8];
            if (file_->seek(position) && file_->read(probe, 1)) {
                if (probe[0] == 0)
                    position += 1;
                else if (file_->read(probe + 1, 7) && probe[4] >= 0x20 && probe[4] <= 0x7A)
                    position += 1;
            }
        }
        if (!file_->seek(position))
            return fail("cannot seek to the next chunk");
    }
    return true;
}

bool ChunkFile::readChunk(uint32_t, uint32_t id, uint64_t size) {
    if (id == fourcc("LIST") || id == fourcc("CAT "))
        return readList(size);
    return true;
}

}  // namespace tarvo
