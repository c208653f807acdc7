// SPDX-License-Identifier: GPL-3.0-or-later
// The drummer window over the factory content: every control of the
// description where it belongs, its images and frame counts against the
// artwork table, the keyboard's layout and what it shows, the instrument
// last played, what a reopened editor keeps, the MIDI-learn menu and a
// snapshot of the whole window.

#include "EditorFixture.h"

#include "editor/ZeravuzKeyboard.h"
#include "ui/JSControlBase.h"

#include <cstdlib>

namespace tesk::test {
namespace {

// Path prefixes of the two overlays' children.
const juce::String ABOUT = "about_overlay_container/about_overlay/";
const juce::String SAVER = "save_overlay_container/save_overlay/";

TEST_F(EditorTest, CreateEditorBuildsTheDrummerWindowAtItsFixedSize)
{
    // The editor is built through the processor, as a host would get it. The unique_ptr owns it,
    // and editorBeingDeleted tells the processor before the scope ends and destroys it.
    std::unique_ptr<juce::AudioProcessorEditor> created(processor->createEditorIfNeeded());
    auto* drummer = dynamic_cast<editor::ZeravuzEditor*>(created.get());
    ASSERT_NE(drummer, nullptr);
    // 1096 by 632 at the origin, not resizable, and the window's script reported no error.
    EXPECT_EQ(drummer->getBounds(), juce::Rectangle<int>(0, 0, 1096, 632));
    EXPECT_FALSE(drummer->isResizable());
    EXPECT_TRUE(drummer->getLastScriptError().isEmpty()) << drummer->getLastScriptError();
    processor->editorBeingDeleted(created.get());
}

TEST_F(EditorTest, EveryControlSitsWhereTheWindowPutsIt)
{
    struct Row {
        juce::String path, parameter;
        int x, y, w, h;
    };
    // Each row holds a component path, the key of the DSP parameter bound to it ("" for none) and
    // its bounds relative to its parent. For example, about_logo at 195,24 lies inside the about
    // overlay at 253,58. The numbered rows sample the sixteen instrument sets.
    const Row rows[] = {
        {"prev_preset", "", 208, 8, 24, 24}, {"next_preset", "", 387, 8, 24, 24},
        {"patch_loader", "", 240, 12, 139, 16}, {"savebutton", "", 427, 8, 48, 24},
        {"saveasbutton", "", 483, 8, 80, 24}, {"open_about_button", "", 1056, 8, 24, 24},
        {"Drum Kit", "kit", 32, 56, 256, 152}, {"Character", "character", 32, 224, 256, 152},
        {"style", "style", 32, 392, 184, 28}, {"style_previous", "style", 224, 392, 28, 28},
        {"style_next", "style", 260, 392, 28, 28}, {"characteramount", "characteramount", 328, 56, 56, 240},
        {"special", "special", 408, 56, 56, 240}, {"filter", "filter", 320, 320, 72, 72},
        {"reverb", "reverb", 408, 320, 72, 72}, {"InstrumentSelected", "", 512, 56, 280, 32},
        {"mute1", "mute1", 512, 104, 56, 28}, {"solo16", "solo16", 576, 104, 56, 28},
        {"latch", "latch", 840, 104, 56, 28}, {"volume1", "volume1", 512, 152, 72, 72},
        {"decay16", "decay16", 600, 152, 72, 72}, {"tune7", "tune7", 688, 152, 72, 72},
        {"speed", "speed", 840, 152, 72, 72}, {"swing", "swing", 928, 152, 72, 72},
        {"volume", "volume", 1008, 152, 72, 72}, {"pitchwheel", "pitchwheel", 48, 488, 200, 24},
        {"modhwheel", "modhwheel", 264, 488, 200, 24}, {"zeravuz_keyboard", "phrase", 48, 528, 1000, 81},
        {"about_overlay_container", "", 0, 0, 1096, 632}, {"about_overlay_container/about_overlay", "", 253, 58, 590, 515},
        {ABOUT + "about_logo", "", 195, 24, 260, 70}, {ABOUT + "about_close", "", 550, 16, 24, 24},
        {ABOUT + "show_acknowledgments_btn", "", 145, 232, 300, 36}, {ABOUT + "show_license_agreement_btn", "", 145, 280, 300, 36},
        {ABOUT + "visit_website_btn", "", 145, 328, 300, 36}, {ABOUT + "contact_support_btn", "", 145, 376, 300, 36},
        {ABOUT + "show_user_manual_btn", "", 145, 424, 300, 36}, {"save_overlay_container", "", 0, 0, 1096, 632},
        {"save_overlay_container/save_overlay", "", 368, 111, 360, 410}, {SAVER + "save_patch_name", "", 24, 146, 312, 32},
        {SAVER + "save_patch_char_counter", "", 24, 182, 312, 18}, {SAVER + "save_patch_cancel", "", 24, 346, 148, 40},
        {SAVER + "save_patch_save", "", 188, 346, 148, 40},
    };
    for (const auto& row : rows) {
        auto* component = find(row.path);
        // Every listed component must also be a control, bound or not.
        ASSERT_NE(component, nullptr) << row.path;
        EXPECT_EQ(component->getBounds().toString(), juce::Rectangle<int>(row.x, row.y, row.w, row.h).toString()) << row.path;
        auto* control = ui::asControl(component);
        ASSERT_NE(control, nullptr) << row.path;
        // Unbound controls give an empty key. Comparing std::strings keeps the failure output
        // readable.
        const auto bound = control->getDspParam() != nullptr ? control->getDspParam()->getKey() : juce::String();
        EXPECT_EQ(bound.toStdString(), row.parameter.toStdString()) << row.path;
    }
    // Both overlay groups have exactly the states HIDDEN and VISIBLE, in that order, and both
    // overlays start hidden.
    for (const juce::String group : {"AboutOverlay", "SavePatchOverlay"}) {
        const auto found = editor->getStateGroups().find(group);
        ASSERT_NE(found, editor->getStateGroups().end()) << group;
        ASSERT_EQ(found->second.states.size(), 2u);
        EXPECT_EQ(found->second.states[0].first, "HIDDEN");
        EXPECT_EQ(found->second.states[1].first, "VISIBLE");
    }
    EXPECT_FALSE(find("about_overlay_container")->isVisible());
    EXPECT_FALSE(find("save_overlay_container")->isVisible());
}

// Every strip the description names exists with the artwork table's frame
// count, and every other image it names exists.
TEST_F(EditorTest, ImagesAndFrameCountsComeFromTheArtworkTable)
{
    // The table's images array gives each file its frame count; a file without "frames" counts as
    // one.
    const auto table = juce::JSON::parse(juce::File(TESK_ARTWORK_TABLE).loadFileAsString());
    std::map<juce::String, int> frames;
    for (const auto& entry : *table["images"].getArray())
        frames[entry["file"].toString()] = static_cast<int>(entry.getProperty("frames", 1));

    int strips = 0, images = 0;
    // std::function lets the lambda call itself for every child. An ASSERT failure inside returns
    // only from the current call, leaving that parent's later children unvisited.
    std::function<void(juce::Component&)> visit = [&](juce::Component& parent) {
        for (auto* child : parent.getChildren()) {
            if (auto* control = ui::asControl(child)) {
                const auto sprite = control->get("images");
                // A control with a sprite strip must name a file in the table with the same frame
                // count, and the editor must have loaded that file.
                if (sprite.hasProperty("file_name_sprite")) {
                    const auto file = sprite["file_name_sprite"].toString();
                    ASSERT_EQ(frames.count(file), 1u) << file;
                    EXPECT_EQ(static_cast<int>(sprite["sprite_frames"]), frames[file]) << file;
                    EXPECT_NE(editor->lookupImage(file), nullptr) << file;
                    ++strips;
                }
                // Plain images under any of these three keys must be loaded too.
                for (const char* key : {"file_name", "file_name_image", "file_name_image_pressed"})
                    if (control->has(key)) {
                        EXPECT_NE(editor->lookupImage(control->getString(key)), nullptr) << control->getString(key);
                        ++images;
                    }
            }
            visit(*child);
        }
    };
    visit(*editor);
    // 2 + 2 + 80 + 1 + 3 + 2 = 90 strips; a missing or extra strip anywhere changes the count.
    EXPECT_EQ(strips, 2 + 2 + 16 * 5 + 1 + 3 + 2) << "sliders, knobs, the 16 sets, latch, speed/swing/volume, wheels";
    EXPECT_GE(images, 10);
    // These images are checked by name, whether or not a control names them.
    for (const juce::String file : {"Kit Selector.png", "Character Selector.png", "Key Light Normal.png",
                                    "Key Dark Pressed.png", "C1 Instrument Fokused.png", " Instrument Fokused.png",
                                    "C3 Style Fokused.png", "About Tesk Logo.png"})
        EXPECT_NE(editor->lookupImage(file), nullptr) << file;
}

TEST_F(EditorTest, KeyboardLayoutAndFocusNames)
{
    auto* keyboard = editor->getKeyboard();
    ASSERT_NE(keyboard, nullptr);
    struct Case {
        float x, y;
        int key;
    };
    // Upper zone: black keys reachable; lower zone: only white keys.
    const Case cases[] = {
        {10, 10, 36}, {30, 10, 37}, {50, 10, 38}, {200, 10, 44}, {280, 10, 47}, {30, 60, 36}, {45, 60, 38},
        {100, 60, 40}, {287, 60, 47}, {290, 10, 48}, {425, 60, 53}, {430, 10, 60}, {700, 10, 71}, {714, 10, 72},
        {999, 10, 83}, {999, 80, 83}, {-1, 10, -1}, {1000, 10, -1}, {10, 81, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keyboard->keyAt({c.x, c.y}), c.key) << c.x << ", " << c.y;
    // focusPrefix gives each C its octave number (36 C1, 48 C2, 60 C3, 72 C4), other white keys
    // their letter with B written H, and black keys nothing.
    const std::pair<int, const char*> names[] = {{36, "C1"}, {37, ""}, {38, "D"}, {41, "F"}, {47, "H"}, {48, "C2"},
                                                 {57, "A"}, {60, "C3"}, {72, "C4"}, {78, ""}};
    for (const auto& [key, name] : names)
        EXPECT_EQ(editor::ZeravuzKeyboard::focusPrefix(key), juce::String(name)) << key;
    // keyX(48) = 288 agrees with the layout: x = 287 still hits 47 and x = 290 hits 48. Key 84
    // lies past the last key, so it gives -1.
    EXPECT_EQ(keyboard->keyX(48), 288);
    EXPECT_EQ(keyboard->keyX(61), 426 + 24);
    EXPECT_EQ(keyboard->keyX(84), -1);
}

TEST_F(EditorTest, PhraseValuesLightPhraseAndStyleKeys)
{
    auto* keyboard = editor->getKeyboard();
    ASSERT_NE(keyboard, nullptr);
    keyboard->update(0.0f);
    // Whole values count up from key 60: 0 gives 60, and below 23 gives 83.
    EXPECT_EQ(keyboard->getPhraseKey(), 60);
    keyboard->update(1.2f);  // a black position: the style key
    EXPECT_EQ(keyboard->getStyleKey(), 61);
    // The style key changes on its own; the phrase key stays at 60.
    EXPECT_EQ(keyboard->getPhraseKey(), 60);
    keyboard->update(23.0f);
    EXPECT_EQ(keyboard->getPhraseKey(), 83);
    keyboard->update(36.0f);  // folded: (36 - 24) mod 11 + 24 = 25, black
    EXPECT_EQ(keyboard->getStyleKey(), 85);
    EXPECT_EQ(keyboard->keyX(85), -1) << "past 83 nothing is drawn";
    keyboard->update(-1.0f);
    // A negative value clears the phrase key to -1.
    EXPECT_EQ(keyboard->getPhraseKey(), -1);
}

TEST_F(EditorTest, PlayingKey38ShowsSnareOneAndOnlyTheThirdSetAndAReopenedEditorKeepsIt)
{
    auto* keyboard = editor->getKeyboard();
    ASSERT_NE(keyboard, nullptr);
    // (50, 10) is key 38 in the layout above, and the processor records it as the last one-shot
    // key.
    pressAndRelease(*keyboard, {50.0f, 10.0f});
    EXPECT_EQ(processor->getLastOneShotKeyPressed(), 38);
    // The timer is called directly so that the label and the sets update without waiting.
    editor->timerCallback();
    EXPECT_EQ(labelText("InstrumentSelected"), "snare 1");
    // Checks all 16 × 5 instrument controls: only set 3 is visible. An ASSERT failure inside
    // returns only from the lambda.
    const auto onlyThird = [this] {
        for (int i = 1; i <= 16; ++i)
            for (const juce::String key : {"volume", "decay", "tune", "mute", "solo"}) {
                auto* component = find(key + juce::String(i));
                ASSERT_NE(component, nullptr);
                EXPECT_EQ(component->isVisible(), i == 3) << key << i;
            }
    };
    onlyThird();

    // A phrase key is not an instrument: the shown one stays.
    pressAndRelease(*keyboard, {440.0f, 60.0f});
    editor->timerCallback();
    EXPECT_EQ(labelText("InstrumentSelected"), "snare 1");

    clickAction("savebutton");  // the current preset is a factory one: the dialog opens
    EXPECT_TRUE(find("save_overlay_container")->isVisible());
    // The about overlay is made visible as well.
    editor->changeUIState("AboutOverlay", "Visible");
    // The old editor is destroyed before a new one is built, so anything still shown after
    // reopening was kept outside the editor object.
    editor.reset();
    openEditor();
    EXPECT_EQ(labelText("InstrumentSelected"), "snare 1");
    onlyThird();
    EXPECT_TRUE(find("about_overlay_container")->isVisible());
    EXPECT_TRUE(find("save_overlay_container")->isVisible());
}

// A host that plays in 4/4 at 120 bpm, one beat into the bar.
class PlayingHost : public juce::AudioPlayHead {
public:
    // Always reports the same place: ppq 1.0 past a bar start at 0 is one beat into the bar, and
    // 24000 samples at 48 kHz is 0.5 s, one beat at 120 bpm.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying(true);
        info.setBpm(120.0);
        info.setTimeSignature(TimeSignature{4, 4});
        info.setPpqPosition(1.0);
        info.setPpqPositionOfLastBarStart(0.0);
        info.setTimeInSamples(24000);
        return info;
    }
};

// The engine sets "solostate" and "phraseinque"; the keyboard shows them.
TEST_F(EditorTest, SoloStatesAndAQueuedPhraseShowOnTheKeyboard)
{
    auto* keyboard = editor->getKeyboard();
    ASSERT_NE(keyboard, nullptr);
    PlayingHost host;
    processor->setPlayHead(&host);
    // The processor is prepared at 48 kHz with 512-sample blocks, matching the host's sample time.
    processor->setRateAndBufferSizeDetails(48000.0, 512);
    processor->prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    // Each block runs the processor, clears the MIDI so a note is sent only once, then runs the
    // editor timer so the keyboard shows the result.
    const auto block = [&] {
        processor->processBlock(buffer, midi);
        midi.clear();
        editor->timerCallback();
    };

    auto* solo = processor->getDSPParameter(processor->getParameterIndex("solo5"));
    ASSERT_NE(solo, nullptr);
    solo->setValueNotifyingHost(1.0f);
    block();
    block();
    EXPECT_EQ(keyboard->getSoloed().count(), 1u);
    // solo5 is bit 4, because the soloed set counts from zero.
    EXPECT_TRUE(keyboard->getSoloed()[4]);

    // A phrase key pressed mid-bar waits for the bar line and blinks.
    midi.addEvent(juce::MidiMessage::noteOn(1, 62, static_cast<juce::uint8>(100)), 0);
    block();
    block();
    EXPECT_EQ(keyboard->getQueuedKey(), 62);
    EXPECT_TRUE(keyboard->isBlinking());
    // The host is a local object, so the processor lets go of it before the test ends.
    processor->releaseResources();
    processor->setPlayHead(nullptr);
}

TEST_F(EditorTest, MidiLearnMenuItemsAndChoices)
{
    auto* filter = ui::asControl(find("filter"));
    ASSERT_NE(filter, nullptr);
    // The parameter's index among all sources is what the learn manager uses as a target.
    const int index = filter->getDspParam()->getParamIndexFromAllSources();
    auto& learn = processor->getMidiLearnManager();

    editor->showContextMenu(filter);
    ASSERT_TRUE(editor->lastCallback);
    // Item ids match 1-based positions: 1 is the parameter's name and 2 is "Learn MIDI CC...".
    EXPECT_EQ(editor->topLevelTexts(), juce::StringArray(filter->getDspParam()->getName(128), "Learn MIDI CC..."));
    // Choosing item 2 makes this parameter the learn target.
    editor->lastCallback(2);
    EXPECT_EQ(learn.getLearnTarget(), index);

    ASSERT_TRUE(learn.assign(index, 74));
    editor->showContextMenu(filter);
    // With CC 74 assigned, the menu shows the assignment, then item 3 to assign anew and item 4 to
    // remove it.
    EXPECT_EQ(editor->topLevelTexts(),
              juce::StringArray(filter->getDspParam()->getName(128), "MIDI CC 74", "Assign new CC... ", "Remove Assignment"));
    editor->lastCallback(3);
    EXPECT_EQ(learn.getLearnTarget(), index);
    editor->lastCallback(4);
    EXPECT_EQ(learn.getAssignedCC(index), -1);
    // Id 0 is what a dismissed menu gives.
    editor->lastCallback(0);  // dismissed: nothing
    EXPECT_EQ(learn.getAssignedCC(index), -1);
}

// The whole window against a reference at half size (TESK_UPDATE_GOLDEN=1
// rewrites it; compare a new one by eye before committing it).
TEST_F(EditorTest, SnapshotOfTheWindow)
{
    // The timer runs once so that the parts it updates are current in the picture.
    editor->timerCallback();
    const auto full = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
    // Half of 1096 × 632 is 548 × 316.
    const auto image = full.rescaled(full.getWidth() / 2, full.getHeight() / 2, juce::Graphics::highResamplingQuality);
    const juce::File golden(juce::String(TESK_EDITOR_GOLDEN_DIR) + "/window.png");
    if (juce::SystemStats::getEnvironmentVariable("TESK_UPDATE_GOLDEN", {}) == "1") {
        // The old file is deleted first because a FileOutputStream on an existing file writes at
        // its end.
        golden.deleteFile();
        juce::FileOutputStream out(golden);
        juce::PNGImageFormat().writeImageToStream(image, out);
        // In update mode the reference is written and the comparison skipped.
        return;
    }
    const auto reference = juce::ImageFileFormat::loadFrom(golden);
    ASSERT_TRUE(reference.isValid()) << golden.getFullPathName();
    ASSERT_EQ(reference.getBounds(), image.getBounds());
    int different = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x) {
            const auto a = image.getPixelAt(x, y), b = reference.getPixelAt(x, y);
            // A pixel counts as different when any colour channel is more than 48 apart; alpha is
            // not compared.
            const int d = std::max({std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                                    std::abs(a.getBlue() - b.getBlue())});
            different += d > 48 ? 1 : 0;
        }
    // At most 1% of the pixels may differ: 548 × 316 / 100 = 1731.
    EXPECT_LE(different, image.getWidth() * image.getHeight() / 100) << different << " pixels differ";
}

}  // namespace
}  // namespace tesk::test
