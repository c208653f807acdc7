/*
 * Turns the tesk-render command line into RenderOptions, and the --notes and --transport strings
 * into timed engine messages and transport changes. parseRenderArguments walks the arguments once
 * and checks number values through toNumber and toInteger, then checks which options must appear
 * together. parseNoteList and parseTransportList share one comma-splitting loop and cap sample
 * times at one day at the highest allowed rate. Each function clears its output first and stops at
 * the first bad item, reporting it through `error`.
 */
#include "tools/tesk-render/RenderOptions.h"

#include "tools/tesk-render/OfflineRender.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace tarvo {
namespace {

// Parses the whole of `text` as a finite double within [lo, hi]. Trailing characters, out-of-range
// results reported through errno, and inf or nan all fail. `out` may be written even when the
// result is false.
bool toNumber(std::string const& text, double lo, double hi, double& out) {
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtod reports a range error only through errno, so errno is cleared first; an error left
    // over from an earlier call would otherwise fail a good number.
    errno = 0;
    out = std::strtod(text.c_str(), &end);
    return errno == 0 && *end == 0 && std::isfinite(out) && out >= lo && out <= hi;
}

// Parses the whole of `text` as a base-10 integer within [lo, hi]; `out` is left untouched on
// failure.
bool toInteger(std::string const& text, int64_t lo, int64_t hi, int64_t& out) {
    // strtoll would skip leading white space and accept a plus sign, so both are refused here: "
    // 5" and "+5" fail, while "-5" reaches the range check.
    if (text.empty() || text[0] == '+' || std::isspace(static_cast<unsigned char>(text[0])))
        return false;
    char* end = nullptr;
    errno = 0;
    // An overflowing value sets errno to ERANGE, so a 25-digit time fails instead of being clamped
    // to the largest long long.
    long long const v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != 0 || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

}  // namespace

std::string renderUsage() {
    return "usage: tesk-render --content FILE.blob [--instrument NAME]\n"
           "                   (--midi FILE.mid | --notes \"t:key:vel:len,...\")\n"
           "                   [--tempo BPM] [--rate HZ] [--block N] [--seconds S]\n"
           "                   [--set PATH=VALUE ...] [--stopped] [--transport \"stop@S,play@S,...\"]\n"
           "                   [--events FILE] [--midi-out FILE.mid] [--bits 16|24|32] -o OUT.wav\n"
           "       tesk-render --content FILE.blob [--instrument NAME] --list-controls\n"
           "  --notes   t and len in samples; len 0 sends no note-off\n"
           "  --tempo   replaces the MIDI file's tempo map (default: the file's, or 120)\n"
           "  --block   host block size in samples (default 512)\n"
           "  --seconds length of the render (default: until the last note has died away)\n"
           "  --set     sets a parameter by path before audio starts\n"
           "  --stopped renders with the host transport stopped\n"
           "  --transport the transport stops and plays again at these samples; stopped, it\n"
           "            keeps its position and playing continues from there\n"
           "  --events  writes every note the engine starts: SAMPLE KEY VELOCITY GROUP a line\n"
           "  --midi-out writes those notes as a type 0 MIDI file with the render's tempo map\n";
}

// A value option takes the next argument whatever it looks like, so "--instrument --stopped" names
// an instrument "--stopped". A repeated option keeps its last value, except --set, which adds one
// more pair each time.
bool parseRenderArguments(std::vector<std::string> const& args, RenderOptions& out, std::string& error) {
    out = RenderOptions{};
    auto fail = [&](std::string const& message) {
        error = message;
        return false;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        std::string const& a = args[i];
        // Returns at once, before the required-option checks, so "--help" alone succeeds.
        if (a == "-h" || a == "--help") {
            out.help = true;
            return true;
        }
        if (a == "--stopped") {
            out.stopped = true;
            continue;
        }
        if (a == "--list-controls") {
            out.listControls = true;
            continue;
        }
        static char const* const WithValue[] = {"--content", "--instrument", "--midi",      "--notes",  "--tempo",
                                                "--rate",    "--block",      "--seconds",   "--set",    "--bits",
                                                "--transport", "--events",   "--midi-out",  "-o"};
        // Any word that is not one of the flags above must be one of these value options; an
        // unknown word fails here before its value is looked at.
        if (std::find_if(std::begin(WithValue), std::end(WithValue), [&](char const* o) { return a == o; }) ==
            std::end(WithValue))
            return fail("unknown argument \"" + a + "\"");
        // A value option given as the last argument has nothing to take.
        if (i + 1 >= args.size())
            return fail(a + " needs a value");
        std::string const& v = args[++i];
        double number = 0.0;
        int64_t integer = 0;
        if (a == "--content") {
            out.content = v;
        } else if (a == "--instrument") {
            out.instrument = v;
        } else if (a == "--midi") {
            out.midiFile = v;
        } else if (a == "--notes") {
            out.notes = v;
        } else if (a == "-o") {
            out.output = v;
        } else if (a == "--transport") {
            out.transport = v;
        } else if (a == "--events") {
            out.eventsFile = v;
        } else if (a == "--midi-out") {
            out.midiOut = v;
        } else if (a == "--tempo") {
            if (!toNumber(v, 1.0, 999.0, number))
                return fail("--tempo must be a number of beats per minute from 1 to 999, not \"" + v + "\"");
            out.tempo = number;
        } else if (a == "--rate") {
            if (!toNumber(v, 8000.0, 384000.0, number))
                return fail("--rate must be a sample rate from 8000 to 384000 Hz, not \"" + v + "\"");
            out.rate = number;
        } else if (a == "--block") {
            if (!toInteger(v, 1, 65536, integer))
                return fail("--block must be a whole number of samples from 1 to 65536, not \"" + v + "\"");
            out.block = int(integer);
        } else if (a == "--seconds") {
            if (!toNumber(v, 0.001, 86400.0, number))
                return fail("--seconds must be a length from 0.001 to 86400 seconds, not \"" + v + "\"");
            out.seconds = number;
        } else if (a == "--bits") {
            if (v != "16" && v != "24" && v != "32")
                return fail("--bits must be 16, 24 or 32 (float), not \"" + v + "\"");
            // The text is one of the three strings just checked, so stoi cannot throw here.
            out.bits = std::stoi(v);
        } else if (a == "--set") {
            size_t const eq = v.find('=');
            // The split is at the first '=', so "a=b=c" stores path "a" and value "b=c". An empty
            // path fails, but an empty value is kept and judged only when the parameter is set.
            if (eq == std::string::npos || eq == 0)
                return fail("--set needs PATH=VALUE, not \"" + v + "\"");
            out.sets.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        }
    }
    if (out.content.empty())
        return fail("--content FILE.blob is required");
    // Listing controls needs only the content, so the note-source and output checks below are
    // skipped.
    if (out.listControls)
        return true;
    // Fails both when neither note source is given and when both are.
    if (out.midiFile.empty() == out.notes.empty())
        return fail("give exactly one of --midi FILE.mid and --notes \"t:key:vel:len,...\"");
    if (out.output.empty())
        return fail("-o OUT.wav is required");
    return true;
}

// Every comma-separated item must be t:key:vel:len. An empty list, or an empty item from a doubled
// or trailing comma, fails with that item's 1-based index.
bool parseNoteList(std::string const& text, std::vector<TimedMidi>& out, std::string& error) {
    out.clear();
    size_t start = 0;
    int index = 0;
    // The <= lets the text after the last comma, or the whole text when there is no comma, be read
    // as an item; start then becomes size + 1, which ends the loop.
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        std::string const item = text.substr(start, end - start);
        start = end + 1;
        ++index;
        std::vector<std::string> fields;
        // Splits at every colon, so "0:60:100:0:1" yields five fields and is refused by the count
        // check below.
        for (size_t p = 0;;) {
            size_t const colon = item.find(':', p);
            fields.push_back(item.substr(p, colon == std::string::npos ? std::string::npos : colon - p));
            if (colon == std::string::npos)
                break;
            p = colon + 1;
        }
        int64_t t = 0, key = 0, vel = 0, len = 0;
        // Times up to a day at 384 kHz keep every sample position exact.
        constexpr int64_t MaxSamples = int64_t(384000) * 86400;
        // MaxSamples is 384000 × 86400 = 33,177,600,000: the highest --rate times the longest
        // --seconds. Velocity starts at 1 because in MIDI a note-on with velocity 0 acts as a
        // note-off.
        if (fields.size() != 4 || !toInteger(fields[0], 0, MaxSamples, t) || !toInteger(fields[1], 0, 127, key) ||
            !toInteger(fields[2], 1, 127, vel) || !toInteger(fields[3], 0, MaxSamples, len)) {
            error = "note " + std::to_string(index) + " \"" + item +
                    "\" is not t:key:vel:len (t, len >= 0 samples, key 0..127, vel 1..127)";
            return false;
        }
        // The cap counts messages, not items; each note with a length adds two messages.
        if (out.size() >= 1000000) {
            error = "more than 500000 notes";
            return false;
        }
        // Note-on 0x90 and note-off 0x80 on the first channel; the note-off time t + len can reach
        // twice MaxSamples.
        out.push_back({t, 0x90, uint8_t(key), uint8_t(vel)});
        if (len > 0)
            out.push_back({t + len, 0x80, uint8_t(key), 0});
    }
    // Note-offs before note-ons at one sample, so a note that ends where the
    // next of its key starts does not cut the new one.
    std::stable_sort(out.begin(), out.end(), [](TimedMidi const& a, TimedMidi const& b) {
        // The status high nibbles compare 0x80 < 0x90, which puts note-offs first. stable_sort
        // keeps the input order among equal messages, such as two note-ons at one sample.
        return a.sample != b.sample ? a.sample < b.sample : (a.status & 0xF0) < (b.status & 0xF0);
    });
    return true;
}

// Items are checked one at a time and must not go back in time. Equal samples are allowed, so
// "stop@100,play@100" is accepted and both changes land at sample 100.
bool parseTransportList(std::string const& text, std::vector<TransportChange>& out, std::string& error) {
    out.clear();
    size_t start = 0;
    int index = 0;
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        std::string const item = text.substr(start, end - start);
        start = end + 1;
        ++index;
        // Without an '@', the whole item is compared as the word and the check below fails.
        // Short-circuiting means the sample substring is read only when an '@' was found.
        size_t const at = item.find('@');
        std::string const what = at == std::string::npos ? item : item.substr(0, at);
        int64_t sample = 0;
        constexpr int64_t MaxSamples = int64_t(384000) * 86400;
        if (at == std::string::npos || (what != "stop" && what != "play") ||
            !toInteger(item.substr(at + 1), 0, MaxSamples, sample)) {
            error = "item " + std::to_string(index) + " \"" + item + "\" is not stop@SAMPLE or play@SAMPLE";
            return false;
        }
        // Comparing with the previous item alone is enough to keep the whole list non-decreasing.
        if (!out.empty() && sample < out.back().sample) {
            error = "item " + std::to_string(index) + " \"" + item + "\" comes before the one ahead of it";
            return false;
        }
        if (out.size() >= 100000) {
            error = "more than 100000 transport changes";
            return false;
        }
        out.push_back({sample, what == "play"});
    }
    return true;
}

}  // namespace tarvo
