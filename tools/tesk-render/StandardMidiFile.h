#pragma once
// A small reader for standard MIDI files (format 0 and 1, any channel): the
// channel messages of every track merged in time order, the tempo map and
// the time signatures. Built for files from anywhere: every read is bounds
// checked, sizes are capped before anything is allocated, and a damaged file
// is refused with a message naming what is wrong and where.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvo {

struct MidiFileEvent {
    uint64_t tick = 0;
    uint8_t status = 0;  // a channel message status byte (0x80..0xEF)
    uint8_t data1 = 0;
    uint8_t data2 = 0;   // 0 for the two-byte messages
};

struct MidiTempo {
    uint64_t tick = 0;
    uint32_t microsPerQuarter = 500000;
};

struct MidiTimeSignature {
    uint64_t tick = 0;
    int numerator = 4;
    int denominator = 4;
};

struct StandardMidiFile {
    int format = 0;
    int trackCount = 0;
    // Ticks per quarter note; for SMPTE timing 0 and the two fields below.
    int ticksPerQuarter = 0;
    int smpteFramesPerSecond = 0;  // 24, 25, 29 (29.97) or 30
    int smpteTicksPerFrame = 0;
    std::vector<MidiFileEvent> events;  // all tracks, by tick; file order within a tick
    std::vector<MidiTempo> tempos;      // by tick
    std::vector<MidiTimeSignature> timeSignatures;
};

// Files larger than this are refused before they are read.
inline constexpr size_t MaxMidiFileBytes = 16u << 20;
// More channel events than this are refused (a bound on memory).
inline constexpr size_t MaxMidiEvents = 4u << 20;

// Parses a file held in memory. False, with `error` saying why, for anything
// that is not a well-formed format 0 or 1 file.
bool parseMidiFile(uint8_t const* data, size_t size, StandardMidiFile& out, std::string& error);
// Reads and parses a file.
bool readMidiFile(std::string const& path, StandardMidiFile& out, std::string& error);

}  // namespace tarvo
