// The generic UI over every stored parameter, for a product without a description.

#include "UITestSupport.h"
#include "ui/controls/JSKnob.h"
#include "ui/controls/JSLabel.h"
#include "ui/controls/JSSlider.h"
#include "ui/controls/JSToggle.h"

namespace tesk::test {
namespace {

// Copies the shared test definition and sets its step count. Resolution 0 is what this file uses
// for continuous parameters. Passing flags 0 gives a parameter with no persistence, which the
// fallback leaves out.
DSPParameter::Definition withSteps(const juce::String& key, int steps, int flags = DSPParameter::ALL_PERSISTENCE)
{
    auto def = definition(key, flags);
    def.resolution = steps;
    return def;
}

class FallbackUI : public IsolatedTest {
protected:
    FakeProcessor processor;
};

TEST_F(FallbackUI, OneControlPerStoredParameterOnAGrid)
{
    processor.useStepNames = false;
    // Fifteen definitions, of which 14 are stored. Order decides the grid slot: continuous 0, six
    // 1, five 2, three 3, two 4, then extra0 to extra8 take slots 5 to 13, because "hidden" takes
    // no slot.
    processor.definitions = {withSteps("continuous", 0), withSteps("six", 6), withSteps("five", 5), withSteps("three", 3),
                             withSteps("two", 2), withSteps("hidden", 0, 0)};
    for (int i = 0; i < 9; ++i)
        processor.definitions.push_back(withSteps("extra" + juce::String(i), 0));
    processor.initializeAllParameters();
    // No descriptions and the third argument false, so setupUI has to build the fallback UI.
    TestEditor editor(processor, {}, false);
    editor.setupUI();

    // Bound controls are keyed by parameter index. Re-keying them by identifier lets the
    // expectations below name parameters. Labels are counted among the unbound controls, one per
    // stored parameter.
    std::map<juce::String, juce::Component*> byKey;
    int labels = 0;
    for (const auto& [index, control] : editor.getBoundControls())
        byKey[control.parameterIdentifier] = control.component;
    for (const auto& control : editor.getUnboundControls())
        if (dynamic_cast<ui::JSLabel*>(control.component) != nullptr)
            ++labels;

    EXPECT_EQ(byKey.size(), 14u);  // "hidden" has no persistence flags
    EXPECT_EQ(labels, 14);
    EXPECT_EQ(byKey.count("hidden"), 0u);
    struct Expected {
        const char* key;
        const char* type;
        int slot;
    };
    // The step count picks the control: continuous and 6 steps give a knob, 5 and 3 steps give a
    // slider, and 2 steps gives a toggle.
    for (const auto& e : {Expected{"continuous", "knob", 0}, Expected{"six", "knob", 1}, Expected{"five", "slider", 2},
                          Expected{"three", "slider", 3}, Expected{"two", "toggle", 4}, Expected{"extra8", "knob", 13}}) {
        auto* c = byKey[e.key];
        ASSERT_NE(c, nullptr) << e.key;
        const juce::String type = dynamic_cast<ui::JSKnob*>(c) ? "knob" : dynamic_cast<ui::JSSlider*>(c) ? "slider"
                                  : dynamic_cast<ui::JSToggle*>(c) ? "toggle" : "?";
        EXPECT_EQ(type, e.type) << e.key;
        // Twelve slots per row, each cell 100 by 120. Slot 13 gives column 1 and row 1, so extra8
        // must sit inside the cell at (100, 120).
        const int column = e.slot % 12, row = e.slot / 12;
        EXPECT_TRUE(juce::Rectangle<int>(column * 100, row * 120, 100, 120).contains(c->getBounds())) << e.key;
        EXPECT_FALSE(c->getBounds().isEmpty()) << e.key;
    }
    // Two rows of 120 pixels plus the footer still fit the minimum size.
    EXPECT_EQ(editor.getWidth(), 1200);
    EXPECT_EQ(editor.getHeight(), 575);
    // The fallback adds a footer with left and right labels, found by component ID. The footer's
    // bottom edge must meet the editor's bottom edge.
    auto* footer = editor.getFooter();
    ASSERT_NE(footer, nullptr);
    auto* left = dynamic_cast<juce::Label*>(footer->findChildWithID("footer_left"));
    auto* right = dynamic_cast<juce::Label*>(footer->findChildWithID("footer_right"));
    ASSERT_TRUE(left != nullptr && right != nullptr);
    EXPECT_EQ(left->getText(), "PM-TESK v1.0.0 Build 3065");
    EXPECT_EQ(right->getText(), "Auto-generated Ostrel UI");
    EXPECT_EQ(footer->getBottom(), editor.getHeight());
}

// A single continuous parameter gets one knob. It uses the default 128-frame artwork, which
// setupUI leaves in the processor's image cache under its key.
TEST_F(FallbackUI, SmallProductsGetTheMinimumWindowAndTheDefaultArtwork)
{
    processor.definitions = {withSteps("volume", 0)};
    processor.initializeAllParameters();
    TestEditor editor(processor, {}, false);
    editor.setupUI();
    EXPECT_EQ(editor.getWidth(), 951);
    EXPECT_EQ(editor.getHeight(), 575);
    ASSERT_EQ(editor.getBoundControls().size(), 1u);
    auto* knob = dynamic_cast<ui::JSKnob*>(editor.getBoundControls().begin()->second.component);
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(knob->getFrames().count(), 128);
    EXPECT_EQ(processor.getImageCache().count("smooth_knob_medium_png"), 1u);
}

// Either a description, even one that binds nothing, or true as the third constructor argument
// turns the fallback off. Either way there are no bound controls and no footer.
TEST_F(FallbackUI, AProductDescriptionOrItsSuppressionMeansNoFallback)
{
    processor.definitions = {withSteps("volume", 0)};
    processor.initializeAllParameters();
    // The only declared control is an unbound label, so any bound control here could only have
    // come from the fallback.
    TestEditor described(processor, {R"(JSObject.addControl({type: "label", no_default_listener: true, x: 0, y: 0, width: 5, height: 5});)"}, false);
    described.setupUI();
    EXPECT_TRUE(described.getBoundControls().empty());
    EXPECT_EQ(described.getFooter(), nullptr);
    TestEditor suppressed(processor, {}, true);
    suppressed.setupUI();
    EXPECT_TRUE(suppressed.getBoundControls().empty());
    EXPECT_EQ(suppressed.getFooter(), nullptr);
}

}  // namespace
}  // namespace tesk::test
