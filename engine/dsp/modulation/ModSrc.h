#pragma once
// The running copy of one mod source inside one voice: walks the source's
// segments at its rate, looping and releasing, and offers its output and
// input slots to the voice's routings. A plain record that lives in the
// voice, so starting a note allocates nothing.
//
// Threads: audio thread only.

#include <cstdint>

#include "engine/dsp/modulation/ModSource.h"

namespace tarvo {

class Context;
class RandomSource;

struct ModSrc {
    // slots[0] is the output (after "Intensity"); slots[1 + k] is input slot k,
    // which the source's destination k + 1 fills (slot 0 is "Rate").
    float slots[1 + ModSource::MaxInputs] = {};
    int32_t inputCount = 0;
    int32_t finished = 0;
    ModSource* source = nullptr;
    RandomSource* random = nullptr;
    double startLevel = 0.0;
    double scale = 0.0;
    double curveRate = 0.0;
    double endLevel = 0.0;
    float value = 0.0f;
    double position = 0.0;
    double length = 1.0;
    int32_t index = 0;
    int32_t changeSnapshot = 0;
    bool sync = false;

    float& output() { return slots[0]; }
    float output() const { return slots[0]; }
    float input(int slot) const { return slots[1 + slot]; }

    // Starts the copy: phase from the start phase and, without retrigger, from
    // the running clock (beats or seconds).
    void preInit(ModSource* from, Context* context, RandomSource* generator);
    // Enters segment i (past the count: the loop start, or finished after a
    // release), from the current value or from the previous segment's end.
    void setStep(int i, bool fromCurrent);
    // Advances by the elapsed time; the value becomes the output.
    void update(double seconds, double beats);
    // Goes to the release segments (note-off), when the source has any.
    void release();
    // Restarts at segment 0 from its level plus the point-0 input.
    void restart();
    // A random level 1 - amount * u, u uniform in 0..2.
    double randomLevel() const;
    // The segment length with a time input m applied (in the knob's log domain).
    static double scaledTime(double seconds, double m);
    double valueAt(double p) const;
    void clearInputs();

private:
    int count() const;
};

}  // namespace tarvo
