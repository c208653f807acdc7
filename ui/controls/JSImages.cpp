/*
 * Image displays driven by declared properties. JSImage draws one stretched image. JSImageJukebox
 * shows one frame of a FrameSet chosen from the parameter value, and -1 hides it. JSMeter reuses
 * the jukebox frames but eases its level up and down, holds falls for a time, and can drive a
 * second jukebox as a peak marker. Each applyProperties reloads images, registers for retina
 * handling and, when asked, sizes the control from the image.
 */
#include "ui/controls/JSImages.h"

#include "ui/PluginEditorBase.h"

#include <cmath>

namespace tesk::ui {

// ---- JSImage ----

JSImage::JSImage(PluginEditorBase* owner, juce::DynamicObject* declared, DSPParameter* bound)
    : JSControlBase(*this, owner, declared, bound)
{
    setup();
}

bool JSImage::propertiesSane() const
{
    return hasPlacementProperties() && (hasDimensionProperties() || getBool("image_defines_control_size"));
}

void JSImage::reLookupImages()
{
    image = findImage(editor, getString("file_name"));
}

void JSImage::applyProperties()
{
    reLookupImages();
    if (editor != nullptr)
        editor->registerRetinaEnabledControl(this);
    auto bounds = declaredBounds();
    if (getBool("image_defines_control_size") && image.isValid())
        bounds.setSize(image.logicalWidth(), image.logicalHeight());
    setBounds(bounds);
    // Defaults to true. False lets clicks pass through both this component and its children.
    const bool intercepts = getBool("intercepts_mouse_clicks", true);
    setInterceptsMouseClicks(intercepts, intercepts);
}

void JSImage::paint(juce::Graphics& g)
{
    if (image.isValid())
        g.drawImage(image.image, getLocalBounds().toFloat());
}

// ---- JSImageJukebox ----

JSImageJukebox::JSImageJukebox(PluginEditorBase* owner, juce::DynamicObject* declared, DSPParameter* bound)
    : JSControlBase(*this, owner, declared, bound)
{
    setup();
}

bool JSImageJukebox::propertiesSane() const
{
    return hasPlacementProperties() && (hasDimensionProperties() || getBool("image_defines_control_size"));
}

void JSImageJukebox::reLookupImages()
{
    // A "file_names" list is used in preference to the "images" object.
    if (has("file_names"))
        frames.load(editor, {}, get("file_names"));
    else
        frames.load(editor, get("images"));
}

void JSImageJukebox::applyProperties()
{
    reLookupImages();
    if (editor != nullptr)
        editor->registerRetinaEnabledControl(this);
    auto bounds = declaredBounds();
    if (getBool("image_defines_control_size") && !frames.empty())
        bounds.setSize(frames.frameSize().getWidth(), frames.frameSize().getHeight());
    setBounds(bounds);
    // "active_image" picks the first frame shown; a negative value hides the control.
    showIndex(getInt("active_image", 0));
}

void JSImageJukebox::showIndex(int newIndex)
{
    // For example, -3 gives -1 (hidden), and 7 with 4 frames gives 3. With no frames, any
    // non-negative index gives 0.
    index = newIndex < 0 ? -1 : std::min(newIndex, std::max(0, frames.count() - 1));
    setVisible(index >= 0);
    repaint();
}

void JSImageJukebox::update(float plainValue)
{
    const int n = frames.count();
    if (n == 0 || parameter == nullptr)
        return;
    const float p = parameter->calculateDSPValue(plainValue);
    // Rounds to the nearest frame. With 5 frames, p = 0.6 gives floor(2.4 + 0.5) = 2, and p = 0.8
    // gives 3, which inversion mirrors to 5 - 1 - 3 = 1. The clamp catches values outside 0..1.
    int newIndex = static_cast<int>(std::floor(p * static_cast<float>(n - 1) + 0.5f));
    if (parameter->isInverted())
        newIndex = n - 1 - newIndex;
    newIndex = juce::jlimit(0, n - 1, newIndex);
    if (newIndex != index)
        showIndex(newIndex);
}

void JSImageJukebox::paint(juce::Graphics& g)
{
    // A hidden jukebox (index -1) draws nothing.
    if (index >= 0)
        frames.drawStretched(g, index, getLocalBounds().toFloat());
}

// ---- JSMeter ----

JSMeter::JSMeter(PluginEditorBase* owner, juce::DynamicObject* declared, DSPParameter* bound)
    : JSImageJukebox(owner, declared, bound)
{
    // A factor of 1 jumps straight to the new value. The maximum speeds are clamped to
    // non-negative values, where 0 means no limit. The hold times are compared against update
    // counts multiplied by ASSUMED_TICK_MS.
    upFactor = static_cast<float>(getDouble("ramp_up_factor", 1.0));
    downFactor = static_cast<float>(getDouble("ramp_down_factor", 1.0));
    maxUp = static_cast<float>(std::max(0.0, getDouble("max_ramp_up_speed", 0.0)));
    maxDown = static_cast<float>(std::max(0.0, getDouble("max_ramp_down_speed", 0.0)));
    hold = std::max(0, getInt("hold"));
    peakHold = std::max(0, getInt("peak_hold"));
    convertDb = getBool("convertDb");
    autoUpdate = getBool("auto_update");
    // Only auto-updating meters poll on ticks; other meters move only when update() is called.
    if (autoUpdate && owner != nullptr)
        owner->registerTickControl(this);
}

void JSMeter::afterAddHook()
{
    // Resolved after the meter is added so the peak component can be found in the editor's tree. A
    // component of another type leaves peakView null.
    if (editor != nullptr && has("peak_view_id"))
        peakView = dynamic_cast<JSImageJukebox*>(editor->findChildWithIDRecursive(getString("peak_view_id")));
}

void JSMeter::tick()
{
    if (autoUpdate && parameter != nullptr)
        update(parameter->currentUIValue());
}

void JSMeter::update(float plainValue)
{
    if (parameter == nullptr)
        return;
    float u = parameter->calculateDSPValue(plainValue);
    if (parameter->isInverted())
        u = 1.0f - u;
    // Maps a linear level onto a logarithmic scale: 1 gives about 1.0002 and 0 gives (ln 0.001 +
    // 6) / 6, about -0.15. The 0.001 keeps the logarithm finite at zero, and anything non-finite
    // is dropped just below.
    if (convertDb)
        u = (std::log(u + 0.001f) + 6.0f) / 6.0f;
    if (!std::isfinite(u))
        return;
    if (!started) {
        // The first value sets the level directly, without easing.
        level = u;
        started = true;
    } else if (u >= level) {
        // A rise moves by upFactor, capped at maxUp per update. For example, level 0.2, u 0.8 and
        // factor 0.5 give 0.5, and a maxUp of 0.1 caps that at 0.3. Each rise restarts the hold.
        const float eased = level + (u - level) * upFactor;
        level = maxUp > 0.0f ? std::min(level + maxUp, eased) : eased;
        holdCounter = 0;
    } else if (holdCounter * ASSUMED_TICK_MS < hold) {
        ++holdCounter;
    } else {
        const float eased = level + (u - level) * downFactor;
        level = maxDown > 0.0f ? std::max(level - maxDown, eased) : eased;
    }
    // Capped at 1 only. A negative level yields a negative index, which the check below skips.
    level = std::min(level, 1.0f);
    const int n = frames.count();
    const int newIndex = static_cast<int>(std::floor(level * static_cast<float>(n - 1) + 0.5f));
    if (n > 0 && newIndex >= 0 && newIndex != index)
        showIndex(newIndex);

    if (peakView == nullptr)
        return;
    // When the meter reaches or passes the recorded peak, the peak is moved up and its marker
    // hidden. Below the peak, the marker shows for peakHold milliseconds, then is hidden, and
    // peakIndex is reset to -1 so the next update records a new peak.
    if (index >= peakIndex) {
        peakIndex = index;
        peakCounter = 0;
        peakView->setVisible(false);
    } else if (peakCounter * ASSUMED_TICK_MS < peakHold) {
        ++peakCounter;
        peakView->showIndex(peakIndex);
    } else {
        peakView->setVisible(false);
        peakIndex = -1;
    }
}

}  // namespace tesk::ui
