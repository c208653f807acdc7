// State triggers on toggles, labels and state trigger buttons, and the
// spring-back slider.

#include "UITestSupport.h"
#include "ui/controls/JSButtons.h"
#include "ui/controls/JSComboBox.h"
#include "ui/controls/JSLabel.h"
#include "ui/controls/JSSlider.h"
#include "ui/controls/JSToggle.h"

namespace tesk::test {
namespace {

class StateTriggers : public IsolatedTest {
protected:
    // The script makes a "page" group with states A, B and C and two labels, a shown only in A and
    // b only in B, so their visibility follows the state.
    StateTriggers()
    {
        // pitch spans −1 to 1 starting at 0.75; the slider test expects 0.5, which is −1 + 0.75 ×
        // 2.
        auto bipolar = definition("pitch");
        bipolar.minimum = -1.0f;
        bipolar.maximum = 1.0f;
        bipolar.value = 0.75f;
        processor.definitions = {definition("switch", DSPParameter::ALL_PERSISTENCE, {"off", "on"}), bipolar,
                                 definition("kit", DSPParameter::ALL_PERSISTENCE, {"Rock", "808", "Synth"})};
        processor.initializeAllParameters();
        processor.getImageCache()["unused_png"] = solidStrip(1, 1, 1);  // nothing to decode
        editor = std::make_unique<TestEditor>(processor, std::vector<juce::String>{R"(
            JSObject.addUIStateGroup({name: "page", states: ["A", "B", "C"]});
            JSObject.addControl({type: "label", no_default_listener: true, component_id: "a", x: 0, y: 0, width: 5, height: 5,
                                 ui_state_group: {name: "page", visible_in_states: ["A"]}});
            JSObject.addControl({type: "label", no_default_listener: true, component_id: "b", x: 0, y: 0, width: 5, height: 5,
                                 ui_state_group: {name: "page", visible_in_states: ["B"]}});)"});
        editor->setupUI();
    }

    // The caller owns the returned control; the fixture keeps its parsed declaration alive, since
    // the control holds only a raw pointer to it.
    template <typename Control>
    std::unique_ptr<Control> make(const juce::String& key, const juce::String& json)
    {
        declarations.push_back(declarationFrom(json));
        auto control = std::make_unique<Control>(editor.get(), declarations.back().get(), processor.byKey(key));
        control->setVisible(true);
        return control;
    }

    // Current state of the "page" group as the processor records it.
    juce::String page() { return processor.getUIStates()["page"]; }

    FakeProcessor processor;
    std::unique_ptr<TestEditor> editor;
    std::vector<juce::DynamicObject::Ptr> declarations;
};

TEST_F(StateTriggers, ToggleSwitchesBetweenItsTwoStates)
{
    // The padded group name and lower-case states still reach the group's "B" and "A": on selects
    // the last entry, b, and off the first, a.
    auto toggle = make<ui::JSToggle>("switch", R"({"param_identifier": "switch", "x": 0, "y": 0, "width": 10, "height": 10,
                                                   "ui_state_trigger": {"group_name": " page ", "states": ["a", "", "b"]}})");
    toggle->update(1.0f);
    EXPECT_EQ(page(), "B");
    EXPECT_TRUE(editor->findChildWithIDRecursive("b")->isVisible());
    EXPECT_FALSE(editor->findChildWithIDRecursive("a")->isVisible());
    // Pressing turns the switch off, which writes 0 to the parameter and moves the page back to A.
    pressAndRelease(*toggle, {5, 5});
    EXPECT_FALSE(toggle->getToggleState());
    EXPECT_EQ(page(), "A");
    EXPECT_FLOAT_EQ(processor.byKey("switch")->getValue(), 0.0f);
}

TEST_F(StateTriggers, ToggleWithOneStateSwitchesToItEitherWay)
{
    // With a single state, both on and off select it, even after the page was moved elsewhere.
    auto toggle = make<ui::JSToggle>("switch", R"({"param_identifier": "switch", "x": 0, "y": 0, "width": 10, "height": 10,
                                                   "ui_state_trigger": {"group_name": "page", "states": ["C"]}})");
    toggle->update(1.0f);
    EXPECT_EQ(page(), "C");
    editor->changeUIState("page", "a");
    toggle->update(0.0f);
    EXPECT_EQ(page(), "C");
}

TEST_F(StateTriggers, LabelsAndStateButtonsSwitchOnRelease)
{
    auto label = make<ui::JSLabel>("switch", R"({"no_default_listener": true, "x": 0, "y": 0, "width": 10, "height": 10,
                                                 "ui_state_trigger": {"group_name": "page", "states": ["b"]}})");
    // The state changes on a left-button release inside the label's 10×10 bounds.
    label->mouseDown(mouseEvent(*label, {5, 5}, juce::ModifierKeys::leftButtonModifier));
    label->mouseUp(mouseEvent(*label, {5, 5}, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ(page(), "B");
    // x = 50 lies outside the 10-pixel-wide label; the page is already B here, so only the release
    // after the move to A shows nothing happens.
    label->mouseUp(mouseEvent(*label, {50, 5}, juce::ModifierKeys::leftButtonModifier));  // released outside
    editor->changeUIState("page", "A");
    label->mouseUp(mouseEvent(*label, {50, 5}, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ(page(), "A");

    auto button = make<ui::JSButtonStateTrigger>("switch", R"({"x": 0, "y": 0, "width": 10, "height": 10, "text": "Go",
                                                              "ui_state_trigger": {"group_name": "page", "states": ["two words"]}})");
    // Sane with exactly one target state, even before that state exists in the group.
    EXPECT_TRUE(button->propertiesSane());
    // The declared "two words" is matched against a state named TWO_WORDS, added here to the
    // loaded group.
    editor->stateGroupsForLoading()["page"].states.emplace_back("TWO_WORDS", std::vector<juce::Component*>{});
    pressAndRelease(*button, {5, 5});
    EXPECT_EQ(page(), "TWO_WORDS");
    auto twoStates = make<ui::JSButtonStateTrigger>("switch", R"({"x": 0, "y": 0, "width": 10, "height": 10,
                                                                 "ui_state_trigger": {"group_name": "page", "states": ["A", "B"]}})");
    // A state trigger button with two target states fails the sanity check.
    EXPECT_FALSE(twoStates->propertiesSane());
}

TEST_F(StateTriggers, SpringBackSliderReturnsAndSendsItsValue)
{
    // val_snap_on_mouseUp 0 makes the slider spring back to 0 after release.
    auto slider = make<ui::JSSlider>("pitch", R"({"param_identifier": "pitch", "val_snap_on_mouseUp": 0, "x": 0, "y": 0, "width": 20, "height": 100})");
    EXPECT_DOUBLE_EQ(slider->getValue(), 0.5);
    slider->mouseDown(mouseEvent(*slider, {10, 10}, juce::ModifierKeys::leftButtonModifier));
    slider->mouseUp(mouseEvent(*slider, {10, 10}, juce::ModifierKeys::leftButtonModifier));
    // Pumped before the checks, so anything posted to the message queue on mouse-up has run.
    pumpMessages();
    EXPECT_DOUBLE_EQ(slider->getValue(), 0.0);
    EXPECT_FLOAT_EQ(processor.byKey("pitch")->currentUIValue(), 0.0f);
    EXPECT_FALSE(slider->isGestureActive());
}

TEST_F(StateTriggers, ComboBoxSelectsByPlainValueAndSendsTheIndex)
{
    // 0.5 on a three-choice parameter is the middle choice, id 2; the declaration's extra item
    // brings the count to four.
    processor.byKey("kit")->setValue(0.5f);
    auto box = make<ui::JSComboBox>("kit", R"({"param_identifier": "kit", "items": ["Extra"], "x": 0, "y": 0, "width": 80, "height": 20})");
    EXPECT_EQ(box->getNumItems(), 4);
    EXPECT_EQ(box->getSelectedId(), 2);
    // update takes the plain index: 2.0 is the third choice, id 3.
    box->update(2.0f);
    EXPECT_EQ(box->getSelectedId(), 3);
    box->setSelectedId(1, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(processor.byKey("kit")->getValue(), 0.0f);
    // The popup takes its sizes from the box: minimum width 80 and item height 20.
    EXPECT_EQ(box->popupOptions().getMinimumWidth(), 80);
    EXPECT_EQ(box->popupOptions().getStandardItemHeight(), 20);
}

}  // namespace
}  // namespace tesk::test
