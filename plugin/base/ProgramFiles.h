#pragma once
// Reading and writing preset files, and the rules for names that become file
// or folder names. Failures are ProgramErrors whose message is shown to the
// user as it is.

#include <juce_core/juce_core.h>

#include <stdexcept>

namespace tesk {

class ProgramError : public std::runtime_error {
public:
    explicit ProgramError(const juce::String& message) : std::runtime_error(message.toStdString()) {}
    juce::String message() const { return juce::String::fromUTF8(what()); }
};

struct ProgramFiles {
    // Longest file name (in UTF-8 bytes) the usual Linux file systems accept.
    static constexpr int MAX_FILE_NAME_BYTES = 255;

    // The parsed JSON of a file; throws "File ... does not exist on disc.",
    // "Could not read file ..." or "Patch file ... is invalid: ...".
    static juce::var readFileFromDisc(const juce::File& file);
    // As readFileFromDisc, and the document must be a JSON object.
    static juce::var readPresetDocument(const juce::File& file);

    // Replaces the file's whole content with the UTF-8 text, or leaves it as
    // it was: the text goes to a temporary file beside it, which is then
    // renamed over the target. Throws "Could not create file ..." or "Could
    // not overwrite file ..." (when something already exists at the path).
    static void writeTextAtomically(const juce::File& target, const juce::String& text);

    // JUCE's legal-file-name conversion leaves the name as it is, the name is
    // not blank, holds no control characters, and name + extension fits the
    // file system's limit.
    static bool nameLegal(const juce::String& name, const juce::String& extension);
    // nameLegal, and not a name that means another folder ("." or "..").
    static bool folderNameLegal(const juce::String& name);
};

}  // namespace tesk
