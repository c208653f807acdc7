/*
 * Writes stereo float audio as WAV through libsndfile, either from two whole buffers in one call
 * or as a stream that takes blocks while the render runs. The stream interleaves incoming blocks
 * into a buffer of Piece frames and hands the buffer to the file each time it fills. The stream
 * writes to the target path with ".part" appended and commit() flushes, closes and renames it. The
 * expected order is open(), any number of write() calls, then commit(); destroying or reopening an
 * uncommitted stream closes and deletes the part file. The first write failure is kept in
 * `writeError_`, and later writes then fail until commit() reports it.
 */
#include "tools/tesk-render/WavOutput.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdio>

namespace tarvo {

bool writeStereoWav(std::string const& path, std::vector<float> const& left, std::vector<float> const& right,
                    int sampleRate, int bits, std::string& error) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 2;
    // Bits of 16 or 24 choose integer PCM; any other value gives 32-bit float.
    info.format = SF_FORMAT_WAV | (bits == 16 ? SF_FORMAT_PCM_16 : bits == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT);
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        // With no file handle, sf_strerror reports the error of the failed open.
        error = path + ": " + sf_strerror(nullptr);
        return false;
    }
    // Integer formats then clip samples beyond full scale instead of letting them wrap around.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // Interleaved in pieces, so writing needs no second copy of the render.
    constexpr size_t Piece = 8192;
    std::vector<float> interleaved(Piece * 2);
    bool ok = true;
    // The length follows `left`: a shorter `right` is padded with zeros and any extra samples in
    // `right` are dropped.
    for (size_t start = 0; ok && start < left.size(); start += Piece) {
        size_t const n = std::min(Piece, left.size() - start);
        for (size_t i = 0; i < n; ++i) {
            interleaved[2 * i] = left[start + i];
            interleaved[2 * i + 1] = start + i < right.size() ? right[start + i] : 0.0f;
        }
        ok = sf_writef_float(file, interleaved.data(), sf_count_t(n)) == sf_count_t(n);
    }
    if (!ok)
        error = path + ": " + sf_strerror(file);
    // A close failure is reported only when every write succeeded, so an earlier write error is
    // the message that remains.
    if (sf_close(file) != 0 && ok) {
        error = path + ": cannot finish the file";
        return false;
    }
    return ok;
}

StereoWavStream::~StereoWavStream() { discard(); }

bool StereoWavStream::open(std::string const& path, int sampleRate, int bits, std::string& error) {
    // Reopening closes and removes the part file of an earlier stream that was never committed.
    discard();
    path_ = path;
    partPath_ = path + ".part";
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | (bits == 16 ? SF_FORMAT_PCM_16 : bits == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT);
    file_ = sf_open(partPath_.c_str(), SFM_WRITE, &info);
    if (!file_) {
        error = path + ": " + sf_strerror(nullptr);
        return false;
    }
    sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    writeError_.clear();
    interleaved_.assign(size_t(Piece) * 2, 0.0f);
    pending_ = 0;
    return true;
}

bool StereoWavStream::write(float const* left, float const* right, int64_t frames) {
    // Once a write has failed, every later write is refused, so the stream keeps the first error.
    if (file_ == nullptr || !writeError_.empty())
        return false;
    for (int64_t start = 0; start < frames;) {
        // With 8000 frames pending and a 512-frame block, 192 frames complete the buffer and are
        // flushed, and the remaining 320 start the next buffer.
        int64_t const n = std::min(Piece - pending_, frames - start);
        float* to = interleaved_.data() + 2 * pending_;
        for (int64_t i = 0; i < n; ++i) {
            to[2 * i] = left[start + i];
            // Unlike writeStereoWav, `right` must hold `frames` values as well.
            to[2 * i + 1] = right[start + i];
        }
        pending_ += n;
        start += n;
        if (pending_ == Piece && !flush())
            return false;
    }
    return true;
}

bool StereoWavStream::flush() {
    if (pending_ > 0 && sf_writef_float(file_, interleaved_.data(), sf_count_t(pending_)) != sf_count_t(pending_)) {
        writeError_ = path_ + ": " + sf_strerror(file_);
        // Pending frames are dropped on failure too; `writeError_` now blocks further writes.
        pending_ = 0;
        return false;
    }
    pending_ = 0;
    return true;
}

bool StereoWavStream::commit(std::string& error) {
    if (file_ == nullptr) {
        error = path_ + ": the file is not open";
        return false;
    }
    // Flushes the last partial buffer, then checks for an error kept from an earlier flush.
    bool ok = flush() && writeError_.empty();
    if (!ok)
        error = writeError_;
    if (sf_close(file_) != 0 && ok) {
        error = path_ + ": cannot finish the file";
        ok = false;
    }
    // With the handle cleared, the later discard() from the destructor neither closes the file
    // again nor removes anything.
    file_ = nullptr;
    // Only a file that was fully written and closed is renamed onto the target.
    if (ok && std::rename(partPath_.c_str(), path_.c_str()) != 0) {
        error = path_ + ": cannot put the finished file in place";
        ok = false;
    }
    // After any failure the part file is deleted, and whatever was already at the target stays.
    if (!ok)
        std::remove(partPath_.c_str());
    return ok;
}

void StereoWavStream::discard() {
    pending_ = 0;
    if (file_ != nullptr) {
        sf_close(file_);
        file_ = nullptr;
        // The part file is removed only while a handle was open, so a committed stream's renamed
        // file is never touched.
        std::remove(partPath_.c_str());
    }
}

}  // namespace tarvo
