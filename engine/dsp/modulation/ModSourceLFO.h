#pragma once
// A periodic source: one cycle of a wave as four segments looping 0 -> 4, at
// a rate in Hz or, synced, a period in beats snapped to musical fractions.
// "Random" holds a new random level each cycle, "Drift" glides to one.
//
// Threads: see ModSource.h.

#include "engine/dsp/modulation/ModSource.h"

namespace tarvo {

class ModSourceLFO : public ModSource {
public:
    enum Index { kModule, kName, kModRoutings, kWave, kRate, kSync, kRetrigger, kStartPhase, kUnipolar, kCount };
    enum Wave { Sine, Triangle, Square, Saw, Random, Drift, SawUp, SawExp, WaveCount };

    explicit ModSourceLFO(Module* parent);
    void setParameter(int index, ParamValue& value) override;

    TextValue name;
    int32_t wave = Sine;
    double rateKnob = 0.5;
    int32_t sync = 0;
    double startPhaseKnob = 0.0;
    int32_t unipolar = 0;

private:
    void fillSegments();
    void updateRate();

    ModSegment table_[5];
};

}  // namespace tarvo
