#pragma once
// The demo groove: a few bars that show every drum sound of a kit, velocity
// layers (hi-hat swells, ghost notes) and the hi-hat choke (open hats cut by
// the next closed one), written as a standard MIDI file by our own small
// writer. The file starts with the kit's keyswitch note.

#include <cstdint>
#include <vector>

namespace tarvo::content {

struct GrooveOptions {
    int bars = 8;
    double tempo = 100.0;  // beats per minute
    int keyswitch = -1;    // -1: no keyswitch note
};

struct MidiNote {
    uint32_t tick;
    uint32_t length;  // ticks
    uint8_t key;
    uint8_t velocity;
};

inline constexpr int GrooveTicksPerQuarter = 480;

// The groove's notes in time order (keyswitch first).
std::vector<MidiNote> grooveNotes(GrooveOptions const& options);

// A type 1 file: a tempo and time-signature track, then the notes on
// channel 10.
std::vector<uint8_t> writeMidiFile(std::vector<MidiNote> const& notes, double tempo, int ticksPerQuarter);

}  // namespace tarvo::content
