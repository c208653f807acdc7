#pragma once
// The level design of the factory kits, applied at content build time.
//
// Every kit is balanced the same way, so a phrase sounds alike in every kit
// and no kit needs its own mix: each drum's samples are set to peak at the
// level DrumPeakDb gives it, whatever level they were recorded or
// synthesized at (that is the hit at velocity 127 and "volume" 0 dB going
// into the mix; the stereo pan law and the mix put a centred hit about 6 dB
// lower at the output). Every velocity layer of a sound is
// set to that same peak: the layers give the timbre of a soft or a hard
// stroke, the drum script's velocity curve gives the level (36 dB from
// velocity 1 to 127), so level rises with velocity without steps where the
// layers change. Kick and snare lead; toms sit a little below; hats, sticks
// and bells well below, cymbals between; with those levels the loudest
// moments of the phrase library (kick, snare or toms with a crash and a hat
// at full velocity) stay below -1 dBFS.
//
// The samples are cleaned first: a DC blocker (a first-order high-pass at
// 5 Hz) takes away any offset, and what is left of the average goes along a
// window that is zero at both ends, so no sound leaves a step or an offset
// in the mix; the peak is measured after it.

#include <array>
#include <map>
#include <string>
#include <vector>

#include "content/kitgen/KitSpec.h"
#include "content/kitgen/KitTable.h"

namespace tarvo::content {

// Design peak of each drum's samples, dBFS, in DrumNames order.
inline constexpr std::array<double, DrumCount> DrumPeakDb = {
    -7.0,   // bass drum 1
    -7.0,   // bass drum 2
    -8.0,   // snare 1
    -9.0,   // clap
    -9.0,   // snare 2 (rim shot)
    -9.0,   // tom low
    -17.0,  // hihat 1 (closed)
    -9.5,   // tom mid
    -19.0,  // hihat 2 (pedal)
    -10.0,  // tom high
    -16.0,  // hihat 3 (open)
    -15.0,  // fx 1 (sticks, clave, cowbell)
    -15.0,  // fx 2 (cowbell, clave)
    -13.0,  // cymbal 1 (crash)
    -15.0,  // cymbal 2 (ride)
    -16.0,  // hihat 4 (half open)
};

// A sample as the content holds it: interleaved frames of `channels`.
struct SampleAudio {
    std::string name;  // inside the container
    int rate = 44100;
    int channels = 1;
    std::vector<float> frames;
};

// Takes any DC offset out: a 5 Hz first-order high-pass per channel, then
// the rest of the average along a sine-squared window.
void removeDc(SampleAudio& sample);
// Largest absolute sample value, in dBFS (-200 for silence).
double peakDb(SampleAudio const& sample);

// Sets every layer of every sound so its sample peaks at the drum's design
// level plus the sound's own trim (its volumeDb, which becomes 0). False
// with `error` naming a sample missing from `peaks`.
bool levelKits(std::vector<Kit>& kits, std::map<std::string, double> const& peaks, std::string& error);

// Every sample the kits play, cleaned, with the kits levelled to them: the
// synthesized samples (when a kit uses them) and the recorded files of
// `content`, read from disk. False with `error` for a file it cannot read.
bool prepareKitSamples(FactoryContent& content, std::vector<SampleAudio>& out, std::string& error);

}  // namespace tarvo::content
