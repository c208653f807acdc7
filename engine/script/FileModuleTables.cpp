// Parameter tables of the script-facing data containers: MIDI phrases and
// integer data files.
//
// Columns: name, unit, min, default, max, flags, count, type, style, options,
// formatter.

#include "engine/dsp/CatalogueTables.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

// "Data" packs the phrase as 32-bit words: a header word pair (time signature,
// track count in its bytes) followed by two words per event. "Tracks" is
// derived from the data and read-only.
constexpr Param MidiFileTable[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "MidiFile", nullptr},
    {"Name", nullptr, 0, 0, 0, 0, 1, String, StylePlain, nullptr, nullptr},
    {"Tracks", nullptr, 0, 0, 255, 0, 1, Integer, StyleFixed, nullptr, nullptr},
    {"Data", nullptr, -2147483648.0, 0, 2147483647.0, 0, 0, Integer, StyleMidiData, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};

constexpr Param DataFileTable[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "DataFile", nullptr},
    {"Name", nullptr, 0, 0, 0, 0, 1, String, StylePlain, nullptr, nullptr},
    {"Data", nullptr, -1000000000, 0, 1000000000, 0, 0, Integer, StylePlain, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};

}  // namespace

void registerFileModuleTables(ModuleRegistry& registry) {
    registry.registerTable("MidiFile", MidiFileTable);
    registry.registerTable("DataFile", DataFileTable);
}

}  // namespace tarvo
