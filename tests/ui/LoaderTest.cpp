// The description loader: small descriptions in, the editor's component tree out.

#include "UITestSupport.h"
#include "ui/Factories.h"
#include "ui/JSMuncher.h"
#include "ui/LookAndFeels.h"
#include "ui/Resources.h"
#include "ui/controls/JSButtons.h"
#include "ui/controls/JSComboBox.h"
#include "ui/controls/JSKnob.h"
#include "ui/controls/JSLabel.h"
#include "ui/controls/JSSlider.h"
#include "ui/controls/JSToggle.h"

namespace tesk::test {
namespace {

using ui::asControl;

class LoaderTest : public IsolatedTest {
protected:
    LoaderTest()
    {
        // Three parameters: volume is continuous, mute has two names and kit has five.
        processor.definitions = {definition("volume"), definition("mute", DSPParameter::ALL_PERSISTENCE, {"off", "on"}),
                                 definition("kit", DSPParameter::ALL_PERSISTENCE, {"a", "b", "c", "d", "e"})};
        processor.initializeAllParameters();
        // A strip of our own stands in for the artwork: the cache is filled, so nothing is decoded.
        processor.getImageCache()["strip_png"] = solidStrip(4, 20, 10);
        processor.getImageCache()["strip@2x_png"] = solidStrip(4, 40, 20, true);
    }

    // Runs the descriptions in order through a new editor with its remaining constructor arguments
    // at their defaults. The editor is set up before it is returned.
    std::unique_ptr<TestEditor> open(std::vector<juce::String> descriptions)
    {
        auto editor = std::make_unique<TestEditor>(processor, std::move(descriptions));
        editor->setupUI();
        return editor;
    }

    // Depth-first search in preorder, the root included. The first component whose ID matches
    // wins.
    static juce::Component* byId(juce::Component& root, const juce::String& id)
    {
        if (root.getComponentID() == id)
            return &root;
        for (auto* child : root.getChildren())
            if (auto* found = byId(*child, id))
                return found;
        return nullptr;
    }

    FakeProcessor processor;
};

// Gives names that match the type field of the tree cases. The checks run in this order and the
// first match wins.
juce::String typeOf(juce::Component* c)
{
    if (dynamic_cast<ui::JSZeravuzToggle*>(c)) return "4StateToggle";
    if (dynamic_cast<ui::JSToggle*>(c)) return "toggle";
    if (dynamic_cast<ui::JSKnob*>(c)) return "knob";
    if (dynamic_cast<ui::JSSlider*>(c)) return "slider";
    if (dynamic_cast<ui::JSLabel*>(c)) return "label";
    if (dynamic_cast<ui::JSComboBox*>(c)) return "combobox";
    if (dynamic_cast<ui::JSNextPrevButton*>(c)) return "next_prev";
    return "?";
}

// One declared control and where it must end up.
struct TreeCase {
    const char* name;
    const char* description;
    const char* id;
    const char* type;
    juce::Rectangle<int> bounds;
    const char* parentId;  // "" for the main container
    const char* boundKey;  // "" for unbound
};

// The 4StateToggle case gives no width or height. With image_defines_control_size, its 20 by 10
// bounds come from the strip cached under strip_png, which "Strip.png" resolves to. In the loop
// case the script really runs, so "k" + "it" binds to kit and n2 lands at x 20.
const TreeCase TREE_CASES[] = {
    {"knob bound by key",
     R"(JSObject.addControl({type: "knob", param_identifier: "volume", component_id: "k", x: 5, y: 6, width: 30, height: 40});)",
     "k", "knob", {5, 6, 30, 40}, "", "volume"},
    {"type in any case",
     R"(JSObject.addControl({type: "SLIDER", param_identifier: "volume", component_id: "s", x: 1, y: 2, width: 10, height: 50});)",
     "s", "slider", {1, 2, 10, 50}, "", "volume"},
    {"4StateToggle in any case",
     R"(JSObject.addControl({type: "4STATEtoggle", param_identifier: "mute", component_id: "m", x: 0, y: 0,
        image_defines_control_size: true, images: {file_name_sprite: "Strip.png", sprite_frames: 4}});)",
     "m", "4StateToggle", {0, 0, 20, 10}, "", "mute"},
    {"nested parent path",
     R"(JSObject.addControl({type: "label", no_default_listener: true, component_id: "outer", x: 10, y: 10, width: 200, height: 200});
        JSObject.addControl({type: "label", no_default_listener: true, component_id: "inner", parent_component_id: "outer", x: 5, y: 5, width: 100, height: 100});
        JSObject.addControl({type: "label", no_default_listener: true, component_id: "leaf", parent_component_id: "outer/inner", x: 1, y: 2, width: 3, height: 4});)",
     "leaf", "label", {1, 2, 3, 4}, "inner", ""},
    {"unknown parent goes to the main container",
     R"(JSObject.addControl({type: "label", no_default_listener: true, component_id: "lost", parent_component_id: "nowhere/else", x: 1, y: 1, width: 9, height: 9});)",
     "lost", "label", {1, 1, 9, 9}, "", ""},
    {"controls built in a loop with computed keys",
     R"(for (var i = 0; i < 3; i++) JSObject.addControl({type: "next_button", param_identifier: "k" + "it", component_id: "n" + i, x: i * 10, y: 0, width: 8, height: 8});)",
     "n2", "next_prev", {20, 0, 8, 8}, "", "kit"},
};

class ComponentTree : public LoaderTest, public ::testing::WithParamInterface<TreeCase> {};

TEST_P(ComponentTree, ControlLandsWhereDeclared)
{
    const auto& c = GetParam();
    // Every case first sets the editor to 400 by 300, then runs its own description.
    auto editor = open({R"(JSObject.setProperties({width: 400, height: 300});)", c.description});
    auto* component = byId(*editor, c.id);
    ASSERT_NE(component, nullptr) << c.name;
    EXPECT_EQ(typeOf(component), c.type);
    EXPECT_EQ(component->getBounds(), c.bounds);
    auto* parent = component->getParentComponent();
    // An empty parentId means the editor's main container, not the editor itself. "outer/inner" is
    // a path, so leaf's direct parent is inner.
    if (juce::String(c.parentId).isEmpty())
        EXPECT_EQ(parent, &editor->getMainContainer());
    else
        EXPECT_EQ(parent->getComponentID(), c.parentId);
    EXPECT_TRUE(component->isVisible());
    // Both directions are checked: a component counts as bound exactly when the case names a key,
    // and it is bound to that key.
    bool bound = false;
    for (const auto& [index, control] : editor->getBoundControls())
        if (control.component == component) {
            bound = true;
            EXPECT_EQ(processor.getDSPParameter(index)->getKey(), c.boundKey);
        }
    EXPECT_EQ(bound, juce::String(c.boundKey).isNotEmpty());
}

// Test names are made from the case names, with spaces and dashes replaced by underscores.
INSTANTIATE_TEST_SUITE_P(Descriptions, ComponentTree, ::testing::ValuesIn(TREE_CASES),
                         [](const auto& info) { return juce::String(info.param.name).replaceCharacters(" -", "__").toStdString(); });

TEST_F(LoaderTest, FirstSettingOfAPropertyWinsWhateverItsCase)
{
    // Property names match in any case. Height 300 is set first, so the later height 500 is
    // ignored, and only one "height" entry exists.
    auto editor = open({R"(JSObject.setProperties({Height: 300, width: 420}); JSObject.setProperties({height: 500});)"});
    EXPECT_EQ(editor->getHeight(), 300);
    EXPECT_EQ(editor->getWidth(), 420);
    EXPECT_EQ(editor->getProperties().count("height"), 1u);
}

TEST_F(LoaderTest, AFailingDescriptionAddsNoControlsButKeepsItsProperties)
{
    // The call to an undefined function fails the first description. Everything it added is
    // removed, "first" included. The second description never runs, but the width and height
    // already set are kept.
    auto editor = open({R"(JSObject.setProperties({width: 321, height: 123});
        JSObject.addUIStateGroup({name: "g", states: ["A"]});
        JSObject.addControl({type: "label", no_default_listener: true, component_id: "first", x: 0, y: 0, width: 5, height: 5,
                             ui_state_group: {name: "g", visible_in_states: ["A"]}});
        undefinedFunction();
        JSObject.addControl({type: "label", no_default_listener: true, component_id: "second", x: 0, y: 0, width: 5, height: 5});)",
                        R"(JSObject.addControl({type: "label", no_default_listener: true, component_id: "never", x: 0, y: 0, width: 5, height: 5});)"});
    EXPECT_TRUE(editor->getUnboundControls().empty());
    EXPECT_TRUE(editor->getBoundControls().empty());
    EXPECT_EQ(byId(*editor, "first"), nullptr);
    EXPECT_EQ(byId(*editor, "never"), nullptr);
    EXPECT_EQ(editor->getWidth(), 321);
    EXPECT_EQ(editor->getHeight(), 123);
    EXPECT_TRUE(editor->getLastScriptError().isNotEmpty());
    // The deleted control left its state group too; switching states is safe.
    editor->changeUIState("g", "a");
    ASSERT_EQ(editor->getStateGroups().count("g"), 1u);
}

TEST_F(LoaderTest, MoreThanTheControlCapInOneRunIsAScriptError)
{
    // 4097 addControl calls is one more than the cap of 4096. The whole run is rejected and the
    // error text names the cap.
    auto editor = open({R"(for (var i = 0; i < 4097; i++) JSObject.addControl({type: "label", no_default_listener: true, x: 0, y: 0, width: 1, height: 1});)"});
    EXPECT_TRUE(editor->getUnboundControls().empty());
    EXPECT_TRUE(editor->getLastScriptError().contains("4096"));
}

TEST_F(LoaderTest, UnknownTypesAndStylesAreIgnored)
{
    // An unknown type creates nothing. An unknown style name leaves the control without its own
    // look-and-feel. A style object naming the combo box style gets a JSComboBoxLaF.
    auto editor = open({R"(JSObject.addControl({type: "hologram", component_id: "h", x: 0, y: 0, width: 5, height: 5});
        JSObject.addControl({type: "combobox", param_identifier: "kit", component_id: "c1", style: "no_such_style", x: 0, y: 0, width: 50, height: 20});
        JSObject.addControl({type: "combobox", param_identifier: "kit", component_id: "c2", style: {name: "Simple ComboBox.Style"}, x: 0, y: 0, width: 50, height: 20});)"});
    EXPECT_EQ(byId(*editor, "h"), nullptr);
    ASSERT_NE(byId(*editor, "c1"), nullptr);
    EXPECT_EQ(asControl(byId(*editor, "c1"))->getOwnedLookAndFeel(), nullptr);
    EXPECT_NE(dynamic_cast<ui::JSComboBoxLaF*>(asControl(byId(*editor, "c2"))->getOwnedLookAndFeel()), nullptr);
    // Both combo boxes count as bound entries even though they share the kit parameter.
    EXPECT_EQ(editor->getBoundControls().size(), 2u);
}

TEST_F(LoaderTest, StatesShowAndHideTheirControlsAndAreRemembered)
{
    const juce::String description = R"(
        JSObject.addUIStateGroup({name: "overlay", states: ["Closed", "two words"]});
        JSObject.addControl({type: "label", no_default_listener: true, component_id: "panel", x: 0, y: 0, width: 5, height: 5,
                             ui_state_group: {name: "overlay", visible_in_states: ["two words"]}});
        JSObject.addControl({type: "label", no_default_listener: true, component_id: "both", x: 0, y: 0, width: 5, height: 5,
                             ui_state_group: {name: "overlay", visible_in_states: ["Closed", "two words"]}});
        JSObject.addControl({type: "label", no_default_listener: true, component_id: "undeclared", x: 0, y: 0, width: 5, height: 5,
                             ui_state_group: {name: "nope", visible_in_states: ["Closed"]}});)";
    {
        auto editor = open({description});
        // Before any change the group shows its first state, Closed. A control naming an
        // undeclared group stays visible.
        EXPECT_FALSE(byId(*editor, "panel")->isVisible());
        EXPECT_TRUE(byId(*editor, "both")->isVisible());
        EXPECT_TRUE(byId(*editor, "undeclared")->isVisible());
        // "two_words" selects the state declared as "two words", and the processor stores it as
        // TWO_WORDS.
        editor->changeUIState("overlay", "two_words");
        EXPECT_TRUE(byId(*editor, "panel")->isVisible());
        EXPECT_TRUE(byId(*editor, "both")->isVisible());
        EXPECT_EQ(processor.getUIStates()["overlay"], "TWO_WORDS");
        // A state the group lacks hides the whole group and is not remembered.
        editor->changeUIState("overlay", "elsewhere");
        EXPECT_FALSE(byId(*editor, "panel")->isVisible());
        EXPECT_FALSE(byId(*editor, "both")->isVisible());
        EXPECT_EQ(processor.getUIStates()["overlay"], "TWO_WORDS");
    }
    // A reopened editor shows the state the user left.
    auto reopened = open({description});
    EXPECT_TRUE(byId(*reopened, "panel")->isVisible());
}

TEST_F(LoaderTest, ActionsAreAttachedAsObjects)
{
    // A string action becomes an object whose name is that string. An object action keeps its
    // other properties, such as url.
    auto editor = open({R"(JSObject.addControl({type: "label", no_default_listener: true, component_id: "a", action: "next_preset", x: 0, y: 0, width: 5, height: 5});
        JSObject.addControl({type: "label", no_default_listener: true, component_id: "b", action: {name: "open_url", url: "https://x.invalid"}, x: 0, y: 0, width: 5, height: 5});)"});
    auto* a = asControl(byId(*editor, "a"))->getAction();
    auto* b = asControl(byId(*editor, "b"))->getAction();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->getProperty("name").toString(), "next_preset");
    EXPECT_EQ(b->getProperty("url").toString(), "https://x.invalid");
}

TEST_F(LoaderTest, RetinaLookupAddsTwiceOnlyOnce)
{
    auto editor = open({});
    editor->setRetina(true);
    ASSERT_NE(editor->lookupImage("Strip.png"), nullptr);
    EXPECT_TRUE(editor->lookupImage("Strip.png")->doubleResolution);
    ASSERT_NE(editor->lookupImage("Strip@2x.png"), nullptr);
    EXPECT_TRUE(editor->lookupImage("Strip@2x.png")->doubleResolution);
    editor->setRetina(false);
    EXPECT_FALSE(editor->lookupImage("Strip.png")->doubleResolution);
    EXPECT_EQ(editor->lookupImage("Missing.png"), nullptr);
    // Names are lowercased, spaces become underscores and dashes are dropped, with @2x placed
    // before the extension. "Poppins-Light.ttf" becomes poppinslight_ttf.
    EXPECT_EQ(ui::doubleResolutionKey("Tesk Background.png"), "tesk_background@2x_png");
    EXPECT_EQ(ui::resourceKey("Poppins-Light.ttf", false), "poppinslight_ttf");
}

TEST_F(LoaderTest, CcBadgesShowWhatEachVisibleControlLearned)
{
    auto editor = open({R"(
        JSObject.addUIStateGroup({name: "overlay", states: ["Closed", "Open"]});
        JSObject.addControl({type: "knob", param_identifier: "volume", component_id: "v", x: 0, y: 0, width: 30, height: 30});
        JSObject.addControl({type: "knob", param_identifier: "mute", component_id: "m", x: 40, y: 0, width: 30, height: 30,
                             ui_state_group: {name: "overlay", visible_in_states: ["Open"]}});)"});
    auto* volume = asControl(byId(*editor, "v"));
    auto* mute = asControl(byId(*editor, "m"));
    ASSERT_NE(volume, nullptr);
    ASSERT_NE(mute, nullptr);
    auto& learn = processor.getMidiLearnManager();
    // The learn manager is sized to the parameter count before any assignment.
    learn.init(processor.getNumDSPParameters());
    ASSERT_TRUE(learn.assign(volume->getDspParam()->getParamIndexFromAllSources(), 7));
    // The badge label is created only when badges are first shown, so it is null until then.
    EXPECT_EQ(volume->getCcAssignmentLabel(), nullptr);

    editor->setCcBadgesShown(true);
    ASSERT_NE(volume->getCcAssignmentLabel(), nullptr);
    EXPECT_TRUE(volume->getCcAssignmentLabel()->isVisible());
    EXPECT_EQ(volume->getCcAssignmentLabel()->getText(), "7");
    // A control its state group hides shows no badge until the group shows it.
    EXPECT_TRUE(mute->getCcAssignmentLabel() == nullptr || !mute->getCcAssignmentLabel()->isVisible());
    editor->changeUIState("overlay", "Open");
    ASSERT_NE(mute->getCcAssignmentLabel(), nullptr);
    EXPECT_TRUE(mute->getCcAssignmentLabel()->isVisible());
    // A parameter with no learned controller shows "-".
    EXPECT_EQ(mute->getCcAssignmentLabel()->getText(), "-");

    // A controller learned while the badges show reaches the badge.
    ASSERT_TRUE(learn.assign(mute->getDspParam()->getParamIndexFromAllSources(), 11));
    // The badge text changes only once pending notifications are delivered.
    learn.deliverPendingNotifications();
    EXPECT_EQ(mute->getCcAssignmentLabel()->getText(), "11");

    editor->setCcBadgesShown(false);
    EXPECT_FALSE(volume->getCcAssignmentLabel()->isVisible());
    EXPECT_FALSE(mute->getCcAssignmentLabel()->isVisible());
    // Hidden badges stay hidden when their state group shows again.
    editor->changeUIState("overlay", "Closed");
    editor->changeUIState("overlay", "Open");
    EXPECT_FALSE(mute->getCcAssignmentLabel()->isVisible());
}

TEST_F(LoaderTest, AReopenedEditorDecodesNoImages)
{
    // Starting from an empty cache, the first editor must decode and fill it. The reopened editor
    // must reuse the same pixel data instead of decoding again.
    processor.getImageCache().clear();
    const void* first = nullptr;
    {
        auto editor = open({});
        ASSERT_FALSE(processor.getImageCache().empty());
        first = processor.getImageCache().begin()->second.image.getPixelData();
    }
    auto again = open({});
    EXPECT_EQ(processor.getImageCache().begin()->second.image.getPixelData(), first);
}

TEST_F(LoaderTest, WithoutADisplayTheEditorNeverScrolls)
{
    // No display area is given, so the full 5000-pixel height is used and no viewport is made.
    auto editor = open({R"(JSObject.setProperties({width: 800, height: 5000});)"});
    EXPECT_EQ(editor->getViewport(), nullptr);
    EXPECT_EQ(editor->getHeight(), 5000);
}

TEST_F(LoaderTest, ATallWindowOnASmallScreenScrolls)
{
    // The fourth argument is the display area. At 700 pixels high it cannot hold a 900-pixel
    // window.
    TestEditor editor(processor, {R"(JSObject.setProperties({width: 800, height: 900});
        JSObject.addControl({type: "label", no_default_listener: true, component_id: "top", x: 0, y: 800, width: 5, height: 5});)"},
                      true, {0, 0, 1280, 700});
    editor.setupUI();
    ASSERT_NE(editor.getViewport(), nullptr);
    // The editor shrinks to the display height minus the host margin. The main container keeps the
    // declared 900 inside the viewport, and a control at y 800 stays its child.
    EXPECT_EQ(editor.getHeight(), 700 - ui::PluginEditorBase::DEFAULT_HOST_MARGIN_Y);
    EXPECT_EQ(editor.getMainContainer().getHeight(), 900);
    EXPECT_EQ(byId(editor.getMainContainer(), "top")->getParentComponent(), &editor.getMainContainer());
}

TEST_F(LoaderTest, UnboundTogglesKeepTheirStateAcrossEditors)
{
    const juce::String description = R"(JSObject.addControl({type: "toggle", no_default_listener: true, component_id: "lock", x: 0, y: 0, width: 9, height: 9});)";
    {
        auto editor = open({description});
        // An unbound toggle's state outlives its editor, so the reopened editor shows it on.
        dynamic_cast<ui::JSToggle*>(byId(*editor, "lock"))->setToggleState(true, juce::dontSendNotification);
    }
    auto reopened = open({description});
    EXPECT_TRUE(dynamic_cast<ui::JSToggle*>(byId(*reopened, "lock"))->getToggleState());
}

TEST_F(LoaderTest, ChangedParametersReachTheirControlsOnTheTick)
{
    auto editor = open({R"(JSObject.addControl({type: "knob", param_identifier: "volume", component_id: "k", x: 0, y: 0, width: 30, height: 30});
        JSObject.addControl({type: "label", param_identifier: "kit", component_id: "t", x: 0, y: 0, width: 30, height: 30});)"});
    processor.getChangeSet();
    processor.byKey("volume")->setValue(0.25f);
    processor.byKey("kit")->setValue(1.0f);
    // refreshControls applies the changed values. The knob shows 0.25, and setValue(1.0) puts kit
    // at its last name, "e".
    editor->refreshControls();
    EXPECT_DOUBLE_EQ(dynamic_cast<juce::Slider*>(byId(*editor, "k"))->getValue(), 0.25);
    EXPECT_EQ(dynamic_cast<juce::Label*>(byId(*editor, "t"))->getText(), "e");
}

}  // namespace
}  // namespace tesk::test
