#pragma once
// What a factory kit consists of, independent of where its samples come from:
// the sixteen drum sounds, each with round-robin alternates made of velocity
// layers. The description writer turns a list of kits into one instrument.

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace tarvo::content {

// The drum sounds of every kit, on consecutive keys from FirstDrumKey.
inline constexpr int DrumCount = 16;
inline constexpr int FirstDrumKey = 36;
inline constexpr std::array<char const*, DrumCount> DrumNames = {
    "bass drum 1", "bass drum 2", "snare 1", "clap",    "snare 2", "tom low",  "hihat 1",  "tom mid",
    "hihat 2",     "tom high",    "hihat 3", "fx 1",    "fx 2",    "cymbal 1", "cymbal 2", "hihat 4"};

// Index of a drum name in DrumNames, or -1.
int drumIndex(std::string const& name);
bool isHihat(int drum);

struct KitLayer {
    std::string sample;  // name inside the container
    int lowVel = 1;
    int highVel = 127;
    double volumeDb = 0.0;
};

// One drum sound: alternates[i] is played on round-robin turn i; each
// alternate splits the velocity range into layers.
struct KitSound {
    std::vector<std::vector<KitLayer>> alternates;
    double tune = 0.0;  // semitones
    double pan = 0.5;   // position 0 (left) .. 1 (right)
    double volumeDb = 0.0;
};

struct Kit {
    std::string name;
    int keyswitch = 24;  // the note that selects this kit
    std::array<std::optional<KitSound>, DrumCount> sounds;
    std::string credit;  // who made the sounds and under which licence, for the description
};

// Velocity ranges for n layers over 1..127 split at the given upper bounds
// (fractions of full velocity, ascending, the last 1): layer i answers
// velocities v with bound[i-1] < v/127 <= bound[i]. One range per bound; a
// layer too thin to own any velocity gets high < low.
std::vector<std::pair<int, int>> velocityRanges(std::vector<double> const& upperBounds);

}  // namespace tarvo::content
