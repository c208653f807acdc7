// Snapshots of the dark menus, both combo box styles and labels against
// small reference images in tests/ui/golden. TESK_UPDATE_GOLDEN=1 rewrites
// the references; compare a rewritten image by eye before committing it.

#include "UITestSupport.h"
#include "ui/Factories.h"
#include "ui/LookAndFeels.h"
#include "ui/controls/JSComboBox.h"
#include "ui/controls/JSLabel.h"

#include <cstdlib>

namespace tesk::test {
namespace {

// Channels may differ by a little (font rasterisation); only a few pixels by more.
constexpr int CHANNEL_TOLERANCE = 48;
// At most 1% of pixels may exceed the tolerance; the 200×180 menu snapshot has 36000 pixels, so up
// to 360 may differ.
constexpr double MAX_DIFFERENT_FRACTION = 0.01;

// Compares against tests/ui/golden/<name>.png, or, when TESK_UPDATE_GOLDEN is exactly "1",
// rewrites that file and returns without comparing.
void expectMatchesGolden(const juce::Image& image, const juce::String& name)
{
    const juce::File golden(juce::String(TESK_UI_GOLDEN_DIR) + "/" + name + ".png");
    if (juce::SystemStats::getEnvironmentVariable("TESK_UPDATE_GOLDEN", {}) == "1") {
        // JUCE's FileOutputStream appends to an existing file, so the old reference is deleted
        // first or the new PNG would be written after it.
        golden.deleteFile();
        juce::FileOutputStream out(golden);
        juce::PNGImageFormat().writeImageToStream(image, out);
        return;
    }
    const auto reference = juce::ImageFileFormat::loadFrom(golden);
    ASSERT_TRUE(reference.isValid()) << "no reference " << golden.getFullPathName() << " (TESK_UPDATE_GOLDEN=1 writes it)";
    ASSERT_EQ(reference.getBounds(), image.getBounds()) << name;
    int different = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x) {
            const auto a = image.getPixelAt(x, y), b = reference.getPixelAt(x, y);
            // A pixel counts when its largest single-channel difference, alpha included, exceeds
            // the tolerance: red 100 against 160 differs by 60 and counts.
            const int d = std::max({std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                                    std::abs(a.getBlue() - b.getBlue()), std::abs(a.getAlpha() - b.getAlpha())});
            different += d > CHANNEL_TOLERANCE ? 1 : 0;
        }
    // The allowance is truncated to an int, so an image under 100 pixels tolerates no differing
    // pixel.
    EXPECT_LE(different, static_cast<int>(MAX_DIFFERENT_FRACTION * image.getWidth() * image.getHeight()))
        << name << ": " << different << " pixels differ";
}

class Snapshots : public IsolatedTest {
protected:
    Snapshots()
    {
        processor.definitions = {definition("kit", DSPParameter::ALL_PERSISTENCE, {"Rock", "808", "Synth"})};
        processor.initializeAllParameters();
        editor = std::make_unique<TestEditor>(processor, std::vector<juce::String>{});
        editor->setupUI();  // decodes the embedded artwork and fonts
    }

    FakeProcessor processor;
    std::unique_ptr<TestEditor> editor;
    // Keeps each parsed declaration referenced for the fixture's lifetime, since controls receive
    // only a raw pointer to it.
    std::vector<juce::DynamicObject::Ptr> declarations;
};

// A menu's rows drawn through the look-and-feel, as the popup window does.
class MenuRows : public juce::Component {
public:
    // Six 24-pixel rows, one 12-pixel separator and a 24-pixel scroll arrow: 6 × 24 + 12 + 24 =
    // 180.
    explicit MenuRows(ui::PatchLoaderLaF& laf) : laf(laf) { setSize(200, 6 * 24 + 12 + 24); }
    void paint(juce::Graphics& g) override
    {
        laf.drawPopupMenuBackground(g, getWidth(), getHeight());
        int y = 0;
        const auto row = [&](int h) {
            const auto r = juce::Rectangle<int>(0, y, getWidth(), h);
            y += h;
            return r;
        };
        laf.drawPopupMenuSectionHeader(g, row(24), "Factory");
        // The flags follow JUCE's order: separator, active, highlighted, ticked, has submenu.
        laf.drawPopupMenuItem(g, row(24), false, true, false, true, false, "Ticked", {}, nullptr, nullptr);
        laf.drawPopupMenuItem(g, row(24), false, true, true, false, false, "Highlighted", {}, nullptr, nullptr);
        laf.drawPopupMenuItem(g, row(24), false, false, true, false, false, "Disabled", {}, nullptr, nullptr);
        laf.drawPopupMenuItem(g, row(12), true, true, false, false, false, {}, {}, nullptr, nullptr);
        laf.drawPopupMenuItem(g, row(24), false, true, false, false, true, "Submenu", {}, nullptr, nullptr);
        laf.drawPopupMenuItem(g, row(24), false, true, true, false, true, "Open submenu", {}, nullptr, nullptr);
        // The arrow is drawn inside the given width and height from the origin, so the origin
        // moves to the row after the last item (y = 156) with the clip cut to 24 pixels; the saved
        // state is restored when the scope ends.
        juce::Graphics::ScopedSaveState save(g);
        g.setOrigin(0, y);
        g.reduceClipRegion(0, 0, getWidth(), 24);
        laf.drawPopupMenuUpDownArrow(g, getWidth(), 24, false);
    }
    ui::PatchLoaderLaF& laf;
};

TEST_F(Snapshots, PopupMenu)
{
    ui::PatchLoaderLaF laf(editor.get());
    MenuRows rows(laf);
    const auto image = rows.createComponentSnapshot(rows.getLocalBounds(), false, 1.0f);
    // The disabled row is never highlighted: grey text on the menu background.
    EXPECT_EQ(image.getPixelAt(195, 24 * 3 + 12), juce::Colour(ui::PatchLoaderLaF::BACKGROUND));
    // y = 60 is the middle of the third row, the active highlighted one.
    EXPECT_EQ(image.getPixelAt(195, 24 * 2 + 12), juce::Colour(ui::PatchLoaderLaF::HIGHLIGHT));
    expectMatchesGolden(image, "popup_menu");
    int ideal = 0, height = 0;
    // Asked for a standard height of 30, a plain item still reports 24, so the requested height is
    // not used as given.
    laf.getIdealPopupMenuItemSize("-", true, 0, ideal, height);
    EXPECT_EQ(height, 10);
    laf.getIdealPopupMenuItemSize("Kit", false, 30, ideal, height);
    EXPECT_EQ(height, 24);
    EXPECT_EQ(laf.getMenuWindowFlags(), 256);
}

TEST_F(Snapshots, ComboBoxStyles)
{
    // Each style renders a box with "808", id 2, selected, at scales 1 and 2 against separate
    // references.
    for (const auto& [style, name] : {std::pair{"combobox_style", "combo_full"}, std::pair{"simple_combobox_style", "combo_simple"}}) {
        declarations.push_back(declarationFrom(R"({"param_identifier": "kit", "x": 0, "y": 0, "width": 140, "height": 32})"));
        ui::JSComboBox box(editor.get(), declarations.back().get(), processor.byKey("kit"));
        box.addLookAndFeel(ui::StyleFactory::instance().instantiate(style, editor.get()));
        box.setSelectedId(2, juce::dontSendNotification);
        expectMatchesGolden(box.createComponentSnapshot(box.getLocalBounds(), false, 1.0f), juce::String(name) + "_1x");
        expectMatchesGolden(box.createComponentSnapshot(box.getLocalBounds(), false, 2.0f), juce::String(name) + "_2x");
    }
    // The arrow image a look-and-feel picks follows its scale: double resolution at 2.0, not at
    // 1.0.
    ui::JSComboBoxLaF single(editor.get(), ui::JSComboBoxLaF::Style::full, 1.0);
    ui::JSComboBoxLaF twice(editor.get(), ui::JSComboBoxLaF::Style::full, 2.0);
    ASSERT_TRUE(twice.getArrowDown().isValid());
    EXPECT_TRUE(twice.getArrowDown().doubleResolution);
    EXPECT_FALSE(single.getArrowDown().doubleResolution);
}

TEST_F(Snapshots, Labels)
{
    declarations.push_back(declarationFrom(R"({"no_default_listener": true, "x": 0, "y": 0, "width": 120, "height": 36,
        "text": "$NAME $version", "escapeVariables": true, "font": "Poppins-SemiBold.ttf", "font_size": 14, "textAlign": "center",
        "textColor": "B4B4B7", "backgroundColor": "282831", "borderColor": "8B5CF6", "cornerRadius": 8, "border": 2,
        "hoverColors": {"backgroundColor": "8B5CF6", "textColor": "1E1E26"}})"));
    ui::JSLabel label(editor.get(), declarations.back().get(), nullptr);
    // With escapeVariables the $NAME and $version placeholders are replaced when the label is
    // built.
    EXPECT_EQ(label.getText(), "PM-TESK 1.0.0");
    expectMatchesGolden(label.createComponentSnapshot(label.getLocalBounds(), false, 1.0f), "label_normal");
    // mouseEnter switches to the hoverColors pair; this snapshot is compared with its own
    // reference.
    label.mouseEnter(mouseEvent(label, {5, 5}, {}));
    expectMatchesGolden(label.createComponentSnapshot(label.getLocalBounds(), false, 1.0f), "label_hover");
    // Six hex digits give an opaque colour; with eight the first pair is alpha, so "00" makes it
    // fully transparent.
    EXPECT_EQ(ui::JSControlBase::colourFromHex("334454"), juce::Colour(0xFF334454));
    EXPECT_EQ(ui::JSControlBase::colourFromHex("00B4B4B7").getAlpha(), 0);
    EXPECT_EQ(ui::JSLabel::alignmentFor("middle").getFlags(), 0);
}

}  // namespace
}  // namespace tesk::test
