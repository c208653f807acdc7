#pragma once
// Writes the rendered stereo signal as a WAV file (16 or 24 bit, or 32-bit
// float), clipping integer formats at full scale.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/tesk-render/OfflineRender.h"

typedef struct sf_private_tag SNDFILE;

namespace tarvo {

bool writeStereoWav(std::string const& path, std::vector<float> const& left, std::vector<float> const& right,
                    int sampleRate, int bits, std::string& error);

// A WAV file written while the render runs. The audio goes to a temporary
// file beside the target, renamed over it by commit(): a render that fails
// half-way leaves no truncated file and whatever was at the path stays.
class StereoWavStream final : public RenderSink {
public:
    StereoWavStream() = default;
    ~StereoWavStream() override;
    StereoWavStream(StereoWavStream const&) = delete;
    StereoWavStream& operator=(StereoWavStream const&) = delete;

    bool open(std::string const& path, int sampleRate, int bits, std::string& error);
    bool write(float const* left, float const* right, int64_t frames) override;
    // Closes the file and puts it in place; false (with `error`) when it cannot.
    bool commit(std::string& error);

private:
    void discard();
    // Hands the frames collected so far to the file.
    bool flush();

    SNDFILE* file_ = nullptr;
    std::string path_, partPath_, writeError_;
    // Render blocks are small; the file gets the audio in large pieces, so
    // writing costs a few system calls rather than one per block.
    static constexpr int64_t Piece = 8192;
    std::vector<float> interleaved_;
    int64_t pending_ = 0;  // frames in interleaved_ not yet written
};

}  // namespace tarvo
