/*
 * Builds a piecewise linear map from MIDI ticks to seconds and quarter notes, plus a list of
 * meters placed by quarter-note position. Each Segment starts at a tick with the seconds and
 * quarters already reached there, and carries its per-tick rates, so any tick inside it is one
 * multiply away. Lookups binary-search `segments_` by tick or by seconds, and `meters_` by
 * quarters; both vectors are built only by the constructors and stay sorted with their first entry
 * at 0. at() goes from seconds to a segment, then to quarters, then to the meter, and from there
 * to the start of the current bar.
 */
#include "tools/tesk-render/Timeline.h"

#include <algorithm>
#include <cmath>

namespace tarvo {

Timeline::Timeline(double bpm) {
    // Both per-tick rates are zero here, so secondsAtTick() gives 0 for every tick; at() still
    // works because it takes quarters from the tempo alone.
    segments_.push_back({0, 0.0, 0.0, 0.0, 0.0, bpm});
    meters_.push_back({0.0, 4, 4});
}

Timeline::Timeline(StandardMidiFile const& file, double fixedTempo) {
    if (file.ticksPerQuarter <= 0) {
        // SMPTE timing counts ticks in seconds; quarters follow the tempo.
        double const fps = file.smpteFramesPerSecond == 29 ? 29.97 : file.smpteFramesPerSecond;
        double const tempo = fixedTempo > 0.0 ? fixedTempo : 120.0;
        // The max keeps a zero ticks-per-frame from dividing by zero. At 25 fps and 40 ticks per
        // frame a tick is 1 ms, and at 120 bpm that is 0.002 quarters. The file's tempo events are
        // not read on this branch.
        double const spt = 1.0 / (fps * std::max(file.smpteTicksPerFrame, 1));
        segments_.push_back({0, 0.0, 0.0, spt, spt * tempo / 60.0, tempo});
    } else {
        double const qpt = 1.0 / file.ticksPerQuarter;
        auto secondsPerTick = [&](double bpm) { return 60.0 / bpm * qpt; };
        double const first = fixedTempo > 0.0 ? fixedTempo : 120.0;
        segments_.push_back({0, 0.0, 0.0, secondsPerTick(first), qpt, first});
        if (fixedTempo <= 0.0) {
            for (auto const& t : file.tempos) {
                // A tempo of 500000 microseconds per quarter gives 120 bpm.
                double const bpm = 60e6 / t.microsPerQuarter;
                Segment const& last = segments_.back();
                // A tempo at the same tick as the last segment rewrites that segment instead of
                // adding an empty one, so a tempo at tick 0 replaces the default 120.
                if (t.tick == last.tick) {
                    segments_.back().tempo = bpm;
                    segments_.back().secondsPerTick = secondsPerTick(bpm);
                    continue;
                }
                // This relies on `file.tempos` being sorted by tick. With 480 ticks per quarter at
                // 120 bpm and a change at tick 960, the new segment starts at 1.0 s and 2.0
                // quarters.
                double const ticks = double(t.tick - last.tick);
                segments_.push_back({t.tick, last.seconds + ticks * last.secondsPerTick,
                                     last.quarters + ticks * last.quartersPerTick, secondsPerTick(bpm), qpt, bpm});
            }
        }
    }
    meters_.push_back({0.0, 4, 4});
    for (auto const& m : file.timeSignatures) {
        Segment const& s = segmentAtTick(m.tick);
        double const q = s.quarters + double(m.tick - s.tick) * s.quartersPerTick;
        // A signature at or before the start of the last meter overwrites it, so a 3/4 at tick 0
        // replaces the default 4/4 rather than following it.
        if (q <= meters_.back().quarters)
            meters_.back() = {meters_.back().quarters, m.numerator, m.denominator};
        else
            meters_.push_back({q, m.numerator, m.denominator});
    }
}

Timeline::Segment const& Timeline::segmentAtTick(uint64_t tick) const {
    auto it = std::upper_bound(segments_.begin(), segments_.end(), tick,
                               [](uint64_t t, Segment const& s) { return t < s.tick; });
    // Never begin(): the first segment is at tick 0 and no unsigned tick is below it.
    return *(it - 1);
}

Timeline::Segment const& Timeline::segmentAtSeconds(double seconds) const {
    auto it = std::upper_bound(segments_.begin(), segments_.end(), seconds,
                               [](double t, Segment const& s) { return t < s.seconds; });
    // A negative time falls back to the first segment.
    return it == segments_.begin() ? segments_.front() : *(it - 1);
}

double Timeline::secondsAtTick(uint64_t tick) const {
    Segment const& s = segmentAtTick(tick);
    return s.seconds + double(tick - s.tick) * s.secondsPerTick;
}

TransportAt Timeline::at(double seconds) const {
    Segment const& s = segmentAtSeconds(seconds);
    TransportAt t;
    t.tempo = s.tempo;
    t.quarters = s.quarters + (seconds - s.seconds) * s.tempo / 60.0;
    auto m = std::upper_bound(meters_.begin(), meters_.end(), t.quarters,
                              [](double q, Meter const& meter) { return q < meter.quarters; });
    Meter const& meter = m == meters_.begin() ? meters_.front() : *(m - 1);
    t.numerator = meter.numerator;
    t.denominator = meter.denominator;
    // The bar length in quarters: 4/4 gives 4, 6/8 gives 3 and 7/16 gives 1.75.
    double const bar = 4.0 * meter.numerator / meter.denominator;
    // A meter change starts a bar; bars count from there.
    t.barStart = meter.quarters + std::floor((t.quarters - meter.quarters) / bar + 1e-9) * bar;
    return t;
}

std::vector<Timeline::TempoAt> Timeline::tempoMap() const {
    std::vector<TempoAt> out;
    for (auto const& s : segments_)
        out.push_back({s.quarters, s.tempo});
    return out;
}

std::vector<Timeline::MeterAt> Timeline::meterMap() const {
    std::vector<MeterAt> out;
    for (auto const& m : meters_)
        out.push_back({m.quarters, m.numerator, m.denominator});
    return out;
}

}  // namespace tarvo
