// The embedded resources against the artwork table, and the control catalogue.

#include "UITestSupport.h"
#include "ui/Factories.h"
#include "ui/Resources.h"

namespace tesk::test {
namespace {

// Parses the JSON artwork table named by TESK_ARTWORK_TABLE; unreadable or malformed text gives a
// value that is not an object, which the first test asserts before indexing it.
juce::var artworkTable()
{
    return juce::JSON::parse(juce::File(TESK_ARTWORK_TABLE).loadFileAsString());
}

// Lets JUCE pick the format from the bytes; an undecodable blob gives an invalid image of width
// and height 0, so the size checks fail instead of crashing.
juce::Image decode(const ui::ResourceData& r)
{
    return juce::ImageFileFormat::loadFrom(r.data, static_cast<size_t>(r.size));
}

// Sprite frames are stacked vertically, so an entry of width 40, height 20 and 3 frames must
// decode to 40×60 at 1x and 80×120 at 2x; without a frames property one frame is assumed.
void expectEmbedded(const ui::ResourceTable& table, const juce::var& entry)
{
    const auto file = entry["file"].toString();
    const int width = entry["width"], height = entry["height"];
    const int frames = entry.hasProperty("frames") ? static_cast<int>(entry["frames"]) : 1;
    const auto once = table.find(ui::resourceKey(file, true));
    const auto twice = table.find(ui::doubleResolutionKey(file));
    // ASSERT rather than EXPECT, because the iterators are dereferenced below; it leaves only this
    // helper, and the loop goes on with the next entry.
    ASSERT_NE(once, table.end()) << file;
    ASSERT_NE(twice, table.end()) << file << " @2x";
    const auto small = decode(once->second), large = decode(twice->second);
    EXPECT_EQ(small.getWidth(), width) << file;
    EXPECT_EQ(small.getHeight(), frames * height) << file;
    EXPECT_EQ(large.getWidth(), 2 * width) << file;
    EXPECT_EQ(large.getHeight(), 2 * frames * height) << file;
}

TEST(Resources, EveryImageOfTheTableIsEmbeddedAtBothResolutions)
{
    const auto table = artworkTable();
    ASSERT_TRUE(table.isObject());
    for (const auto& entry : *table["images"].getArray())
        expectEmbedded(ui::imagesLookup(), entry);
    for (const auto& entry : *table["default_ui"].getArray())
        expectEmbedded(ui::defaultUILookup(), entry);
    // Each entry adds exactly two keys, so these counts also catch embedded images that the table
    // does not list.
    EXPECT_EQ(ui::imagesLookup().size(), 2 * table["images"].size());
    EXPECT_EQ(ui::defaultUILookup().size(), 2 * table["default_ui"].size());
}

TEST(Resources, TheKeysTheDescriptionNamesExist)
{
    // Checked by literal key, so a change in how resource keys are formed shows up here even when
    // the table-driven test still passes.
    for (const char* key : {"tesk_background_png", "about_tesk_logo_png", "kit_selector_png", "character_selector_png",
                            "_instrument_fokused_png", "c1_instrument_fokused_png", "_style_fokused_png",
                            "c4_style_fokused_png", "icon_arrow_down_png", "icon_selected_png", "key_dark_pressed_png",
                            "pusch_button_latch_png", "rotary_knob_stepped_png", "vertical_slider_bipolar_png",
                            "tesk_background@2x_png"})
        EXPECT_EQ(ui::imagesLookup().count(key), 1u) << key;
    for (const char* key : {"smooth_knob_medium_png", "toggle_switch_2_way_png", "vertical_slider_png"})
        EXPECT_EQ(ui::defaultUILookup().count(key), 1u) << key;
}

TEST(Resources, EveryFontOfTheTableLoads)
{
    const auto table = artworkTable();
    for (const auto& entry : *table["fonts"].getArray()) {
        // Fonts are looked up with false as resourceKey's second argument, where images pass true.
        const auto key = ui::resourceKey(entry["file"].toString(), false);
        const auto found = ui::fontsLookup().find(key);
        ASSERT_NE(found, ui::fontsLookup().end()) << key;
        // A typeface built from the bytes and a positive width for "Kit" at height 16 show that
        // the data is a usable font, not merely present.
        auto typeface = juce::Typeface::createSystemTypefaceFor(found->second.data, static_cast<size_t>(found->second.size));
        ASSERT_NE(typeface, nullptr) << key;
        EXPECT_GT(juce::Font(typeface).withHeight(16.0f).getStringWidth("Kit"), 0) << key;
    }
    for (const char* key : {"poppinsregular_ttf", "poppinssemibold_ttf", "hknovaboldr_otf", "hknovamediumr_otf"})
        EXPECT_EQ(ui::fontsLookup().count(key), 1u) << key;
    // Cuts not embedded look up as no font.
    EXPECT_EQ(ui::fontsLookup().count("poppinsthin_ttf"), 0u);
}

TEST(Catalogue, EveryRegisteredTypeBuildsFromAMinimalDeclaration)
{
    // The environment, the parameter and setupUI come first so every control is built against a
    // set-up editor.
    IsolatedEnvironment isolated;
    FakeProcessor processor;
    processor.definitions = {definition("value", DSPParameter::ALL_PERSISTENCE, {"a", "b", "c"})};
    processor.initializeAllParameters();
    TestEditor editor(processor, {});
    editor.setupUI();
    const auto names = ui::ControlFactory::instance().names();
    // Every one of these names must be registered; further names are allowed and are built by the
    // loop below too.
    for (const char* expected : {"animated_button", "state_trigger_button", "combobox", "draggable_value_display", "image",
                                 "image_button", "image_jukebox", "keyboard", "knob", "label", "meter", "previous_button",
                                 "next_button", "psbutton", "rc_text_button", "segmented_button", "multi_segmented_button",
                                 "slider", "textbox", "toggle", "4statetoggle", "value_display", "value_input"})
        EXPECT_TRUE(names.contains(expected)) << expected;
    for (const auto& name : names) {
        // Each type is built twice, bound to the parameter and with no parameter, so every
        // constructor must accept a null parameter.
        for (auto* parameter : {processor.byKey("value"), static_cast<DSPParameter*>(nullptr)}) {
            // A sprite name with no embedded image and three frames; every type must build from
            // just this much.
            auto declaration = declarationFrom(R"({"param_identifier": "value", "x": 1, "y": 2, "width": 30, "height": 20,
                "images": {"file_name_sprite": "Missing.png", "sprite_frames": 3}})");
            std::unique_ptr<juce::Component> control(
                ui::ControlFactory::instance().instantiate(name, &editor, declaration.get(), parameter));
            ASSERT_NE(control, nullptr) << name;
            ASSERT_NE(ui::asControl(control.get()), nullptr) << name;
            control->setBounds(0, 0, 30, 20);
            control->createComponentSnapshot(control->getLocalBounds());  // paints without images
        }
    }
}

}  // namespace
}  // namespace tesk::test
