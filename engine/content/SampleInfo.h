#pragma once
// Reads a sample file's header (WAV, AIFF/AIFC, CAF) into a SampleHeader:
// format, rate, channels, frame count, where the audio starts, root key and
// ranges, loops, fine tune, length in beats and slice positions.
//
// Every chunk handler checks that the chunk is long enough for each byte it
// reads; chunks too short for their fixed part are ignored, variable lists
// (slices, markers) stop at the end of their chunk. After a successful read
// the header is checked as a whole (supported format, 1..16 channels, finite
// positive rate, audio data located); `error()` says why a read failed.
//
// Threads: one object, one thread.

#include <cstdint>
#include <vector>

#include "engine/content/ChunkFile.h"
#include "engine/content/SampleHeader.h"

namespace tarvo {

class SampleInfo : public ChunkFile {
public:
    SampleInfo(File* file, SampleHeader* sample, uint64_t* dataOffset);

    bool readFile() override;
    bool readChunk(uint32_t listType, uint32_t id, uint64_t size) override;

    // Turns the AIFF sustain loop's marker ids into loop points once both the
    // "INST" and the "MARK" chunk are known (in either order).
    void finalizeAiffLoop();

private:
    // Reads the first min(size, wanted) body bytes; null when unreadable.
    uint8_t const* body(uint64_t size, uint64_t wanted);
    bool readFormat(uint8_t const* b, uint64_t size);
    bool readCafDescription(uint8_t const* b);
    bool readCommon(uint8_t const* b, uint64_t size);
    void readSampler(uint8_t const* b, uint64_t size);
    void readRiffInstrument(uint8_t const* b);
    void readCafInstrument(uint8_t const* b);
    void readAcid(uint8_t const* b);
    void readBasc(uint8_t const* b);
    void readTransients(uint8_t const* b, uint64_t size);
    void readStretchMarkers(uint8_t const* b, uint64_t size);
    void readCafMarkers(uint8_t const* b, uint64_t size);
    void readAiffInstrument(uint8_t const* b);
    bool setFramesFromData();
    int sliceSpacing() const;
    bool setRate(double rate);
    bool setChannels(int64_t channels);

    SampleHeader* sample_;
    uint64_t* dataOffset_;
    int16_t sustainBegin_ = -1;
    int16_t sustainEnd_ = -1;
    std::vector<uint8_t> markers_;
    bool haveData_ = false;
    uint64_t dataBytes_ = ~uint64_t(0);  // size of a WAV/CAF "data" chunk once seen
};

}  // namespace tarvo
