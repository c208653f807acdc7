/*
 * Moves audio between sample files and the engine's sample record through libsndfile.
 * readSoundFile checks the encoding, channel count and length, then packs every value as bytes:
 * integers low byte first at 2 or 3 bytes each, floats as the host's 4 raw bytes. writeWav takes
 * interleaved integers or floats back and writes a WAV. Both return false with the reason in
 * `error`.
 */
#include "tools/tesk-content/SoundFiles.h"

#include <climits>
#include <sndfile.h>
#include <vector>

namespace tesk {

bool readSoundFile(std::string const& path, tarvo::MonolithSample& sample, std::string& error) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        // No handle exists yet, so sf_strerror(nullptr) reports the failed open.
        error = sf_strerror(nullptr);
        return false;
    }
    // Closes the file on every return path below, including the error returns.
    struct Closer {
        SNDFILE* f;
        ~Closer() { sf_close(f); }
    } closer{file};

    // Only the encoding sub-format decides the stored width, whatever the container. 8-bit input
    // is widened to 16 bits.
    int const encoding = info.format & SF_FORMAT_SUBMASK;
    int bits = 0;
    switch (encoding) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16: bits = 16; break;
    case SF_FORMAT_PCM_24: bits = 24; break;
    case SF_FORMAT_FLOAT: bits = 32; break;
    default: error = "unsupported sample encoding (use 16- or 24-bit PCM or 32-bit float)"; return false;
    }
    if (info.channels < 1 || info.channels > 8) {
        error = "unsupported channel count " + std::to_string(info.channels) + " (1 to 8)";
        return false;
    }
    // The cap keeps frames within the int field and frames times channels (at most 8) within int
    // range.
    if (info.frames < 0 || info.frames > INT_MAX / 8 || info.samplerate <= 0) {
        error = "unsupported length or sample rate";
        return false;
    }
    sample.channels = info.channels;
    sample.sampleRate = float(info.samplerate);
    sample.bits = bits;
    sample.frames = int(info.frames);
    // For example, 1000 stereo frames give 2000 values, and at 24 bits that reserves 6000 bytes.
    size_t const values = size_t(info.frames) * size_t(info.channels);
    sample.data.clear();
    sample.data.reserve(values * size_t(bits / 8));

    if (bits == 32) {
        std::vector<float> buffer(values);
        // A short read fails the whole call; the sample fields set above stay filled in.
        if (sf_readf_float(file, buffer.data(), info.frames) != info.frames) {
            error = "file ends early";
            return false;
        }
        auto const* p = reinterpret_cast<uint8_t const*>(buffer.data());
        sample.data.assign(p, p + values * 4);
        return true;
    }
    // libsndfile hands integers left-aligned in 32 bits.
    std::vector<int> buffer(values);
    if (sf_readf_int(file, buffer.data(), info.frames) != info.frames) {
        error = "file ends early";
        return false;
    }
    for (int v : buffer) {
        // The arithmetic shift drops the low padding. A 16-bit 0x1234 arrives as 0x12340000 and
        // returns to 0x1234. 8-bit input arrives scaled the same way, so it lands on the 16-bit
        // scale.
        int32_t const value = v >> (32 - bits);
        sample.data.push_back(uint8_t(value));
        sample.data.push_back(uint8_t(value >> 8));
        if (bits == 24)
            sample.data.push_back(uint8_t(value >> 16));
    }
    return true;
}

// `integers` is read only when bits is 16 or 24, and `floats` only when it is 32. Each holds
// frames times channels interleaved values.
bool writeWav(std::string const& path, int channels, int sampleRate, int bits, int frames, int const* integers,
              float const* floats, std::string& error) {
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = sampleRate;
    // Any bits value other than 16 or 24 is written as 32-bit float.
    info.format = SF_FORMAT_WAV | (bits == 16 ? SF_FORMAT_PCM_16 : bits == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT);
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        error = sf_strerror(nullptr);
        return false;
    }
    sf_count_t written = 0;
    if (bits == 32) {
        written = sf_writef_float(file, floats, frames);
    } else {
        std::vector<int> aligned(size_t(frames) * size_t(channels));
        for (size_t i = 0; i < aligned.size(); ++i)
            aligned[i] = int(uint32_t(integers[i]) << (32 - bits));
        written = sf_writef_int(file, aligned.data(), frames);
    }
    bool const ok = written == frames;
    if (!ok)
        error = sf_strerror(file);
    // The file is closed on both paths. A close failure changes the result only when the write
    // succeeded, so an earlier write error message is kept.
    if (sf_close(file) != 0 && ok) {
        error = "cannot finish the file";
        return false;
    }
    return ok;
}

}  // namespace tesk
