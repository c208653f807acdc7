// User input: stepping buttons, resets, the context menu, actions, the
// keyboard and value inputs.

#include "UITestSupport.h"
#include "ui/Listeners.h"
#include "ui/controls/JSButtons.h"
#include "ui/controls/JSKeyboard.h"
#include "ui/controls/JSKnob.h"
#include "ui/controls/JSLabel.h"
#include "ui/controls/JSSegmented.h"
#include "ui/controls/JSTextFields.h"

namespace tesk::test {
namespace {

// Modifier sets for the synthetic mouse events: plain left button, right button, and Alt with the
// left button.
const auto LEFT = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
const auto RIGHT = juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier);
const auto ALT_LEFT = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);

class Input : public IsolatedTest {
protected:
    // Every test gets four parameters. Volume's default 0.25 is the reset target. Kit has five
    // names with maximum 4 and is used for wrapping and segments. Offset spans -50 to 50 for
    // clamping. Character has six names with maximum 5.
    Input()
    {
        auto volume = definition("volume");
        volume.defaultValue = 0.25f;
        auto kit = definition("kit", DSPParameter::ALL_PERSISTENCE, {"a", "b", "c", "d", "e"});
        kit.maximum = 4.0f;
        auto offset = definition("offset");
        offset.minimum = -50.0f;
        offset.maximum = 50.0f;
        auto character = definition("character", DSPParameter::ALL_PERSISTENCE, {"1", "2", "3", "4", "5", "6"});
        character.maximum = 5.0f;
        processor.definitions = {volume, kit, offset, character};
        processor.initializeAllParameters();
        processor.getImageCache()["character_selector_png"] = solidStrip(6, 20, 30);
        editor = std::make_unique<TestEditor>(processor, std::vector<juce::String>{});
        editor->setupUI();
    }

    // The control receives only a raw pointer to its declaration. The fixture therefore keeps the
    // reference-counted object in declarations for the rest of the test. Extra arguments are
    // forwarded, for example the next/previous direction flag.
    template <typename Control, typename... Extra>
    std::unique_ptr<Control> make(const juce::String& key, const juce::String& json, Extra... extra)
    {
        declarations.push_back(declarationFrom(json));
        auto control = std::make_unique<Control>(editor.get(), declarations.back().get(), processor.byKey(key), extra...);
        control->setVisible(true);  // JUCE buttons ignore presses on invisible components
        return control;
    }

    // Reads the parameter's current UI value in its own range, for example -50 to 50 for offset.
    float plain(const juce::String& key) { return processor.byKey(key)->currentUIValue(); }

    FakeProcessor processor;
    std::unique_ptr<TestEditor> editor;
    std::vector<juce::DynamicObject::Ptr> declarations;
};

// With 11 positions over 0 to 1, each step is 0.1. The result is an optional that is empty when
// stepping cannot move.
TEST(NextPrev, StepsByIndexAndWraps)
{
    // Ten steps forward over 11 positions land exactly on the maximum, then wrap.
    float v = 0.0f;
    for (int i = 0; i < 10; ++i)
        v = *ui::nextPrevValue(v, 0.0f, 1.0f, 11, true);
    EXPECT_FLOAT_EQ(v, 1.0f);
    EXPECT_FLOAT_EQ(*ui::nextPrevValue(v, 0.0f, 1.0f, 11, true), 0.0f);
    // A value that float sums made 0.9000001 still steps to the maximum, not past it.
    EXPECT_FLOAT_EQ(*ui::nextPrevValue(0.9000001f, 0.0f, 1.0f, 11, true), 1.0f);
    EXPECT_FLOAT_EQ(*ui::nextPrevValue(0.0f, 0.0f, 1.0f, 11, false), 1.0f);
    // Three positions over -10 to 10 are -10, 0 and 10, so the next value after -10 is 0.
    EXPECT_FLOAT_EQ(*ui::nextPrevValue(-10.0f, -10.0f, 10.0f, 3, true), 0.0f);
    // One step, continuous parameters and empty ranges do nothing.
    EXPECT_FALSE(ui::nextPrevValue(0.0f, 0.0f, 1.0f, 1, true));
    EXPECT_FALSE(ui::nextPrevValue(0.0f, 0.0f, 1.0f, 0, true));
    EXPECT_FALSE(ui::nextPrevValue(2.0f, 2.0f, 2.0f, 5, true));
}

// setValue(1.0) puts kit at the top of its range, so plain reads 4. Pressing Next there wraps to
// 0.
TEST_F(Input, NextButtonWrapsFromTheMaximumToTheMinimum)
{
    processor.byKey("kit")->setValue(1.0f);
    auto next = make<ui::JSNextPrevButton>("kit", R"({"param_identifier": "kit", "x": 0, "y": 0, "width": 20, "height": 20})", true);
    pressAndRelease(*next, {10, 10});
    EXPECT_FLOAT_EQ(plain("kit"), 0.0f);
    // update gives the button the parameter's new value before the second press, which then steps
    // from 0 to 1. The Previous button then steps back from 1 to 0.
    next->update(plain("kit"));
    pressAndRelease(*next, {10, 10});
    EXPECT_FLOAT_EQ(plain("kit"), 1.0f);
    auto previous = make<ui::JSNextPrevButton>("kit", R"({"param_identifier": "kit", "x": 0, "y": 0, "width": 20, "height": 20})", false);
    pressAndRelease(*previous, {10, 10});
    EXPECT_FLOAT_EQ(plain("kit"), 0.0f);
}

// A right press and release only records a context menu request on the editor, and the value stays
// at 0.8. Alt with the left button restores the default 0.25 and leaves no host gesture open.
TEST_F(Input, AltClickResetsAndRightClickOpensTheMenuOnly)
{
    auto knob = make<ui::JSKnob>("volume", R"({"param_identifier": "volume", "x": 0, "y": 0, "width": 30, "height": 30})");
    processor.byKey("volume")->setValue(0.8f);
    knob->mouseDown(mouseEvent(*knob, {15, 15}, RIGHT));
    knob->mouseUp(mouseEvent(*knob, {15, 15}, RIGHT));
    ASSERT_EQ(editor->contextMenus.size(), 1u);
    EXPECT_EQ(editor->contextMenus[0], knob.get());
    EXPECT_FLOAT_EQ(processor.byKey("volume")->getValue(), 0.8f);
    knob->mouseDown(mouseEvent(*knob, {15, 15}, ALT_LEFT));
    EXPECT_FLOAT_EQ(processor.byKey("volume")->getValue(), 0.25f);
    EXPECT_FALSE(knob->isGestureActive());
}

// A plain left press begins a host gesture and the release ends it.
TEST_F(Input, PlainPressOpensAndReleaseClosesTheHostGesture)
{
    auto knob = make<ui::JSKnob>("volume", R"({"param_identifier": "volume", "x": 0, "y": 0, "width": 30, "height": 30})");
    knob->mouseDown(mouseEvent(*knob, {15, 15}, LEFT));
    EXPECT_TRUE(knob->isGestureActive());
    knob->mouseUp(mouseEvent(*knob, {15, 15}, LEFT));
    EXPECT_FALSE(knob->isGestureActive());
}

// The same action name is registered twice. The last argument true makes the second registration
// the mouse-down handler, so ups and downs count separately.
TEST_F(Input, MouseUpActionsRunOnlyStrictlyInside)
{
    auto label = make<ui::JSLabel>("volume", R"({"no_default_listener": true, "x": 0, "y": 0, "width": 40, "height": 20})");
    int ups = 0, downs = 0;
    editor->getActionListener().addAction("count", [&](juce::Component*, juce::DynamicObject*) { ++ups; }, false);
    editor->getActionListener().addAction("count", [&](juce::Component*, juce::DynamicObject*) { ++downs; }, true);
    auto* action = new juce::DynamicObject();
    action->setProperty("name", "count");
    editor->registerAction({{}, {}, label.get()}, action);
    auto& listener = editor->getActionListener();
    // Both left and top edges (x 0, y 0), the right edge at the width 40, the bottom edge at the
    // height 20, and two outside points. None of these count as inside for a mouse-up action.
    for (const auto& p : {juce::Point<float>(0, 10), juce::Point<float>(20, 0), juce::Point<float>(40, 10),
                          juce::Point<float>(20, 20), juce::Point<float>(-3, 10), juce::Point<float>(60, 30)})
        listener.mouseUp(mouseEvent(*label, p, LEFT));
    EXPECT_EQ(ups, 0);
    // (1, 1) is strictly inside and fires the mouse-up action once. The press at (20, 10) fires
    // the mouse-down action once.
    listener.mouseUp(mouseEvent(*label, {1, 1}, LEFT));
    listener.mouseDown(mouseEvent(*label, {20, 10}, LEFT));
    EXPECT_EQ(ups, 1);
    EXPECT_EQ(downs, 1);
}

TEST_F(Input, KeyboardVelocityFollowsTheHeightOfThePress)
{
    // Keys 36..47, each 10 pixels wide, 100 high, black keys 60 high.
    auto keyboard = make<ui::JSKeyboard>("volume", R"({"x": 0, "y": 0, "width": 120, "height": 100, "black_height": 60, "low_key": 36, "high_key": 47})");
    EXPECT_EQ(keyboard->keyAt({5, 0}), 36);
    // Velocity falls from 127 at a key's top edge to 1 at its bottom. Halfway, at 50 of 100
    // pixels, it gives 64.
    EXPECT_EQ(keyboard->velocityAt(36, 0.0f), 127);
    EXPECT_EQ(keyboard->velocityAt(36, 100.0f), 1);
    EXPECT_EQ(keyboard->velocityAt(36, 50.0f), 64);
    EXPECT_EQ(keyboard->keyAt({15, 30}), 37);  // on the black key
    // Key 37 is a black key, so its bottom is y 60, where its velocity reaches 1.
    EXPECT_EQ(keyboard->velocityAt(37, 60.0f), 1);
    // Below the black key's height, x 12 is in the left half of key 37's column and maps to white
    // key 36. The right half at x 18 maps to 38. x 125 lies past the 120-pixel width and maps to
    // no key (-1).
    EXPECT_EQ(keyboard->keyAt({12, 80}), 36);  // below it, left half: the white key to the left
    EXPECT_EQ(keyboard->keyAt({18, 80}), 38);
    EXPECT_EQ(keyboard->keyAt({125, 10}), -1);
}

TEST_F(Input, KeyboardWithoutBlackKeyHeightStaysInRange)
{
    auto keyboard = make<ui::JSKeyboard>("volume", R"({"x": 0, "y": 0, "width": 120, "height": 100, "black_height": 0, "low_key": 36, "high_key": 47})");
    // With black_height 0, a press at the top still finds black key 37 with velocity 127. At mid
    // height, y 50, it already maps to white key 38.
    EXPECT_EQ(keyboard->keyAt({15, 0}), 37);
    EXPECT_EQ(keyboard->velocityAt(37, 0.0f), 127);
    EXPECT_EQ(keyboard->keyAt({15, 50}), 38);
    // low_key above high_key is reported through propertiesSane returning false.
    auto backwards = make<ui::JSKeyboard>("volume", R"({"x": 0, "y": 0, "width": 120, "height": 100, "low_key": 50, "high_key": 40})");
    EXPECT_FALSE(backwards->propertiesSane());
}

TEST_F(Input, AKeyboardClickShorterThanABlockReachesTheAudioThread)
{
    auto keyboard = make<ui::JSKeyboard>("volume", R"({"x": 0, "y": 0, "width": 120, "height": 100, "low_key": 36, "high_key": 47})");
    // Press and release both happen before any audio block runs. The two blocks, with the note
    // requests advanced between them, must still deliver both events.
    pressAndRelease(*keyboard, {5, 0});
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    processor.processBlock(buffer, midi);
    editor->getNoteRequests().advance();
    processor.processBlock(buffer, midi);
    ASSERT_EQ(processor.uiMidi.size(), 2u);
    // The note-on is status 0x90, key 36, and velocity 127 because the press was at the top. The
    // note-off for key 36 may be either 0x80 or a note-on with velocity 0.
    EXPECT_EQ(processor.uiMidi[0], (MidiEvent{0x90, 36, 127}));
    EXPECT_EQ(processor.uiMidi[1].data1, 36);
    EXPECT_TRUE(processor.uiMidi[1].status == 0x80 || processor.uiMidi[1].data2 == 0);
}

TEST(ValueInputText, OnlyPlainDecimalsAreNumbers)
{
    // Only an optional sign, digits and one dot are numbers. Empty text, a lone sign or dot,
    // exponents, hex, inf and nan are all rejected.
    for (const char* text : {"", "-", ".", "-.", "1e999", "1e3", "abc", "1.2.3", "--1", "inf", "nan", "0x10"})
        EXPECT_FALSE(ui::parseValueInput(text)) << '"' << text << '"';
    EXPECT_DOUBLE_EQ(*ui::parseValueInput("-12.5"), -12.5);
    EXPECT_DOUBLE_EQ(*ui::parseValueInput(".5"), 0.5);
    EXPECT_DOUBLE_EQ(*ui::parseValueInput("7"), 7.0);
}

TEST_F(Input, ValueInputAppliesNumbersClampedAndIgnoresTheRest)
{
    auto input = make<ui::JSValueInput>("offset", R"({"param_identifier": "offset", "value_type": "float", "x": 0, "y": 0, "width": 60, "height": 20})");
    const float before = plain("offset");
    // Each rejected text followed by Return leaves offset where it was. Messages are pumped first
    // so any queued work from the key press has run before the check.
    for (const char* text : {"", "-", ".", "1e999"}) {
        input->setText(text, false);
        input->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
        pumpMessages();
        EXPECT_FLOAT_EQ(plain("offset"), before) << '"' << text << '"';
    }
    input->setText("-20", false);
    input->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    pumpMessages();
    EXPECT_NEAR(plain("offset"), -20.0f, 1e-4f);
    input->setText("999", false);
    input->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    pumpMessages();
    // 999 is above offset's maximum, so it is clamped to 50.
    EXPECT_NEAR(plain("offset"), 50.0f, 1e-4f);
}

TEST_F(Input, MultiSegmentedButtonIgnoresCellsPastTheHighestValue)
{
    // Maximum 5: two columns by three rows, exactly six cells, all used.
    auto selector = make<ui::JSMultiSegmentedButton>("character", R"({"param_identifier": "character", "x": 0, "y": 0, "width": 20, "height": 30})");
    // Six cells of 10 by 10 in a 20 by 30 area. (15, 25) is column 1, row 2, which is item 2 × 2 +
    // 1 = 5.
    EXPECT_EQ(selector->getColumns(), 2);
    EXPECT_EQ(selector->getRows(), 3);
    EXPECT_EQ(selector->itemAt({15, 25}), 5);
    pressAndRelease(*selector, {15, 25});
    EXPECT_FLOAT_EQ(plain("character"), 5.0f);
    EXPECT_EQ(shownFrame(*selector), 5);
    // Maximum 4 takes the kit layout: three by two, the sixth cell unused.
    auto kit = make<ui::JSMultiSegmentedButton>("kit", R"({"param_identifier": "kit", "x": 0, "y": 0, "width": 30, "height": 20})");
    EXPECT_EQ(kit->getColumns(), 3);
    // The kit layout is 30 by 20 with 10-pixel cells. (25, 15) is column 2, row 1, which is cell
    // 5. That is above kit's maximum 4, so the cell maps to -1 and the press changes nothing.
    EXPECT_EQ(kit->itemAt({25, 15}), -1);
    const float before = plain("kit");
    pressAndRelease(*kit, {25, 15});
    EXPECT_FLOAT_EQ(plain("kit"), before);
    // update clamps the shown selection into range: -3 becomes 0 and 99 becomes 4.
    kit->update(-3.0f);
    EXPECT_EQ(kit->getSelected(), 0);
    kit->update(99.0f);
    EXPECT_EQ(kit->getSelected(), 4);
}

TEST_F(Input, SegmentedButtonSelectsTheClickedSegment)
{
    // Five horizontal segments over 50 pixels are 10 pixels each, so x 35 selects segment 3. Kit's
    // plain value follows it to 3.
    auto segments = make<ui::JSSegmentedButton>("kit", R"({"param_identifier": "kit", "segments": 5, "horizontal": true, "x": 0, "y": 0, "width": 50, "height": 10})");
    pressAndRelease(*segments, {35, 5});
    EXPECT_EQ(segments->getSelected(), 3);
    EXPECT_FLOAT_EQ(plain("kit"), 3.0f);
    segments->update(-1.0f);
    EXPECT_EQ(segments->getSelected(), 0);
    auto inverted = make<ui::JSSegmentedButton>("kit", R"({"param_identifier": "kit", "segments": 5, "inverted": true, "x": 0, "y": 0, "width": 10, "height": 50})");
    // Inverted and vertical, 10 pixels per segment: y 2 is in the top segment, which is index 4.
    EXPECT_EQ(inverted->segmentAt({5, 2}), 4);
}

}  // namespace
}  // namespace tesk::test
