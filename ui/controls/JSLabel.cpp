/*
 * Builds text controls from a declaration object: a label whose text, font, alignment, colour
 * sets, corners, border, background image and drop shadow come from declared properties, and a
 * value display that shows a bound parameter's text. applyProperties copies the declaration into
 * the component and into fields that paint reads. The mouse handlers only set the hovered and
 * pressed flags that choose the colour set, and a release inside the label may change the editor's
 * UI state.
 */
#include "ui/controls/JSLabel.h"

#include "ui/PluginEditorBase.h"
#include "ui/controls/ImageFrames.h"

namespace tesk::ui {

juce::String JSLabel::escapeVariables(const juce::String& text)
{
    // Each placeholder is replaced wherever it occurs. "$BIT" is matched case-sensitively and the
    // others ignore case, so "$version" is replaced too.
    return text.replace("$VERSION", PluginEditorBase::VERSION, true)
        .replace("$NAME", PluginProcessorBase::PRODUCT_NAME, true)
        .replace("$BIT", "64", false)
        .replace("$BUILD", PluginEditorBase::BUILD_NUMBER, true)
        .replace("$OS", "L", true);
}

// Only exact lower-case names match; any other name, including an empty one, gives a justification
// with no flags set.
juce::Justification JSLabel::alignmentFor(const juce::String& name)
{
    if (name == "left")
        return juce::Justification::left;
    if (name == "right")
        return juce::Justification::right;
    if (name == "center")
        return juce::Justification::horizontallyCentred;
    if (name == "justified")
        return juce::Justification::horizontallyJustified;
    return juce::Justification(0);
}

JSLabel::JSLabel(PluginEditorBase* owner, juce::DynamicObject* declared, DSPParameter* bound)
    : JSControlBase(*this, owner, declared, bound)
{
    // The state triggers are read before setup runs, so they exist before the label handles any
    // mouse event.
    if (has("ui_state_trigger"))
        setupStateTriggers(get("ui_state_trigger"));
    setup();
}

JSLabel::ColourSet JSLabel::readSet(const juce::var& object, const ColourSet& fallback) const
{
    const auto colour = [&object](const char* key, juce::Colour otherwise) {
        // Each key falls back on its own: an object that gives only textColor keeps the fallback's
        // background and border.
        return object.hasProperty(key) ? colourFromHex(object.getProperty(key, {}).toString()) : otherwise;
    };
    return {colour("textColor", fallback.text), colour("backgroundColor", fallback.background),
            colour("borderColor", fallback.border)};
}

void JSLabel::reLookupImages()
{
    background = findImage(JSControlBase::editor, getString("backgroundImage"));
}

void JSLabel::applyProperties()
{
    setBounds(declaredBounds());
    if (has("identifier"))
        setComponentID(getString("identifier"));
    auto text = getString("text");
    if (getBool("escapeVariables"))
        text = escapeVariables(text);
    setText(text, juce::dontSendNotification);
    if (JSControlBase::editor != nullptr && has("font"))
        if (const auto* font = JSControlBase::editor->lookupFont(getString("font")))
            setFont(font->withHeight(static_cast<float>(getDouble("font_size", 14.0))));
    // font_size alone applies only when no "font" is declared. If the named font is not found, the
    // font is left unchanged and font_size is ignored.
    if (!has("font") && has("font_size"))
        setFont(juce::Font(static_cast<float>(getDouble("font_size", 14.0))));
    setJustificationType(alignmentFor(getString("textAlign")));
    // Keys missing from the declaration keep the previous normal colour rather than going back to
    // white text on a transparent background.
    normal = readSet(juce::var(declaration.get()), normal);
    // Hover and pressed sets are read after normal and fall back on it, so a hoverColors object
    // with only textColor changes just the text on hover.
    hover = readSet(get("hoverColors"), normal);
    pressedSet = readSet(get("pressedColors"), normal);
    cornerRadius = std::max(0, getInt("cornerRadius"));
    border = std::max(0, getInt("border"));
    if (has("backgroundImage")) {
        reLookupImages();
        if (JSControlBase::editor != nullptr)
            JSControlBase::editor->registerRetinaEnabledControl(this);
    }
    if (has("shadowRadius")) {
        const auto colour = has("shadowColor") ? colourFromHex(getString("shadowColor"))
                                               : juce::Colours::black.withAlpha(static_cast<float>(getDouble("shadowAlpha", 0.5)));
        const auto offset = get("shadowOffset");
        // shadowOffset may be an [x, y] array or one number used for both axes, so 3 gives (3, 3).
        // The shadow radius is kept in 0..200.
        const juce::Point<int> shift = offset.isArray() && offset.size() >= 2
                                           ? juce::Point<int>(static_cast<int>(offset[0]), static_cast<int>(offset[1]))
                                           : juce::Point<int>(getInt("shadowOffset"), getInt("shadowOffset"));
        shadower = std::make_unique<juce::DropShadower>(
            juce::DropShadow(colour, juce::jlimit(0, 200, getInt("shadowRadius")), shift));
        shadower->setOwner(this);
    }
}

const JSLabel::ColourSet& JSLabel::currentColours() const
{
    // Pressed colours need both flags, so a press whose pointer is outside the label shows the
    // normal set.
    return pressed && hovered ? pressedSet : hovered ? hover : normal;
}

void JSLabel::paint(juce::Graphics& g)
{
    const auto& colours = currentColours();
    const auto area = getLocalBounds().toFloat();
    if (background.isValid())
        g.drawImage(background.image, area);
    // The background colour is filled over the image, and it defaults to transparent so the image
    // stays visible.
    if (cornerRadius >= 1) {
        g.setColour(colours.background);
        g.fillRoundedRectangle(area, static_cast<float>(cornerRadius));
    } else {
        g.fillAll(colours.background);
    }
    if (border >= 1) {
        g.setColour(colours.border);
        // The stroke is centred on its path, so insetting by half the width keeps it inside the
        // bounds: a border of 4 insets the rectangle by 2.
        const float half = static_cast<float>(border) * 0.5f;
        g.drawRoundedRectangle(area.reduced(half), static_cast<float>(cornerRadius), static_cast<float>(border));
    }
    if (!isBeingEdited()) {
        g.setColour(colours.text);
        g.setFont(getFont());
        // The line count is the height over the font height, at least 1: a 40-pixel label with a
        // 14-pixel font allows 2 lines.
        g.drawFittedText(getText(), getBorderSize().subtractedFrom(getLocalBounds()), getJustificationType(),
                         std::max(1, static_cast<int>(static_cast<float>(getHeight()) / getFont().getHeight())),
                         getMinimumHorizontalScale());
    }
}

void JSLabel::mouseEnter(const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void JSLabel::mouseExit(const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void JSLabel::mouseDown(const juce::MouseEvent&)
{
    pressed = true;
    repaint();
}

void JSLabel::mouseUp(const juce::MouseEvent& event)
{
    pressed = false;
    repaint();
    // Hover is taken from the release point because a press can end elsewhere. The trigger fires
    // only for a release inside the label and switches the group to its first listed state.
    hovered = getLocalBounds().contains(event.getPosition());
    if (hovered && hasStateTrigger() && JSControlBase::editor != nullptr)
        JSControlBase::editor->changeUIState(triggerGroup, triggerStates.front());
}

// ---- JSValueDisplay ----

JSValueDisplay::JSValueDisplay(PluginEditorBase* owner, juce::DynamicObject* declared, DSPParameter* bound)
    : JSControlBase(*this, owner, declared, bound)
{
    if (parameter != nullptr)
        setText(parameter->getText(), juce::dontSendNotification);
    setup();
}

void JSValueDisplay::applyProperties()
{
    setBounds(declaredBounds());
    if (JSControlBase::editor != nullptr && has("font"))
        if (const auto* font = JSControlBase::editor->lookupFont(getString("font")))
            setFont(font->withHeight(static_cast<float>(getDouble("font_size", 14.0))));
    if (has("textColor"))
        setHexColour(juce::Label::textColourId, getString("textColor"));
    // textAlign defaults to "center", and vertical centring is always added to the horizontal
    // flag.
    setJustificationType(juce::Justification(JSLabel::alignmentFor(getString("textAlign", "center")).getFlags() | juce::Justification::verticallyCentred));
    // The display takes no clicks for itself or its children, so clicks reach what lies behind it.
    setInterceptsMouseClicks(false, false);
}

}  // namespace tesk::ui
