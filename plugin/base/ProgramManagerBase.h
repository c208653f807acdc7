#pragma once
// The catalogue of presets ("programs"): scanning the factory and user banks,
// loading and saving, the edited flag, favourites, the MIDI program-change
// list and previous/next. ProgramManager (the product's subclass) chooses the
// options and the init patch.
//
// Thread contract: message thread, except setProgramEdited, which host
// automation may reach on any thread; its listener notification is then left
// in an atomic for deliverPendingNotifications (the processor's timer).
// The catalogue is shared by every instance in the process and built by the
// first initialize(); preset operations throw ProgramError.

#include "plugin/base/Program.h"
#include "plugin/base/ProgramFiles.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <optional>
#include <map>
#include <vector>

namespace tesk {

class PluginProcessorBase;

class ProgramManagerBase {
public:
    // Orderings compare texts by code point, case-sensitively.
    using NameMap = std::map<juce::String, Program>;
    using CategoryMap = std::map<juce::String, NameMap>;
    using Catalogue = std::map<juce::String, CategoryMap>;

    static constexpr const char* FACTORY_BANK = "Factory";
    static constexpr const char* USER_BANK = "User";

    explicit ProgramManagerBase(PluginProcessorBase* processor);
    virtual ~ProgramManagerBase();
    ProgramManagerBase(const ProgramManagerBase&) = delete;
    ProgramManagerBase& operator=(const ProgramManagerBase&) = delete;

    // Builds the shared catalogue once per process; later calls return.
    virtual void initialize();
    virtual void restoreInitPatch();
    virtual void handleProgramRestored();
    virtual bool requiresToStoreCategoryInPreset();
    // Walks the catalogue in (bank, category, name) order with wrap-around;
    // null when there is nothing to walk.
    virtual const Program* getPrevOrNextProgram(bool next);

    static Catalogue& getPrograms() { return programs; }
    static const std::map<int, const Program*>& getProgramChangeList() { return programChangeList; }
    static const juce::String& getUserSettingsDir() { return userSettingsDir; }
    static const juce::String& getProgramRootDirUser() { return programRootDirUser; }
    static const juce::String& getProgramRootDirFactory() { return programRootDirFactory; }
    static ProgramManagerBase* getInstance() { return instance; }
    // Forgets the catalogue and its folders so the next initialize() scans
    // again (new content, tests). No manager may hold a current program.
    static void resetSharedCatalogue();

    const Program* getCurrentProgram() const { return currentProgram; }
    const juce::String& getUnknownProgramName() const { return missingProgramName; }
    bool isProgramEdited() const { return programEdited.load(std::memory_order_acquire); }

    // Makes the named program current without loading it; an unknown one
    // leaves no current program and remembers its name.
    void setCurrentProgram(const juce::String& bank, const juce::String& category, const juce::String& name);
    void setProgramEdited(bool edited);
    // Reads the file and restores it into the processor; on failure throws and
    // leaves the current program and the values unchanged.
    void loadProgram(const Program* program);

    // Writes the current program's preset document to file.
    void saveCurrentProgramToDisc(const juce::File& file);
    // Writes the current program to its own file, then clears the edited flag.
    void saveCurrentProgram();
    bool currentProgramCanBeOverwritten() const;
    static bool userProgramNameLegal(const juce::String& name);
    // False when a user program (or a preset file on disk, saved meanwhile by
    // another instance) already has this name, ignoring case and outer blanks.
    bool userProgramNameAvailable(const juce::String& name, const juce::String& category) const;
    // Saves the current values as a user program; it becomes current. Does
    // nothing for an illegal name.
    void saveUserProgram(const juce::String& category, const juce::String& name, const juce::String& author);

    bool isInFavouritesFile(const juce::String& bank, const juce::String& category, const juce::String& name) const;
    void loadProgramChangeList();
    // Loads the program listed under the MIDI program number, if any.
    void triggerProgramChange(int programNumber);

    void addProgramListener(IProgramListener* listener);
    void removeProgramListener(IProgramListener* listener);
    // Delivers an edited-flag change made off the message thread.
    void deliverPendingNotifications();

protected:
    enum class Owner { Factory, User };
    enum class FolderType { Root, Bank, Category, Nested };

    void scanPresetFolder(Owner owner, FolderType type, const juce::File& path, const juce::String& bank,
                          const juce::String& category);
    std::optional<Program> getProgramInfoFromFile(const juce::File& file) const;
    juce::File userProgramFolder(const juce::String& category) const;
    PluginProcessorBase* getProcessor() const { return processor; }
    void setCurrent(const Program* program) { currentProgram = program; }

    bool categoriesFromFolders = false;
    bool prevNextAcrossBanks = false;
    bool factoryBanksFromFolders = false;

private:
    void writeProgramFile(const Program* described, const juce::File& file);
    void notifyEditedChanged();
    void callEditedListeners(bool edited);
    void forEachListener(const std::function<void(IProgramListener&)>& call);
    static bool favouriteIn(const juce::var& favourites, bool byCategory, const juce::String& bank,
                            const juce::String& category, const juce::String& name);

    static Catalogue programs;
    static std::map<int, const Program*> programChangeList;
    static juce::String userSettingsDir;
    static juce::String programRootDirUser;
    static juce::String programRootDirFactory;
    static bool initialized;
    static ProgramManagerBase* instance;

    const Program* currentProgram = nullptr;
    PluginProcessorBase* processor;
    std::atomic<bool> programEdited{false};
    std::atomic<bool> editedNotificationPending{false};
    juce::String missingProgramName;
    std::vector<IProgramListener*> listeners;

    JUCE_DECLARE_WEAK_REFERENCEABLE(ProgramManagerBase)
};

}  // namespace tesk
