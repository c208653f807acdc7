#pragma once
// Our own factory impulse responses for the drums' convolution reverb: a
// room, a hall and a plate, stereo, synthesized from fixed seeds (no
// third-party recordings), so every build writes the same samples.
//
// Each is an early-reflection pattern (sparse taps with random signs and
// times per channel, falling with distance) followed by a decorrelated noise
// tail per channel that decays per band: the noise is split into octave
// bands (second-order band-passes, 125 Hz to 16 kHz) and each band fades
// with its own reverb time, longer at low and shorter at high frequencies;
// the band at 1 kHz has the design's T60. The impulse is scaled to unit
// energy per channel.

#include <string>
#include <vector>

#include "content/kitgen/KitLevels.h"

namespace tarvo::content {

inline constexpr int ImpulseRate = 44100;

struct ImpulseDesign {
    char const* name;      // sample name inside the container
    double t60;            // seconds, at 1 kHz
    double preDelay;       // seconds before the first reflection
    int reflections;       // early taps (0: a plate, dense from the start)
    double earlySpan;      // seconds the early taps spread over
    double brightness;     // how much shorter the high bands ring (0..1)
    unsigned seed;
};

std::vector<ImpulseDesign> const& impulseDesigns();
// The reverb time of the band centred at `hertz` for a design.
double bandT60(ImpulseDesign const& design, double hertz);
SampleAudio synthesizeImpulse(ImpulseDesign const& design);
std::vector<SampleAudio> synthesizeImpulses();
// The Impulse list of the drums' convolution ("impulses/room|...").
std::string impulseList();

}  // namespace tarvo::content
