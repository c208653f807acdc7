#pragma once
// The phrase library: drum phrases written as step grids in text files
// (content/phrases/*.txt), or taken from standard MIDI files, grouped by
// character and style. A character's phrases are written once and give every
// style its version: a style transforms the base grooves (hats to ride,
// eighths to sixteenths, added ghost notes...) and may replace any phrase
// with its own. Phrases derived with "from" (variations, fills) follow the
// style's version of the phrase they start from.
//
// File format, one statement a line, "#" starts a comment:
//   character ID "Title" meter N/D grid STEPS swing 8|16
//                                      (swing acts on pairs of eighths or
//                                      sixteenths; in 6/8, 9/8 and 12/8 on
//                                      each beat's three eighths; 0: none)
//   style "Title"                      then transforms of the base grooves:
//     swap DRUM DRUM | double DRUM | thin DRUM | drop DRUM
//     add DRUM STEPS | louder DRUM N | softer DRUM N | noghosts DRUM
//     all TRANSFORM                    a transform on every phrase of the style
//                                      (intros, fills and endings too), after
//                                      the phrase is complete
//   phrase SLOT KIND "Title" [bars N] [from SLOT] [fill STEPS] [style "Title"] [gain DB] [midi FILE]
//     DRUM STEPS                       one line per drum
// SLOT 1..14 is the white key (C, D, E, F, G, A, B of two octaves); KIND is
// loop (plays until stopped), return (plays once, then back to the groove)
// or end (plays once, then stops). STEPS: "." rest, 1..9 a hit of velocity
// 14·d + 1; blanks and "|" only help the eye. With "fill N" the last N steps
// of every line are cleared and shorter lines fill the end of the phrase.
// "gain" (-24..24 dB) sets a thin phrase's level so every phrase of the
// library sits at a comparable loudness (a count-in on sticks alone).

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace tarvo::content {

inline constexpr int PhraseSlots = 14;
inline constexpr int PhraseTicksPerQuarter = 960;

enum class PhraseKind { Loop = 0, Return = 1, End = 2 };

struct PhraseNote {
    int tick = 0;
    int drum = 0;  // 0..15
    int velocity = 100;
    int length = 0;  // ticks
};

struct Phrase {
    std::string title;
    PhraseKind kind = PhraseKind::Loop;
    int bars = 1;
    int gainDb = 0;  // level of the whole phrase against the others
    std::vector<PhraseNote> notes;  // by tick
};

struct PhraseStyle {
    std::string title;
    std::array<std::optional<Phrase>, PhraseSlots> slots;
};

struct PhraseCharacter {
    std::string id, title;
    int numerator = 4, denominator = 4;
    int swingTicks = 0;  // length of the group of grid steps that swings; 0 none
    int swingSteps = 2;  // steps in that group: 2, or 3 in compound meters
    std::vector<PhraseStyle> styles;

    int barTicks() const { return numerator * 4 * PhraseTicksPerQuarter / denominator; }
    // Compound meters (6/8, 9/8, 12/8) count dotted quarters as beats.
    bool compound() const { return denominator == 8 && numerator % 3 == 0 && numerator > 3; }
    // How long a bar lasts in the host's quarter notes (960 ticks each): its
    // own length, but a compound meter's beat takes one host quarter, so a
    // 12/8 bar fills a 4/4 bar as triplets.
    int hostTicksPerBar() const { return compound() ? numerator / 3 * PhraseTicksPerQuarter : barTicks(); }
};

struct PhraseLibrary {
    std::vector<PhraseCharacter> characters;

    int phraseCount() const;
};

// Reads one library file and appends its characters. False with `error`
// ("file:line: why") for anything it cannot use. MIDI files named in the text
// are found relative to the text file's folder.
bool readPhraseFile(std::string const& path, PhraseLibrary& library, std::string& error);
bool parsePhraseText(std::string const& text, std::string const& folder, std::string const& name,
                     PhraseLibrary& library, std::string& error);
// Every *.txt file of a folder, in name order.
bool readPhraseFolder(std::string const& folder, PhraseLibrary& library, std::string& error);

// Index of a drum abbreviation ("kick", "snare", "hat", ...), or -1.
int phraseDrumIndex(std::string const& name);

}  // namespace tarvo::content
