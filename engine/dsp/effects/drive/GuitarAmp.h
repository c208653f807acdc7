#pragma once
// A guitar amplifier model running at the oversampled rate: mono in place.
// Parameters 0…4 are Gain, Bass, Mid, Treble and Volume (0…1). init clears
// every state and takes the oversampled seconds per sample; the owner sends
// the five parameters after it.
//
// The four models (TubeAmp.h tells their common stages):
//   newFender()        clean, tone stack between the two tube stages;
//   newVox()           chimey, soft-kneed tubes, tone stack after them;
//   newMarshall()      the reference voicing, tone stack after two stages;
//   newMarshallHotRod() a Marshall with a third cascaded tube stage.
//
// Threads: created on the message thread; init, render and setParameter on
// the audio thread (none of them allocates).

#include <memory>

namespace tarvo {

class GuitarAmp {
public:
    virtual ~GuitarAmp() = default;
    virtual void init(float samplePeriod) = 0;
    virtual void render(float* samples, int n) = 0;
    virtual void setParameter(int index, float value) = 0;
};

std::unique_ptr<GuitarAmp> newMarshall();
std::unique_ptr<GuitarAmp> newMarshallHotRod();
std::unique_ptr<GuitarAmp> newFender();
std::unique_ptr<GuitarAmp> newVox();

}  // namespace tarvo
