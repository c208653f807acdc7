/*
 * Turns a list of drum note starts into either a plain text listing or a single-track standard
 * MIDI file. noteMidiFile gathers meter, tempo and note events, sorts them by tick and by in-tick
 * order, and encodes delta times between them. writeBytes saves any byte buffer to a path.
 */
#include "tools/tesk-render/NoteOutput.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tarvo {
namespace {

struct TrackEvent {
    uint64_t tick;
    int order;  // at one tick: meta events, then note-offs, then note-ons
    std::vector<uint8_t> bytes;
};

void appendBigEndian(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(uint8_t(value >> (8 * i)));
}

void appendVarLen(std::vector<uint8_t>& out, uint64_t value) {
    // Deltas are clamped to the 4-byte variable-length maximum. For example, 200 encodes as 81 48.
    value = std::min<uint64_t>(value, 0x0FFFFFFF);
    uint8_t bytes[4];
    int n = 0;
    do {
        bytes[n++] = uint8_t(value & 0x7F);
        value >>= 7;
    } while (value != 0 && n < 4);
    // Bytes go out most significant first, with the continuation bit set on all but the last.
    while (n > 0) {
        --n;
        out.push_back(uint8_t(bytes[n] | (n > 0 ? 0x80 : 0)));
    }
}

// Negative positions clamp to tick 0, and fractional ticks round to the nearest.
uint64_t ticksAt(double quarters) { return uint64_t(std::llround(std::max(quarters, 0.0) * NoteFileTicksPerQuarter)); }

// The denominator as the power of two the file stores.
uint8_t denominatorPower(int denominator) {
    // Gives the smallest power not below the denominator, at most 7: 4 gives 2, 8 gives 3, and 6
    // also gives 3.
    uint8_t p = 0;
    while ((1 << p) < denominator && p < 7)
        ++p;
    return p;
}

}  // namespace

std::string noteListText(std::vector<NoteStart> const& notes) {
    std::string text;
    char line[96];
    for (auto const& n : notes) {
        snprintf(line, sizeof line, "%lld %d %d %d\n", static_cast<long long>(n.sample), n.key, n.velocity, n.group);
        text += line;
    }
    return text;
}

std::vector<uint8_t> noteMidiFile(std::vector<NoteStart> const& notes, Timeline const& timeline) {
    std::vector<TrackEvent> events;
    for (auto const& m : timeline.meterMap())
        events.push_back({ticksAt(m.quarters), 0,
                          {0xFF, 0x58, 4, uint8_t(m.numerator), denominatorPower(m.denominator), 24, 8}});
    for (auto const& t : timeline.tempoMap()) {
        // Microseconds per quarter, clamped to the three bytes a tempo event holds: 120 bpm gives
        // 500000.
        uint32_t const us = uint32_t(std::clamp(std::lround(60e6 / t.tempo), 1L, 0xFFFFFFL));
        events.push_back({ticksAt(t.quarters), 0, {0xFF, 0x51, 3, uint8_t(us >> 16), uint8_t(us >> 8), uint8_t(us)}});
    }
    // Drum notes are short: a sixteenth, or up to the next note of the key.
    for (auto const& n : notes) {
        uint64_t const on = ticksAt(n.quarters);
        uint8_t const key = uint8_t(std::clamp(n.key, 0, 127));
        // Note-on on channel 10. Velocity is floored at 1 because a velocity of 0 would read as a
        // note-off.
        events.push_back({on, 2, {0x99, key, uint8_t(std::clamp(n.velocity, 1, 127))}});
        // The off always falls a quarter of a beat's ticks after the on. Its lower order puts it
        // ahead of a note-on at the same tick, so a repeated key is not cut short.
        events.push_back({on + NoteFileTicksPerQuarter / 4, 1, {0x89, key, 0}});
    }
    // The stable sort keeps insertion order for ties, so meter events precede tempo events at one
    // tick.
    std::stable_sort(events.begin(), events.end(), [](TrackEvent const& a, TrackEvent const& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
    std::vector<uint8_t> track;
    uint64_t last = 0;
    for (auto const& e : events) {
        appendVarLen(track, e.tick - last);
        last = e.tick;
        track.insert(track.end(), e.bytes.begin(), e.bytes.end());
    }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    // Header for format 0 with one track, followed by the tick division.
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1};
    appendBigEndian(file, NoteFileTicksPerQuarter, 2);
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    appendBigEndian(file, uint32_t(track.size()), 4);
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

// Fails when the file cannot be opened, fewer bytes are written or closing fails. Once opened, the
// file is always closed.
bool writeBytes(std::string const& path, void const* data, size_t size, std::string& error) {
    FILE* out = fopen(path.c_str(), "wb");
    if (out == nullptr) {
        error = "cannot write " + path;
        return false;
    }
    bool const ok = fwrite(data, 1, size, out) == size;
    if (fclose(out) != 0 || !ok) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace tarvo
