/*
 * A rotary slider that takes its range, value and inversion from the bound parameter. Without
 * images it paints as a stock slider; with images it draws the frame for its value. Optional
 * smoothing moves a displayed value toward the target on each paint, and ticks keep repainting
 * while the two differ. Inversion is applied both to drag mapping and to frame choice. The mouse
 * handlers add context menus, alt-click reset and grab/release notifications.
 * JSDraggableValueDisplay draws only the value text, and JSPSButton draws a fill bar that returns
 * to 0 on release.
 */
#include "ui/controls/JSKnob.h"

#include "ui/PluginEditorBase.h"
#include "ui/controls/ParameterRange.h"

#include <cmath>

namespace tesk::ui {

JSKnob::JSKnob(PluginEditorBase* owner, juce::DynamicObject* declared, DSPParameter* bound)
    : juce::Slider(juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox), JSControlBase(*this, owner, declared, bound)
{
    if (parameter != nullptr) {
        ParameterRange::of(parameter).applyTo(*this);
        // Set silently so building the knob does not report a change to the editor.
        setValue(parameter->currentUIValue(), juce::dontSendNotification);
        inverted = parameter->isInverted();
    }
    if (has("sensitivity"))
        setMouseDragSensitivity(juce::jlimit(1, 100000, getInt("sensitivity", 250)));
    // "no_default_listener" leaves the knob without the value callback to the editor.
    if (!getBool("no_default_listener") && owner != nullptr) {
        listener = std::make_unique<JSSliderListener>([owner](int i, float v) { owner->valueUpdateCallback(i, v); });
        addListener(listener.get());
    }
    // The wheel is off until applyProperties enables it from "mouse_wheel_enabled".
    setScrollWheelEnabled(false);
    setup();
}

JSKnob::~JSKnob()
{
    if (listener != nullptr)
        removeListener(listener.get());
}

bool JSKnob::propertiesSane() const
{
    if (!has("images"))
        return JSControlBase::propertiesSane();
    const auto images = get("images");
    const bool strip = images.hasProperty("file_name_sprite");
    const bool sequence = images.hasProperty("file_name_initial") && images.hasProperty("file_extension");
    // The frame count comes either from "sprite_frames" or from the parameter's steps. The image
    // source may be a sprite or an initial name with an extension. A position is required but no
    // size, since the size comes from the frame.
    const bool framesGiven = static_cast<int>(images.getProperty("sprite_frames", 0)) >= 1;
    const bool stepped = ParameterRange::of(parameter).steps > 0;
    return (strip || sequence) && (framesGiven || stepped) && hasPlacementProperties();
}

void JSKnob::reLookupImages()
{
    if (has("images"))
        frames.load(editor, get("images"));
    // A stepped knob without a frame count shows one frame per step.
    if (frames.empty() && has("images") && parameter != nullptr) {
        auto images = get("images");
        if (const int steps = ParameterRange::of(parameter).steps; steps > 0 && images.hasProperty("file_name_sprite"))
            frames.setStrip(findImage(editor, images.getProperty("file_name_sprite", {}).toString()), steps);
    }
}

void JSKnob::applyProperties()
{
    if (has("images")) {
        reLookupImages();
        if (editor != nullptr)
            editor->registerRetinaEnabledControl(this);
        const auto images = get("images");
        if (images.hasProperty("sprite_smoothdraw_factor")) {
            // The factor is capped at 1 and floored at 0.01. Only a value below 1 turns smoothing
            // on and registers for ticks.
            const double factor = std::min(1.0, static_cast<double>(images.getProperty("sprite_smoothdraw_factor", 1.0)));
            if (factor < 1.0) {
                smooth = true;
                smoothFactor = std::max(0.01, factor);
                if (editor != nullptr)
                    editor->registerTickControl(this);
            }
        }
        const auto size = frames.frameSize();
        // The frame size replaces any declared size, while the declared x and y are kept.
        setBounds(getInt("x"), getInt("y"), size.getWidth(), size.getHeight());
    } else {
        setBounds(declaredBounds());
    }
    mouseActions = getBool("mouse_action_enabled", true);
    // The wheel setting is read only when mouse actions are enabled.
    if (mouseActions)
        setScrollWheelEnabled(getBool("mouse_wheel_enabled", false));
    hitRadius = static_cast<float>(getDouble("hit_radius", 0.0));
}

void JSKnob::update(float plainValue)
{
    setValue(plainValue, juce::dontSendNotification);
}

double JSKnob::targetValue() const
{
    const double v = getValue();
    // Mirrors the value within the range: with min 0 and max 10, a value of 3 gives 7.
    return inverted ? getMinimum() + getMaximum() - v : v;
}

int JSKnob::currentFrame() const
{
    const double s = smooth && shownValid ? shown : targetValue();
    return frameForValue(s, getMinimum(), getMaximum(), frames.count());
}

void JSKnob::tick()
{
    // Repaints only while the shown value lags the target; paint is what moves it.
    if (smooth && shownValid && shown != targetValue())
        repaint();
}

void JSKnob::paint(juce::Graphics& g)
{
    if (frames.empty()) {
        juce::Slider::paint(g);
        return;
    }
    const double t = targetValue();
    if (smooth) {
        const int n = frames.count();
        const double range = getMaximum() - getMinimum();
        // Snaps when the gap is within one frame's share of the range: range 100 over 50 frames
        // snaps inside 2.
        if (!shownValid || std::abs(t - shown) < range / std::max(1, n)) {
            shown = t;
            shownValid = true;
        } else {
            const double direction = t > shown ? 1.0 : -1.0;
            // Each step covers a factor's share of the gap plus 5% of the range, so the value
            // arrives instead of only approaching. With range 100, factor 0.5 and a 0 to 50 move,
            // the steps are 27.5 and then 13.75, and the value snaps once the gap is under a
            // frame's share. Any overshoot is clamped to the target.
            const double step = smoothFactor * (t - shown + direction * 0.05 * range);
            shown = (direction > 0 ? shown + step >= t : shown + step <= t) ? t : shown + step;
        }
    }
    frames.drawStretched(g, currentFrame(), getLocalBounds().toFloat());
}

void JSKnob::mouseDown(const juce::MouseEvent& event)
{
    if (!mouseActions || triggerContextMenu(event))
        return;
    if (event.mods.isAltDown()) {
        // Alt-click resets to the default without starting a drag.
        resetToParamDefaultValue();
        return;
    }
    // The grab is reported before the slider starts its drag.
    handleUserGrabsControl();
    juce::Slider::mouseDown(event);
}

void JSKnob::mouseUp(const juce::MouseEvent& event)
{
    // Right-button releases skip both the slider's handling and the release notification.
    if (!mouseActions || event.mods.isRightButtonDown())
        return;
    juce::Slider::mouseUp(event);
    handleUserReleasesControl();
}

bool JSKnob::hitTest(int x, int y)
{
    if (hitRadius <= 0.0f)
        return juce::Slider::hitTest(x, y);
    const int c = getWidth() / 2;
    // The hit area is a circle centred at (width/2, width/2), using the width on both axes, with
    // radius width/2 - hitRadius. For example, 60 wide with hitRadius 10 gives radius 20, and a
    // radius of 0 or less accepts no point.
    const int r = static_cast<int>(static_cast<float>(getWidth()) / 2.0f - hitRadius);
    const int dx = x - c, dy = y - c;
    return r > 0 && dx * dx + dy * dy < r * r;
}

double JSKnob::proportionOfLengthToValue(double proportion)
{
    // Flipped in both directions so the two mappings stay inverses of each other when inverted.
    return juce::Slider::proportionOfLengthToValue(inverted ? 1.0 - proportion : proportion);
}

double JSKnob::valueToProportionOfLength(double value)
{
    const double p = juce::Slider::valueToProportionOfLength(value);
    return inverted ? 1.0 - p : p;
}

void JSDraggableValueDisplay::paint(juce::Graphics& g)
{
    // Bold, one point smaller than the default font height.
    const auto font = juce::Font(juce::Font().getHeight() - 1.0f, juce::Font::bold);
    g.setFont(font);
    g.setColour(juce::Colour::fromRGB(84, 73, 73));
    g.drawText(getTextFromValue(getValue()), getLocalBounds(), juce::Justification::centred);
}

void JSPSButton::paint(juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat().reduced(0.5f);
    const double maximum = getMaximum();
    // The fill rises from the bottom by value / maximum, clamped to 0..1; a maximum of 0 leaves
    // the bar empty.
    const double fraction = maximum != 0.0 ? juce::jlimit(0.0, 1.0, getValue() / maximum) : 0.0;
    g.setColour(juce::Colour(0xFFFFCC00));
    g.fillRect(area.withTop(area.getBottom() - static_cast<float>(fraction) * area.getHeight()));
    g.setColour(juce::Colours::grey);
    g.drawRect(area, 1.0f);
}

void JSPSButton::mouseUp(const juce::MouseEvent& event)
{
    JSKnob::mouseUp(event);
    // After a left release, the value returns to 0 with a synchronous notification, so listeners
    // see the reset. A right-button release keeps the value.
    if (!event.mods.isRightButtonDown())
        setValue(0.0, juce::sendNotificationSync);
}

}  // namespace tesk::ui
