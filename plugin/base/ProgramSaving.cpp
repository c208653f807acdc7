// Saving presets. A save is all or nothing: the document goes to a temporary
// file that replaces the target only when fully written, and the catalogue,
// the current program and the edited flag change only after that succeeded.

#include "plugin/base/ProgramManagerBase.h"

#include "plugin/base/PluginProcessorBase.h"
#include "plugin/base/PresetScan.h"
#include "plugin/base/StableJson.h"

namespace tesk {

// programSaved is sent only after a successful write; if writeTextAtomically throws, listeners
// have heard programWillBeSaved but never programSaved.
void ProgramManagerBase::writeProgramFile(const Program* described, const juce::File& file)
{
    JUCE_ASSERT_MESSAGE_THREAD
    forEachListener([](IProgramListener& listener) { listener.programWillBeSaved(); });
    // Without a processor the file gets an empty JSON object.
    const auto document = processor != nullptr ? processor->collectStateInformation(described, false, true)
                                               : juce::var(new juce::DynamicObject());
    ProgramFiles::writeTextAtomically(file, StableJson::write(document));
    forEachListener([](IProgramListener& listener) { listener.programSaved(); });
}

void ProgramManagerBase::saveCurrentProgramToDisc(const juce::File& file)
{
    // The catalogue, the current program and the edited flag are all left unchanged.
    writeProgramFile(currentProgram, file);
}

void ProgramManagerBase::saveCurrentProgram()
{
    // With no current program there is nothing to save, and no error is raised.
    if (currentProgram == nullptr)
        return;
    writeProgramFile(currentProgram, currentProgram->file);
    setProgramEdited(false);
}

bool ProgramManagerBase::currentProgramCanBeOverwritten() const
{
    // Only programs in the user bank can be overwritten; factory programs never can.
    return currentProgram != nullptr && currentProgram->bank == USER_BANK;
}

bool ProgramManagerBase::userProgramNameLegal(const juce::String& name)
{
    return ProgramFiles::nameLegal(name, PROGRAM_FILE_EXTENSION);
}

juce::File ProgramManagerBase::userProgramFolder(const juce::String& category) const
{
    const juce::File root(programRootDirUser);
    // In flat mode every user preset goes directly into the root folder.
    return categoriesFromFolders ? root.getChildFile(category) : root;
}

bool ProgramManagerBase::userProgramNameAvailable(const juce::String& name, const juce::String& category) const
{
    // Names are compared trimmed and lower-cased, so " Pad " clashes with an existing "pad".
    const auto wanted = name.trim().toLowerCase();
    if (const auto bank = programs.find(USER_BANK); bank != programs.end())
        for (const auto& [programCategory, names] : bank->second) {
            // In folder mode only the same category is compared, so the same name may exist in
            // other categories.
            if (categoriesFromFolders && programCategory != category)
                continue;
            for (const auto& [programName, program] : names)
                if (programName.trim().toLowerCase() == wanted)
                    return false;
        }
    // Another instance may have saved this name since the catalogue was built.
    if (categoriesFromFolders && !ProgramFiles::folderNameLegal(category))
        return true;
    for (const auto& file : PresetScan::listFolder(userProgramFolder(category)).presetFiles)
        if (file.getFileNameWithoutExtension().trim().toLowerCase() == wanted)
            return false;
    return true;
}

void ProgramManagerBase::saveUserProgram(const juce::String& category, const juce::String& name,
                                         const juce::String& author)
{
    // An illegal name is ignored silently, whereas a category folder that cannot be made throws.
    if (!userProgramNameLegal(name))
        return;
    const auto folder = userProgramFolder(category);
    if (categoriesFromFolders) {
        const auto failure = "Could not create category folder in user bank: " + folder.getFullPathName() + ".";
        if (!ProgramFiles::folderNameLegal(category))
            throw ProgramError(failure);
        if (!folder.isDirectory() && folder.createDirectory().failed())
            throw ProgramError(failure);
    }

    Program saved;
    saved.name = name;
    saved.bank = USER_BANK;
    saved.category = category;
    saved.author = author;
    saved.file = folder.getChildFile(name + PROGRAM_FILE_EXTENSION);
    writeProgramFile(&saved, saved.file);

    // The catalogue changes only after the write succeeded. operator[] creates the bank and
    // category as needed and replaces a same-named entry in place; std::map nodes do not move, so
    // currentProgram stays valid.
    auto& entry = programs[USER_BANK][category][name];
    entry = saved;
    currentProgram = &entry;
    missingProgramName.clear();
    setProgramEdited(false);
}

}  // namespace tesk
