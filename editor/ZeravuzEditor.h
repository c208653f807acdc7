// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The drummer editor: the window the product's description builds, with the
// preset actions (previous/next, Save, "Save as..." and the save dialog), the
// controls of the instrument last played, the About overlay's links and the
// MIDI-learn menu of the editor frame.
//
// Message thread only. Nothing here needs a display or waits: the LV2 build
// step builds this editor headless.

#include "editor/EditorLinks.h"
#include "plugin/base/Program.h"
#include "ui/Listeners.h"
#include "ui/PluginEditorBase.h"

#include <array>
#include <memory>
#include <vector>

namespace tesk {
class ZeravuzAudioProcessor;
class ProgramManager;
}  // namespace tesk

namespace tesk::editor {

class ZeravuzKeyboard;

// Registers the editor's own control types ("zeravuz_keyboard",
// "patch_loader") and the toolkit's; once per process.
void registerEditorControls();

class ZeravuzEditor : public ui::PluginEditorBase, public IProgramListener, private juce::TextEditor::Listener {
public:
    static constexpr int WIDTH = 1096;
    static constexpr int HEIGHT = 632;
    static constexpr int NAME_LIMIT = 128;
    static constexpr int COUNTER_FROM = 100;
    static constexpr int INSTRUMENTS = 16;
    static constexpr const char* NAME_FIELD = "save_overlay_container/save_overlay/save_patch_name";
    static constexpr const char* ERROR_LABEL = "save_overlay_container/save_overlay/save_patch_error";
    static constexpr const char* COUNTER_LABEL = "save_overlay_container/save_overlay/save_patch_char_counter";
    static constexpr const char* CATEGORY_BOX = "save_overlay_container/save_overlay/save_categorie";
    static constexpr const char* ABOUT_PANEL = "about_overlay_container/about_overlay/";
    static const std::array<const char*, INSTRUMENTS> INSTRUMENT_NAMES;

    explicit ZeravuzEditor(ZeravuzAudioProcessor& processor);
    ~ZeravuzEditor() override;

    // ---- presets ----
    void openPatchSaver();
    void closePatchSaver();
    void savePatchAs();
    // "Save": writes an edited user preset in place, else opens the dialog.
    void savePatch();
    // The program before or after the current one inside its bank, by bank,
    // category and name; wraps; null for an empty catalogue.
    const Program* getPrevOrNextProgram(bool next) const;
    void loadPrevOrNext(bool next);

    // ---- what the window shows ----
    int getShownKey() const { return shownKey; }
    ZeravuzKeyboard* getKeyboard() const { return keyboard; }
    const EditorLinks& getLinks() const { return links; }
    // The About button's link, empty for an unknown button.
    juce::String linkFor(const juce::String& buttonId) const;
    // The listener that opens an About button's link; null when not attached.
    ui::OpenURLMouseListener* getLinkListener(const juce::String& buttonId) const;

    void timerCallback() override;
    void programRestored() override;

protected:
    bool suppressDefaultUI() const override { return true; }
    // The window never scrolls: its size is fixed.
    juce::Rectangle<int> availableScreenArea() const override { return {}; }

private:
    void textEditorTextChanged(juce::TextEditor& field) override;
    void registerActions();
    void attachLinks();
    void showInstrument(int key);
    void setError(const juce::String& text);
    void refreshBrowser();

    ZeravuzAudioProcessor& product;
    ProgramManager* programs = nullptr;
    int shownKey = -2;
    ZeravuzKeyboard* keyboard = nullptr;
    int lowestKey = 36;
    bool instrumentShown = false;
    EditorLinks links;
    std::vector<std::pair<juce::Component*, std::unique_ptr<ui::OpenURLMouseListener>>> linkListeners;
    juce::TextEditor* nameField = nullptr;

};

}  // namespace tesk::editor
