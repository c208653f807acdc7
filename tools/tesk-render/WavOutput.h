#pragma once
// Writes the rendered stereo signal as a WAV file (16 or 24 bit, or 32-bit
// float), clipping integer formats at full scale.

#include <string>
#include <vector>

namespace tarvo {

bool writeStereoWav(std::string const& path, std::vector<float> const& left, std::vector<float> const& right,
                    int sampleRate, int bits, std::string& error);

}  // namespace tarvo
