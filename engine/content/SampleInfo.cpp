/*
 * Reads the audio description of WAV, CAF and AIFF files into a SampleHeader and records where the
 * sample bytes start. ChunkFile walks the file and calls readChunk for each chunk. readChunk reads
 * a bounded prefix of the chunk body and hands it to a per-chunk parser, which fills in format,
 * rate, channels, key and velocity ranges, tuning, loops, beats or slice positions. Chunks can
 * come in any order, so some results are completed later. readFile recounts frames from the data
 * chunk using the final format, closes the slice list and checks the header, and AIFF loops are
 * resolved whenever both the markers and the instrument ids are known.
 */
#include "engine/content/SampleInfo.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/content/File.h"

namespace tarvo {

using bytes::fourcc;

namespace {

constexpr int IntMax = std::numeric_limits<int>::max();

// Frame positions read as doubles (CAF) must land in int range before the
// conversion, which is undefined otherwise.
bool framePosition(double value, int& out) {
    // Rounds to the nearest frame; the negated comparison also rejects NaN. Example: 99.6 becomes
    // 100.1 and converts to 100.
    double const rounded = value + 0.5;
    if (!(rounded >= 0.0 && rounded < double(IntMax)))
        return false;
    out = int(rounded);
    return true;
}

int8_t keyFromNote(int note) { return int8_t((note + 137) % 12 + 55); }

}  // namespace

SampleInfo::SampleInfo(File* file, SampleHeader* sample, uint64_t* dataOffset)
    : ChunkFile(file), sample_(sample), dataOffset_(dataOffset) {}

bool SampleInfo::readFile() {
    haveData_ = false;
    // All ones marks that no data chunk has been seen, so frames are recounted only when one was.
    dataBytes_ = ~uint64_t(0);
    if (!ChunkFile::readFile())
        return false;
    if (!sample_)
        return fail("no sample record");
    // A "data" chunk may come before the format chunk; count its frames with
    // the final format.
    if (dataBytes_ != ~uint64_t(0) && !setFramesFromData())
        return false;
    if (!sample_->slices.empty()) {
        // Keeps the count and its n positions, then appends the frame count and -1. Example: {3,
        // 0, 500, 900} with 44100 frames becomes {3, 0, 500, 900, 44100, -1}.
        sample_->slices.resize(size_t(sample_->slices[0]) + 1);
        sample_->slices.push_back(sample_->frames);
        sample_->slices.push_back(-1);
    }
    if (!isSupportedSampleFormat(sample_->format))
        return fail("unsupported sample format");
    if (sample_->channels < 1 || sample_->channels > MaxSampleChannels)
        return fail("unsupported channel count");
    if (!(sample_->sampleRate > 0.0f) || !std::isfinite(sample_->sampleRate))
        return fail("no valid sample rate");
    if (sample_->frames < 0)
        return fail("negative frame count");
    if (!haveData_)
        return fail("no audio data chunk");
    return true;
}

// Reads at most `wanted` bytes, so a short chunk is never read past its end; parsers check `size`
// before using fields beyond their minimum.
uint8_t const* SampleInfo::body(uint64_t size, uint64_t wanted) {
    return readData(size < wanted ? size : wanted);
}

bool SampleInfo::setRate(double rate) {
    // Also checks the value after conversion to float, so a double too large for float is refused.
    if (!(rate > 0.0) || !std::isfinite(float(rate)))
        return fail("invalid sample rate");
    sample_->sampleRate = float(rate);
    return true;
}

bool SampleInfo::setChannels(int64_t channels) {
    if (channels < 1 || channels > MaxSampleChannels)
        return fail("unsupported channel count");
    sample_->channels = int(channels);
    return true;
}

bool SampleInfo::setFramesFromData() {
    // Example: stereo 24-bit is 2 × 3 = 6 bytes per frame, so 600 data bytes give 100 frames. A
    // zero width leaves the frame count alone.
    int const bytesPerFrame = sample_->channels * (std::abs(sample_->format) / 8);
    if (bytesPerFrame <= 0)
        return true;
    uint64_t const frames = dataBytes_ / uint64_t(bytesPerFrame);
    if (frames > uint64_t(IntMax))
        return fail("sample too long");
    sample_->frames = int(frames);
    return true;
}

int SampleInfo::sliceSpacing() const {
    // Sets the minimum distance between slices to 0.03 s of frames, which is 1323 frames at 44100
    // Hz; a rate that yields a non-positive or out-of-range value gives 0.
    double const spacing = double(sample_->sampleRate) * 0.03;
    return spacing > 0.0 && spacing < double(IntMax) ? int(spacing) : 0;
}

bool SampleInfo::readChunk(uint32_t listType, uint32_t id, uint64_t size) {
    if (!sample_)
        return false;
    // The position before any body bytes are read; data offsets are computed from it.
    uint64_t const bodyStart = uint64_t(file_->position());

    switch (id) {
    case fourcc("fmt "): {
        // Chunks too short for their fixed fields are skipped rather than failed; a failed read of
        // a long enough chunk fails the parse.
        if (size < 16)
            return true;
        uint8_t const* b = body(size, 40);
        return b && readFormat(b, size);
    }
    case fourcc("data"): {
        uint64_t offset = bodyStart;
        uint64_t bytes = size;
        if (caf_) {
            // A CAF data chunk starts with a 4-byte edit count.
            if (size < 4)
                return true;
            // The edit count is skipped so that the offset points at the first sample byte.
            offset += 4;
            bytes -= 4;
        }
        *dataOffset_ = offset;
        haveData_ = true;
        dataBytes_ = bytes;
        // Frames are counted now with whatever format is known, and counted again in readFile once
        // all chunks have been read.
        return setFramesFromData();
    }
    case fourcc("smpl"): {
        if (size < 36)
            return true;
        uint8_t const* b = body(size, 52);
        if (b)
            readSampler(b, size);
        return b != nullptr;
    }
    case fourcc("inst"): {
        // CAF and RIFF both use this chunk id with different layouts; caf_ decides which parser
        // runs.
        if (caf_ && size >= 16) {
            uint8_t const* b = body(size, 16);
            if (b)
                readCafInstrument(b);
            return b != nullptr;
        }
        if (size < 7)
            return true;
        uint8_t const* b = body(size, 7);
        if (b)
            readRiffInstrument(b);
        return b != nullptr;
    }
    case fourcc("acid"): {
        if (size < 24)
            return true;
        uint8_t const* b = body(size, 24);
        if (b)
            readAcid(b);
        return b != nullptr;
    }
    case fourcc("basc"): {
        if (size < 18)
            return true;
        uint8_t const* b = body(size, 18);
        if (b)
            readBasc(b);
        return b != nullptr;
    }
    case fourcc("trns"): {
        // Transients become slices only when a beat count from an acid or basc chunk read earlier
        // exists.
        if (size < 124 || sample_->beats == 0.0f)
            return true;
        uint8_t const* b = readData(size);
        if (b)
            readTransients(b, size);
        return b != nullptr;
    }
    case fourcc("strc"): {
        if (size < 29)
            return true;
        uint8_t const* b = readData(size);
        if (b)
            readStretchMarkers(b, size);
        return b != nullptr;
    }
    case fourcc("desc"): {
        if (!caf_ || size < 32)
            return true;
        uint8_t const* b = body(size, 32);
        return b && readCafDescription(b);
    }
    case fourcc("mark"): {
        if (!caf_ || size < 21)
            return true;
        uint8_t const* b = readData(size);
        if (b)
            readCafMarkers(b, size);
        return b != nullptr;
    }
    case fourcc("COMM"): {
        if (size < 18)
            return true;
        uint8_t const* b = body(size, 22);
        return b && readCommon(b, size);
    }
    case fourcc("SSND"): {
        if (size < 8)
            return true;
        // The first body word is an offset to skip before the samples, which begin after this
        // chunk's 8 leading bytes.
        uint8_t const* b = body(size, 8);
        if (!b)
            return false;
        *dataOffset_ = uint64_t(u32(b)) + bodyStart + 8;
        haveData_ = true;
        return true;
    }
    case fourcc("INST"): {
        if (size < 19)
            return true;
        uint8_t const* b = body(size, 19);
        if (b)
            readAiffInstrument(b);
        return b != nullptr;
    }
    case fourcc("MARK"): {
        if (size < 9)
            return true;
        uint8_t const* b = readData(size);
        if (b)
            markers_.assign(b, b + size);
        else
            markers_.clear();  // unreadable markers only cost the loop
        // Loops are resolved here and again after INST, so they are found in either chunk order.
        finalizeAiffLoop();
        return true;
    }
    default:
        return ChunkFile::readChunk(listType, id, size);
    }
}

bool SampleInfo::readFormat(uint8_t const* b, uint64_t size) {
    if (!setChannels(u16(b + 2)))
        return false;
    uint32_t const rate = u32(b + 4);
    // Bits are rounded up to whole bytes; for example, 20 valid bits count as 24.
    int const bits = ((u16(b + 14) + 7) / 8) * 8;
    int tag = u16(b);
    if (tag == 0xFFFE && size >= 40) {
        // WAVE_FORMAT_EXTENSIBLE: the sub-format GUID must be the standard
        // base GUID; its first two bytes are the real format tag.
        static uint8_t const baseGuid[15] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                             0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        if (std::memcmp(b + 25, baseGuid, sizeof baseGuid) != 0)
            return fail("unknown WAV sub-format");
        tag = b[24];
    }
    // Only integer PCM of 16 or 24 bits and 32-bit float are accepted; the format code is the bit
    // count, which marks little-endian data.
    if (!((tag == 3 && bits == 32) || (tag == 1 && (bits == 16 || bits == 24))))
        return fail("unsupported WAV format (tag " + std::to_string(tag) + ", " + std::to_string(bits) +
                    " bits)");
    sample_->format = bits;
    return setRate(double(rate));
}

bool SampleInfo::readCafDescription(uint8_t const* b) {
    double const rate = bytes::bitsToDouble(bytes::be64(b));
    uint32_t const formatId = bytes::be32(b + 8);
    uint32_t const flags = bytes::be32(b + 12);
    uint32_t const channels = bytes::be32(b + 24);
    uint32_t const bits = bytes::be32(b + 28);
    if (formatId != fourcc("lpcm"))
        return fail("CAF audio is not linear PCM");
    // Flag bit 0 marks float data and must agree with a 32-bit size. Flag bit 1 marks
    // little-endian data and gives a positive format code; without it the code is negative.
    bool const isFloat = flags & 1;
    if (isFloat != (bits == 32) || !(bits == 16 || bits == 24 || bits == 32))
        return fail("unsupported CAF sample format");
    if (!setRate(rate) || !setChannels(channels))
        return false;
    sample_->format = (flags & 2) ? int(bits) : -int(bits);
    return true;
}

bool SampleInfo::readCommon(uint8_t const* b, uint64_t size) {
    if (!setChannels(b[1]))
        return false;
    uint32_t const frames = bytes::be32(b + 2);
    if (frames > uint32_t(IntMax))
        return fail("sample too long");
    sample_->frames = int(frames);
    // The bit size is rounded down to a multiple of 8 and made negative, the big-endian code.
    sample_->format = -(b[7] & 0xF8);
    // Uses only the low five exponent bits and the top 24 mantissa bits of the 80-bit rate.
    // Example: b[9] = 0x0E with mantissa bytes AC 44 00 gives 0xAC4400 × 2^(14 − 22) = 44100.
    double const mantissa = double((b[10] << 16) | (b[11] << 8) | b[12]);
    if (!setRate(std::ldexp(mantissa, (b[9] & 31) - 22)))
        return false;
    // A chunk without a compression type keeps the big-endian code derived from the sample size.
    if (size < 22)
        return true;
    uint32_t const compression = bytes::be32(b + 18);
    if (compression == fourcc("FL32") || compression == fourcc("fl32")) {
        sample_->format = -32;
    } else if (compression == fourcc("NONE") || compression == fourcc("in24") || compression == fourcc("raw ")) {
        if (sample_->format != -16 && sample_->format != -24)
            return fail("unsupported AIFF sample size");
    } else if (compression == fourcc("sowt")) {
        // sowt holds byte-swapped, that is little-endian, 16-bit data.
        sample_->format = 16;
    } else if (compression == fourcc("twos")) {
        sample_->format = -16;
    } else {
        return fail("unsupported AIFF compression");
    }
    return true;
}

void SampleInfo::readSampler(uint8_t const* b, uint64_t size) {
    sample_->rootKey = int8_t(b[12]);
    // The pitch fraction is a 32-bit fraction of a semitone: 0x80000000 gives 0.5.
    sample_->tune = float(double(int32_t(u32(b + 16))) * std::ldexp(1.0, -32));
    // The first loop record (start at 44, end at 48) exists only in a chunk
    // long enough to hold it.
    if (b[28] == 0 || size < 52)
        return;
    int64_t const start = u32(b + 44);
    // Stored loop ends are inclusive, so adding 1 gives the exclusive end that SampleHeader
    // expects. Loops beyond int range are dropped.
    int64_t const end = int64_t(u32(b + 48)) + 1;
    if (start <= IntMax && end <= IntMax) {
        sample_->loopStart = int(start);
        sample_->loopEnd = int(end);
    }
}

void SampleInfo::readRiffInstrument(uint8_t const* b) {
    sample_->rootKey = int8_t(b[0]);
    // Tune is stored in cents and kept in semitones.
    sample_->tune = float(int8_t(b[1]) * 0.01);
    sample_->lowKey = int8_t(b[3]);
    sample_->highKey = int8_t(b[4]);
    sample_->lowVelocity = int8_t(b[5]);
    sample_->highVelocity = b[6];
    // A fine tune of half a semitone or more moves to the next root key: root 60 with +70 cents
    // becomes 61 with -0.3. Key 127 is left alone because adding one would overflow int8_t.
    if (sample_->tune >= 0.5f && sample_->rootKey != 127) {
        sample_->tune -= 1.0f;
        sample_->rootKey = int8_t(sample_->rootKey + 1);
    }
}

void SampleInfo::readCafInstrument(uint8_t const* b) {
    float const base = bytes::bitsToFloat(bytes::be32(b));
    // The root becomes the nearest key and tune the remainder: 60.7 gives key 61 with tune -0.3.
    if (base >= 0.0f && base < 128.0f) {
        sample_->rootKey = int8_t(int(base + 0.5f));
        sample_->tune = base - float(sample_->rootKey);
    }
    sample_->lowKey = int8_t(b[4]);
    sample_->highKey = int8_t(b[5]);
    sample_->lowVelocity = int8_t(b[6]);
    sample_->highVelocity = b[7];
}

void SampleInfo::readAcid(uint8_t const* b) {
    uint32_t const flags = u32(b);
    int const note = b[4];
    // The root key is taken only when no earlier chunk has set it.
    if ((flags & 2) && note != 0 && sample_->rootKey < 0) {
        sample_->rootKey = keyFromNote(note);
        sample_->musicalKey = int8_t(note % 12);
    }
    if (!(flags & 1))
        sample_->beats = float(int32_t(u32(b + 12)));
}

void SampleInfo::readBasc(uint8_t const* b) {
    static int const keyOffset[7] = {0, 24, 12, 0, 0, 0, 0};
    if (b[11] != 0 && b[9] != 0 && sample_->rootKey < 0) {
        sample_->rootKey = keyFromNote(b[9]);
        sample_->musicalKey = int8_t(b[9] % 12 + keyOffset[b[11] % 7]);
    }
    // A zero beat unit would divide by zero: such a chunk tells no length.
    if (b[17] != 2 && b[15] != 0)
        sample_->beats = float(((b[6] << 8) | b[7]) * 4) / float(b[15]);
}

void SampleInfo::readTransients(uint8_t const* b, uint64_t size) {
    int64_t const spacing = sliceSpacing();
    std::vector<int> slices{0, 0};
    int64_t last = 0;
    // Records are 24 bytes apart from offset 104, each holding a big-endian position. A position
    // within `spacing` frames of the last kept one is skipped. Example at spacing 1323: positions
    // 1000 and 3000 give {2, 0, 3000}.
    for (uint64_t offset = 104; offset + 4 <= size; offset += 24) {
        int64_t const position = bytes::be32(b + offset);
        if (position > IntMax)
            continue;
        if (position > last + spacing) {
            slices.push_back(int(position));
            last = position;
        }
    }
    // slices[0] becomes the count, which includes the leading 0.
    slices[0] = int(slices.size() - 1);
    sample_->slices = std::move(slices);
}

void SampleInfo::readStretchMarkers(uint8_t const* b, uint64_t size) {
    int64_t const spacing = sliceSpacing();
    std::vector<int> slices{0, 0};
    int64_t last = 0;
    uint64_t const words = size / 4;
    // Records are four words long and start at word 7, and only type 2 counts. Unlike transients,
    // the first position that is too close to the last one or out of range ends the list.
    for (uint64_t i = 7; i + 2 < words; i += 4) {
        if (bytes::le32(b + 4 * i) != 2)
            continue;
        int64_t const position = bytes::le32(b + 4 * (i + 2));
        if (position < last + spacing || position > IntMax)
            break;
        slices.push_back(int(position));
        last = position;
    }
    slices[0] = int(slices.size() - 1);
    sample_->slices = std::move(slices);
}

void SampleInfo::readCafMarkers(uint8_t const* b, uint64_t size) {
    constexpr uint32_t loopBegin = fourcc("slbg");
    constexpr uint32_t loopEnd = fourcc("slen");
    // Records are 28 bytes long after an 8-byte header. Only the loop begin and end codes are
    // used, and the last record of each kind wins.
    for (uint64_t offset = 8; offset + 28 <= size; offset += 28) {
        uint32_t const code = bytes::le32(b + offset + 12);
        if (code != loopBegin && code != loopEnd)
            continue;
        int position = 0;
        if (!framePosition(bytes::bitsToDouble(bytes::le64(b + offset + 4)), position))
            continue;
        (code == loopBegin ? sample_->loopStart : sample_->loopEnd) = position;
    }
}

void SampleInfo::readAiffInstrument(uint8_t const* b) {
    sample_->rootKey = int8_t(b[0]);
    sample_->tune = float(int8_t(b[1]) * 0.01);
    sample_->lowKey = int8_t(b[2]);
    sample_->highKey = int8_t(b[3]);
    sample_->lowVelocity = int8_t(b[4]);
    sample_->highVelocity = b[5];
    // The sustain ids are used only when b[9] is nonzero; they are then matched against the MARK
    // entries.
    if (b[9] != 0) {
        // Marker ids are compared as stored in the file, never swapped.
        std::memcpy(&sustainBegin_, b + 10, 2);
        std::memcpy(&sustainEnd_, b + 12, 2);
        finalizeAiffLoop();
    }
}

void SampleInfo::finalizeAiffLoop() {
    // Needs the marker chunk and two distinct ids.
    if (markers_.size() < 2 || sustainBegin_ == sustainEnd_)
        return;
    // Only byte 1 of the count is used, read as signed, so a value above 127 turns negative and no
    // markers are read.
    int const count = int8_t(markers_[1]);
    size_t offset = 2;
    for (int k = 0; k < count; ++k) {
        // Each marker needs 7 fixed bytes: a 2-byte id, a 4-byte position and a name length byte.
        if (offset + 7 > markers_.size())
            break;
        int16_t id;
        std::memcpy(&id, markers_.data() + offset, 2);
        uint32_t const position = bytes::be32(markers_.data() + offset + 2);
        int const nameLength = markers_[offset + 6];
        if (position <= uint32_t(IntMax)) {
            if (id == sustainBegin_)
                sample_->loopStart = int(position);
            if (id == sustainEnd_)
                sample_->loopEnd = int(position);
        }
        // The length byte plus the name is padded to an even size: a length of 3 advances 10
        // bytes, a length of 4 advances 12.
        offset += size_t(8 + nameLength - (nameLength % 2));
    }
}

}  // namespace tarvo
