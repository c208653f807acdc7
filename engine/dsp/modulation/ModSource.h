#pragma once
// The settings every modulation source shares: a list of curved segments
// walked at a rate, with a loop and a release point. The four source classes
// (ADSR, LFO, step sequencer, drawn "Custom" shape) differ only in how their
// parameters fill the list; ModSrc runs one copy per voice.
//
// Threads: parameters change on the message thread or (scripts, automation)
// on the audio thread as single stores; voices read the segments on the audio
// thread. A class rewrites its segment table in place, never reallocates it.

#include <cstdint>

#include "engine/model/Module.h"

namespace tarvo {

class Context;

// One segment: the value at its start, its length in segment-time units
// (seconds or beats; 0 jumps) and its shape (0 holds the start value; other
// values bend exponentially: negative rises fast and settles, positive starts
// slowly). A segment ends at the next segment's level.
struct ModSegment {
    double level = 0.0;
    double time = 0.0;
    double curve = 0.0;
};

namespace ModCurve {
// The largest curve magnitude the segment engine uses. Steeper shapes are a
// jump in any audible sense, and e^curve stays far inside float range.
constexpr double MaxMagnitude = 40.0;
// The smallest non-zero magnitude: below it e^curve - 1 loses its digits.
constexpr double MinMagnitude = 0.001;

// A shape knob s in -1..1 as a curve value: tan(-1.25 s) * 5.3, at least
// 0.001 in magnitude (so -100 % gives +15.95 and +100 % gives -15.95).
double setShape(double s);
// A curve from outside data made safe: 0 stays 0 (hold), anything else is
// kept between MinMagnitude and MaxMagnitude; not-a-number holds.
double sanitize(double curve);
}  // namespace ModCurve

class ModSource : public Module {
public:
    static constexpr int InputMapSize = 10;  // points 0-4 (levels), then segments 0-4 (times)
    static constexpr int NoInput = 99;
    static constexpr int MaxInputs = 9;      // input slots of a running copy
    static constexpr int RoutingsIndex = 2;  // every source's ModRoutings list

    explicit ModSource(Module* parent);
    ~ModSource() override;
    void setParameter(int index, ParamValue& value) override;

    // Snaps the fraction of a beat count to musical values (triplets, dotted).
    static double musicalRatio(double beats);

    ModuleList* routings() const { return getList(RoutingsIndex); }

    // Read by the segment engine (ModSrc).
    int32_t syncMode = 0;             // 0 seconds, 1 beats
    ModSegment* segments = nullptr;   // count + 1 entries: the last holds the closing level
    int32_t segmentCount = 0;
    int32_t loopStart = 0;
    int32_t loopEnd = 0;              // < count: the segments after it are the release
    int32_t retrigger = 1;            // 0: the phase follows the running clock
    double rate = 1.0;                // segment-time units per second or beat
    double cycleLength = 1.0;
    double startPhase = 0.0;          // fraction of the cycle
    double randomAmount = 0.0;        // > 0: every new segment draws a random level
    bool holdAtSustain = false;       // loops restart from the current value; may end a voice
    bool endsSilent = false;          // finished on reaching a sustain of exactly 0
    int32_t changeCounter = 0;        // a new value restarts every running copy
    Context* context = nullptr;
    int32_t inputMap[InputMapSize] = {NoInput, NoInput, NoInput, NoInput, NoInput,
                                      NoInput, NoInput, NoInput, NoInput, NoInput};
};

}  // namespace tarvo
