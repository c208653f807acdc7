#pragma once
// The host's musical position as the engine wants it (tempo, metre, the last
// bar start and the position in quarter notes, playing or not), derived from
// whatever the host reports and carried forward between reports.
//
// Hosts differ in what they send. A VST3 host gives the bar start and the
// position in quarter notes with every block. An LV2 host sends a
// time:Position object with some of time:bar, time:barBeat, time:beat,
// time:beatsPerBar, time:beatUnit, time:beatsPerMinute, time:speed and
// time:frame, often only when something changed (a jump, a tempo change, the
// transport starting): in the blocks between, the position moves on by the
// samples rendered at the last reported tempo and speed.
//
// LV2 counts beats in the metre's beat unit (an eighth in 6/8); the engine
// counts quarter notes: positions and tempo are converted on the way out.
//
// Thread contract: audio thread only (report, advance, info); nothing here
// allocates. LV2TimeInput is written by the LV2 entry point just before it
// runs the plug-in's block, on the same thread.

#include "engine/facade/TEPub.h"

#include <cstdint>
#include <optional>

namespace tesk {

// One position report; members the host did not send are empty. Beats are in
// the metre's beat unit, as LV2 counts them.
struct PositionReport {
    std::optional<double> beatsPerMinute;
    std::optional<double> beatsPerBar;
    std::optional<int> beatUnit;
    std::optional<double> speed;  // 0 stopped, 1 playing
    std::optional<int64_t> bar;   // bars since the start, from 0
    std::optional<double> barBeat;  // beats since the bar started
    std::optional<double> beat;     // beats since the start
    std::optional<int64_t> frame;   // samples since the start
};

class HostTransport {
public:
    void setSampleRate(double rate) noexcept;
    // The report describes the next sample to render.
    void report(const PositionReport& position) noexcept;
    // Moves on by samples rendered (negative: back, for a report that
    // arrived inside a block).
    void advance(int64_t samples) noexcept;
    // A position has been reported since the last reset.
    bool known() const noexcept { return hasPosition; }
    void reset() noexcept { *this = HostTransport{sampleRate}; }
    tarvo::TEPub::TransportInfo info() const noexcept;

    HostTransport() = default;

private:
    explicit HostTransport(double rate) : sampleRate(rate) {}
    void normaliseBar() noexcept;
    double quartersPerBeat() const noexcept { return 4.0 / beatUnit; }

    double sampleRate = 48000.0;
    double beatsPerMinute = 120.0;
    double beatsPerBar = 4.0;
    int beatUnit = 4;
    double speed = 0.0;
    double barStartBeat = 0.0;  // beats from the start to the current bar
    double beatInBar = 0.0;     // 0 <= beatInBar < beatsPerBar
    bool hasPosition = false;
};

// What the LV2 entry point read from the block's control input; the
// processor takes it when `fresh` and clears the flag.
struct LV2TimeInput {
    PositionReport position;
    int offset = 0;  // the report's sample in the block
    bool fresh = false;
};

// The LV2 entry point's hand-over while JUCE creates the processor inside
// instantiate (the same thread, under the entry point's lock): the factory
// function takes it and gives it to the new processor.
void setPendingLV2TimeInput(LV2TimeInput* input);
LV2TimeInput* takePendingLV2TimeInput();

}  // namespace tesk
