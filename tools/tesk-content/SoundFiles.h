#pragma once
// Reading and writing sample files with libsndfile for tesk-content.

#include <string>

#include "engine/content/MonolithWriter.h"

namespace tesk {

// Reads a WAV, AIFF or FLAC file into a sample record: 8- and 16-bit PCM
// become 16-bit, 24-bit stays 24-bit, float becomes 32-bit float. False
// (with `error` set) for other encodings or an unreadable file.
bool readSoundFile(std::string const& path, tarvo::MonolithSample& sample, std::string& error);

// Writes interleaved integers of `bits` (16 or 24) bits, or floats when
// `bits` is 32, as a WAV file.
bool writeWav(std::string const& path, int channels, int sampleRate, int bits, int frames, int const* integers,
              float const* floats, std::string& error);

}  // namespace tesk
