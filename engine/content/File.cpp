#include "engine/content/File.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace tarvo {

std::atomic<bool> FileImpl::limitRaised_{false};
std::atomic<int> FileImpl::fileLimit_{0};
std::atomic<int> FileImpl::openFiles_{0};

File* File::open(char const* path) {
    if (!path)
        return nullptr;
    auto* file = new FileImpl(path);
    if (file->bytes() == 0) {
        delete file;
        return nullptr;
    }
    return file;
}

void File::close(File* file) { delete file; }

// Instruments open many sample files at once; the default soft limit (often
// 1024) is too low for large kits.
void FileImpl::raiseOpenFileLimit() {
    if (limitRaised_.exchange(true))
        return;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        // Only ever raise the soft limit (a host may already allow more), and
        // never beyond the hard limit.
        rlim_t const target = 10000;
        if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < target) {
            rlimit wanted = limit;
            wanted.rlim_cur = target;
            if (wanted.rlim_max != RLIM_INFINITY && wanted.rlim_cur > wanted.rlim_max)
                wanted.rlim_cur = wanted.rlim_max;
            setrlimit(RLIMIT_NOFILE, &wanted);
            getrlimit(RLIMIT_NOFILE, &limit);
        }
    }
    fileLimit_ = limit.rlim_cur > 0x7fffffff ? 0x7fffffff : int(limit.rlim_cur);
}

FileImpl::FileImpl(char const* path) {
    raiseOpenFileLimit();
    fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        perror(path);
        return;
    }
    off_t end = lseek(fd_, 0, SEEK_END);
    if (end < 0 || lseek(fd_, 0, SEEK_SET) != 0) {
        perror("");
        ::close(fd_);
        fd_ = -1;
        return;
    }
    size_ = int64_t(end);
    ++openFiles_;
}

FileImpl::~FileImpl() {
    if (fd_ >= 0) {
        ::close(fd_);
        --openFiles_;
    }
}

bool FileImpl::seek(int64_t offset) {
    // Reads go through pread at the recorded position, so the descriptor's
    // own offset is never used and a seek cannot fail except for bad input.
    if (fd_ < 0 || offset < 0)
        return false;
    position_ = offset;
    return true;
}

bool FileImpl::read(void* dst, int64_t size) {
    if (size < 0)
        return false;
    int64_t const start = position_;
    position_ += size;
    if (fd_ < 0)
        return false;
    auto* out = static_cast<uint8_t*>(dst);
    int64_t done = 0;
    while (done < size) {
        ssize_t got = pread(fd_, out + done, size_t(size - done), off_t(start + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += got;
    }
    return done == size;
}

MemoryFile::MemoryFile(void const* data, size_t size)
    : data_(static_cast<uint8_t const*>(data), static_cast<uint8_t const*>(data) + size) {}

bool MemoryFile::seek(int64_t offset) {
    if (offset < 0)
        return false;
    position_ = offset;
    return true;
}

bool MemoryFile::read(void* dst, int64_t size) {
    if (size < 0)
        return false;
    int64_t const start = position_;
    position_ += size;
    if (start > bytes() || size > bytes() - start)
        return false;
    if (size > 0)
        std::memcpy(dst, data_.data() + start, size_t(size));
    return true;
}

}  // namespace tarvo
