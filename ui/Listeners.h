#pragma once
// Listeners that carry user input from a control to its parameter (or to a
// UI state change), the action listener and the link listener. Each control
// owns the listeners attached to it.
//
// Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <optional>

namespace tesk::ui {

using ValueCallback = std::function<void(int parameterIndex, float plainValue)>;
using StateCallback = std::function<void(const juce::String& group, const juce::String& state, bool remember)>;

class JSListenerBase {
public:
    explicit JSListenerBase(ValueCallback onValue) : callback(std::move(onValue)) {}
    virtual ~JSListenerBase() = default;
    // The value to the bound parameter (if any), then the control's state triggers.
    void callUpdate(juce::Component* component, float plainValue);

protected:
    ValueCallback callback;
};

class JSSliderListener : public JSListenerBase, public juce::Slider::Listener {
public:
    using JSListenerBase::JSListenerBase;
    void sliderValueChanged(juce::Slider* slider) override;
};

class JSToggleListener : public JSListenerBase, public juce::Button::Listener {
public:
    using JSListenerBase::JSListenerBase;
    void buttonClicked(juce::Button* button) override;
};

// Buttons whose click stands for a plain value (segmented buttons).
class IValueButton {
public:
    virtual ~IValueButton() = default;
    virtual float getButtonValue() const = 0;
};

class JSSegmentedButtonListener : public JSListenerBase, public juce::Button::Listener {
public:
    using JSListenerBase::JSListenerBase;
    void buttonClicked(juce::Button* button) override;
};

class JSComboBoxListener : public JSListenerBase, public juce::ComboBox::Listener {
public:
    using JSListenerBase::JSListenerBase;
    void comboBoxChanged(juce::ComboBox* box) override;
};

// The value one step before or after current on a stepped range, wrapping
// at both ends. Stepping goes by step index, so float sums never drift past
// an end. Nothing (no change) for fewer than 2 steps or an empty range.
std::optional<float> nextPrevValue(float current, float minimum, float maximum, int steps, bool forward);

class JSNextPrevButtonListener : public juce::Button::Listener {
public:
    // current: the button's shown value; the others describe the parameter.
    struct Target {
        std::function<float()> current;
        float minimum = 0.0f, maximum = 0.0f;
        int steps = 0;
        int parameterIndex = -1;
    };
    JSNextPrevButtonListener(ValueCallback onValue, Target target, bool forward)
        : callback(std::move(onValue)), target(std::move(target)), forward(forward) {}
    void buttonClicked(juce::Button*) override;

private:
    ValueCallback callback;
    Target target;
    bool forward;
};

// Reads a value input's text: an optional "-", digits with at most one ".",
// at least one digit. Anything else (empty, "-", ".", exponents) is no number.
std::optional<double> parseValueInput(const juce::String& text);

class JSValueInputListener : public JSListenerBase, public juce::TextEditor::Listener {
public:
    JSValueInputListener(ValueCallback onValue, float minimum, float maximum)
        : JSListenerBase(std::move(onValue)), minimum(minimum), maximum(maximum) {}
    void textEditorReturnKeyPressed(juce::TextEditor& editor) override;

private:
    float minimum, maximum;
};

class JSImageButtonListener : public juce::Button::Listener {
public:
    void buttonClicked(juce::Button*) override {}
};

class JSButtonStateTriggerListener : public juce::Button::Listener {
public:
    JSButtonStateTriggerListener(StateCallback onState, juce::String group, juce::String state)
        : callback(std::move(onState)), group(std::move(group)), state(std::move(state)) {}
    void buttonClicked(juce::Button*) override { callback(group, state, true); }

private:
    StateCallback callback;
    juce::String group, state;
};

// Runs the handler an action names on mouse down or mouse up inside the
// component, and both on a combo box change.
class JSActionListener : public juce::MouseListener, public juce::ComboBox::Listener {
public:
    using Handler = std::function<void(juce::Component*, juce::DynamicObject* action)>;

    void addAction(const juce::String& name, Handler handler, bool onMouseDown);
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void comboBoxChanged(juce::ComboBox* box) override;

private:
    void run(juce::Component* component, bool mouseDown);
    static bool inside(const juce::MouseEvent& event);

    std::map<juce::String, Handler> downHandlers, upHandlers;
};

// Opens its URL on mouse up (ILinkOpener, LinkOpener.h).
class OpenURLMouseListener : public juce::MouseListener {
public:
    explicit OpenURLMouseListener(juce::String url) : url(std::move(url)) {}
    void mouseUp(const juce::MouseEvent& event) override;
    const juce::String& getURL() const { return url; }

private:
    juce::String url;
};

}  // namespace tesk::ui
