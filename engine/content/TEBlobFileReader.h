#pragma once
// Blob access over a file (the content container on disk), and over bytes
// in memory (tests, fuzzing).
//
// Threads: readBlob is one pread, so any number of threads may share a reader;
// setPath must not race with reads.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/content/ContentInterfaces.h"

namespace tarvo {

class TEBlobFileReader final : public IBlobAccess {
public:
    TEBlobFileReader() = default;
    ~TEBlobFileReader() override;
    TEBlobFileReader(TEBlobFileReader const&) = delete;
    TEBlobFileReader& operator=(TEBlobFileReader const&) = delete;

    // Opens the file read-only (closing any previous one); false when it
    // cannot be opened. The path is remembered either way.
    bool setPath(std::string const& path);
    std::string const& getPath() const { return path_; }

    bool readBlob(void* dst, unsigned long long offset, unsigned size) override;
    long long blobSize() override { return size_; }

private:
    std::string path_;
    int fd_ = -1;
    long long size_ = -1;
};

class MemoryBlob final : public IBlobAccess {
public:
    explicit MemoryBlob(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    MemoryBlob(void const* data, size_t size);

    bool readBlob(void* dst, unsigned long long offset, unsigned size) override;
    long long blobSize() override { return (long long)bytes_.size(); }

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace tarvo
