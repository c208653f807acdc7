#include "tools/tesk-render/WavOutput.h"

#include <sndfile.h>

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
    std::vector<float> interleaved;
    interleaved.reserve(left.size() * 2);
    for (size_t i = 0; i < left.size(); ++i) {
        interleaved.push_back(left[i]);
        interleaved.push_back(i < right.size() ? right[i] : 0.0f);
    }
    sf_count_t const frames = sf_count_t(left.size());
    bool const ok = sf_writef_float(file, interleaved.data(), frames) == frames;
    if (!ok)
        error = path + ": " + sf_strerror(file);
    if (sf_close(file) != 0 && ok) {
        error = path + ": cannot finish the file";
        return false;
    }
    return ok;
}

}  // namespace tarvo
