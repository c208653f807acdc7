/*
 * Declares the popup menu look and feel with its colours and sizes, and the combo box look and
 * feel derived from it. The combo box class adds a style, text and box colours, and arrow images.
 * Both keep a raw pointer to the editor they take fonts and images from.
 */
#pragma once
// The dark popup menus (PatchLoaderLaF) and combo boxes (JSComboBoxLaF,
// registered as "combobox_style" and "simple_combobox_style"). Only what
// differs from JUCE's LookAndFeel_V2 is drawn here.
//
// Message thread only.

#include "plugin/base/EnhancedImage.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tesk::ui {

class PluginEditorBase;

class PatchLoaderLaF : public juce::LookAndFeel_V2 {
public:
    // Fills the menu, separators, section headers and scroll arrows, and is the text colour on a
    // highlighted item.
    static constexpr juce::uint32 BACKGROUND = 0xFF31313A;
    static constexpr juce::uint32 TEXT = 0xFFB4B4B7;
    // Fill of a highlighted active item.
    static constexpr juce::uint32 HIGHLIGHT = 0xFFA1A0A5;
    static constexpr juce::uint32 INACTIVE_TEXT = 0xFF666666;
    // Height of every non-separator menu item.
    static constexpr int ITEM_HEIGHT = 24;
    // Left inset of item text, and also the distance of the submenu arrow from the right edge.
    static constexpr int TEXT_X = 24;

    explicit PatchLoaderLaF(PluginEditorBase* editor);

    void drawPopupMenuBackground(juce::Graphics& g, int width, int height) override;
    int getMenuWindowFlags() override;
    void getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator, int standardMenuItemHeight, int& idealWidth,
                                   int& idealHeight) override;
    void drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                           bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                           const juce::String& shortcutKeyText, const juce::Drawable* icon,
                           const juce::Colour* textColour) override;
    void drawPopupMenuUpDownArrow(juce::Graphics& g, int width, int height, bool isScrollUpArrow) override;
    void drawPopupMenuSectionHeader(juce::Graphics& g, const juce::Rectangle<int>& area, const juce::String& name) override;
    // The same font measures items in getIdealPopupMenuItemSize, so sizes match what is drawn.
    juce::Font getPopupMenuFont() override { return menuFont; }

protected:
    // The editor's image for fileName at its current density, or an invalid image without an
    // editor or file.
    EnhancedImage image(const juce::String& fileName) const;

    // Not owned and may be null.
    PluginEditorBase* editor;
    juce::Font menuFont;
    juce::Font headerFont;
};

class JSComboBoxLaF : public PatchLoaderLaF {
public:
    enum class Style { full, simple };

    // scale: the main display's (1 without a display); 2 or more takes the
    // "@2x" arrow images.
    JSComboBoxLaF(PluginEditorBase* editor, Style style, double scale = mainDisplayScale());

    static double mainDisplayScale();

    void drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                      int buttonH, juce::ComboBox& box) override;
    juce::Label* createComboBoxTextBox(juce::ComboBox& box) override;
    void positionComboBoxText(juce::ComboBox& box, juce::Label& label) override;
    juce::Font getComboBoxFont(juce::ComboBox&) override { return textFont; }

    const EnhancedImage& getArrowDown() const { return arrowDown; }

private:
    juce::Justification justification;
    // Colour of the combo box text.
    juce::Colour textColour{0xFFA1A0A5};
    // Fill and outline colour of the box.
    juce::Colour boxColour{0xFF282831};
    juce::Colour arrowColour;
    bool drawArrow;
    juce::Font textFont;
    // Loaded once at construction from keys set by the scale; a later density change does not
    // reload them.
    EnhancedImage arrowUp, arrowDown;
};

}  // namespace tesk::ui
