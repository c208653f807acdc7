#pragma once
// A drawn envelope: up to 16 segments with a loop, in seconds or beats. The
// "Curve" values come from descriptions and scripts, so every value is made
// safe before the segment engine sees it: the count is kept to 1..16, the
// loop points to 0..count, times to >= 0 and curves to a usable magnitude.
//
// Threads: see ModSource.h.

#include "engine/dsp/modulation/ModSource.h"

namespace tarvo {

class ModSourceCustom : public ModSource {
public:
    enum Index { kModule, kName, kModRoutings, kCurve, kSync, kCount };
    static constexpr int StoredSegments = 17;
    static constexpr int MaxCount = StoredSegments - 1;  // segment i ends at segment i + 1's level
    static constexpr int CurveValues = 3 + 3 * StoredSegments;

    explicit ModSourceCustom(Module* parent);
    void setParameter(int index, ParamValue& value) override;

    TextValue name;
    // Count, loop start, loop end, then (level, time, curve) per segment. A
    // count of 0 (nothing drawn) plays the default shape: a rise to 1 in
    // 0.25 s, a fall to a sustain of 0.5, a release to 0 in 0.5 s.
    double curve[CurveValues] = {};
    int32_t sync = 0;

private:
    void fillSegments();
    void fillFrom(double const* values, int valueCount);

    ModSegment table_[StoredSegments];
};

}  // namespace tarvo
