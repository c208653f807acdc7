/*
 * A toggle button bound to a parameter, together with an animated variant. The constructor takes
 * the starting state from the parameter, and user clicks go to the owner through a listener. Host
 * values arrive through update without sending notifications. Drawing uses a frame strip if one
 * was loaded, otherwise the on/off images, otherwise the default toggle look. The animated button
 * moves a frame index on a timer: forward while on, and while off either backward, toward a
 * slow-stop frame, or not at all.
 */
#include "ui/controls/JSToggle.h"

#include "ui/PluginEditorBase.h"

namespace tesk::ui {

JSToggle::JSToggle(PluginEditorBase* owner, juce::DynamicObject* declared, DSPParameter* bound)
    : JSControlBase(*this, owner, declared, bound)
{
    setClickingTogglesState(true);
    if (has("ui_state_trigger"))
        setupStateTriggers(get("ui_state_trigger"));
    if (owner != nullptr) {
        listener = std::make_unique<JSToggleListener>([owner](int i, float v) { owner->valueUpdateCallback(i, v); });
        addListener(listener.get());
    }
    if (parameter != nullptr)
        setToggleState(parameter->getValue() >= 0.5f, juce::dontSendNotification);
    setup();
}

JSToggle::~JSToggle()
{
    if (listener != nullptr)
        removeListener(listener.get());
}

bool JSToggle::propertiesSane() const
{
    return hasPlacementProperties() && (hasDimensionProperties() || getBool("image_defines_control_size"));
}

void JSToggle::reLookupImages()
{
    const auto images = get("images");
    if (images.hasProperty("file_name_sprite")) {
        frames.load(editor, images);
        // A sprite without sprite_frames is split as a two-frame strip: frameFor returns 0 for on
        // and 1 for off.
        if (!images.hasProperty("sprite_frames"))
            frames.setStrip(findImage(editor, images.getProperty("file_name_sprite", {}).toString()), 2);
    }
    on = findImage(editor, images.getProperty("file_name_on", {}).toString());
    off = findImage(editor, images.getProperty("file_name_off", {}).toString());
    onPressed = findImage(editor, images.getProperty("file_name_on_pressed", {}).toString());
    offPressed = findImage(editor, images.getProperty("file_name_off_pressed", {}).toString());
}

void JSToggle::applyProperties()
{
    if (has("images")) {
        reLookupImages();
        if (editor != nullptr)
            editor->registerRetinaEnabledControl(this);
    }
    auto bounds = declaredBounds();
    if (getBool("image_defines_control_size")) {
        // The size comes from the strip frame first, then the on image, then the off image.
        const auto size = !frames.empty() ? frames.frameSize()
                          : on.isValid() ? juce::Rectangle<int>(on.logicalWidth(), on.logicalHeight())
                                         : juce::Rectangle<int>(off.logicalWidth(), off.logicalHeight());
        bounds.setSize(size.getWidth(), size.getHeight());
    }
    setBounds(bounds);
    if (has("radio_group"))
        setRadioGroupId(getInt("radio_group"));
    // This runs after the constructor read the parameter, so initial_value 1 overrides the
    // parameter's state without notifying anyone.
    if (getInt("initial_value", 0) == 1)
        setToggleState(true, juce::dontSendNotification);
}

void JSToggle::update(float plainValue)
{
    setToggleState(plainValue >= 0.5f, juce::dontSendNotification);
    triggerUIStateChanges();
}

void JSToggle::setPersistedValue(const juce::var& value)
{
    if (value.isBool())
        setToggleState(static_cast<bool>(value), juce::dontSendNotification);
}

void JSToggle::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    const bool state = getToggleState();
    if (!frames.empty()) {
        frames.drawStretched(g, frameFor(state, down), getLocalBounds().toFloat());
        return;
    }
    const EnhancedImage& normal = state ? on : off;
    const EnhancedImage& pressed = state ? onPressed : offPressed;
    // The pressed image is used only while held down, and only if it exists.
    const EnhancedImage& shown = down && pressed.isValid() ? pressed : normal;
    if (shown.isValid())
        drawImageCentred(g, shown, getLocalBounds());
    else
        juce::ToggleButton::paintButton(g, highlighted, down);
}

void JSToggle::mouseDown(const juce::MouseEvent& event)
{
    // A context-menu click or an alt-click returns before the grab, so no grab/release pair is
    // started.
    if (triggerContextMenu(event))
        return;
    if (event.mods.isAltDown()) {
        resetToParamDefaultValue();
        return;
    }
    // The grab comes before the base mouseDown, and the release comes after the base mouseUp,
    // where the click toggles the state.
    handleUserGrabsControl();
    juce::ToggleButton::mouseDown(event);
}

void JSToggle::mouseUp(const juce::MouseEvent& event)
{
    if (event.mods.isRightButtonDown())
        return;
    juce::ToggleButton::mouseUp(event);
    handleUserReleasesControl();
}

// ---- animated button ----

JSAnimatedButton::JSAnimatedButton(PluginEditorBase* owner, juce::DynamicObject* declared, DSPParameter* bound)
    : JSToggle(owner, declared, bound)
{
    // Clamped to 1...60000 ms, default 20.
    delayMs = juce::jlimit(1, 60000, getInt("animation_delay_ms", 20));
    bidirectional = getString("animate_type") == "bi_directional";
    loop = getBool("loop", true);
    repeatFrom = getInt("repeat_from_index", 0);
    stopBehaviour = getString("stop_animation_behaviour");
    stopIndex = getInt("stop_animation_image_index", 0);
    slowStopBegin = getInt("slowstop_animation_image_beginning", 0);
    slowStopEnd = getInt("slowstop_animation_image_end", 0);
    // Called from this constructor, so it resolves to the animated version that fills frames.
    reLookupImages();
    if (getBool("image_defines_control_size") && !frames.empty())
        setSize(frames.frameSize().getWidth(), frames.frameSize().getHeight());
    // Slow stop and bidirectional modes animate while off, so they need the timer from the start.
    if (getToggleState() || bidirectional || stopBehaviour == "slowstop")
        startTimer(delayMs);
}

JSAnimatedButton::~JSAnimatedButton()
{
    stopTimer();
}

bool JSAnimatedButton::propertiesSane() const
{
    return hasPlacementProperties() && (hasDimensionProperties() || getBool("image_defines_control_size"));
}

void JSAnimatedButton::reLookupImages()
{
    const auto images = get("images");
    if (has("file_names"))
        frames.load(editor, {}, get("file_names"));
    else
        frames.load(editor, images, {}, 5);
}

int JSAnimatedButton::usableFrames() const
{
    const int n = frames.count();
    // Defaults to every loaded frame, clamped to 0...count.
    const int steps = getInt("num_animation_steps", n);
    return juce::jlimit(0, n, steps);
}

void JSAnimatedButton::step()
{
    const int n = usableFrames();
    if (n == 0) {
        index = 0;
        return;
    }
    const int last = n - 1;
    const bool on = getToggleState();
    if (on || bidirectional) {
        // With 4 frames, looping on and repeatFrom 1: index 3 steps to 4, which is past the last
        // frame, so it wraps to 1. Without looping it stays at 3. Bidirectional and off at index
        // 0, it wraps to 3 when looping, otherwise it stays at 0.
        index += on ? 1 : -1;
        if (index < 0)
            index = loop ? last : 0;
        else if (index > last)
            index = loop ? juce::jlimit(0, last, repeatFrom) : last;
    } else if (stopBehaviour == "slowstop" && index != slowStopEnd) {
        // Steps down by one toward slowStopEnd: from 5 with end 2 it goes 4, 3, 2 and then holds.
        // An index below the end jumps straight to it, since 0 - 1 < 2 gives 2.
        index = juce::jlimit(0, last, index - 1 < slowStopEnd ? slowStopEnd : index - 1);
    }
    repaint();
}

void JSAnimatedButton::turnedOff()
{
    // Never below 0, so jlimit gets a valid range even with no frames.
    const int last = std::max(0, usableFrames() - 1);
    if (stopBehaviour == "index")
        index = juce::jlimit(0, last, stopIndex);
    else if (stopBehaviour == "slowstop")
        index = juce::jlimit(0, last, slowStopBegin);
}

void JSAnimatedButton::update(float plainValue)
{
    const bool wasOn = getToggleState();
    JSToggle::update(plainValue);
    // Only an on-to-off change resets the index.
    if (wasOn && !getToggleState())
        turnedOff();
    if (getToggleState() && !isTimerRunning())
        startTimer(delayMs);
}

void JSAnimatedButton::clicked()
{
    JSToggle::clicked();
    // The base click has already flipped the state, so this reads the new one.
    if (!getToggleState())
        turnedOff();
    else if (!isTimerRunning())
        startTimer(delayMs);
}

void JSAnimatedButton::paintButton(juce::Graphics& g, bool, bool)
{
    // Highlight and press are ignored: only the current frame index is drawn.
    frames.drawCentred(g, index, getLocalBounds());
}

}  // namespace tesk::ui
