#pragma once
// A MIDI phrase that comes with the instrument, already converted into a
// compact event array ("Data"): a header word pair (time signature and track
// count in its bytes) and two words per event. prepare() splits the events
// into per-track lists; the "mf_" built-ins walk them with a cursor.
//
// Threads: data and prepare on the message thread (description reading, or a
// path write under the render lock); the cursor moves on the audio thread.

#include <cstdint>
#include <vector>

#include "engine/model/Module.h"
#include "engine/script/FileArray.h"

namespace tarvo {

// One phrase event, in the array's byte order.
struct MidiEvent {
    int32_t position;  // ticks, 960 per quarter note
    uint8_t dataTwo;   // velocity for notes
    uint8_t dataOne;   // note number for notes
    uint8_t status;    // command in the high nibble, channel in the low one
    uint8_t track;
};
static_assert(sizeof(MidiEvent) == 8);

class MidiFile : public Module {
public:
    enum Index { kModule, kName, kTracks, kData, kCount };
    // Search modes of findEvent.
    enum Mode { First = 0, Before = 1, Previous = 2, Next = 3, AtOrAfter = 4, Last = 5 };

    explicit MidiFile(Module* parent);
    void setParameter(int index, ParamValue& value) override;

    // Builds the track lists from "Data". Safe on any data.
    void prepare();
    int getNumTracks() const { return numTracks_; }
    // Events in list `track` (-1 all); 0 for a track outside the file.
    int getNumEvents(int track) const;
    int getEventIndex() const { return currentIndex_; }
    // Moves to event `index` of the list; false (event cleared) when invalid.
    bool getEvent(MidiEvent& event, int track, int index);
    // Moves the cursor (modes above); the found event's position, or 0 with
    // the event cleared when there is none.
    int findEvent(MidiEvent& event, int track, int mode, int ticks);
    // Ticks from the current note-on to its note-off; 0 otherwise.
    int getEventLength() const;
    int getTicksPerBar() const;
    char const* getName() const { return name.get() != nullptr ? name.get() : ""; }

    TextValue name;
    int32_t tracks = 0;

private:
    std::vector<MidiEvent> const* list(int track) const;

    FileArray data_;
    int numTracks_ = 0;
    int numerator_ = 0;
    int denominator_ = 0;
    int currentTrack_ = -1;
    int currentIndex_ = -1;
    std::vector<std::vector<MidiEvent>> lists_;  // 0: all events; t + 1: track t
};

class DataFile : public Module {
public:
    enum Index { kModule, kName, kData, kCount };

    explicit DataFile(Module* parent);
    void setParameter(int index, ParamValue& value) override;

    // Copies min(count, data count) integers: into `array` when reading, from
    // it otherwise (in memory only). Returns how many were copied.
    int access(int32_t* array, int count, bool read);
    int size() const { return data_.count(); }
    char const* getName() const { return name.get() != nullptr ? name.get() : ""; }

    TextValue name;

private:
    FileArray data_;
};

}  // namespace tarvo
