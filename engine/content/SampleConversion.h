#pragma once
// Converts resident sample data of any sample format code to float frames.
// This is the body of the stream buffer's float conversion; it takes the
// buffer's bytes explicitly so that it can check every range against them.
//
// Threads: any; the audio thread calls it, so it allocates nothing.

#include <cstddef>

namespace tarvo {

class Lossless;

struct ResidentSampleData {
    void const* data = nullptr;
    size_t bytes = 0;
    int format = 16;          // sample format code
    int channels = 1;
    bool decodedFloats = false;  // the data already holds floats (decoded blocks)
};

// Writes |frames| frames starting at `startFrame`; a negative count walks
// backwards (startFrame, startFrame - 1, ...) with channels still in order.
// Format code 0 continues the given decoder's stream (startFrame unused,
// forward only). False, with nothing written, for a range outside the data,
// an unknown format or a missing decoder; false from a damaged code-0 stream.
bool toFloatBuffer(float* out, ResidentSampleData const& source, int startFrame, int frames, float gain,
                   Lossless* lossless);

}  // namespace tarvo
