/*
 * Implements a parameter-bound linear slider drawn from a frame strip, else a handle image, else
 * the default slider look. The constructor reads the range, behaviour flags and listener once, and
 * applyProperties reads the bounds, images and mouse options. Inversion is applied both when
 * picking the frame or handle position and in the proportion and value mappings the base slider
 * uses for dragging. The mouse handlers wrap the base drag in grab and release calls.
 */
#include "ui/controls/JSSlider.h"

#include "ui/PluginEditorBase.h"
#include "ui/controls/ParameterRange.h"

namespace tesk::ui {

JSSlider::JSSlider(PluginEditorBase* owner, juce::DynamicObject* declared, DSPParameter* bound)
    : juce::Slider(juce::Slider::LinearVertical, juce::Slider::NoTextBox), JSControlBase(*this, owner, declared, bound)
{
    const auto range = ParameterRange::of(parameter);
    // The range and initial value are applied only when a parameter gives a non-empty range.
    if (parameter != nullptr && !range.isEmpty()) {
        range.applyTo(*this);
        setValue(parameter->currentUIValue(), juce::dontSendNotification);
    }
    setSliderStyle(getString("direction") == "horizontal" ? juce::Slider::LinearHorizontal : juce::Slider::LinearVertical);
    if (has("slider_size") || has("slider_offset"))
        setSliderSnapsToMousePosition(true);
    altClick = getBool("alt_click_enabled", true);
    if (has("val_snap_on_mouseUp"))
        snapValue = juce::jlimit(getMinimum(), getMaximum(), getDouble("val_snap_on_mouseUp"));
    // An explicit "inverted" property overrides the parameter's own inversion.
    inverted = has("inverted") ? getBool("inverted") : (parameter != nullptr && parameter->isInverted());
    if (owner != nullptr && !getBool("no_default_listener")) {
        listener = std::make_unique<JSSliderListener>([owner](int i, float v) { owner->valueUpdateCallback(i, v); });
        addListener(listener.get());
    }
    setScrollWheelEnabled(false);
    setup();
}

JSSlider::~JSSlider()
{
    if (listener != nullptr)
        removeListener(listener.get());
}

void JSSlider::reLookupImages()
{
    const auto images = get("images");
    if (images.hasProperty("file_name_handle")) {
        handle = findImage(editor, images.getProperty("file_name_handle", {}).toString());
        handleOffset = static_cast<int>(images.getProperty("handle_y_offset", 0));
    } else {
        frames.load(editor, images);
    }
}

void JSSlider::applyProperties()
{
    setBounds(declaredBounds());
    if (has("images")) {
        reLookupImages();
        if (editor != nullptr)
            editor->registerRetinaEnabledControl(this);
        // A frame strip sets the control to one frame's size, overriding the declared width and
        // height.
        if (!frames.empty())
            setSize(frames.frameSize().getWidth(), frames.frameSize().getHeight());
    }
    if (has("snaps_to_mouse_position")) {
        const bool snaps = getBool("snaps_to_mouse_position");
        setSliderSnapsToMousePosition(snaps);
        if (!snaps)
            setMouseDragSensitivity(std::max(1, getHeight()));
    }
    setScrollWheelEnabled(getBool("mouse_wheel_enabled", false));
}

void JSSlider::update(float plainValue)
{
    setValue(plainValue, juce::dontSendNotification);
}

int JSSlider::currentFrame() const
{
    const double v = getValue();
    // An inverted slider mirrors the value within the range: with a range of 0 to 10, a value of 3
    // picks the frame for 7.
    return frameForValue(inverted ? getMinimum() + getMaximum() - v : v, getMinimum(), getMaximum(), frames.count());
}

void JSSlider::paint(juce::Graphics& g)
{
    if (!frames.empty()) {
        frames.drawStretched(g, currentFrame(), getLocalBounds().toFloat());
    } else if (handle.isValid()) {
        const double range = getMaximum() - getMinimum();
        double p = range > 0.0 ? (getValue() - getMinimum()) / range : 0.0;
        if (inverted)
            p = 1.0 - p;
        const int d = getHeight() - handle.logicalHeight();
        // d is the handle's travel, and higher values sit higher. Height 200, handle 40 and p 0.25
        // give d 160 and y 120.
        const int y = static_cast<int>(d - d * p);
        const int x = (getWidth() - handle.logicalWidth()) / 2;
        g.drawImage(handle.image, juce::Rectangle<int>(x, y, handle.logicalWidth(), handle.logicalHeight()).toFloat());
    } else {
        juce::Slider::paint(g);
    }
}

double JSSlider::proportionOfLengthToValue(double proportion)
{
    double p = proportion;
    // The handle's own height is not travel: map the pointer onto the handle's centre.
    const double h = getHeight();
    if (handle.isValid() && h > 0.0) {
        const double H = handle.logicalHeight();
        // Worked example: height 200, handle 40 and offset 0 give p * 1.195 - 0.1, so 0.5 maps to
        // about 0.4975 and anything below about 0.084 clamps to 0.
        p = juce::jlimit(0.0, 1.0, p * (h + H - 1.0) / h - (H + 2.0 * handleOffset) / (2.0 * h));
    }
    return juce::Slider::proportionOfLengthToValue(inverted ? 1.0 - p : p);
}

double JSSlider::valueToProportionOfLength(double value)
{
    const double p = juce::Slider::valueToProportionOfLength(value);
    return inverted ? 1.0 - p : p;
}

void JSSlider::mouseDown(const juce::MouseEvent& event)
{
    if (triggerContextMenu(event))
        return;
    // Alt-click is consumed even when alt_click_enabled is false, and it never starts a drag.
    if (event.mods.isAltDown()) {
        if (altClick)
            resetToParamDefaultValue();
        return;
    }
    // The grab is reported before the base mouseDown, which may move the value to the click point.
    handleUserGrabsControl();
    juce::Slider::mouseDown(event);
}

void JSSlider::mouseUp(const juce::MouseEvent& event)
{
    // A right-button release skips both the release report and the base mouseUp.
    if (event.mods.isRightButtonDown())
        return;
    handleUserReleasesControl();
    // A spring-back wheel: the value and its notification go out
    // asynchronously, through the slider's own async updater.
    if (snapValue)
        setValue(*snapValue, juce::sendNotificationAsync);
    juce::Slider::mouseUp(event);
}

}  // namespace tesk::ui
