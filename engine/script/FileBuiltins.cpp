// The "mf_" built-ins that walk the current MIDI phrase, and the copies
// between script arrays and data files.
#include <cstring>

#include "engine/script/BuiltinSupport.h"
#include "engine/script/EventBuiltins.h"
#include "engine/script/MidiFile.h"
#include "engine/voice/Instrument.h"

namespace tarvo {
namespace {

// `index` selects one of the instrument's module lists; the result is null when there is no
// interface or no instrument.
ModuleList* fileList(ScriptInterface* names, int index) {
    Instrument* instrument = names != nullptr ? names->instrument() : nullptr;
    return instrument != nullptr ? instrument->getList(index) : nullptr;
}

MidiFile* midiFileAt(ScriptInterface* names, int index) {
    ModuleList* list = fileList(names, Instrument::kMidiFiles);
    return list != nullptr ? static_cast<MidiFile*>(list->at(index)) : nullptr;
}

// Cursor moves: -1 without a file, else what `move` gives.
template <class F>
void withFile(VM* vm, int& top, int arguments, int32_t withoutFile, F&& move) {
    // builtinLoadMidiFile sets currentMidiFile; until a file is chosen every cursor built-in
    // returns its `withoutFile` value.
    BuiltinArgs a(vm, top, arguments);
    ScriptInterface* names = a.names();
    MidiFile* file = names != nullptr ? names->currentMidiFile : nullptr;
    if (file == nullptr) {
        a.result(withoutFile);
        return;
    }
    // The interface's currentMidiEvent is passed by reference, so findEvent and getEvent move the
    // cursor kept between calls.
    a.result(move(a, *file, names->currentMidiEvent));
}

// Shared by load_array (read) and save_array; reading into a constant array is refused, while
// writing from one is allowed.
void copyArray(VM* vm, int& top, bool read) {
    BuiltinArgs a(vm, top, 2);
    Variable* array = a.intArray(0);
    int32_t const index = a.integer(1);
    // No value is returned on any path, so the early returns below need no result of their own.
    a.none();
    ModuleList* list = fileList(a.names(), Instrument::kDataFiles);
    auto* file = list != nullptr ? static_cast<DataFile*>(list->at(index)) : nullptr;
    if (array == nullptr || file == nullptr || (read && array->isConst))
        return;
    // Work is charged by array length before copying; when chargeWork refuses, nothing is copied.
    if (!vm->chargeWork(array->count))
        return;
    file->access(array->ints, array->count, read);
}

}  // namespace

void builtinLoadMidiFile(VM* vm, int& top) {
    BuiltinArgs a(vm, top, 1);
    ScriptInterface* names = a.names();
    ModuleList* list = fileList(names, Instrument::kMidiFiles);
    // Stays -1 without a list, without a name match or when the position holds no file.
    int found = -1;
    if (list != nullptr) {
        // A string is matched by exact name and the first match wins; otherwise the integer is
        // taken as a list position.
        if (a.isString(0)) {
            char const* name = a.text(0);
            for (int i = 0; i < list->size() && found < 0; ++i)
                if (std::strcmp(static_cast<MidiFile*>(list->at(i))->getName(), name) == 0)
                    found = i;
        } else if (list->at(a.integer(0)) != nullptr) {
            found = a.integer(0);
        }
    }
    if (names != nullptr) {
        // The cursor is reset even when nothing is found, but the current file changes only on a
        // match. Example: load_midi_file("x") with no file named "x" returns -1, clears the event
        // and keeps the previous file.
        names->currentMidiEvent = MidiEvent{};
        if (found >= 0)
            names->currentMidiFile = static_cast<MidiFile*>(list->at(found));
    }
    a.result(found);
}

void builtinMfGetNumTracks(VM* vm, int& top) {
    withFile(vm, top, 0, 0, [](BuiltinArgs&, MidiFile& file, MidiEvent&) { return file.getNumTracks(); });
}
void builtinMfGetNumEvents(VM* vm, int& top) {
    withFile(vm, top, 1, 0, [](BuiltinArgs& a, MidiFile& file, MidiEvent&) { return file.getNumEvents(a.integer(0)); });
}

// All four searches pass position 0 and return -1 without a file.
#define MF_FIND(name, mode)                                                                          \
    void name(VM* vm, int& top) {                                                                    \
        withFile(vm, top, 1, -1, [](BuiltinArgs& a, MidiFile& file, MidiEvent& event) {              \
            return file.findEvent(event, a.integer(0), MidiFile::mode, 0);                           \
        });                                                                                          \
    }
MF_FIND(builtinMfGetFirst, First)
MF_FIND(builtinMfGetLast, Last)
MF_FIND(builtinMfGetNext, Next)
MF_FIND(builtinMfGetPrev, Previous)
#undef MF_FIND

void builtinMfGetNextAt(VM* vm, int& top) {
    // The "At" forms take a track and a tick position; AtOrAfter searches forward, Before searches
    // backward.
    withFile(vm, top, 2, -1, [](BuiltinArgs& a, MidiFile& file, MidiEvent& event) {
        return file.findEvent(event, a.integer(0), MidiFile::AtOrAfter, a.integer(1));
    });
}
void builtinMfGetPrevAt(VM* vm, int& top) {
    withFile(vm, top, 2, -1, [](BuiltinArgs& a, MidiFile& file, MidiEvent& event) {
        return file.findEvent(event, a.integer(0), MidiFile::Before, a.integer(1));
    });
}
void builtinMfGetEvent(VM* vm, int& top) {
    withFile(vm, top, 2, 0, [](BuiltinArgs& a, MidiFile& file, MidiEvent& event) {
        // Gives the found event's position, or 0 when getEvent fails.
        return file.getEvent(event, a.integer(0), a.integer(1)) ? event.position : 0;
    });
}

// The field getters read the stored cursor event and need no current file; without an interface
// they read a default MidiEvent.
#define MF_FIELD(name, expression)                                                            \
    void name(VM* vm, int& top) {                                                             \
        BuiltinArgs a(vm, top, 0);                                                            \
        MidiEvent const event = a.names() != nullptr ? a.names()->currentMidiEvent : MidiEvent{}; \
        a.result(expression);                                                                 \
    }
// The status byte is split into command and channel, e.g. status 0x93 gives command 0x90 and
// channel 3.
MF_FIELD(builtinMfGetPos, event.position)
MF_FIELD(builtinMfGetCommand, event.status & 0xF0)
MF_FIELD(builtinMfGetChannel, event.status & 0x0F)
MF_FIELD(builtinMfGetByteOne, event.dataOne)
MF_FIELD(builtinMfGetByteTwo, event.dataTwo)
MF_FIELD(builtinMfGetTrackIdx, event.track)
#undef MF_FIELD

void builtinMfGetIndex(VM* vm, int& top) {
    // Without a file the index is -1, while length and bar ticks are 0.
    withFile(vm, top, 0, -1, [](BuiltinArgs&, MidiFile& file, MidiEvent&) { return file.getEventIndex(); });
}
void builtinMfGetLength(VM* vm, int& top) {
    withFile(vm, top, 0, 0, [](BuiltinArgs&, MidiFile& file, MidiEvent&) { return file.getEventLength(); });
}
void builtinMfGetBarTicks(VM* vm, int& top) {
    withFile(vm, top, 0, 0, [](BuiltinArgs&, MidiFile& file, MidiEvent&) { return file.getTicksPerBar(); });
}

void builtinMfGetName(VM* vm, int& top) {
    BuiltinArgs a(vm, top, 1);
    MidiFile* file = midiFileAt(a.names(), a.integer(0));
    char const* name = file != nullptr ? file->getName() : "";
    // An unknown position yields an empty string.
    copyScriptString(a.textResult(), name, false);
}

void builtinLoadArray(VM* vm, int& top) { copyArray(vm, top, true); }
void builtinSaveArray(VM* vm, int& top) { copyArray(vm, top, false); }

}  // namespace tarvo
