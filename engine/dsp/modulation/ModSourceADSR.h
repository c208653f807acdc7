#pragma once
// Attack, hold, decay, sustain and release as five segments: the sustain
// segment loops until note-off, the release follows it. Times share one
// logarithmic knob (0.01 s at 0.01, 16 s at 1); the release runs twice the
// shown time. With a sustain of exactly 0 the envelope is finished as soon
// as it reaches the sustain, which ends a voice whose volume it multiplies.
//
// Threads: see ModSource.h.

#include "engine/dsp/modulation/ModSource.h"

namespace tarvo {

class ModSourceADSR : public ModSource {
public:
    enum Index { kModule, kName, kModRoutings, kAttack, kAttackCurve, kHold, kDecay, kDecayCurve, kSustain,
                 kRelease, kCount };

    explicit ModSourceADSR(Module* parent);
    void setParameter(int index, ParamValue& value) override;

    // Seconds of a time knob position x: x itself up to 0.01, else e^(7.45228 x - 4.67969).
    static double knobSeconds(double x);

    TextValue name;
    double attack = 0.0;
    double attackCurve = 0.0;
    double hold = 0.0;
    double decay = 0.5;
    double decayCurve = 50.0;
    double sustain = 0.0;
    double release = 0.25;

private:
    void fillSegments();

    ModSegment table_[6];
};

}  // namespace tarvo
