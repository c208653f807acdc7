/*
 * Reads preset JSON from disc through a chain of checks, each of which throws a ProgramError that
 * names the path, so the caller either gets a parsed document or a message ready to show. Writing
 * goes through a randomly named temporary file beside the target, which is renamed over it only
 * once the whole text is written and flushed. readPresetDocument adds one shape check on top of
 * readFileFromDisc, and folderNameLegal adds one rule on top of nameLegal. StableJson provides the
 * size check, the decoding from bytes to text and the parser.
 */
#include "plugin/base/ProgramFiles.h"

#include "plugin/base/StableJson.h"

#include <filesystem>
#include <system_error>

namespace tesk {

juce::var ProgramFiles::readFileFromDisc(const juce::File& file)
{
    const auto path = file.getFullPathName();
    // Existence is tested first so that a missing file gets its own message, separate from one
    // that exists but cannot be read.
    if (!file.exists())
        throw ProgramError("File " + path + " does not exist on disc.");
    juce::FileInputStream input(file);
    if (file.isDirectory() || !input.openedOk())
        throw ProgramError("Could not read file " + path + ".");
    // StableJson returns a non-empty reason when it rejects the file, and this happens before any
    // bytes are read into memory.
    if (const auto tooLarge = StableJson::checkFileSize(file); tooLarge.isNotEmpty())
        throw ProgramError("Patch file " + path + " is invalid: " + tooLarge);
    juce::MemoryBlock bytes;
    input.readIntoMemoryBlock(bytes);
    // A read that stops partway would leave a truncated block, so the stream status is checked
    // after reading and not only after opening.
    if (input.getStatus().failed())
        throw ProgramError("Could not read file " + path + ".");
    juce::String notText;
    const auto text = StableJson::textFromBytes(bytes.getData(), bytes.getSize(), notText);
    if (notText.isNotEmpty())
        throw ProgramError("Patch file " + path + " is invalid: " + notText);
    // Text that holds only whitespace is rejected before parsing, so the user sees "the file is
    // empty" rather than a parser message.
    if (text.trim().isEmpty())
        throw ProgramError("Patch file " + path + " is invalid: the file is empty");
    juce::String error;
    auto document = StableJson::parse(text, error);
    if (error.isNotEmpty())
        throw ProgramError("Patch file " + path + " is invalid: " + error);
    return document;
}

juce::var ProgramFiles::readPresetDocument(const juce::File& file)
{
    auto document = readFileFromDisc(file);
    // A JSON array is not accepted as an object, and neither is a string, a number or null, so
    // only a top-level object passes.
    if (document.getDynamicObject() == nullptr || document.isArray())
        throw ProgramError("Patch file " + file.getFullPathName() + " is invalid: not a JSON object");
    return document;
}

void ProgramFiles::writeTextAtomically(const juce::File& target, const juce::String& text)
{
    // The message is chosen before anything is written, because once the rename succeeds the
    // target always exists.
    const auto failure = (target.exists() ? "Could not overwrite file " : "Could not create file ")
                         + target.getFullPathName() + ".";
    // The result is not checked here; a parent folder that cannot be made shows up later, when the
    // temporary file fails to open.
    target.getParentDirectory().createDirectory();
    // A short fixed-length name, so a target name near the length limit still
    // leaves room, and an extension the preset scan ignores.
    const auto temporary = target.getSiblingFile(
        ".tesk-" + juce::String::toHexString(juce::Random::getSystemRandom().nextInt64()) + ".tmp");
    bool written = false;
    {
        // The stream lives in its own block so that the file is closed before it is renamed.
        juce::FileOutputStream output(temporary);
        if (output.openedOk()) {
            // JUCE's FileOutputStream appends to an existing file, so the temporary file is
            // rewound and truncated to make the text its only content.
            output.setPosition(0);
            output.truncate();
            written = output.write(text.toRawUTF8(), text.getNumBytesAsUTF8());
            output.flush();
            // A failure during the flush also counts, so written is true only if both the write
            // and the flush succeeded.
            written = written && output.getStatus().wasOk();
        }
    }
    std::error_code renameError;
    // std::filesystem::rename replaces an existing target in one step; the error_code overload
    // reports a failure instead of throwing.
    if (written)
        std::filesystem::rename(temporary.getFullPathName().toStdString(), target.getFullPathName().toStdString(),
                                renameError);
    if (!written || renameError) {
        // On any failure the target keeps its old content and only the temporary file is removed.
        temporary.deleteFile();
        throw ProgramError(failure);
    }
}

bool ProgramFiles::nameLegal(const juce::String& name, const juce::String& extension)
{
    // If JUCE would change any character, or trim anything, the converted name differs from the
    // input, so the name is rejected rather than silently altered.
    if (name.trim().isEmpty() || juce::File::createLegalFileName(name) != name)
        return false;
    for (auto character = name.getCharPointer(); !character.isEmpty(); ++character) {
        const auto code = *character;
        // Rejects C0 control codes, DEL and the C1 range 0x80–0x9F.
        if (code < 0x20 || (code >= 0x7F && code <= 0x9F))
            return false;
    }
    // The length is counted in UTF-8 bytes together with the extension; for example, a 251-byte
    // name plus a 5-byte extension is 256 bytes and fails.
    return static_cast<int>((name + extension).getNumBytesAsUTF8()) <= MAX_FILE_NAME_BYTES;
}

bool ProgramFiles::folderNameLegal(const juce::String& name)
{
    // "." and ".." are excluded here by name, whatever nameLegal returns for them.
    return nameLegal(name, {}) && name != "." && name != "..";
}

}  // namespace tesk
