/*
 * An on-screen keyboard covering lowKey to highKey with equal-width keys. Mouse presses queue a
 * packed note request with a velocity on the editor's note queue, and a release queues 0. Each
 * tick compares the keyboard state manager's change counter and repaints only when held keys
 * changed. Paint draws the black-key bars, then a dot for every held key plus the key under the
 * mouse.
 */
#include "ui/controls/JSKeyboard.h"

#include "plugin/base/KeyboardStateManager.h"
#include "ui/PluginEditorBase.h"

#include <cmath>

namespace tesk::ui {

JSKeyboard::JSKeyboard(PluginEditorBase* owner, juce::DynamicObject* declared, DSPParameter* bound)
    : JSControlBase(*this, owner, declared, bound)
{
    setup();
    if (owner != nullptr)
        owner->registerTickControl(this);
}

bool JSKeyboard::propertiesSane() const
{
    // Defaults to 36..96. The range must lie within 0..127 and contain at least one key.
    const int low = getInt("low_key", 36), high = getInt("high_key", 96);
    return low >= 0 && high <= 127 && low <= high;
}

void JSKeyboard::applyProperties()
{
    auto bounds = declaredBounds();
    if (!hasPlacementProperties() || !hasDimensionProperties())
        bounds.setSize(DEFAULT_WIDTH, DEFAULT_HEIGHT);
    setBounds(bounds);
    lowKey = getInt("low_key", 36);
    highKey = getInt("high_key", 96);
    // Black keys default to two thirds of the height, clamped to 0..height; for example, height 64
    // gives about 42.7.
    blackHeight = static_cast<float>(juce::jlimit(0.0, static_cast<double>(getHeight()),
                                                  getDouble("black_height", getHeight() * 2.0 / 3.0)));
}

float JSKeyboard::keyWidth() const
{
    // For example, 512 pixels over keys 36..96 (61 keys) gives about 8.39 pixels per key.
    return static_cast<float>(getWidth()) / static_cast<float>(highKey - lowKey + 1);
}

int JSKeyboard::keyAt(juce::Point<float> p) const
{
    const float w = keyWidth();
    // The right edge is exclusive and the bottom edge inclusive; a zero-width control hits no key.
    if (w <= 0.0f || p.x < 0.0f || p.y < 0.0f || p.x >= static_cast<float>(getWidth()) || p.y > static_cast<float>(getHeight()))
        return -1;
    int key = lowKey + static_cast<int>(p.x / w);
    if (isBlack(key) && p.y > blackHeight) {
        // Below the black keys: the nearer white neighbour.
        const float within = p.x - static_cast<float>(key - lowKey) * w;
        // Below the black part, the point goes to the neighbour on the side of the slot it lies
        // in. The result can fall outside the range, for example when lowKey is black, which the
        // check below catches.
        key += within < w * 0.5f ? -1 : 1;
    }
    return key >= lowKey && key <= highKey ? key : -1;
}

int JSKeyboard::velocityAt(int key, float y) const
{
    // Height is measured against the black-key length for black keys. On a 64-pixel white key, y =
    // 32 gives 127 - 63 = 64, and y = 64 gives 1. Points lower on a black key clamp to 1.
    const float h = isBlack(key) ? blackHeight : static_cast<float>(getHeight());
    if (h <= 0.0f || y < 0.0f)
        return 127;
    return juce::jlimit(1, 127, 127 - static_cast<int>(std::floor(126.0f * y / h)));
}

void JSKeyboard::press(juce::Point<float> p)
{
    const int key = keyAt(p);
    // Dragging within the same key sends nothing more, so a new request is queued only when the
    // key changes.
    if (key < 0 || key == currentKey || editor == nullptr)
        return;
    currentKey = key;
    editor->getNoteRequests().enqueue(KeyboardStateManager::packNoteRequest(key, velocityAt(key, p.y)));
    repaint();
}

void JSKeyboard::mouseDown(const juce::MouseEvent& event)
{
    press(event.position);
}

void JSKeyboard::mouseDrag(const juce::MouseEvent& event)
{
    press(event.position);
}

void JSKeyboard::mouseUp(const juce::MouseEvent&)
{
    // Sends only if this control pressed a key, so a release after a click outside the range
    // queues nothing.
    if (currentKey >= 0 && editor != nullptr)
        editor->getNoteRequests().enqueue(0);
    currentKey = -1;
    repaint();
}

void JSKeyboard::tick()
{
    if (editor == nullptr)
        return;
    const int counter = editor->getProcessor().getKeyboardStateManager().getChangeCounter();
    // Starts at -1 so the first tick repaints, unless the counter itself is -1.
    if (counter != lastCounter) {
        lastCounter = counter;
        repaint();
    }
}

void JSKeyboard::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xFFFFFFF0));
    const float w = keyWidth();
    const auto height = static_cast<float>(getHeight());
    g.setColour(juce::Colour(0xFF404040));
    for (int key = lowKey; key <= highKey; ++key)
        if (isBlack(key))
            g.fillRect(static_cast<float>(key - lowKey) * w, 0.0f, w, blackHeight);
    g.setColour(juce::Colour(0xFFFF4040));
    auto held = editor != nullptr ? editor->getProcessor().getKeyboardStateManager().getHeldKeys() : std::vector<int>{};
    // The mouse key is added on top of the manager's keys; if it is already held, it is drawn
    // twice in the same place.
    if (currentKey >= 0)
        held.push_back(currentKey);
    for (const int key : held) {
        if (key < lowKey || key > highKey)
            continue;
        const float bottom = isBlack(key) ? blackHeight : height;
        // A dot one key width across, placed two widths above the bottom of the white or black
        // part.
        g.fillEllipse(static_cast<float>(key - lowKey) * w, bottom - 2.0f * w, w, w);
    }
}

}  // namespace tesk::ui
