/*
 * Implements the two IBlobAccess readers: one over a regular file opened read-only and one over a
 * byte vector. Both refuse any read range that does not lie wholly inside the blob.
 */
#include "engine/content/TEBlobFileReader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvo {

TEBlobFileReader::~TEBlobFileReader() {
    if (fd_ >= 0)
        ::close(fd_);
}

// The old descriptor is closed and fd_ and size_ are reset before opening, so a failed open leaves
// a reader whose readBlob refuses everything and whose blobSize is -1.
bool TEBlobFileReader::setPath(std::string const& path) {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    size_ = -1;
    path_ = path;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    // Only regular files are accepted, so st_size is a real length that readBlob can bound ranges
    // by.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    size_ = (long long)info.st_size;
    return true;
}

bool TEBlobFileReader::readBlob(void* dst, unsigned long long offset, unsigned size) {
    if (fd_ < 0 || (size > 0 && !dst))
        return false;
    // The range is checked against the size taken at open, subtracting rather than adding so
    // offset + size cannot wrap.
    if (offset > (unsigned long long)size_ || size > (unsigned long long)size_ - offset)
        return false;
    auto* out = static_cast<uint8_t*>(dst);
    unsigned done = 0;
    // pread may return fewer bytes than asked, so this loops until all are read; EINTR is retried,
    // and a zero return means end of file.
    while (done < size) {
        ssize_t got = pread(fd_, out + done, size - done, off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;  // the file shrank, or a read error
        done += unsigned(got);
    }
    return true;
}

MemoryBlob::MemoryBlob(void const* data, size_t size)
    : bytes_(static_cast<uint8_t const*>(data), static_cast<uint8_t const*>(data) + size) {}

bool MemoryBlob::readBlob(void* dst, unsigned long long offset, unsigned size) {
    // Same subtract-first bounds check as the file reader; a null dst is only allowed for a
    // zero-byte read.
    if (offset > bytes_.size() || size > bytes_.size() - offset || (size > 0 && !dst))
        return false;
    if (size > 0)
        std::memcpy(dst, bytes_.data() + offset, size);
    return true;
}

}  // namespace tarvo
