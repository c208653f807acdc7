#pragma once
// A read-only, seekable byte file as the sample readers see it.
//
// Sizes and positions are 64-bit so that files beyond 2 GiB neither wrap nor
// turn negative. `FileImpl` reads through a POSIX descriptor; `MemoryFile`
// serves bytes held in memory (tests, fuzzing, data already loaded).
//
// Threads: one object is used by one thread at a time. The process-wide
// open-file count is atomic.

#include <atomic>
#include <cstdint>
#include <vector>

namespace tarvo {

class File {
public:
    virtual ~File() = default;
    virtual int64_t bytes() const = 0;
    virtual int64_t position() const = 0;
    // Absolute position; true only when the new position equals `offset`.
    virtual bool seek(int64_t offset) = 0;
    // True only when all `size` bytes were read. The position advances by
    // `size` whatever happens.
    virtual bool read(void* dst, int64_t size) = 0;

    // A new FileImpl, or null (with the system's error text printed) when the
    // path cannot be opened or the file is empty.
    static File* open(char const* path);
    static void close(File* file);
};

class FileImpl final : public File {
public:
    explicit FileImpl(char const* path);
    ~FileImpl() override;
    FileImpl(FileImpl const&) = delete;
    FileImpl& operator=(FileImpl const&) = delete;

    int64_t bytes() const override { return size_; }
    int64_t position() const override { return position_; }
    bool seek(int64_t offset) override;
    bool read(void* dst, int64_t size) override;

    static int openFileCount() { return openFiles_.load(); }
    static int openFileLimit() { return fileLimit_.load(); }

private:
    static void raiseOpenFileLimit();

    int fd_ = -1;
    int64_t size_ = 0;
    int64_t position_ = 0;

    static std::atomic<bool> limitRaised_;
    static std::atomic<int> fileLimit_;
    static std::atomic<int> openFiles_;
};

class MemoryFile final : public File {
public:
    MemoryFile(void const* data, size_t size);
    explicit MemoryFile(std::vector<uint8_t> data) : data_(std::move(data)) {}

    int64_t bytes() const override { return int64_t(data_.size()); }
    int64_t position() const override { return position_; }
    bool seek(int64_t offset) override;
    bool read(void* dst, int64_t size) override;

private:
    std::vector<uint8_t> data_;
    int64_t position_ = 0;
};

}  // namespace tarvo
