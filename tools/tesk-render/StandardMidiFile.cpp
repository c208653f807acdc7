/*
 * Reads a standard MIDI file of format 0 or 1 into StandardMidiFile: channel messages, tempo
 * changes and time signatures, each stamped with its absolute tick. parseMidiFile checks the
 * header and the timing division, then hands each MTrk chunk to readTrack through a Reader that
 * covers only that chunk. It passes the chunk's file offset as `base`, so error messages name a
 * byte of the file. readTrack decodes delta times and running status and hands meta events to
 * readMeta. All tracks append to the same vectors, which are stably sorted by tick at the end; the
 * first Failure ends the parse.
 */
#include "tools/tesk-render/StandardMidiFile.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace tarvo {
namespace {

// A cursor over a byte range that never reads past its end.
class Reader {
public:
    // Keeps only a pointer to the bytes, so they must outlive the reader.
    Reader(uint8_t const* data, size_t size) : data_(data), size_(size) {}
    size_t left() const { return size_ - pos_; }
    size_t pos() const { return pos_; }
    bool byte(uint8_t& v) {
        if (pos_ >= size_)
            return false;
        v = data_[pos_++];
        return true;
    }
    bool peek(uint8_t& v) const {
        if (pos_ >= size_)
            return false;
        v = data_[pos_];
        return true;
    }
    // Reads `bytes` bytes, most significant first: 00 00 03 C0 gives 960. Nothing is consumed when
    // too few bytes are left.
    bool bigEndian(uint32_t& v, int bytes) {
        if (left() < size_t(bytes))
            return false;
        v = 0;
        for (int i = 0; i < bytes; ++i)
            v = (v << 8) | data_[pos_++];
        return true;
    }
    // A variable-length quantity: at most four bytes (values below 2^28).
    bool varLen(uint32_t& v) {
        // Seven bits per byte, where a set top bit means more bytes follow: 81 00 gives (1 << 7) |
        // 0 = 128. Running out of bytes fails, and so does a fourth byte whose top bit is still
        // set.
        v = 0;
        for (int i = 0; i < 4; ++i) {
            uint8_t b;
            if (!byte(b))
                return false;
            v = (v << 7) | (b & 0x7F);
            if (!(b & 0x80))
                return true;
        }
        return false;
    }
    bool skip(size_t n) {
        if (left() < n)
            return false;
        pos_ += n;
        return true;
    }
    uint8_t const* here() const { return data_ + pos_; }

private:
    uint8_t const* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Holds the caller's `error` by reference, so it must not outlive that string. Calling it stores
// the message and yields false, which allows `return fail(...)`.
struct Failure {
    std::string& error;
    bool operator()(std::string const& what) {
        error = what;
        return false;
    }
};

// Shows track numbers 1-based; `offset` counts from the start of the whole file.
std::string at(int track, size_t offset) {
    char text[64];
    snprintf(text, sizeof text, "track %d, byte %zu: ", track + 1, offset);
    return text;
}

// Number of data bytes of a channel message.
int dataBytes(uint8_t status) {
    // Program change (0xC0) and channel pressure (0xD0) carry one data byte; every other channel
    // kind carries two.
    uint8_t const kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

// Called with the 0xFF already consumed. It always skips the whole body, so the track stays
// aligned even for meta types it ignores.
bool readMeta(Reader& track, uint64_t tick, StandardMidiFile& out, int index, size_t base, bool& ended, Failure& fail) {
    uint8_t type;
    uint32_t length;
    if (!track.byte(type) || !track.varLen(length))
        return fail(at(index, base + track.pos()) + "meta event cut short");
    // Checked before the skip, so the skip cannot fail and `body` has `length` readable bytes.
    if (length > track.left())
        return fail(at(index, base + track.pos()) + "meta event longer than its track");
    uint8_t const* body = track.here();
    track.skip(length);
    switch (type) {
    case 0x2F:
        ended = true;
        break;
    case 0x51: {
        if (length != 3)
            return fail(at(index, base + track.pos()) + "tempo event of " + std::to_string(length) + " bytes");
        // Microseconds per quarter note, big-endian: 07 A1 20 is 500000, which is 120 beats per
        // minute.
        uint32_t const micros = uint32_t(body[0]) << 16 | uint32_t(body[1]) << 8 | body[2];
        if (micros == 0)
            return fail(at(index, base + track.pos()) + "tempo of 0 microseconds per quarter note");
        out.tempos.push_back({tick, micros});
        break;
    }
    case 0x58: {
        if (length < 2)
            return fail(at(index, base + track.pos()) + "time signature cut short");
        // The denominator is a power of two; beyond 1/64 notes it is nonsense.
        if (body[0] == 0 || body[1] > 6)
            return fail(at(index, base + track.pos()) + "time signature " + std::to_string(body[0]) + "/2^" +
                        std::to_string(body[1]) + " is not a meter");
        // The second byte is a power-of-two exponent: 6/8 is stored as 6, 3 and kept as 6 and 1 <<
        // 3 = 8. Any bytes after the second are ignored.
        out.timeSignatures.push_back({tick, body[0], 1 << body[1]});
        break;
    }
    default:
        break;  // names, texts, markers, key signatures: not needed to play
    }
    return true;
}

// Ticks restart at 0 for each track, so format 1 tracks line up in parallel. The loop ends at an
// end-of-track meta, or when the chunk runs out, so a missing end-of-track is accepted.
bool readTrack(Reader& track, int index, size_t base, StandardMidiFile& out, Failure& fail) {
    uint64_t tick = 0;
    uint8_t running = 0;
    bool ended = false;
    while (!ended && track.left() > 0) {
        uint32_t delta;
        if (!track.varLen(delta))
            return fail(at(index, base + track.pos()) + "bad or cut delta time");
        tick += delta;
        uint8_t first;
        if (!track.peek(first))
            return fail(at(index, base + track.pos()) + "event missing after its delta time");
        // Only a peek, so that under running status a data byte stays unread for the data loop
        // below.
        if (first == 0xFF) {
            track.skip(1);
            running = 0;  // meta and system exclusive events cancel running status
            if (!readMeta(track, tick, out, index, base, ended, fail))
                return false;
            continue;
        }
        if (first == 0xF0 || first == 0xF7) {
            track.skip(1);
            running = 0;
            uint32_t length;
            if (!track.varLen(length) || !track.skip(length))
                return fail(at(index, base + track.pos()) + "system exclusive event longer than its track");
            continue;
        }
        if (first > 0xF0)
            return fail(at(index, base + track.pos()) + "system message byte not allowed in a file");
        // Running status reuses the last channel status for a bare data byte. For example, after
        // 90 3C 64, a later 3C 00 is read as another note-on. Only a real status byte is consumed.
        uint8_t status = running;
        if (first & 0x80) {
            status = first;
            track.skip(1);
        } else if (!running) {
            return fail(at(index, base + track.pos()) + "data byte without a status (running status not set)");
        }
        running = status;
        uint8_t d[2] = {0, 0};
        for (int i = 0; i < dataBytes(status); ++i) {
            if (!track.byte(d[i]))
                return fail(at(index, base + track.pos()) + "channel message cut short");
            if (d[i] & 0x80)
                return fail(at(index, base + track.pos() - 1) + "data byte above 127");
        }
        // out.events is shared by every track, so this cap counts the events of the whole file.
        if (out.events.size() >= MaxMidiEvents)
            return fail("more than " + std::to_string(MaxMidiEvents) + " channel events");
        out.events.push_back({tick, status, d[0], d[1]});
    }
    return true;
}

}  // namespace

bool parseMidiFile(uint8_t const* data, size_t size, StandardMidiFile& out, std::string& error) {
    out = StandardMidiFile{};
    Failure fail{error};
    // Shifting right by 20 divides the byte limit by 1,048,576 for the message.
    if (size > MaxMidiFileBytes)
        return fail("larger than " + std::to_string(MaxMidiFileBytes >> 20) + " MB");
    Reader file(data, size);
    uint32_t magic, length, format, tracks, division;
    if (!file.bigEndian(magic, 4) || magic != 0x4D546864)  // "MThd"
        return fail("not a standard MIDI file (no MThd header)");
    // A header length of at least 6 that fits in the file means the three 2-byte reads below
    // cannot fail, so their results go unchecked.
    if (!file.bigEndian(length, 4) || length < 6 || length > file.left())
        return fail("header chunk cut short");
    size_t const headerEnd = file.pos() + length;
    file.bigEndian(format, 2);
    file.bigEndian(tracks, 2);
    file.bigEndian(division, 2);
    file.skip(headerEnd - file.pos());  // newer header fields are ignored
    if (format > 1)
        return fail("format " + std::to_string(format) + " is not supported (only 0 and 1)");
    if (tracks == 0 || (format == 0 && tracks != 1))
        return fail("format " + std::to_string(format) + " with " + std::to_string(tracks) + " tracks");
    // A set top bit means SMPTE timing. The high byte is the frame rate negated in two's
    // complement, so E7 gives 256 - 231 = 25 frames per second, and the low byte is ticks per
    // frame. Otherwise the value is ticks per quarter note.
    if (division & 0x8000) {
        int const fps = 256 - int(division >> 8);
        if (fps != 24 && fps != 25 && fps != 29 && fps != 30)
            return fail("SMPTE timing with " + std::to_string(fps) + " frames per second");
        if ((division & 0xFF) == 0)
            return fail("SMPTE timing with 0 ticks per frame");
        out.smpteFramesPerSecond = fps;
        out.smpteTicksPerFrame = int(division & 0xFF);
    } else {
        if (division == 0)
            return fail("0 ticks per quarter note");
        out.ticksPerQuarter = int(division);
    }
    out.format = int(format);
    out.trackCount = int(tracks);

    int found = 0;
    // `found` counts only MTrk chunks, so unknown chunks in between do not use up the header's
    // track count.
    while (found < int(tracks)) {
        uint32_t type, chunk;
        if (!file.bigEndian(type, 4) || !file.bigEndian(chunk, 4))
            return fail("file ends before track " + std::to_string(found + 1) + " of " + std::to_string(tracks));
        if (chunk > file.left())
            return fail("chunk at byte " + std::to_string(file.pos() - 8) + " is longer than the file");
        if (type != 0x4D54726B) {  // not "MTrk": chunks of unknown kinds are skipped
            file.skip(chunk);
            continue;
        }
        // `base` is file.pos(), the offset of the chunk's first data byte, which readTrack adds to
        // its own positions in messages.
        Reader track(file.here(), chunk);
        if (!readTrack(track, found, file.pos(), out, fail))
            return false;
        // Advances past the whole chunk however much readTrack consumed, so any bytes after an
        // end-of-track meta are passed over.
        file.skip(chunk);
        ++found;
    }
    // Merge the tracks by tick; within one tick, file order (track, then
    // position), which is the order the tracks were appended in.
    std::vector<size_t> sorted(out.events.size());
    for (size_t i = 0; i < sorted.size(); ++i)
        sorted[i] = i;
    // Sorting indices stably keeps the append order among equal ticks: at tick 0, track 1's events
    // stay ahead of track 2's.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](size_t a, size_t b) { return out.events[a].tick < out.events[b].tick; });
    std::vector<MidiFileEvent> merged;
    merged.reserve(sorted.size());
    for (size_t i : sorted)
        merged.push_back(out.events[i]);
    out.events = std::move(merged);
    auto byTick = [](auto const& a, auto const& b) { return a.tick < b.tick; };
    // Tempos and meters from all tracks are merged the same way; on equal ticks, the earlier track
    // comes first.
    std::stable_sort(out.tempos.begin(), out.tempos.end(), byTick);
    std::stable_sort(out.timeSignatures.begin(), out.timeSignatures.end(), byTick);
    return true;
}

bool readMidiFile(std::string const& path, StandardMidiFile& out, std::string& error) {
    // Opened at the end, so tellg gives the size before anything is allocated.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        error = "cannot open the file";
        return false;
    }
    std::streamoff const size = in.tellg();
    if (size < 0 || uint64_t(size) > MaxMidiFileBytes) {
        error = size < 0 ? "cannot read the file" : "larger than " + std::to_string(MaxMidiFileBytes >> 20) + " MB";
        return false;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    in.seekg(0);
    // An empty file skips the read and then fails in parseMidiFile for lacking an MThd header.
    if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size)) {
        error = "cannot read the file";
        return false;
    }
    return parseMidiFile(bytes.data(), bytes.size(), out, error);
}

}  // namespace tarvo
