// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The product processor over the built factory content with a small preset
// bank, and the drummer editor whose popup menus the test answers itself.

#include "TestSupport.h"
#include "UITestSupport.h"
#include "tests/te/BuiltContent.h"

#include "editor/ZeravuzEditor.h"
#include "plugin/base/PlatformPaths.h"
#include "plugin/base/ProgramManagerBase.h"
#include "plugin/te/ContentLocator.h"
#include "plugin/te/ZeravuzAudioProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tesk::test {

// Stands in for the drummer editor in tests. Instead of showing a popup, openMenu keeps the menu,
// its minimum width and its callback, so a test can read the items and then call lastCallback with
// an item id, as a user's choice would.
class MenuCapturingEditor : public editor::ZeravuzEditor {
public:
    using editor::ZeravuzEditor::ZeravuzEditor;
    // The target component is ignored, and each call overwrites the previous capture, so only the
    // most recently opened menu can be answered.
    void openMenu(const juce::PopupMenu& menu, juce::Component*, int minimumWidth, std::function<void(int)> chosen) override
    {
        lastMenu = menu;
        lastMinimumWidth = minimumWidth;
        lastCallback = std::move(chosen);
    }
    // The top-level items' texts (submenu titles included), separators as "-".
    juce::StringArray topLevelTexts() const
    {
        juce::StringArray texts;
        // Only the top level is walked; a submenu contributes its title, not its items.
        for (juce::PopupMenu::MenuItemIterator it(lastMenu); it.next();)
            texts.add(it.getItem().isSeparator ? juce::String("-") : it.getItem().text);
        return texts;
    }
    juce::PopupMenu lastMenu;
    // Stays -1 until a menu has been opened.
    int lastMinimumWidth = -1;
    std::function<void(int)> lastCallback;
};

class EditorTest : public IsolatedTest {
protected:
    // Names of 30 and 31 characters, one on each side of the length at which the preset browser
    // cuts a shown name.
    static inline const juce::String N30 = juce::String::repeatedString("n", 30);
    static inline const juce::String N31 = juce::String::repeatedString("n", 31);

    // The preset files are written before the processor exists, so they are on disk before it
    // first looks for programs. "Twin" is given in two categories so that browsing meets two
    // presets of one name.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(useBuiltContent());
        factory = PlatformPaths::factoryPresetsDir();
        user = PlatformPaths::userPresetsDir();
        // createDirectory also reports success when the folder is already there.
        ASSERT_TRUE(factory.createDirectory().wasOk());
        ASSERT_TRUE(user.createDirectory().wasOk());
        for (const auto& [category, name] : std::vector<std::pair<juce::String, juce::String>>{
                 {"Presets", "House Wife"}, {"Presets", "Twin"}, {"Characters", "Twin"}, {"Characters", N30},
                 {"Characters", N31}})
            writePreset(factory.getChildFile(category).getChildFile(name + ".patch"), category);
        // Filed with category "User", so program("User", "User", "Groove") finds it.
        writePreset(user.getChildFile("Groove.patch"), "User");
        // As the plug-in's factory function makes it.
        processor = std::make_unique<ZeravuzAudioProcessor>();
        processor->initializeAllParameters();
        openEditor();
    }
    // The editor goes before the processor it refers to. The content variable is cleared so that
    // no later test in the process sees it.
    void TearDown() override
    {
        editor.reset();
        processor.reset();
        unsetenv(ContentLocator::CONTENT_ENVIRONMENT_VARIABLE);
    }

    // Writes the smallest preset the tests need: the given category, an empty author and no DSP
    // settings. The parent folder is made first because a category folder may not exist yet.
    static void writePreset(const juce::File& file, const juce::String& category)
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText("{\"general_program_information\": {\"category\": \"" + category
                             + "\", \"author\": \"\"}, \"dsp_settings\": []}");
    }

    // The assignment builds the new editor before it releases the old one, so tests that reopen
    // reset the old editor first.
    void openEditor() { editor = std::make_unique<MenuCapturingEditor>(*processor); }

    ProgramManagerBase& programs() { return *processor->getProgramManager(); }
    // Each level is checked with count before it is indexed, so a name missing from the catalogue
    // yields nullptr. The returned address is the catalogue's own entry, the same pointer
    // getCurrentProgram gives, so tests compare programs by identity.
    const Program* program(const juce::String& bank, const juce::String& category, const juce::String& name)
    {
        auto& catalogue = ProgramManagerBase::getPrograms();
        if (catalogue.count(bank) == 0 || catalogue[bank].count(category) == 0 || catalogue[bank][category].count(name) == 0)
            return nullptr;
        return &catalogue[bank][category][name];
    }

    // Paths join child IDs with "/", as in "save_overlay_container/save_overlay/save_patch_name".
    juce::Component* find(const juce::String& path) const { return editor->findChildWithIDRecursive(path); }
    juce::String labelText(const juce::String& path) const
    {
        auto* label = dynamic_cast<juce::Label*>(find(path));
        // Gives a marker text instead of failing, so a wrong or missing path shows up in the
        // compared value.
        return label != nullptr ? label->getText() : "<missing " + path + ">";
    }
    // A click through the editor's action listener, as the mouse gives it.
    void clickAction(const juce::String& path)
    {
        auto* component = find(path);
        // A failed assertion here returns only from this helper; the calling test goes on.
        ASSERT_NE(component, nullptr) << path;
        // Both events carry the component's centre in the component's own coordinates and go
        // through the editor's shared action listener.
        const auto centre = component->getLocalBounds().getCentre().toFloat();
        editor->getActionListener().mouseDown(mouseEvent(*component, centre, juce::ModifierKeys::leftButtonModifier));
        editor->getActionListener().mouseUp(mouseEvent(*component, centre, juce::ModifierKeys::leftButtonModifier));
    }

    juce::File factory, user;
    std::unique_ptr<ZeravuzAudioProcessor> processor;
    std::unique_ptr<MenuCapturingEditor> editor;
};

}  // namespace tesk::test
