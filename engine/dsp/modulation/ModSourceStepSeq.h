#pragma once
// A step sequencer in beats: each step holds its level (Sequence value k
// gives k/12) for one step; Steps sets how many loop. The rate is a step
// length in beats snapped to musical fractions.
//
// Threads: see ModSource.h.

#include "engine/dsp/modulation/ModSource.h"

namespace tarvo {

class ModSourceStepSeq : public ModSource {
public:
    enum Index { kModule, kName, kModRoutings, kRate, kSteps, kSequence, kRetrigger, kCount };
    static constexpr int MaxSteps = 32;

    explicit ModSourceStepSeq(Module* parent);
    void setParameter(int index, ParamValue& value) override;

    TextValue name;
    double rateKnob = 0.25;
    int32_t steps = 16;
    double sequence[MaxSteps] = {};

private:
    void updateRate();
    void updateSteps();

    ModSegment table_[MaxSteps + 1];
};

}  // namespace tarvo
