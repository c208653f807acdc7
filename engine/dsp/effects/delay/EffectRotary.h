#pragma once
// A rotating-speaker cabinet: a crossover splits the mono sum into a bass
// rotor and a treble horn, each spinning at its own speed, heard through two
// microphones.
//
// Crossover: a state-variable resonator (damping 1) tuned exactly to
// 2000 * Crossover + 2 Hz; the bass is its low-pass, the horn the rest, so
// the two parts add back to the input. Balance trims one of them.
//
// Rotors: each has a phase in cycles (0..1) advanced by its current speed *
// T per sample. Slow and Fast are 0.1 * 100^x rotations per second; the
// current speed moves toward the Speed setting's rate (0 for "Stop") as a
// one-pole with rate 0.1 * e^(0.046052 * Accel%) per second, so Stop brakes
// exponentially at the acceleration rate and never reverses.
//
// Microphones: the left one sits at angle 0, the right one Mic Angle (0..180
// degrees) further round. A rotor pointing at a microphone is heard in full;
// pointing away, it is down by its Amp Mod: gain 1 - AmpMod * (1 - cos a) / 2
// with a the angle between rotor and microphone.
//
// Horn Doppler: the horn feeds a 10 ms line; each microphone reads it at
// (0.0007 h + 0.00175) s + 1 sample plus 0.0035 h s * sin a (h = Horn Freq
// Mod), the horn's distance to that microphone. Above h = 62.5 % the sweep
// would reach below zero, so the read is kept between one sample and the end
// of the line.
//
// Tail: 0.1 s, restarted while the output exceeds 1e-6.
//
// Threads: renderAudio on the audio thread; parameterChanged from any thread;
// initAudio allocates.

#include "engine/dsp/blocks/DelayLine.h"
#include "engine/dsp/effects/Effect.h"

namespace tarvo {

class EffectRotary : public Effect {
public:
    enum Index {
        kSpeed = kFirstOwn,
        kCrossover,
        kBalance,
        kMicAngle,
        kBassAccel,
        kBassSlow,
        kBassFast,
        kBassAmpMod,
        kHornAccel,
        kHornSlow,
        kHornFast,
        kHornAmpMod,
        kHornFreqMod,
        kCount
    };
    enum Speed { Stop, Slow, Fast };
    static constexpr double LineSeconds = 0.01;
    static constexpr float Threshold = 1e-6f;

    explicit EffectRotary(Module* parent);
    void initAudio(Context* context) override;
    void renderAudio(Bus* bus, int n) override;

    // Rotations per second now.
    double hornSpeed() const { return hornSpeed_; }
    double bassSpeed() const { return bassSpeed_; }
    // Rotations per second a Slow/Fast value gives; acceleration rate per second.
    static double rotorRate(double x);
    static double accelerationRate(double percent);
    // Horn read delay in samples for microphone angle a (cycles), h = Horn Freq Mod.
    double hornDelay(double angle) const;
    // The same from the sine of that angle.
    double hornDelayAt(double sine) const;
    double lowestHornDelay() const { return lowestDelay_; }
    double highestHornDelay() const { return highestDelay_; }

    int32_t speed = Slow;
    double crossover = 0.5;
    double balance = 0.5;
    double micAngle = 0.5;
    double bassAccel = 25.0;
    double bassSlow = 0.5733;
    double bassFast = 0.9117;
    double bassAmpMod = 0.5;
    double hornAccel = 60.0;
    double hornSlow = 0.4644;
    double hornFast = 0.9376;
    double hornAmpMod = 0.5;
    double hornFreqMod = 0.5;

protected:
    void parameterChanged(int index) override;

private:
    double targetRate(double slow, double fast) const;

    DelayLine line_;
    double hornPhase_ = 0.0, bassPhase_ = 0.0;
    double hornSpeed_ = 0.0, bassSpeed_ = 0.0;
    float low_ = 0.0f, band_ = 0.0f;
    double lowestDelay_ = 1e9, highestDelay_ = 0.0;
};

}  // namespace tarvo
