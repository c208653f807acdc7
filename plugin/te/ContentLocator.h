#pragma once
// Where the plug-in finds its content file, TEInstrument.blob.
//
// The search never asks: the environment variable (set by the build step that
// loads the plug-in to describe it, and by test hosts), the per-user settings
// file, the all-users settings files, then the default install locations (the
// per-user data folder, then the system data folders). Only the processor
// asks the user, and only when this search found nothing and a display exists.
//
// A path counts only when it names a regular file (after following links, so
// never a folder or a FIFO that would block a read) that opens for reading;
// every accepted path is canonicalised. The all-users settings files are read,
// never written.
//
// Thread contract: message thread (construction and the editor's
// re-association action); everything here is file access.

#include <juce_core/juce_core.h>

namespace tesk {

class ContentLocator {
public:
    static constexpr const char* CONTENT_FILE_NAME = "TEInstrument.blob";
    static constexpr const char* SETTINGS_FILE_NAME = "PM-TESK.settings";
    static constexpr const char* SETTINGS_KEY = "content";
    static constexpr const char* CONTENT_ENVIRONMENT_VARIABLE = "TESK_CONTENT_FILE";

    // The canonical path of a usable content file, or empty text.
    static juce::String canonicalContentPath(const juce::String& path);
    static bool isValidContentPath(const juce::String& path) { return canonicalContentPath(path).isNotEmpty(); }

    static juce::File userSettingsFile();
    // Existing all-users settings files, most important first.
    static juce::Array<juce::File> systemSettingsFiles();
    // The stored path (unchecked), or empty text when there is none.
    static juce::String getContentPathFromSettingsFile(bool perUser);
    // Writes the per-user settings file; false when it could not be saved.
    static bool updateContentPath(const juce::String& path);
    // Where an installation puts the content, most important first.
    static juce::Array<juce::File> defaultContentFiles();

    // The search above; empty text when nothing usable was found. `searched`
    // (optional) receives every place looked at, for the error message.
    static juce::String findContentPath(juce::StringArray* searched = nullptr);
    // Every usable path of that search, in its order and without repeats: a
    // file that opens but does not load gives way to the next one.
    static juce::StringArray findContentPaths(juce::StringArray* searched = nullptr);
};

}  // namespace tesk
