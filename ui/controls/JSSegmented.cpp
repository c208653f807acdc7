/*
 * Implements two selector buttons bound to a parameter: one splits its bounds into a row or column
 * of equal segments, the other into a grid of items. Each keeps a selected index. update sets it
 * from a plain parameter value, and a left-button release sets it from the pointer position before
 * the base button's mouseUp runs. paintButton draws from that index, and getButtonValue reports
 * it. The listener, created only when there is an editor, forwards to the editor's
 * valueUpdateCallback.
 */
#include "ui/controls/JSSegmented.h"

#include "ui/PluginEditorBase.h"

#include <cmath>

namespace tesk::ui {
namespace {

// This is the highest parameter maximum that still uses the kit grid and image; larger maxima use
// the character layout.
constexpr int KIT_LAYOUT_MAXIMUM = 4;

// Rounds half up after clamping to ±1e6, so the int cast cannot overflow, and NaN or infinity
// gives 0. For example, 2.5 gives 3 and -0.6 gives -1, which callers then clamp to 0.
int nearest(float plain)
{
    return std::isfinite(plain) ? static_cast<int>(std::floor(juce::jlimit(-1.0e6f, 1.0e6f, plain) + 0.5f)) : 0;
}

}  // namespace

// ---- JSSegmentedButton ----

JSSegmentedButton::JSSegmentedButton(PluginEditorBase* owner, juce::DynamicObject* declared, DSPParameter* bound)
    : JSControlBase(*this, owner, declared, bound)
{
    // segments stays within 1..MAX_FRAMES, so the divisions by segments in segmentAt and
    // paintButton never divide by zero.
    segments = juce::jlimit(1, MAX_FRAMES, getInt("segments", 1));
    horizontal = getBool("horizontal");
    inverted = getBool("inverted");
    if (owner != nullptr) {
        listener = std::make_unique<JSSegmentedButtonListener>([owner](int i, float v) { owner->valueUpdateCallback(i, v); });
        addListener(listener.get());
    }
    // update only stores the index and repaints, so the initial value is shown without notifying
    // the listener.
    if (parameter != nullptr)
        update(parameter->currentUIValue());
    setup();
}

JSSegmentedButton::~JSSegmentedButton()
{
    // The listener is detached before the member that owns it is destroyed, so the button is never
    // left pointing at a deleted listener.
    if (listener != nullptr)
        removeListener(listener.get());
}

bool JSSegmentedButton::propertiesSane() const
{
    // Requires at least one declared segment, a placement, and either declared dimensions or the
    // flag that takes the size from the "off" image.
    return getInt("segments", 0) >= 1 && hasPlacementProperties()
           && (hasDimensionProperties() || getBool("image_defines_control_size"));
}

void JSSegmentedButton::reLookupImages()
{
    const auto images = get("images");
    on = findImage(editor, images.getProperty("on", {}).toString());
    off = findImage(editor, images.getProperty("off", {}).toString());
}

void JSSegmentedButton::applyProperties()
{
    reLookupImages();
    if (editor != nullptr)
        editor->registerRetinaEnabledControl(this);
    auto bounds = declaredBounds();
    // The "off" image's logical size replaces the declared size only when the flag is set and that
    // image was found.
    if (getBool("image_defines_control_size") && off.isValid())
        bounds.setSize(off.logicalWidth(), off.logicalHeight());
    setBounds(bounds);
}

void JSSegmentedButton::update(float plainValue)
{
    // Negative or too large values select the nearest segment that exists.
    selected = juce::jlimit(0, segments - 1, nearest(plainValue));
    repaint();
}

int JSSegmentedButton::segmentAt(juce::Point<int> p) const
{
    if (!getLocalBounds().contains(p))
        return -1;
    const int size = horizontal ? getWidth() : getHeight();
    const int position = horizontal ? p.x : p.y;
    // Integer arithmetic picks the segment: width 120, 3 segments and x 85 give 255 / 120 = 2, or
    // 0 when inverted.
    const int segment = size > 0 ? juce::jlimit(0, segments - 1, position * segments / size) : 0;
    return inverted ? segments - 1 - segment : segment;
}

void JSSegmentedButton::paintButton(juce::Graphics& g, bool, bool)
{
    const auto area = getLocalBounds().toFloat();
    if (off.isValid())
        g.drawImage(off.image, area);
    if (!on.isValid())
        return;
    // An inverted button draws the selection mirrored, to match segmentAt.
    const int shown = inverted ? segments - 1 - selected : selected;
    const float fraction = 1.0f / static_cast<float>(segments);
    const auto part = horizontal ? juce::Rectangle<float>(area.getWidth() * fraction * static_cast<float>(shown), 0.0f,
                                                          area.getWidth() * fraction, area.getHeight())
                                 : juce::Rectangle<float>(0.0f, area.getHeight() * fraction * static_cast<float>(shown),
                                                          area.getWidth(), area.getHeight() * fraction);
    // The "on" image may have more pixels than the area, so the source rectangle is scaled. With
    // area width 120, image width 240 and 3 segments, segment 1 draws to x 40, width 40, from
    // source x 80, width 80. max(1, …) guards against an empty area.
    const float sx = static_cast<float>(on.image.getWidth()) / std::max(1.0f, area.getWidth());
    const float sy = static_cast<float>(on.image.getHeight()) / std::max(1.0f, area.getHeight());
    g.drawImage(on.image, juce::roundToInt(part.getX()), juce::roundToInt(part.getY()), juce::roundToInt(part.getWidth()),
                juce::roundToInt(part.getHeight()), juce::roundToInt(part.getX() * sx), juce::roundToInt(part.getY() * sy),
                juce::roundToInt(part.getWidth() * sx), juce::roundToInt(part.getHeight() * sy));
}

void JSSegmentedButton::mouseDown(const juce::MouseEvent& event)
{
    if (triggerContextMenu(event))
        return;
    juce::TextButton::mouseDown(event);
}

void JSSegmentedButton::mouseUp(const juce::MouseEvent& event)
{
    // A right-button release neither changes the selection nor reaches the base mouseUp.
    if (event.mods.isRightButtonDown())
        return;
    if (const int segment = segmentAt(event.getPosition()); segment >= 0) {
        selected = segment;
        repaint();
    }
    juce::TextButton::mouseUp(event);
}

// ---- JSMultiSegmentedButton ----

JSMultiSegmentedButton::JSMultiSegmentedButton(PluginEditorBase* owner, juce::DynamicObject* declared, DSPParameter* bound)
    : JSControlBase(*this, owner, declared, bound)
{
    // The parameter's maximum, rounded and at least 0, is the highest selectable index. Items are
    // numbered row by row, and larger maxima keep the member defaults of 2 columns by 3 rows.
    highest = parameter != nullptr ? std::max(0, static_cast<int>(std::lround(parameter->getMaxValue()))) : 0;
    // Up to five kits take the kit selector's 3 x 2 grid (its strip has one
    // frame per kit); more items take the character selector's layout.
    if (highest <= KIT_LAYOUT_MAXIMUM) {
        columns = 3;
        rows = 2;
    }
    if (owner != nullptr) {
        listener = std::make_unique<JSSegmentedButtonListener>([owner](int i, float v) { owner->valueUpdateCallback(i, v); });
        addListener(listener.get());
    }
    if (parameter != nullptr)
        update(parameter->currentUIValue());
    setup();
}

JSMultiSegmentedButton::~JSMultiSegmentedButton()
{
    if (listener != nullptr)
        removeListener(listener.get());
}

void JSMultiSegmentedButton::reLookupImages()
{
    const auto file = highest <= KIT_LAYOUT_MAXIMUM ? "Kit Selector.png" : "Character Selector.png";
    // The strip holds one frame for each value from 0 to highest, hence highest + 1.
    frames.setStrip(findImage(editor, file), highest + 1);
}

void JSMultiSegmentedButton::applyProperties()
{
    setBounds(declaredBounds());
    reLookupImages();
    if (editor != nullptr)
        editor->registerRetinaEnabledControl(this);
}

void JSMultiSegmentedButton::update(float plainValue)
{
    selected = juce::jlimit(0, highest, nearest(plainValue));
    repaint();
}

int JSMultiSegmentedButton::itemAt(juce::Point<int> p) const
{
    if (!getLocalBounds().contains(p) || getWidth() <= 0 || getHeight() <= 0)
        return -1;
    // In a 3 x 2 grid of 300 by 200, the point (250, 150) is row 150 * 2 / 200 = 1 and column 250
    // * 3 / 300 = 2, so item 5. That gives -1 when highest is 4.
    const int item = (p.y * rows / getHeight()) * columns + p.x * columns / getWidth();
    return item > highest ? -1 : item;
}

void JSMultiSegmentedButton::paintButton(juce::Graphics& g, bool, bool)
{
    frames.drawStretched(g, selected, getLocalBounds().toFloat());
}

void JSMultiSegmentedButton::mouseDown(const juce::MouseEvent& event)
{
    if (triggerContextMenu(event))
        return;
    juce::TextButton::mouseDown(event);
}

void JSMultiSegmentedButton::mouseUp(const juce::MouseEvent& event)
{
    if (event.mods.isRightButtonDown())
        return;
    const int item = itemAt(event.getPosition());
    if (item < 0) {
        // A click past the last item selects nothing and sends nothing.
        juce::Button::ButtonState state = juce::Button::buttonNormal;
        // The base mouseUp is skipped, so the button is set back to normal here instead of staying
        // in the down state from mouseDown.
        setState(state);
        return;
    }
    selected = item;
    repaint();
    juce::TextButton::mouseUp(event);
}

}  // namespace tesk::ui
