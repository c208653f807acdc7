/*
 * Turns events from sliders, toggles, segmented buttons, combo boxes, step buttons and value
 * inputs into plain values passed to a ValueCallback as (parameter index, value), and runs named
 * actions through their handlers. Most listeners go through callUpdate. callUpdate reports the
 * value only when the control has a DSP parameter and a callback is set, then always fires the
 * control's UI state triggers. Action handlers are looked up by the "name" property of the
 * control's action object, in separate maps for mouse down and mouse up.
 */
#include "ui/Listeners.h"

#include "ui/JSControlBase.h"
#include "ui/LinkOpener.h"

#include <cmath>

namespace tesk::ui {

void JSListenerBase::callUpdate(juce::Component* component, float plainValue)
{
    // Components that are not JS controls are ignored; a control without a parameter or callback
    // still runs its state triggers.
    auto* control = asControl(component);
    if (control == nullptr)
        return;
    if (auto* parameter = control->getDspParam(); parameter != nullptr && callback)
        callback(parameter->getParamIndexFromAllSources(), plainValue);
    control->triggerUIStateChanges();
}

void JSSliderListener::sliderValueChanged(juce::Slider* slider)
{
    callUpdate(slider, static_cast<float>(slider->getValue()));
}

void JSToggleListener::buttonClicked(juce::Button* button)
{
    callUpdate(button, button->getToggleState() ? 1.0f : 0.0f);
}

void JSSegmentedButtonListener::buttonClicked(juce::Button* button)
{
    if (auto* valued = dynamic_cast<IValueButton*>(button))
        callUpdate(button, valued->getButtonValue());
}

// Item ids start at 1, so id 3 becomes plain value 2.
void JSComboBoxListener::comboBoxChanged(juce::ComboBox* box)
{
    // Id 0 is "nothing selected": no item stands for it.
    if (const int id = box->getSelectedId(); id > 0)
        callUpdate(box, static_cast<float>(id - 1));
}

std::optional<float> nextPrevValue(float current, float minimum, float maximum, int steps, bool forward)
{
    // Fewer than two steps, an empty or inverted range, or a NaN or infinite current value give no
    // result.
    if (steps < 2 || !(maximum > minimum) || !std::isfinite(current))
        return std::nullopt;
    const double span = static_cast<double>(maximum) - minimum;
    const int last = steps - 1;
    // Snaps current to the nearest step index: with minimum 0, maximum 1 and 5 steps, last is 4,
    // so 0.5 gives index 2 and forward returns 0.75.
    const long index = std::lround((static_cast<double>(current) - minimum) / span * last);
    long next = forward ? index + 1 : index - 1;
    // Wrapping: at index 4, forward gives 5, which becomes 0 and returns the minimum; backward
    // from index 0 returns the maximum.
    if (next > last)
        next = 0;
    if (next < 0)
        next = last;
    return static_cast<float>(minimum + span * static_cast<double>(next) / last);
}

void JSNextPrevButtonListener::buttonClicked(juce::Button*)
{
    // Without a getter the button steps from the minimum.
    const float current = target.current ? target.current() : target.minimum;
    if (const auto value = nextPrevValue(current, target.minimum, target.maximum, target.steps, forward); value && callback)
        callback(target.parameterIndex, *value);
}

std::optional<double> parseValueInput(const juce::String& text)
{
    const auto t = text.trim();
    int digits = 0, dots = 0;
    for (int i = 0; i < t.length(); ++i) {
        const auto c = t[i];
        // A minus sign counts only as the first character, so "--1" and "1-" are refused.
        if (c == '-' && i == 0)
            continue;
        if (c == '.') {
            if (++dots > 1)
                return std::nullopt;
        } else if (c >= '0' && c <= '9') {
            ++digits;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0)
        return std::nullopt;
    // A digit string too large for a double reads as infinity and is refused.
    const double value = t.getDoubleValue();
    return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

void JSValueInputListener::textEditorReturnKeyPressed(juce::TextEditor& editor)
{
    // Out-of-range numbers are clamped rather than refused: with range 0 to 10, "15" sends 10.
    // Unparsable text sends nothing.
    if (const auto value = parseValueInput(editor.getText()))
        callUpdate(&editor, static_cast<float>(juce::jlimit(static_cast<double>(minimum), static_cast<double>(maximum), *value)));
    // Focus leaves the editor whether or not the text was a number.
    editor.giveAwayKeyboardFocus();
}

// A second handler under the same name and event replaces the first.
void JSActionListener::addAction(const juce::String& name, Handler handler, bool onMouseDown)
{
    (onMouseDown ? downHandlers : upHandlers)[name] = std::move(handler);
}

bool JSActionListener::inside(const juce::MouseEvent& event)
{
    const auto* c = event.eventComponent;
    const auto p = event.getPosition();
    // The bounds test is strict, so column 0, row 0 and the far edges count as outside, and a drag
    // released outside the component runs nothing.
    return c != nullptr && p.x > 0 && p.y > 0 && p.x < c->getWidth() && p.y < c->getHeight();
}

void JSActionListener::run(juce::Component* component, bool mouseDown)
{
    auto* control = asControl(component);
    if (control == nullptr || control->getAction() == nullptr)
        return;
    // Holds its own reference, so the action object stays alive while the handler runs.
    juce::DynamicObject::Ptr action(control->getAction());
    const auto name = action->getProperty("name").toString();
    auto& handlers = mouseDown ? downHandlers : upHandlers;
    // Names without a handler for this event are ignored.
    if (const auto found = handlers.find(name); found != handlers.end())
        found->second(component, action.get());
}

void JSActionListener::mouseDown(const juce::MouseEvent& event)
{
    if (inside(event))
        run(event.eventComponent, true);
}

void JSActionListener::mouseUp(const juce::MouseEvent& event)
{
    if (inside(event))
        run(event.eventComponent, false);
}

void JSActionListener::comboBoxChanged(juce::ComboBox* box)
{
    // The mouse-down handler may delete the box, so the mouse-up handler runs only if it still
    // exists.
    juce::Component::SafePointer<juce::ComboBox> alive(box);
    run(box, true);
    if (alive != nullptr)
        run(box, false);
}

void OpenURLMouseListener::mouseUp(const juce::MouseEvent&)
{
    // Opens on any mouse up, without the inside test used by actions, and passes no result
    // callback.
    linkOpener().open(url);
}

}  // namespace tesk::ui
