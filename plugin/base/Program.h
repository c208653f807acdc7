#pragma once
// A preset ("program") as the catalogue lists it, and the interface through
// which the editor and its preset browser hear about program events.

#include <juce_core/juce_core.h>

namespace tesk {

inline constexpr const char* PROGRAM_FILE_EXTENSION = ".patch";
inline constexpr const char* FAVOURITES_FILENAME = "Favourites.json";
inline constexpr const char* PROGRAMCHANGELIST_FILENAME = "ProgramChange.json";

struct Program {
    juce::String name;  // the file name without extension
    juce::String bank;  // "Factory" or "User"
    juce::String category;
    juce::String author;
    juce::File file;
    bool favourite = false;
};

// Every call arrives on the message thread.
class IProgramListener {
public:
    virtual ~IProgramListener() = default;
    virtual void programRestored() = 0;
    virtual void programWillBeSaved() {}
    virtual void programSaved() {}
    virtual void programChangeTriggered(int /*programNumber*/) {}
    virtual void programEditedChanged(bool /*edited*/) {}
};

}  // namespace tesk
