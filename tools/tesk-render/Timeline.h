#pragma once
// Musical time of a render: converts MIDI ticks to seconds through the tempo
// map, and tells the transport (tempo, position in quarter notes, meter and
// the last bar start) at any moment, as a host's timeline would.

#include <cstdint>
#include <vector>

#include "tools/tesk-render/StandardMidiFile.h"

namespace tarvo {

struct TransportAt {
    double tempo = 120.0;
    double quarters = 0.0;  // song position
    double barStart = 0.0;  // quarter notes
    int numerator = 4;
    int denominator = 4;
};

class Timeline {
public:
    // A constant tempo in 4/4.
    explicit Timeline(double bpm);
    // The file's tempo map and meters; with fixedTempo > 0 that tempo
    // replaces the file's tempo map.
    Timeline(StandardMidiFile const& file, double fixedTempo);

    double secondsAtTick(uint64_t tick) const;
    TransportAt at(double seconds) const;

    // The tempo changes and meters by position in quarter notes, the first
    // of each at 0 (for writing the render's notes as a MIDI file).
    struct TempoAt {
        double quarters;
        double tempo;
    };
    struct MeterAt {
        double quarters;
        int numerator, denominator;
    };
    std::vector<TempoAt> tempoMap() const;
    std::vector<MeterAt> meterMap() const;

private:
    struct Segment {
        uint64_t tick;
        double seconds;
        double quarters;
        double secondsPerTick;
        double quartersPerTick;
        double tempo;
    };
    struct Meter {
        double quarters;
        int numerator, denominator;
    };
    Segment const& segmentAtTick(uint64_t tick) const;
    Segment const& segmentAtSeconds(double seconds) const;

    std::vector<Segment> segments_;  // by tick, the first at tick 0
    std::vector<Meter> meters_;      // by position, the first at 0
};

}  // namespace tarvo
