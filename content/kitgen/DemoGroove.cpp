#include "content/kitgen/DemoGroove.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "content/kitgen/KitSpec.h"

namespace tarvo::content {
namespace {

// One bar: per drum a line of sixteen steps, '.' for a rest and a digit 1..9
// for a hit of velocity 14·d + 1.
struct Line {
    char const* drum;
    char const* steps;
};
using Bar = std::vector<Line>;

std::vector<Bar> const& bars() {
    static std::vector<Bar> const table = {
        // Straight beat with a ghost snare.
        {{"bass drum 1", "9.......9.7....."}, {"snare 1", "....9.......9..2"}, {"hihat 1", "7.4.7.4.7.4.7.4."}},
        // Open hat at the end, choked by the next bar's closed hat.
        {{"bass drum 1", "9.......9.7..7.."}, {"snare 1", "....9..2....9..."}, {"hihat 1", "7.4.7.4.7.4.7..."},
         {"hihat 3", "..............8."}},
        // Hi-hat swell through every velocity layer.
        {{"bass drum 1", "9.......9......."}, {"snare 1", "....9.......9..."}, {"hihat 1", "1.2.3.4.5.6.7.9."}},
        // Snare swell and the pedal hat.
        {{"bass drum 1", "9..5....9..5...."}, {"snare 1", "....9...1.3.5.79"}, {"hihat 2", "..6...6...6...6."}},
        // Crash, ride and claps.
        {{"bass drum 1", "9.......9.7....."}, {"cymbal 1", "9..............."}, {"cymbal 2", "7.5.7.5.7.5.7.5."},
         {"clap", "....8.......8..."}, {"snare 2", "....6.......6..."}},
        // The second kick, rim snare, half-open hat and percussion.
        {{"bass drum 2", "9..7..9...9....."}, {"snare 2", "....9.......9..."}, {"hihat 4", "6...6...6...6..."},
         {"hihat 1", "..5...5...5...5."}, {"fx 1", "...7.....7......"}, {"fx 2", "......8.......8."}},
        // Tom fill.
        {{"bass drum 1", "9..............."}, {"snare 1", "9.5............."}, {"tom high", "....9.7........."},
         {"tom mid", "........9.7....."}, {"tom low", "............9.9."}},
        // Closing hit.
        {{"bass drum 1", "9..............."}, {"cymbal 1", "9..............."}, {"cymbal 2", "....5.......4..."}},
    };
    return table;
}

constexpr uint32_t StepTicks = GrooveTicksPerQuarter / 4;

void appendVarLen(std::vector<uint8_t>& out, uint32_t value) {
    uint8_t bytes[5];
    int n = 0;
    do {
        bytes[n++] = uint8_t(value & 0x7F);
        value >>= 7;
    } while (value && n < 5);
    while (n-- > 0)
        out.push_back(uint8_t(bytes[n] | (n ? 0x80 : 0)));
}

void appendBigEndian(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(uint8_t(value >> (8 * i)));
}

struct TrackEvent {
    uint32_t tick;
    int order;  // at one tick: note-offs, then the keyswitch, then other notes
    std::vector<uint8_t> bytes;
};

void appendTrack(std::vector<uint8_t>& file, std::vector<TrackEvent> events) {
    std::stable_sort(events.begin(), events.end(),
                     [](TrackEvent const& a, TrackEvent const& b) { return a.tick != b.tick ? a.tick < b.tick : a.order < b.order; });
    std::vector<uint8_t> data;
    uint32_t now = 0;
    for (auto const& e : events) {
        appendVarLen(data, e.tick - now);
        now = e.tick;
        data.insert(data.end(), e.bytes.begin(), e.bytes.end());
    }
    appendVarLen(data, 0);
    data.insert(data.end(), {0xFF, 0x2F, 0x00});
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    appendBigEndian(file, uint32_t(data.size()), 4);
    file.insert(file.end(), data.begin(), data.end());
}

}  // namespace

std::vector<MidiNote> grooveNotes(GrooveOptions const& options) {
    std::vector<MidiNote> notes;
    if (options.keyswitch >= 0)
        notes.push_back({0, StepTicks / 2, uint8_t(options.keyswitch), 100});
    auto const& pattern = bars();
    std::vector<MidiNote> hats;
    for (int bar = 0; bar < options.bars; ++bar) {
        // The closing bar ends the groove; before it the other bars cycle.
        Bar const& b = bar == options.bars - 1 ? pattern.back() : pattern[size_t(bar) % (pattern.size() - 1)];
        for (auto const& line : b) {
            int const drum = drumIndex(line.drum);
            for (int step = 0; step < 16 && line.steps[step]; ++step) {
                char const c = line.steps[step];
                if (c < '1' || c > '9')
                    continue;
                MidiNote const n{uint32_t(bar * 16 + step) * StepTicks, StepTicks / 2, uint8_t(FirstDrumKey + drum),
                                 uint8_t(14 * (c - '0') + 1)};
                (isHihat(drum) ? hats : notes).push_back(n);
            }
        }
    }
    // A hat is held until the next hat note, so an open hat rings until a
    // closed one chokes it rather than being cut by its own note-off.
    std::sort(hats.begin(), hats.end(), [](MidiNote const& a, MidiNote const& b) { return a.tick < b.tick; });
    uint32_t const end = uint32_t(options.bars * 16) * StepTicks;
    for (size_t i = 0; i < hats.size(); ++i) {
        uint32_t next = end;
        for (size_t j = i + 1; j < hats.size(); ++j)
            if (hats[j].tick > hats[i].tick) {
                next = hats[j].tick;
                break;
            }
        hats[i].length = std::max<uint32_t>(next - hats[i].tick, 1);
    }
    notes.insert(notes.end(), hats.begin(), hats.end());
    std::stable_sort(notes.begin(), notes.end(), [](MidiNote const& a, MidiNote const& b) { return a.tick < b.tick; });
    return notes;
}

std::vector<uint8_t> writeMidiFile(std::vector<MidiNote> const& notes, double tempo, int ticksPerQuarter) {
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2};
    appendBigEndian(file, uint32_t(ticksPerQuarter), 2);

    uint32_t const microsPerQuarter = uint32_t(std::lround(60e6 / std::clamp(tempo, 10.0, 1000.0)));
    std::vector<TrackEvent> conductor = {
        {0, 0, {0xFF, 0x03, 4, 'T', 'E', 'S', 'K'}},
        {0, 0, {0xFF, 0x51, 3, uint8_t(microsPerQuarter >> 16), uint8_t(microsPerQuarter >> 8), uint8_t(microsPerQuarter)}},
        {0, 0, {0xFF, 0x58, 4, 4, 2, 24, 8}},
    };
    appendTrack(file, conductor);

    std::vector<TrackEvent> drums;
    for (auto const& n : notes) {
        bool const keyswitch = n.key < FirstDrumKey;
        drums.push_back({n.tick, keyswitch ? 1 : 2, {0x99, n.key, n.velocity}});
        drums.push_back({n.tick + n.length, 0, {0x89, n.key, 0}});
    }
    appendTrack(file, drums);
    return file;
}

}  // namespace tarvo::content
