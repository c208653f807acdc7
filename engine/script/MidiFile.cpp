// MIDI phrase and data file modules. Both hold data read from the content
// file, so every index is checked against what was actually stored.
#include "engine/script/MidiFile.h"

#include <algorithm>
#include <cstring>

#include "engine/model/ModuleFactory.h"
#include "engine/script/ScriptModules.h"

namespace tarvo {
namespace {

// "Data" changes rebuild the track lists the audio thread walks, so a path
// write takes the render lock.
constexpr Param MidiFileTable[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, Param::String, Param::StyleFixed, "MidiFile", nullptr},
    {"Name", nullptr, 0, 0, 0, 0, 1, Param::String, Param::StylePlain, nullptr, nullptr},
    {"Tracks", nullptr, 0, 0, 255, 0, 1, Param::Integer, Param::StyleFixed, nullptr, nullptr},
    {"Data", nullptr, -2147483648.0, 0, 2147483647.0, Param::FlagLocked, 0, Param::Integer, Param::StyleMidiData,
     nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Param::Normalized, Param::StylePlain, nullptr, nullptr},
};
// Each table has one row per Index value plus a terminating row with a null name; the assert keeps
// the two in step.
static_assert(sizeof(MidiFileTable) / sizeof(MidiFileTable[0]) == MidiFile::kCount + 1);

constexpr Param DataFileTable[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, Param::String, Param::StyleFixed, "DataFile", nullptr},
    {"Name", nullptr, 0, 0, 0, 0, 1, Param::String, Param::StylePlain, nullptr, nullptr},
    {"Data", nullptr, -1000000000, 0, 1000000000, 0, 0, Param::Integer, Param::StylePlain, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Param::Normalized, Param::StylePlain, nullptr, nullptr},
};
static_assert(sizeof(DataFileTable) / sizeof(DataFileTable[0]) == DataFile::kCount + 1);

// Counts bytes from the low byte of each word: byte 4 is the lowest byte of word 1 and byte 7 its
// highest.
uint8_t byteOf(int32_t const* words, int byte) {
    return uint8_t(uint32_t(words[byte / 4]) >> (8 * (byte % 4)));
}

// Event k sits in words 2 + 2k and 3 + 2k, after the two header words: the first is the position,
// the second packs dataTwo, dataOne, status and track from the low byte up.
MidiEvent eventAt(int32_t const* words, int k) {
    int32_t const* record = words + 2 + 2 * k;
    uint32_t const packed = uint32_t(record[1]);
    return MidiEvent{record[0], uint8_t(packed), uint8_t(packed >> 8), uint8_t(packed >> 16), uint8_t(packed >> 24)};
}

Module* createMidiFile(Module* parent, char const*) { return new MidiFile(parent); }
Module* createDataFile(Module* parent, char const*) { return new DataFile(parent); }

}  // namespace

// ------------------------------------------------------------------ MidiFile

MidiFile::MidiFile(Module* parent) : Module(parent) {
    // Storage follows the table's row order; Module and Data get none, and Data's value slot is
    // bound to data_ instead so the file array works on it directly.
    void* const storage[] = {nullptr, &name, &tracks, nullptr};
    initParams(MidiFileTable, storage, false);
    data_.bind(&getParameterValues()[kData]);
}

void MidiFile::setParameter(int index, ParamValue& value) {
    if (index == kTracks)
        return;  // derived from the data
    if (index != kData) {
        Module::setParameter(index, value);
        return;
    }
    // Only the first word of the incoming value is used, or 0 when it carries no data; data_
    // receives it with the value's count.
    int32_t const word = value.data != nullptr ? *static_cast<int32_t*>(value.data) : 0;
    data_.set(value.count, word);
    // Lists built before are stale now; a file in use is rebuilt at once
    // (path writes hold the render lock).
    if (!lists_.empty())
        prepare();
}

void MidiFile::prepare() {
    // Everything is reset first, the cursor included, so data too short for a header and one event
    // leaves a file with no tracks and no lists.
    lists_.clear();
    numTracks_ = numerator_ = denominator_ = 0;
    currentTrack_ = -1;
    currentIndex_ = -1;
    tracks = 0;
    int const words = data_.count();
    if (words < 4)
        return;
    int32_t const* data = data_.data();
    // The header's second word holds the track count in its top byte, the time signature numerator
    // in the byte below, and the denominator in its lowest byte.
    numTracks_ = byteOf(data, 7);
    numerator_ = byteOf(data, 5);
    denominator_ = byteOf(data, 4);
    tracks = numTracks_;
    // Two words per event after the header; an odd trailing word is ignored, so 9 words give 3
    // events.
    int const events = words / 2 - 1;
    std::vector<int> perTrack(size_t(numTracks_), 0);
    // A counting pass sizes each track list first, so the filling pass below does not reallocate.
    for (int k = 0; k < events; ++k) {
        int const track = eventAt(data, k).track;
        if (track < numTracks_)
            ++perTrack[size_t(track)];
    }
    lists_.resize(size_t(numTracks_) + 1);
    lists_[0].reserve(size_t(events));
    for (int t = 0; t < numTracks_; ++t)
        lists_[size_t(t) + 1].reserve(size_t(perTrack[size_t(t)]));
    for (int k = 0; k < events; ++k) {
        MidiEvent const event = eventAt(data, k);
        lists_[0].push_back(event);
        // An event naming a track the file does not have stays in the whole
        // list only.
        if (event.track < numTracks_)
            lists_[size_t(event.track) + 1].push_back(event);
    }
}

std::vector<MidiEvent> const* MidiFile::list(int track) const {
    // Track -1 selects list 0; the size check also returns null before prepare has built any
    // lists.
    if (track < -1 || track >= numTracks_ || size_t(track + 1) >= lists_.size())
        return nullptr;
    return &lists_[size_t(track + 1)];
}

int MidiFile::getNumEvents(int track) const {
    std::vector<MidiEvent> const* events = list(track);
    return events != nullptr ? int(events->size()) : 0;
}

bool MidiFile::getEvent(MidiEvent& event, int track, int index) {
    std::vector<MidiEvent> const* events = list(track);
    // The track is recorded even on failure, so a later Next or Previous in this track starts from
    // no event.
    currentTrack_ = track;
    if (events == nullptr || index < 0 || index >= int(events->size())) {
        currentIndex_ = -1;
        event = MidiEvent{};
        return false;
    }
    currentIndex_ = index;
    event = (*events)[size_t(index)];
    return true;
}

int MidiFile::findEvent(MidiEvent& event, int track, int mode, int ticks) {
    std::vector<MidiEvent> const* events = list(track);
    if (events == nullptr)
        return 0;
    int const n = int(events->size());
    // The cursor's index belongs to the list it was moved in.
    int const current = currentTrack_ == track ? currentIndex_ : -1;
    // Index -1 means no event; getEvent then clears both the event and the cursor.
    int index = -1;
    switch (mode) {
    case First: index = n > 0 ? 0 : -1; break;
    case Previous: index = current >= 1 ? current - 1 : -1; break;
    case Next: index = current >= 0 && current + 1 < n ? current + 1 : -1; break;
    case Last: index = n - 1; break;
    // lower_bound, which needs the list sorted by position, finds the first event at or after
    // ticks, and the one before it is the last event strictly earlier: with positions 0, 480 and
    // 960, ticks 960 picks 480 and ticks 0 finds none.
    case Before: {
        auto const at = std::lower_bound(events->begin(), events->end(), ticks,
                                         [](MidiEvent const& e, int t) { return e.position < t; });
        index = int(at - events->begin()) - 1;
        break;
    }
    default:
        // Modes above Last return the cursor's own event again; any other unnamed mode, negative
        // ones included, searches at or after ticks like AtOrAfter.
        if (mode > Last) {
            index = current >= 0 && current < n ? current : -1;
            break;
        }
        // At or after `ticks`; past the last event the search wraps round.
        auto const at = std::lower_bound(events->begin(), events->end(), ticks,
                                         [](MidiEvent const& e, int t) { return e.position < t; });
        index = at != events->end() ? int(at - events->begin()) : (n > 0 ? 0 : -1);
        break;
    }
    getEvent(event, track, index);
    return index >= 0 ? event.position : 0;
}

int MidiFile::getEventLength() const {
    std::vector<MidiEvent> const* events = list(currentTrack_);
    if (events == nullptr || currentIndex_ < 0 || currentIndex_ >= int(events->size()))
        return 0;
    MidiEvent const& on = (*events)[size_t(currentIndex_)];
    // Only a note-on (0x9n) has a length: the scan looks forward in the same list for a note-off
    // (0x8n) with the same channel, note number and track, so 0x93 pairs with 0x83, and reaching
    // the end without one gives 0.
    if ((on.status & 0xF0) != 0x90)
        return 0;
    uint8_t const off = uint8_t(0x80 | (on.status & 0x0F));
    for (size_t i = size_t(currentIndex_) + 1; i < events->size(); ++i) {
        MidiEvent const& e = (*events)[i];
        if (e.dataOne == on.dataOne && e.track == on.track && e.status == off)
            return e.position - on.position;
    }
    return 0;
}

int MidiFile::getTicksPerBar() const {
    if (numerator_ == 0 || denominator_ == 0)
        return 3840;
    // 3840 ticks is one 4/4 bar at 960 per quarter note, and the denominator byte is used as the
    // note value itself: 3/4 gives 3 * 3840 / 4 = 2880, as does 6/8.
    return numerator_ * 3840 / denominator_;
}

// ------------------------------------------------------------------ DataFile

DataFile::DataFile(Module* parent) : Module(parent) {
    void* const storage[] = {nullptr, &name, nullptr};
    initParams(DataFileTable, storage, false);
    data_.bind(&getParameterValues()[kData]);
}

void DataFile::setParameter(int index, ParamValue& value) {
    if (index != kData) {
        Module::setParameter(index, value);
        return;
    }
    int32_t word = value.data != nullptr ? *static_cast<int32_t*>(value.data) : 0;
    // Holds values to the same ±1,000,000,000 range that the Data row of the table declares.
    word = std::clamp(word, int32_t(-1000000000), int32_t(1000000000));
    data_.set(value.count, word);
}

int DataFile::access(int32_t* array, int count, bool read) {
    // A negative count copies nothing, and a count beyond the stored data is cut down to its size.
    int const n = std::min(std::max(count, 0), data_.count());
    if (array == nullptr || n == 0)
        return 0;
    if (read)
        std::copy_n(data_.data(), n, array);
    else
        for (int i = 0; i < n; ++i)
            data_.data()[i] = std::clamp(array[i], int32_t(-1000000000), int32_t(1000000000));
    return n;
}

void registerFileModules(ModuleRegistry& registry) {
    registry.registerClass("MidiFile", &createMidiFile);
    registry.registerClass("DataFile", &createDataFile);
}

}  // namespace tarvo
