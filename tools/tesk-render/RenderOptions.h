#pragma once
// The command line of tesk-render and the note list it accepts:
//   tesk-render --content FILE.blob [--instrument NAME]
//               (--midi FILE.mid | --notes "t:key:vel:len,…")
//               [--tempo BPM] [--rate HZ] [--block N] [--seconds S]
//               [--set PATH=VALUE …] [--stopped] [--transport "stop@S,play@S,…"]
//               [--events FILE] [--midi-out FILE.mid] [--bits 16|24|32] -o OUT.wav
//   tesk-render --content FILE.blob [--instrument NAME] --list-controls

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tarvo {

struct RenderOptions {
    std::string content;
    std::string instrument;  // empty: the content's first instrument
    std::string midiFile;
    std::string notes;
    double tempo = 0.0;      // 0: the MIDI file's tempo map, or 120
    double rate = 44100.0;
    int block = 512;         // host block size in samples
    double seconds = 0.0;    // 0: until the last note has died away
    std::vector<std::pair<std::string, std::string>> sets;  // path, value
    bool stopped = false;
    std::string transport;   // "stop@SAMPLE,play@SAMPLE,…"
    std::string eventsFile;  // every note the engine starts, one a line
    std::string midiOut;     // the same notes as a standard MIDI file
    int bits = 24;           // of the output file; 32 is float
    std::string output;
    bool help = false;
    bool listControls = false;  // print the script's controls instead of rendering
};

// False, with `error` naming the argument, for anything the tool cannot use.
bool parseRenderArguments(std::vector<std::string> const& args, RenderOptions& out, std::string& error);
std::string renderUsage();

// A message for the engine at an exact sample of the render.
struct TimedMidi {
    int64_t sample = 0;
    uint8_t status = 0, data1 = 0, data2 = 0;
};

// "t:key:vel:len,…" with t and len in samples: a note-on at t and its
// note-off at t + len (a length of 0 sends no note-off). Sorted by time.
bool parseNoteList(std::string const& text, std::vector<TimedMidi>& out, std::string& error);

// "stop@SAMPLE,play@SAMPLE,…": the host's transport stops or starts at
// those samples, in time order. False with `error` naming the bad item.
struct TransportChange;
bool parseTransportList(std::string const& text, std::vector<TransportChange>& out, std::string& error);

}  // namespace tarvo
