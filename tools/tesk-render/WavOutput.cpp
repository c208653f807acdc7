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
    info.format = SF_FORMAT_WAV | (bits == 16 ? SF_FORMAT_PCM_16 : bits == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT);
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        error = path + ": " + sf_strerror(nullptr);
        return false;
    }
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // Interleaved in pieces, so writing needs no second copy of the render.
    constexpr size_t Piece = 8192;
    std::vector<float> interleaved(Piece * 2);
    bool ok = true;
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
    if (sf_close(file) != 0 && ok) {
        error = path + ": cannot finish the file";
        return false;
    }
    return ok;
}

StereoWavStream::~StereoWavStream() { discard(); }

bool StereoWavStream::open(std::string const& path, int sampleRate, int bits, std::string& error) {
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
    return true;
}

bool StereoWavStream::write(float const* left, float const* right, int64_t frames) {
    if (file_ == nullptr)
        return false;
    constexpr int64_t Piece = 8192;
    interleaved_.resize(size_t(std::min(frames, Piece)) * 2);
    for (int64_t start = 0; start < frames; start += Piece) {
        int64_t const n = std::min(Piece, frames - start);
        for (int64_t i = 0; i < n; ++i) {
            interleaved_[size_t(2 * i)] = left[start + i];
            interleaved_[size_t(2 * i + 1)] = right[start + i];
        }
        if (sf_writef_float(file_, interleaved_.data(), sf_count_t(n)) != sf_count_t(n)) {
            writeError_ = path_ + ": " + sf_strerror(file_);
            return false;
        }
    }
    return true;
}

bool StereoWavStream::commit(std::string& error) {
    if (file_ == nullptr) {
        error = path_ + ": the file is not open";
        return false;
    }
    bool ok = writeError_.empty();
    if (!ok)
        error = writeError_;
    if (sf_close(file_) != 0 && ok) {
        error = path_ + ": cannot finish the file";
        ok = false;
    }
    file_ = nullptr;
    if (ok && std::rename(partPath_.c_str(), path_.c_str()) != 0) {
        error = path_ + ": cannot put the finished file in place";
        ok = false;
    }
    if (!ok)
        std::remove(partPath_.c_str());
    return ok;
}

void StereoWavStream::discard() {
    if (file_ != nullptr) {
        sf_close(file_);
        file_ = nullptr;
        std::remove(partPath_.c_str());
    }
}

}  // namespace tarvo
