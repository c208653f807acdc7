#pragma once
// Turns the phrase library and the kit list into what the instrument
// description carries besides the kits: the drum script (its generated block
// names the kits, characters and styles), one MidiFile per phrase and the
// DataFile tables the script looks phrases up in.

#include <cstdint>
#include <string>
#include <vector>

#include "content/kitgen/KitSpec.h"
#include "content/kitgen/PhraseLibrary.h"

namespace tarvo::content {

struct NamedData {
    std::string name;
    std::vector<int32_t> data;
};

struct DrumContent {
    std::string script;
    std::vector<NamedData> midiFiles;  // phrase i is MIDI file i
    std::vector<NamedData> dataFiles;  // phrase map, phrase info, character feel (in that order)
    // The reverb's impulse sample names ("a|b|..."); empty: no reverb bus.
    std::string impulses;
};

// The "Data" array of a MidiFile module: a header word with the time
// signature and one track, then (tick, bytes) pairs in tick order.
std::vector<int32_t> phraseMidiData(Phrase const& phrase, int numerator, int denominator);

// Replaces the script's generated block (between "{ @begin generated" and
// "{ @end generated }") with declarations for these kits and the library's
// characters and styles. False with `error` when the script has no such
// block or the library is empty or its characters differ in styles.
bool buildDrumContent(std::string const& scriptTemplate, std::vector<Kit> const& kits, PhraseLibrary const& library,
                      DrumContent& out, std::string& error);

}  // namespace tarvo::content
