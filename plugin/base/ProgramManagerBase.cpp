/*
 * Keeps a catalogue, shared by the whole process, that maps bank to category to name to Program.
 * initialize() fills it once from the factory and user preset folders, then reads favourites and
 * the MIDI program-change list from the user settings folder. Each instance holds its own
 * current-program pointer, edited flag and listeners. The current program and programChangeList
 * both point into the catalogue, so the catalogue must not be cleared while those pointers are
 * held. Edited-flag changes reach listeners on the message thread: they are posted there directly,
 * or left for deliverPendingNotifications.
 */
#include "plugin/base/ProgramManagerBase.h"

#include "plugin/base/PlatformPaths.h"
#include "plugin/base/PluginProcessorBase.h"
#include "plugin/base/PresetScan.h"
#include "plugin/base/StableJson.h"
#include "plugin/base/UICallbackMessage.h"

#include <algorithm>
#include <cmath>

namespace tesk {

ProgramManagerBase::Catalogue ProgramManagerBase::programs;
std::map<int, const Program*> ProgramManagerBase::programChangeList;
juce::String ProgramManagerBase::userSettingsDir;
juce::String ProgramManagerBase::programRootDirUser;
juce::String ProgramManagerBase::programRootDirFactory;
bool ProgramManagerBase::initialized = false;
// instance holds the most recently constructed manager; a destructor clears it only if it still
// points to that object, so destroying an older manager leaves a newer one registered.
ProgramManagerBase* ProgramManagerBase::instance = nullptr;

namespace {

// MIDI program numbers run from 0 to 127.
constexpr int HIGHEST_PROGRAM_NUMBER = 127;

// A missing or undecodable file gives a void var, and the parse error is ignored; callers check
// the shape themselves.
juce::var readOptionalJson(const juce::File& file)
{
    if (!file.existsAsFile())
        return {};
    juce::String error;
    const auto text = StableJson::textFromFile(file, error);
    if (error.isNotEmpty())
        return {};
    return StableJson::parse(text, error);
}

juce::String textOf(const juce::var& object, const char* member)
{
    const auto& value = object.getProperty(member, {});
    // A non-string value, such as a number, yields empty text rather than its converted form.
    return value.isString() ? value.toString() : juce::String();
}

bool arrayHoldsText(const juce::var& array, const juce::String& text)
{
    if (const auto* elements = array.getArray())
        for (const auto& element : *elements)
            if (element.isString() && element.toString() == text)
                return true;
    return false;
}

}  // namespace

ProgramManagerBase::ProgramManagerBase(PluginProcessorBase* owner) : processor(owner)
{
    instance = this;
}

ProgramManagerBase::~ProgramManagerBase()
{
    if (instance == this)
        instance = nullptr;
}

void ProgramManagerBase::resetSharedCatalogue()
{
    programs.clear();
    programChangeList.clear();
    userSettingsDir.clear();
    programRootDirUser.clear();
    programRootDirFactory.clear();
    initialized = false;
}

// ---- scanning ----

void ProgramManagerBase::initialize()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (initialized)
        return;
    // Each path is looked up only while it is empty, that is, on the first call or after
    // resetSharedCatalogue.
    if (userSettingsDir.isEmpty())
        userSettingsDir = PlatformPaths::userSettingsDir().getFullPathName();
    if (programRootDirUser.isEmpty())
        programRootDirUser = PlatformPaths::userPresetsDir().getFullPathName();
    if (programRootDirFactory.isEmpty())
        programRootDirFactory = PlatformPaths::factoryPresetsDir().getFullPathName();
    juce::File(userSettingsDir).createDirectory();

    // Both scans must finish before favourites and the program-change list are read, because those
    // look up programs in the filled catalogue.
    scanPresetFolder(Owner::Factory, FolderType::Root, juce::File(programRootDirFactory), {}, {});
    scanPresetFolder(Owner::User, FolderType::Root, juce::File(programRootDirUser), {}, {});

    const auto favourites = readOptionalJson(juce::File(userSettingsDir).getChildFile(FAVOURITES_FILENAME));
    // Every program's favourite flag is set here, and it is false for all of them when there is no
    // favourites file.
    for (auto& [bank, categories] : programs)
        for (auto& [category, names] : categories)
            for (auto& [name, program] : names)
                program.favourite = favouriteIn(favourites, categoriesFromFolders, bank, category, name);

    loadProgramChangeList();
    initialized = true;
}

void ProgramManagerBase::scanPresetFolder(Owner owner, FolderType type, const juce::File& path,
                                          const juce::String& bank, const juce::String& category)
{
    const juce::String bankUsed = bank.isNotEmpty() ? bank : (owner == Owner::Factory ? FACTORY_BANK : USER_BANK);
    // operator[] creates the bank entry even when the folder yields no presets, so an empty bank
    // can appear in the catalogue.
    auto& bankPrograms = programs[bankUsed];

    if (!categoriesFromFolders) {
        // Flat mode takes the category from inside the file, so a preset without one lands under
        // the empty category. A later file with the same category and name replaces an earlier
        // one.
        for (const auto& file : PresetScan::findPresetFilesRecursively(path))
            if (auto program = getProgramInfoFromFile(file))
                bankPrograms[program->category][program->name] = *program;
        return;
    }

    // Bank and category come from the folders, one level at a time.
    const auto listing = PresetScan::listFolder(path);
    const juce::String noCategory = "No Category";
    // When factory banks come from folders, loose files at the factory root belong to no bank and
    // are skipped.
    const bool foldersOnly = type == FolderType::Root && owner == Owner::Factory && factoryBanksFromFolders;
    // Files directly in a Root or Bank folder are filed under "No Category", and files in a
    // Category folder under that folder's name. For example, with factory banks from folders,
    // Factory/Bass/Leads/x gives bank "Bass" and category "Leads".
    if (type != FolderType::Nested && !foldersOnly)
        for (const auto& file : listing.presetFiles)
            if (auto program = getProgramInfoFromFile(file)) {
                program->bank = bankUsed;
                program->category = type == FolderType::Category ? category : noCategory;
                bankPrograms[program->category][program->name] = *program;
            }
    for (const auto& folder : listing.folders) {
        const auto folderName = folder.getFileName();
        switch (type) {
        case FolderType::Root:
            if (owner == Owner::Factory && factoryBanksFromFolders)
                scanPresetFolder(owner, FolderType::Bank, folder, folderName, {});
            else
                scanPresetFolder(owner, FolderType::Category, folder, bankUsed, folderName);
            break;
        case FolderType::Bank:
            scanPresetFolder(owner, FolderType::Category, folder, bankUsed, folderName);
            break;
        // Subfolders of a category folder are not entered.
        case FolderType::Category:
        case FolderType::Nested:
            break;  // deeper folders add nothing
        }
    }
}

std::optional<Program> ProgramManagerBase::getProgramInfoFromFile(const juce::File& file) const
{
    juce::var document;
    try {
        document = ProgramFiles::readPresetDocument(file);
    } catch (const ProgramError&) {
        return std::nullopt;  // a broken file is left out of the catalogue
    }
    Program program;
    program.name = file.getFileNameWithoutExtension();
    // isAChildOf matches at any depth, so files in nested factory folders also count as factory
    // files.
    const bool factory = file.isAChildOf(juce::File(programRootDirFactory));
    // With banks from folders this is left empty; in folder mode scanPresetFolder overwrites bank
    // and category afterwards.
    program.bank = factory ? (factoryBanksFromFolders ? juce::String() : juce::String(FACTORY_BANK))
                           : juce::String(USER_BANK);
    const auto& general = document.getProperty("general_program_information", {});
    // Category and author are taken only from an object member; otherwise they keep Program's
    // defaults.
    if (general.getDynamicObject() != nullptr && !general.isArray()) {
        program.category = textOf(general, "category");
        program.author = textOf(general, "author");
    }
    program.file = file;
    return program;
}

// ---- favourites and program change ----

bool ProgramManagerBase::favouriteIn(const juce::var& favourites, bool byCategory, const juce::String& bank,
                                     const juce::String& category, const juce::String& name)
{
    // With byCategory the file is expected to look like {bank: {category: [names]}}, and otherwise
    // like {bank: [names]}.
    if (favourites.getDynamicObject() == nullptr || favourites.isArray())
        return false;
    const auto& bankEntry = favourites.getProperty(bank, {});
    if (byCategory)
        return bankEntry.getDynamicObject() != nullptr && arrayHoldsText(bankEntry.getProperty(category, {}), name);
    return arrayHoldsText(bankEntry, name);
}

bool ProgramManagerBase::isInFavouritesFile(const juce::String& bank, const juce::String& category,
                                            const juce::String& name) const
{
    // Reads the file again on each call instead of using the cached favourite flag, so it sees
    // changes written since initialize.
    const auto favourites = readOptionalJson(juce::File(userSettingsDir).getChildFile(FAVOURITES_FILENAME));
    return favouriteIn(favourites, categoriesFromFolders, bank, category, name);
}

void ProgramManagerBase::loadProgramChangeList()
{
    // The list is rebuilt from scratch, and any entry that fails a check is skipped rather than
    // rejecting the whole file.
    programChangeList.clear();
    const auto list = readOptionalJson(juce::File(userSettingsDir).getChildFile(PROGRAMCHANGELIST_FILENAME));
    const auto* elements = list.getArray();
    if (elements == nullptr)
        return;
    for (const auto& element : *elements) {
        const auto& number = element.getProperty("midi_note", {});
        if (!(number.isInt() || number.isInt64() || number.isDouble()))
            continue;
        const double programNumber = static_cast<double>(number);
        // A number stored as a double is accepted if it is whole: 5.0 maps to 5, while 5.5, -1 and
        // 128 are skipped.
        if (programNumber != std::floor(programNumber) || programNumber < 0 || programNumber > HIGHEST_PROGRAM_NUMBER)
            continue;
        const auto name = textOf(element, "name");
        auto& categories = programs[textOf(element, "bank")];
        for (auto& [category, names] : categories) {
            // Without folder categories the name is matched in every category of the bank. When
            // several matches share one number, the last one assigned wins.
            if (categoriesFromFolders && category != textOf(element, "category"))
                continue;
            if (const auto found = names.find(name); found != names.end())
                programChangeList[static_cast<int>(programNumber)] = &found->second;
        }
    }
}

void ProgramManagerBase::triggerProgramChange(int programNumber)
{
    const auto found = programChangeList.find(programNumber);
    if (found == programChangeList.end())
        return;
    // The pointer is taken out of the map before listeners run, so a listener that rebuilds the
    // list cannot leave this code holding a stale iterator.
    const Program* program = found->second;
    forEachListener([programNumber](IProgramListener& listener) { listener.programChangeTriggered(programNumber); });
    loadProgram(program);
}

// ---- current program, edited flag, listeners ----

void ProgramManagerBase::setCurrentProgram(const juce::String& bank, const juce::String& category,
                                           const juce::String& name)
{
    // Any level that is missing leaves currentProgram null and keeps the name for
    // getUnknownProgramName.
    missingProgramName.clear();
    currentProgram = nullptr;
    if (const auto b = programs.find(bank); b != programs.end())
        if (const auto c = b->second.find(category); c != b->second.end())
            if (const auto n = c->second.find(name); n != c->second.end())
                currentProgram = &n->second;
    if (currentProgram == nullptr)
        missingProgramName = name;
}

void ProgramManagerBase::setProgramEdited(bool edited)
{
    // exchange returns the previous value, so listeners are told only on a real change; setting
    // the same value twice notifies once.
    if (programEdited.exchange(edited, std::memory_order_acq_rel) != edited)
        notifyEditedChanged();
}

void ProgramManagerBase::notifyEditedChanged()
{
    if (!juce::MessageManager::existsAndIsCurrentThread()) {
        // The flag is read again on delivery, so several changes made off the message thread
        // collapse into one call carrying the latest value.
        editedNotificationPending.store(true, std::memory_order_release);
        return;
    }
    // Listeners hear it from the message loop, never from inside the caller;
    // a manager destroyed meanwhile drops the notification.
    juce::WeakReference<ProgramManagerBase> self(this);
    // The value is captured now; even on the message thread, listeners hear it later from a posted
    // callback.
    const bool edited = isProgramEdited();
    UICallbackMessage::callOnMessageThread([self, edited] {
        if (auto* manager = self.get())
            manager->callEditedListeners(edited);
    });
}

void ProgramManagerBase::deliverPendingNotifications()
{
    if (editedNotificationPending.exchange(false, std::memory_order_acq_rel))
        callEditedListeners(isProgramEdited());
}

void ProgramManagerBase::callEditedListeners(bool edited)
{
    forEachListener([edited](IProgramListener& listener) { listener.programEditedChanged(edited); });
}

void ProgramManagerBase::forEachListener(const std::function<void(IProgramListener&)>& call)
{
    // A copy: a listener may remove itself while being told.
    const auto current = listeners;
    // A listener removed during the loop is skipped by the find; one added during the loop is not
    // called this round.
    for (auto* listener : current)
        if (std::find(listeners.begin(), listeners.end(), listener) != listeners.end())
            call(*listener);
}

void ProgramManagerBase::addProgramListener(IProgramListener* listener)
{
    listeners.push_back(listener);
}

void ProgramManagerBase::removeProgramListener(IProgramListener* listener)
{
    // Every copy of the pointer is removed. Adding does not check for duplicates, so a listener
    // added twice is called twice until it is removed.
    listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
}

void ProgramManagerBase::handleProgramRestored()
{
    forEachListener([](IProgramListener& listener) { listener.programRestored(); });
}

bool ProgramManagerBase::requiresToStoreCategoryInPreset()
{
    return !categoriesFromFolders;
}

// ---- loading ----

void ProgramManagerBase::loadProgram(const Program* program)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (program == nullptr)
        return;
    // The file is read before any state changes, which is the order that leaves everything
    // untouched when reading throws.
    const auto document = ProgramFiles::readPresetDocument(program->file);
    currentProgram = program;
    missingProgramName.clear();
    if (processor != nullptr)
        processor->processStateInformation(document.getDynamicObject(), false);
    // A freshly loaded program counts as unedited, and listeners are told only if it was edited
    // before.
    setProgramEdited(false);
}

void ProgramManagerBase::restoreInitPatch()
{
    // This base version resets the parameters instead of loading a file.
    if (processor != nullptr)
        processor->reinitializeAllParameters();
    currentProgram = nullptr;
    handleProgramRestored();
    setProgramEdited(false);
}

const Program* ProgramManagerBase::getPrevOrNextProgram(bool next)
{
    // The list is rebuilt on every call, in map order.
    std::vector<const Program*> visited;
    for (const auto& [bank, categories] : programs) {
        // With no current program, every bank is walked whatever prevNextAcrossBanks says.
        if (currentProgram != nullptr && !prevNextAcrossBanks && bank != currentProgram->bank)
            continue;
        for (const auto& [category, names] : categories)
            for (const auto& [name, program] : names)
                visited.push_back(&program);
    }
    if (visited.empty())
        return nullptr;

    const auto isCurrent = [this](const Program* program) {
        // Programs match on name and category but not bank, so in cross-bank mode a same-named
        // program in an earlier bank is found first.
        return currentProgram != nullptr && program->name == currentProgram->name
               && program->category == currentProgram->category;
    };
    const auto found = std::find_if(visited.begin(), visited.end(), isCurrent);
    if (next)
        return found == visited.end() || found + 1 == visited.end() ? visited.front() : *(found + 1);
    return found == visited.end() || found == visited.begin() ? visited.back() : *(found - 1);
}

}  // namespace tesk
