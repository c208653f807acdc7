/*
 * Draws the plugin's dark popup menus and its two combo box styles on top of JUCE's
 * LookAndFeel_V2. Both classes take fonts and images from the owning editor. Menu icons come
 * through the editor's lookupImage, which follows its pixel-density choice. The combo box arrows
 * come straight from the processor's image cache, under keys chosen from the display scale passed
 * in. With no editor, fonts fall back to JUCE's default font at the same height and every image is
 * invalid, so icons and arrows are skipped.
 */
#include "ui/LookAndFeels.h"

#include "ui/PluginEditorBase.h"
#include "ui/Resources.h"

namespace tesk::ui {
namespace {

// Returns the embedded Poppins font at the given height, or the default font when there is no
// editor or the font was not loaded.
juce::Font poppins(PluginEditorBase* editor, float height)
{
    if (editor != nullptr)
        if (const auto* font = editor->lookupFont("Poppins-Regular.ttf"))
            return font->withHeight(height);
    return juce::Font(height);
}

// The image itself, bypassing the editor's pixel-density choice.
EnhancedImage exactImage(PluginEditorBase* editor, const juce::String& key)
{
    if (editor == nullptr)
        return {};
    // Reads the cache by exact key, so the caller decides between the normal and the
    // double-resolution file.
    const auto& cache = editor->getProcessor().getImageCache();
    const auto found = cache.find(key);
    return found != cache.end() ? found->second : EnhancedImage();
}

}  // namespace

// Both fonts are fixed here; header text gets extra letter spacing.
PatchLoaderLaF::PatchLoaderLaF(PluginEditorBase* owner)
    : editor(owner), menuFont(poppins(owner, 16.0f)), headerFont(poppins(owner, 16.0f).withExtraKerningFactor(0.08f))
{
    // The menu window's own background colour is transparent; the visible fill comes from
    // drawPopupMenuBackground.
    setColour(juce::PopupMenu::backgroundColourId, juce::Colours::transparentBlack);
}

EnhancedImage PatchLoaderLaF::image(const juce::String& fileName) const
{
    if (editor == nullptr)
        return {};
    const auto* found = editor->lookupImage(fileName);
    return found != nullptr ? *found : EnhancedImage();
}

void PatchLoaderLaF::drawPopupMenuBackground(juce::Graphics& g, int, int)
{
    g.fillAll(juce::Colour(BACKGROUND));
}

int PatchLoaderLaF::getMenuWindowFlags()
{
    // Only a drop shadow is requested for menu windows.
    return juce::ComponentPeer::windowHasDropShadow;
}

void PatchLoaderLaF::getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                               int& idealWidth, int& idealHeight)
{
    if (isSeparator) {
        // Separators are 50 wide and half the standard item height, so 24 gives 12; with no
        // standard height they are 10 high.
        idealWidth = 50;
        idealHeight = standardMenuItemHeight > 0 ? standardMenuItemHeight / 2 : 10;
        return;
    }
    idealHeight = ITEM_HEIGHT;
    // TEXT_X is added on both sides: the left margin holds the tick and the right one the submenu
    // arrow. Text 100 pixels wide gives 148.
    idealWidth = menuFont.getStringWidth(text) + 2 * TEXT_X;
}

void PatchLoaderLaF::drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                       bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                       const juce::String& text, const juce::String&, const juce::Drawable*,
                                       const juce::Colour*)
{
    if (isSeparator) {
        g.setColour(juce::Colour(BACKGROUND));
        g.fillRect(area);
        return;
    }
    // Disabled items never show the highlight.
    const bool highlighted = isHighlighted && isActive;
    juce::Colour textColour(isActive ? TEXT : INACTIVE_TEXT);
    if (highlighted) {
        g.setColour(juce::Colour(HIGHLIGHT));
        g.fillRect(area);
        textColour = juce::Colour(BACKGROUND);
    }
    if (isTicked) {
        // The tick is centred 12 pixels right of and below the item's top-left corner, inside the
        // TEXT_X margin.
        if (const auto tick = image("Icon Selected.png"); tick.isValid())
            g.drawImage(tick.image, juce::Rectangle<int>(tick.logicalWidth(), tick.logicalHeight())
                                        .withCentre({area.getX() + 12, area.getY() + 12})
                                        .toFloat());
        // A ticked item keeps the normal text colour even when disabled, unless it is highlighted.
        if (!highlighted)
            textColour = juce::Colour(TEXT);
    }
    g.setColour(textColour);
    g.setFont(menuFont);
    g.drawText(text, area.withTrimmedLeft(TEXT_X), juce::Justification::centredLeft, true);
    if (hasSubMenu && isActive) {
        // The highlighted variant is drawn on the highlight fill; the arrow starts TEXT_X from the
        // right edge and is vertically centred.
        if (const auto arrow = image(highlighted ? "Icon Next Level Pos.png" : "Icon Next Level Neg.png"); arrow.isValid())
            g.drawImage(arrow.image, juce::Rectangle<int>(arrow.logicalWidth(), arrow.logicalHeight())
                                         .withPosition(area.getRight() - TEXT_X, area.getCentreY() - arrow.logicalHeight() / 2)
                                         .toFloat());
    }
}

void PatchLoaderLaF::drawPopupMenuUpDownArrow(juce::Graphics& g, int width, int height, bool isScrollUpArrow)
{
    g.fillAll(juce::Colour(BACKGROUND));
    const float h = static_cast<float>(height);
    const float cx = static_cast<float>(width) * 0.5f;
    juce::Path triangle;
    // The triangle spans 30% to 60% of the height and is 0.6 times the height wide: for height 20,
    // it runs from y 6 to 12 and is 12 pixels wide.
    if (isScrollUpArrow)
        triangle.addTriangle(cx, 0.3f * h, cx - 0.3f * h, 0.6f * h, cx + 0.3f * h, 0.6f * h);
    else
        triangle.addTriangle(cx - 0.3f * h, 0.3f * h, cx + 0.3f * h, 0.3f * h, cx, 0.6f * h);
    g.setColour(juce::Colour(TEXT));
    g.fillPath(triangle);
}

void PatchLoaderLaF::drawPopupMenuSectionHeader(juce::Graphics& g, const juce::Rectangle<int>& area,
                                                const juce::String& name)
{
    g.setColour(juce::Colour(BACKGROUND));
    g.fillRect(area);
    g.setColour(juce::Colour(TEXT));
    g.setFont(headerFont);
    // Text is inset 10 pixels on the left and 5 at the top and bottom.
    g.drawText(name.toUpperCase(), area.getX() + 10, area.getY() + 5, area.getWidth() - 10, area.getHeight() - 10,
               juce::Justification::centredLeft, true);
}

// ---- JSComboBoxLaF ----

double JSComboBoxLaF::mainDisplayScale()
{
    // Returns 1.0 when there is no primary display.
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return display->scale;
    return 1.0;
}

// Full style gives centred text, a light arrow colour and a drawn arrow; simple style gives
// right-aligned text, a darker arrow colour and no arrow.
JSComboBoxLaF::JSComboBoxLaF(PluginEditorBase* owner, Style style, double scale)
    : PatchLoaderLaF(owner),
      justification(style == Style::full ? juce::Justification::centred : juce::Justification::centredRight),
      arrowColour(style == Style::full ? 0xFFB4B4B7 : 0xFF334454),
      drawArrow(style == Style::full),
      textFont(poppins(owner, 16.0f))
{
    // A scale of 2 or more takes the "@2x" files; the editor's own retina flag is not consulted.
    const bool twice = scale >= 2.0;
    const auto key = [twice](const char* file) { return twice ? doubleResolutionKey(file) : resourceKey(file, true); };
    arrowUp = exactImage(owner, key("Icon Arrow Up.png"));
    arrowDown = exactImage(owner, key("Icon Arrow Down.png"));
}

void JSComboBoxLaF::drawComboBox(juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox&)
{
    // Reduced by 1 so the 2-pixel outline stays inside the bounds; fill and outline share one
    // colour.
    const auto area = juce::Rectangle<int>(width, height).toFloat().reduced(1.0f);
    g.setColour(boxColour);
    g.fillRoundedRectangle(area, 3.0f);
    g.drawRoundedRectangle(area, 3.0f, 2.0f);
    if (drawArrow && arrowDown.isValid()) {
        const int w = arrowDown.logicalWidth(), h = arrowDown.logicalHeight();
        g.setColour(arrowColour);
        // The arrow sits 23 pixels from the right and 2 pixels below centre; the last argument
        // paints the image's alpha with arrowColour instead of the image's own colours.
        g.drawImage(arrowDown.image, juce::Rectangle<int>(width - 23, (height - h) / 2 + 2, w, h).toFloat(),
                    juce::RectanglePlacement::stretchToFit, true);
    }
}

juce::Label* JSComboBoxLaF::createComboBoxTextBox(juce::ComboBox&)
{
    // The combo box takes ownership of the returned label.
    return new juce::Label();
}

void JSComboBoxLaF::positionComboBoxText(juce::ComboBox& box, juce::Label& label)
{
    label.setBounds(box.getLocalBounds());
    label.setFont(textFont);
    label.setJustificationType(justification);
    label.setColour(juce::Label::textColourId, textColour);
    // Border sizes are 4 top, 10 left, 7 bottom and 10 right.
    label.setBorderSize(juce::BorderSize<int>(4, 10, 7, 10));
}

}  // namespace tesk::ui
