#pragma once
// The product's program manager: every option off (categories come from the
// preset files, previous/next stays inside a bank) and the init patch is the
// factory program "House Wife".

#include "plugin/base/ProgramManagerBase.h"

namespace tesk {

class ProgramManager : public ProgramManagerBase {
public:
    static constexpr const char* INIT_PATCH_NAME = "House Wife";
    static constexpr const char* INIT_PATCH_CATEGORY = "Presets";

    explicit ProgramManager(PluginProcessorBase* processor);

    // Loads the init patch once per instance, when the factory bank has it;
    // otherwise the parameters keep the values they were created with.
    void restoreInitPatch() override;
    // The factory bank's categories in catalogue order, without the empty one.
    juce::StringArray getCategorieNames() const;
    bool isInitPatchLoaded() const { return initPatchLoaded; }

private:
    bool initPatchLoaded = false;
};

}  // namespace tesk
