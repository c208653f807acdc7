#include "tools/tesk-render/WavOutput.h"

#include <sndfile.h>

#include <algorithm>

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

}  // namespace tarvo
