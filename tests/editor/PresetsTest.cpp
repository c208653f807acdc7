// SPDX-License-Identifier: GPL-3.0-or-later
// The save dialog as a table of typed names, a failing write, "Save" on a
// factory preset, and the preset browser: shown names, the edited mark and
// "Save", the menu's submenus, a missing program, a failing load, and
// previous/next with two presets of one name.

#include "EditorFixture.h"

#include "editor/PatchLoaderComponent.h"

namespace tesk::test {
namespace {

// Path prefix of the save overlay's children.
const juce::String SAVER = "save_overlay_container/save_overlay/";

class SaveDialog : public EditorTest {
protected:
    // Not checked for null; the first test asserts that the cast succeeds before it uses the
    // field.
    juce::TextEditor& field() { return *dynamic_cast<juce::TextEditor*>(find(SAVER + "save_patch_name")); }
    // Typing reaches the listeners through the message loop.
    void type(const juce::String& text)
    {
        // Passing true sends the change message, and the pump lets the dialog's listeners update
        // the error and counter labels.
        field().setText(text, true);
        pumpMessages(20);
    }
    // The dialog counts as open while its container is visible.
    bool dialogOpen() { return find("save_overlay_container")->isVisible(); }
};

TEST_F(SaveDialog, NamesAreCheckedBeforeAnythingIsWritten)
{
    ASSERT_NE(dynamic_cast<juce::TextEditor*>(find(SAVER + "save_patch_name")), nullptr);
    struct Case {
        juce::String name, error;
    };
    // Empty, "/", tab and over-long names are refused. "GROOVE" and " groove " clash with the user
    // preset Groove, so the check ignores case and surrounding spaces.
    const Case cases[] = {
        {"", "Please select a name!"},
        {"a/b", "The preset name contains illegal characters!"},
        {"x\ty", "The preset name contains illegal characters!"},
        {juce::String::repeatedString(juce::CharPointer_UTF8("\xc3\xa9"), 128),
         "The preset name contains illegal characters!"},  // 256 bytes: too long for a file name
        {"GROOVE", "A preset of that name already exists!"},
        {" groove ", "A preset of that name already exists!"},
    };
    for (const auto& c : cases) {
        // The dialog is reopened for every case, though it also stays open after each refusal.
        clickAction("saveasbutton");
        ASSERT_TRUE(dialogOpen());
        type(c.name);
        clickAction(SAVER + "save_patch_save");
        EXPECT_EQ(labelText(SAVER + "save_patch_error"), c.error) << c.name;
        EXPECT_TRUE(dialogOpen()) << c.name;
        // One entry, the Groove.patch from SetUp: no refused name has written a file.
        EXPECT_EQ(user.findChildFiles(juce::File::findFilesAndDirectories, false).size(), 1) << c.name;
    }

    // The dialog is still open from the last case, so the valid name is typed straight in.
    type("My Beat");
    clickAction(SAVER + "save_patch_save");
    EXPECT_FALSE(dialogOpen());
    EXPECT_EQ(labelText(SAVER + "save_patch_error"), "");
    EXPECT_TRUE(user.getChildFile("My Beat.patch").existsAsFile());
    ASSERT_NE(programs().getCurrentProgram(), nullptr);
    EXPECT_EQ(programs().getCurrentProgram()->name, "My Beat");
    EXPECT_EQ(labelText("patch_loader"), "My Beat");
    // Saving under a new name makes it the current program and shows it in the browser.
    EXPECT_FALSE(find("savebutton")->isEnabled()) << "an unedited user preset has nothing to save";
}

TEST_F(SaveDialog, TheCounterShowsFromOneHundredAndOneCharactersAndLongNamesAreCut)
{
    clickAction("saveasbutton");
    type(juce::String::repeatedString("a", 100));
    // Up to 100 characters the counter stays empty.
    EXPECT_EQ(labelText(SAVER + "save_patch_char_counter"), "");
    type(juce::String::repeatedString("a", 101));
    // 101 characters leave 128 - 101 = 27; the text ends with a space.
    EXPECT_EQ(labelText(SAVER + "save_patch_char_counter"), "27/128 characters remaining ");
    type({});
    // Inserting at the caret puts all 200 characters in at once, yet the field ends with 128 and
    // the counter reads 0.
    field().insertTextAtCaret(juce::String::repeatedString("b", 200));  // a paste
    pumpMessages(20);
    EXPECT_EQ(field().getText().length(), 128);
    EXPECT_EQ(labelText(SAVER + "save_patch_char_counter"), "0/128 characters remaining ");
}

// Root may run the tests, so permissions cannot make a write fail; a folder
// standing where the file should go does.
TEST_F(SaveDialog, AFailedWriteShowsItsTextAndKeepsTheDialogOpen)
{
    const auto blocked = user.getChildFile("Blocked.patch");
    // A folder named Blocked.patch, with a file inside, stands where the preset would be written.
    ASSERT_TRUE(blocked.getChildFile("inside").create().wasOk());
    clickAction("saveasbutton");
    type("Blocked");
    clickAction(SAVER + "save_patch_save");
    // The error names the full path. The typed name stays, and the current program is still the
    // init patch.
    EXPECT_EQ(labelText(SAVER + "save_patch_error"), "Could not overwrite file " + blocked.getFullPathName() + ".!");
    EXPECT_TRUE(dialogOpen());
    EXPECT_EQ(field().getText(), "Blocked");
    ASSERT_NE(programs().getCurrentProgram(), nullptr);
    EXPECT_EQ(programs().getCurrentProgram()->name, "House Wife");

    // Cancel closes the dialog and clears the error, so the error does not reappear at the next
    // opening.
    clickAction(SAVER + "save_patch_cancel");
    EXPECT_FALSE(dialogOpen());
    EXPECT_EQ(labelText(SAVER + "save_patch_error"), "");
}

TEST_F(SaveDialog, SaveWritesAnEditedUserPresetInPlaceAndOpensTheDialogForAFactoryOne)
{
    // The init patch is a factory one, so Save asks for a name.
    ASSERT_NE(programs().getCurrentProgram(), nullptr);
    EXPECT_EQ(programs().getCurrentProgram()->bank, "Factory");
    clickAction("savebutton");
    EXPECT_TRUE(dialogOpen());
    clickAction("save_overlay_container");  // the darkened window closes it
    EXPECT_FALSE(dialogOpen());

    // The user preset is loaded and marked edited. Notifications are delivered and the loop pumped
    // so the editor sees the edited state before the click.
    programs().loadProgram(program("User", "User", "Groove"));
    programs().setProgramEdited(true);
    programs().deliverPendingNotifications();
    pumpMessages(20);
    const auto file = user.getChildFile("Groove.patch");
    const auto before = file.loadFileAsString();
    clickAction("savebutton");
    EXPECT_FALSE(dialogOpen());
    // The written file differs from the minimal text writePreset put there, which shows that Save
    // wrote this very file.
    EXPECT_NE(file.loadFileAsString(), before) << "written in place";
    EXPECT_FALSE(programs().isProgramEdited());

    // A failing write leaves the preset edited and says so (logged headless).
    ASSERT_TRUE(file.deleteFile());
    // Replacing the file with a folder makes the next write fail.
    ASSERT_TRUE(file.getChildFile("inside").create().wasOk());
    programs().setProgramEdited(true);
    clickAction("savebutton");
    EXPECT_TRUE(programs().isProgramEdited());
    EXPECT_FALSE(dialogOpen());
}

class Browser : public EditorTest {
protected:
    // Not checked for null; the first Browser test asserts the cast.
    editor::PatchLoaderComponent& browser() { return *dynamic_cast<editor::PatchLoaderComponent*>(find("patch_loader")); }
};

TEST_F(Browser, ShowsTheNameCutAfterThirtyCharactersAndMarksEdits)
{
    ASSERT_NE(dynamic_cast<editor::PatchLoaderComponent*>(find("patch_loader")), nullptr);
    EXPECT_EQ(labelText("patch_loader"), "House Wife") << "the init patch";
    EXPECT_TRUE(find("savebutton")->isEnabled()) << "a factory preset saves through the dialog";

    // N30 is shown whole; N31 is shown as its first 30 characters plus "...".
    programs().loadProgram(program("Factory", "Characters", N30));
    EXPECT_EQ(labelText("patch_loader"), N30);
    programs().loadProgram(program("Factory", "Characters", N31));
    EXPECT_EQ(labelText("patch_loader"), N30 + "...");

    programs().loadProgram(program("User", "User", "Groove"));
    EXPECT_EQ(labelText("patch_loader"), "Groove");
    // An unedited user preset leaves Save disabled.
    EXPECT_FALSE(find("savebutton")->isEnabled());
    auto* swing = processor->getDSPParameter(processor->getParameterIndex("swing"));
    ASSERT_NE(swing, nullptr);
    swing->setValueNotifyingHost(0.75f);  // a preset-stored parameter
    // The change passes through the processor's pending work, the program manager's notifications
    // and then the message loop before the label shows " *".
    processor->deliverPendingWork();
    programs().deliverPendingNotifications();
    pumpMessages(50);
    EXPECT_EQ(labelText("patch_loader"), "Groove *");
    EXPECT_TRUE(find("savebutton")->isEnabled());
    // Loading the same preset again clears the mark.
    programs().loadProgram(program("User", "User", "Groove"));
    pumpMessages(50);
    EXPECT_EQ(labelText("patch_loader"), "Groove");

    // These names are not in the catalogue; the label shows them all the same.
    programs().setCurrentProgram("Factory", "Presets", "Long Gone");
    browser().updateText();
    EXPECT_EQ(labelText("patch_loader"), "Long Gone") << "a state's preset that is no longer installed";
}

TEST_F(Browser, MenuGroupsByBankAndCategoryAndLoadsTheChoice)
{
    browser().openPatchLoader();
    ASSERT_TRUE(editor->lastCallback);
    // Minimum width 200. At the top level come two "Factory" submenus, then a separator, "User"
    // and a separator.
    EXPECT_EQ(editor->lastMinimumWidth, 200);
    EXPECT_EQ(editor->topLevelTexts(), juce::StringArray("Factory", "Factory", "-", "User", "-"));
    // Items are positions in the flat list: Characters (Twin, n30, n31),
    // Presets (House Wife, Twin), User (Groove).
    editor->lastCallback(5);
    ASSERT_NE(programs().getCurrentProgram(), nullptr);
    EXPECT_EQ(programs().getCurrentProgram()->category, "Presets");
    EXPECT_EQ(programs().getCurrentProgram()->name, "Twin");
    EXPECT_EQ(labelText("patch_loader"), "Twin");

    // A preset deleted since the scan: nothing changes, the browser says why.
    const auto gone = factory.getChildFile("Characters").getChildFile("Twin.patch");
    ASSERT_TRUE(gone.deleteFile());
    // Item 1 is Characters Twin, whose file was just deleted. The current program stays the
    // Presets one, and the label shows the error text instead of a name.
    editor->lastCallback(1);
    EXPECT_EQ(programs().getCurrentProgram()->category, "Presets");
    EXPECT_EQ(labelText("patch_loader"), "File " + gone.getFullPathName() + " does not exist on disc.");
}

TEST_F(Browser, PreviousAndNextTellPresetsOfOneNameApart)
{
    // true gives the next program in flat-list order and false the previous one. The two Twins are
    // told apart because pointers are compared. From Presets Twin, the last item, next wraps to
    // Characters Twin.
    programs().loadProgram(program("Factory", "Presets", "Twin"));
    EXPECT_EQ(editor->getPrevOrNextProgram(true), program("Factory", "Characters", "Twin")) << "wraps to the first";
    EXPECT_EQ(editor->getPrevOrNextProgram(false), program("Factory", "Presets", "House Wife"));
    programs().loadProgram(program("Factory", "Characters", "Twin"));
    EXPECT_EQ(editor->getPrevOrNextProgram(true), program("Factory", "Characters", N30));
    EXPECT_EQ(editor->getPrevOrNextProgram(false), program("Factory", "Presets", "Twin")) << "wraps to the last";

    clickAction("next_preset");
    EXPECT_EQ(programs().getCurrentProgram(), program("Factory", "Characters", N30));
    // A broken file is skipped quietly: the current preset stays.
    ASSERT_TRUE(factory.getChildFile("Characters").getChildFile(N31 + ".patch").replaceWithText("{ not json"));
    clickAction("next_preset");
    // The failed load does not move on to House Wife; the current program stays N30.
    EXPECT_EQ(programs().getCurrentProgram(), program("Factory", "Characters", N30));
    clickAction("prev_preset");
    // Previous from N30 is Characters Twin.
    EXPECT_EQ(programs().getCurrentProgram(), program("Factory", "Characters", "Twin"));
}

}  // namespace
}  // namespace tesk::test
