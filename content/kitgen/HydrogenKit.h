#pragma once
// Reads the instrument list of a drum kit folder in the layout of the
// Hydrogen drum machine (drumkit.xml next to the sample files), so the
// recorded GPL kits Debian ships can become factory kits at build time.

#include <string>
#include <vector>

namespace tarvo::content {

struct HydrogenLayer {
    std::string file;  // file name inside the kit folder
    double min = 0.0;  // velocity range as fractions 0..1
    double max = 1.0;
    double gain = 1.0;
    double pitch = 0.0;  // semitones
};

struct HydrogenInstrument {
    std::string name;
    double volume = 1.0;
    double pan = 0.0;  // -1 (left) .. 1 (right)
    std::vector<HydrogenLayer> layers;
};

// The kit's own name, author and licence as its drumkit.xml gives them
// (empty where the file names none).
struct HydrogenKitInfo {
    std::string name;
    std::string author;
    std::string license;
};

// Reads the kit-level elements that come before the instrument list.
HydrogenKitInfo readHydrogenKitInfo(std::string const& xml);

// Parses the text of a drumkit.xml. Only the elements named above are read;
// false (with `error` set) when no instrument with a layer is found.
bool parseHydrogenKit(std::string const& xml, std::vector<HydrogenInstrument>& out, std::string& error);

}  // namespace tarvo::content
