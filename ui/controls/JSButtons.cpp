/*
 * Buttons built from a declared property object. Each constructor attaches whatever listener it
 * needs and then calls setup(). applyProperties reads the declared text, images and bounds.
 * paintButton draws through the shared ButtonImages helper and falls back to the stock TextButton
 * look when no image was drawn. JSNextPrevButton attaches a listener only when bound to a
 * parameter, and JSButtonStateTrigger only when a state trigger is declared and an editor exists.
 * Each destructor removes the listener its constructor added.
 */
#include "ui/controls/JSButtons.h"

#include "ui/PluginEditorBase.h"
#include "ui/controls/ParameterRange.h"

namespace tesk::ui {
namespace {

// Uses the editor's named font at "font_size" (14 when undeclared) when "font" names a font the
// editor knows. If the lookup fails, it falls through to a plain font, but only when a size was
// declared. With neither, it returns nullopt, and the paint code then uses its own 14-point
// default.
std::optional<juce::Font> declaredFont(PluginEditorBase* editor, const JSControlBase& control)
{
    const float size = static_cast<float>(control.getDouble("font_size", 14.0));
    if (editor != nullptr && control.has("font"))
        if (const auto* font = editor->lookupFont(control.getString("font")))
            return font->withHeight(size);
    if (control.has("font_size"))
        return juce::Font(size);
    return std::nullopt;
}

}  // namespace

// ---- ButtonImages ----

void ButtonImages::load(PluginEditorBase* editor, const JSControlBase& control)
{
    // Cleared first so that reloading a declaration without "images" does not keep frames from an
    // earlier load.
    strip = {};
    if (control.has("images"))
        strip.load(editor, control.get("images"));
    // The three single images are looked up again on every load, so a reload replaces all of them.
    normal = findImage(editor, control.getString("file_name_image"));
    pressed = findImage(editor, control.getString("file_name_image_pressed"));
    hovered = findImage(editor, control.getString("file_name_image_hovered"));
}

// The strip's frame size wins. Otherwise the normal image's logical size is used. Pressed or
// hovered images on their own give an empty rectangle.
juce::Rectangle<int> ButtonImages::naturalSize() const
{
    if (!strip.empty())
        return strip.frameSize();
    if (normal.isValid())
        return {normal.logicalWidth(), normal.logicalHeight()};
    return {};
}

int ButtonImages::frameFor(bool over, bool down) const
{
    // Pressed takes frame 2, hover frame 1, idle frame 0. The result is clamped to the last strip
    // frame: a two-frame strip shows frame 1 when pressed, and an empty strip gives max(0, -1) =
    // 0.
    const int frame = down ? 2 : over ? 1 : 0;
    return std::min(frame, std::max(0, strip.count() - 1));
}

bool ButtonImages::paint(juce::Graphics& g, juce::Rectangle<int> area, bool over, bool down) const
{
    if (!strip.empty()) {
        strip.drawStretched(g, frameFor(over, down), area.toFloat());
        return true;
    }
    // The pressed image is used only while down and valid, and the hovered image only while over,
    // not down, and valid. A press with no pressed image shows the normal image, not the hovered
    // one.
    const EnhancedImage& shown = down && pressed.isValid() ? pressed : (over && !down && hovered.isValid()) ? hovered : normal;
    // False tells the caller nothing was drawn, so it paints the default look instead.
    if (!shown.isValid())
        return false;
    drawImageCentred(g, shown, area);
    return true;
}

// ---- JSImageButton ----

JSImageButton::JSImageButton(PluginEditorBase* owner, juce::DynamicObject* declared, DSPParameter* bound)
    : JSControlBase(*this, owner, declared, bound)
{
    // The listener is a member, added here and removed in the destructor, so it lives exactly as
    // long as the button.
    addListener(&listener);
    setup();
}

JSImageButton::~JSImageButton()
{
    removeListener(&listener);
}

void JSImageButton::reLookupImages()
{
    images.load(editor, *this);
}

void JSImageButton::applyProperties()
{
    if (has("identifier"))
        setComponentID(getString("identifier"));
    setButtonText(getString("text"));
    reLookupImages();
    // Registration happens only when at least one image was found.
    if (images.any() && editor != nullptr)
        editor->registerRetinaEnabledControl(this);
    auto bounds = declaredBounds();
    // The image size replaces the declared width and height but keeps the declared position. For
    // example, a 40x20 normal image with declared bounds (10, 10, 100, 30) gives (10, 10, 40, 20).
    if (getBool("image_defines_control_size") && images.any())
        bounds.setSize(images.naturalSize().getWidth(), images.naturalSize().getHeight());
    setBounds(bounds);
}

void JSImageButton::paintButton(juce::Graphics& g, bool over, bool down)
{
    // No usable image, so the ordinary text button is drawn.
    if (!images.paint(g, getLocalBounds(), over, down))
        juce::TextButton::paintButton(g, over, down);
}

// ---- JSNextPrevButton ----

JSNextPrevButton::JSNextPrevButton(PluginEditorBase* owner, juce::DynamicObject* declared, DSPParameter* bound, bool forward)
    : JSControlBase(*this, owner, declared, bound)
{
    // Computed even without a parameter, but only used inside the branch below.
    const auto range = ParameterRange::of(parameter);
    if (parameter != nullptr) {
        currentValue = parameter->currentUIValue();
        // The getter lambda reads currentValue, which update() keeps in step with the parameter,
        // so the listener always steps from the latest value. The other fields pass the range's
        // minimum, maximum, step count and the parameter's index.
        JSNextPrevButtonListener::Target target{[this] { return currentValue; }, static_cast<float>(range.minimum),
                                                static_cast<float>(range.maximum), range.steps,
                                                parameter->getParamIndexFromAllSources()};
        // Stays empty when there is no owning editor; the listener receives it as is.
        ValueCallback callback;
        if (owner != nullptr)
            callback = [owner](int i, float v) { owner->valueUpdateCallback(i, v); };
        listener = std::make_unique<JSNextPrevButtonListener>(callback, target, forward);
        addListener(listener.get());
    }
    setup();
}

JSNextPrevButton::~JSNextPrevButton()
{
    if (listener != nullptr)
        removeListener(listener.get());
}

// A position is required; the size may come either from declared dimensions or from the image.
bool JSNextPrevButton::propertiesSane() const
{
    return hasPlacementProperties() && (hasDimensionProperties() || getBool("image_defines_control_size"));
}

void JSNextPrevButton::reLookupImages()
{
    images.load(editor, *this);
}

void JSNextPrevButton::applyProperties()
{
    setButtonText(getString("text"));
    reLookupImages();
    if (images.any() && editor != nullptr)
        editor->registerRetinaEnabledControl(this);
    auto bounds = declaredBounds();
    if (getBool("image_defines_control_size") && images.any())
        bounds.setSize(images.naturalSize().getWidth(), images.naturalSize().getHeight());
    setBounds(bounds);
}

void JSNextPrevButton::paintButton(juce::Graphics& g, bool over, bool down)
{
    if (!images.paint(g, getLocalBounds(), over, down))
        juce::TextButton::paintButton(g, over, down);
}

// ---- JSButtonStateTrigger ----

JSButtonStateTrigger::JSButtonStateTrigger(PluginEditorBase* owner, juce::DynamicObject* declared, DSPParameter* bound)
    : JSControlBase(*this, owner, declared, bound)
{
    // Only the first declared state is passed to the listener; propertiesSane accepts exactly one
    // state.
    if (has("ui_state_trigger"))
        setupStateTriggers(get("ui_state_trigger"));
    if (hasStateTrigger() && owner != nullptr) {
        listener = std::make_unique<JSButtonStateTriggerListener>(
            [owner](const juce::String& g, const juce::String& s, bool r) { owner->uiStateCallback(g, s, r); },
            triggerGroup, triggerStates.front());
        addListener(listener.get());
    }
    setup();
}

JSButtonStateTrigger::~JSButtonStateTrigger()
{
    if (listener != nullptr)
        removeListener(listener.get());
}

bool JSButtonStateTrigger::propertiesSane() const
{
    // A missing or non-object "ui_state_trigger" yields no "states" array, so the check fails
    // instead of reading a list.
    const auto trigger = get("ui_state_trigger");
    const auto* states = trigger.getProperty("states", {}).getArray();
    return trigger.isObject() && trigger.hasProperty("group_name") && states != nullptr && states->size() == 1
           && hasPlacementProperties() && hasDimensionProperties();
}

void JSButtonStateTrigger::reLookupImages()
{
    images.load(editor, *this);
}

void JSButtonStateTrigger::applyProperties()
{
    if (has("identifier"))
        setComponentID(getString("identifier"));
    setButtonText(getString("text"));
    reLookupImages();
    if (images.any() && editor != nullptr)
        editor->registerRetinaEnabledControl(this);
    auto bounds = declaredBounds();
    if (getBool("image_defines_control_size") && images.any())
        bounds.setSize(images.naturalSize().getWidth(), images.naturalSize().getHeight());
    setBounds(bounds);
    // Left as nullopt when neither a known font nor a size is declared; paintButton then uses 14
    // points.
    font = declaredFont(editor, *this);
    // Text defaults to white. The pressed colour defaults to the text colour, and the disabled
    // colour defaults to the text colour at half alpha.
    text = has("textColor") ? colourFromHex(getString("textColor")) : juce::Colours::white;
    textPressed = has("textColorPressed") ? colourFromHex(getString("textColorPressed")) : text;
    textDisabled = has("textColorDisabled") ? colourFromHex(getString("textColorDisabled")) : text.withAlpha(0.5f);
    withoutBackground = getBool("button_without_background");
    leftJustified = getString("text_justification") == "left";
    if (has("border_size"))
        setConnectedEdges(0);
}

void JSButtonStateTrigger::paintButton(juce::Graphics& g, bool over, bool down)
{
    // Three cases follow. If nothing was drawn and a background is allowed, the stock button
    // paints itself with its own text. If a strip was drawn, no text is added, since the strip
    // frames carry the whole look. If a single image was drawn, or the button is without
    // background, the declared text is drawn on top.
    const bool drewImage = images.paint(g, getLocalBounds(), over, down);
    if (!drewImage && !withoutBackground) {
        juce::TextButton::paintButton(g, over, down);
        return;
    }
    if (images.strip.empty() || !drewImage) {
        // The disabled colour takes precedence over the pressed colour.
        g.setColour(!isEnabled() ? textDisabled : down ? textPressed : text);
        g.setFont(font.value_or(juce::Font(14.0f)));
        // The text is inset by the border, with negative values treated as 0. For example, a
        // border of 3 on a 100x30 button leaves a 94x24 text area.
        const int border = std::max(0, getInt("border_size", 0));
        g.drawText(getButtonText(), getLocalBounds().reduced(border),
                   leftJustified ? juce::Justification::centredLeft : juce::Justification::centred);
    }
}

// ---- JSRCTextButton ----

JSRCTextButton::JSRCTextButton(PluginEditorBase* owner, juce::DynamicObject* declared, DSPParameter* bound)
    : JSControlBase(*this, owner, declared, bound)
{
    setup();
}

void JSRCTextButton::reLookupImages()
{
    // Both file names are read from the "images" object; a missing property gives an empty name.
    const auto images = get("images");
    image = findImage(editor, images.getProperty("filename", {}).toString());
    imagePressed = findImage(editor, images.getProperty("filename_pressed", {}).toString());
}

void JSRCTextButton::applyProperties()
{
    setBounds(declaredBounds());
    setButtonText(getString("text"));
    font = declaredFont(editor, *this);
    // Bold applies only when a font was declared. The 14-point fallback in paintButton is not
    // bold.
    if (font && getBool("font_bold"))
        font = font->boldened();
    // The current member values act as defaults, so an undeclared corner size or outline thickness
    // keeps 4 and 1, or whatever was applied before.
    cornerSize = static_cast<float>(getDouble("corner_size", cornerSize));
    outlineThickness = static_cast<float>(getDouble("outline_thickness", outlineThickness));
    if (const auto colours = get("colours"); colours.isObject()) {
        // Each colour is overridden only when its key is present in "colours"; otherwise the
        // current value stays.
        const auto colour = [&colours](const char* key, juce::Colour fallback) {
            return colours.hasProperty(key) ? colourFromHex(colours.getProperty(key, {}).toString()) : fallback;
        };
        button = colour("button", button);
        buttonPressed = colour("button_pressed", buttonPressed);
        text = colour("text", text);
        textPressed = colour("text_pressed", textPressed);
        outline = colour("outline", outline);
        outlinePressed = colour("outline_pressed", outlinePressed);
    }
    if (has("images")) {
        reLookupImages();
        if (editor != nullptr)
            editor->registerRetinaEnabledControl(this);
    }
}

void JSRCTextButton::paintButton(juce::Graphics& g, bool, bool down)
{
    // When pressed and no pressed image exists, the normal image is shown instead.
    const auto& shown = down && imagePressed.isValid() ? imagePressed : image;
    if (shown.isValid()) {
        // The image is stretched over the whole button, and the text is still drawn over it.
        g.drawImage(shown.image, getLocalBounds().toFloat());
    } else {
        // The area shrinks by half the stroke so an outline centred on the edge stays inside the
        // bounds. For example, thickness 2 on 100x30 gives (1, 1, 98, 28).
        const auto area = getLocalBounds().toFloat().reduced(outlineThickness * 0.5f);
        g.setColour(down ? buttonPressed : button);
        g.fillRoundedRectangle(area, cornerSize);
        // A thickness of 0 draws a filled shape with no outline.
        if (outlineThickness > 0.0f) {
            g.setColour(down ? outlinePressed : outline);
            g.drawRoundedRectangle(area, cornerSize, outlineThickness);
        }
    }
    g.setColour(down ? textPressed : text);
    g.setFont(font.value_or(juce::Font(14.0f)));
    g.drawText(getButtonText(), getLocalBounds(), juce::Justification::centred);
}

}  // namespace tesk::ui
