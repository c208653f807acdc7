/*
 * Sets the product's init patch and lists its categories. restoreInitPatch searches the factory
 * bank by category and then by name, returns quietly when any level is missing, and loads the
 * match at most once per instance. getCategorieNames reads the same shared catalogue.
 */
#include "plugin/base/ProgramManager.h"

namespace tesk {

ProgramManager::ProgramManager(PluginProcessorBase* processor) : ProgramManagerBase(processor) {}

void ProgramManager::restoreInitPatch()
{
    // The flag is set only after a successful load, so a missing patch is searched for again on
    // every call.
    if (initPatchLoaded)
        return;
    const auto& catalogue = getPrograms();
    const auto bank = catalogue.find(FACTORY_BANK);
    if (bank == catalogue.end())
        return;
    const auto category = bank->second.find(INIT_PATCH_CATEGORY);
    if (category == bank->second.end())
        return;
    const auto program = category->second.find(INIT_PATCH_NAME);
    if (program == category->second.end())
        return;
    // loadProgram can throw ProgramError, in which case initPatchLoaded stays false.
    loadProgram(&program->second);
    initPatchLoaded = true;
}

juce::StringArray ProgramManager::getCategorieNames() const
{
    juce::StringArray names;
    const auto& catalogue = getPrograms();
    if (const auto bank = catalogue.find(FACTORY_BANK); bank != catalogue.end())
        for (const auto& [category, programs] : bank->second)
            if (category.isNotEmpty())
                names.add(category);
    return names;
}

}  // namespace tesk
