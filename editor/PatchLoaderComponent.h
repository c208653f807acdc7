// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The preset browser (control type "patch_loader"): the menu bar's line that
// names the current preset, marks it " *" while edited, enables "Save", and
// on a click opens a menu of every preset by bank and category.
//
// Message thread only.

#include "plugin/base/Program.h"
#include "ui/JSControlBase.h"

#include <memory>
#include <vector>

namespace tesk {
class ProgramManagerBase;
}

namespace tesk::editor {

class PatchLoaderComponent : public juce::Label, public ui::JSControlBase, public IProgramListener {
public:
    static constexpr int SHOWN_NAME_LIMIT = 30;
    static constexpr int MENU_NAME_LIMIT = 40;
    static constexpr int MENU_MIN_WIDTH = 200;
    static constexpr const char* NO_PRESET = "Select a Preset";

    PatchLoaderComponent(ui::PluginEditorBase* editor, juce::DynamicObject* declaration, DSPParameter* parameter);
    ~PatchLoaderComponent() override;

    bool isTextual() const override { return true; }
    void applyProperties() override;
    void afterAddHook() override { updateText(); }

    void programRestored() override { updateText(); }
    void programSaved() override { updateText(); }
    void programEditedChanged(bool) override { updateText(); }

    void updateText();
    // The menu of every program; items are positions (from 1) in the flat
    // list programAt reads.
    juce::PopupMenu buildMenu() const;
    const Program* programAt(int item) const;
    // Loads the item's program; a failure leaves everything and shows its text.
    void menuItemChosen(int item);
    void openPatchLoader();

    void mouseUp(const juce::MouseEvent& event) override;

private:
    std::vector<const Program*> flatList() const;

    ProgramManagerBase* programs = nullptr;
    bool edited = false;
};

}  // namespace tesk::editor
