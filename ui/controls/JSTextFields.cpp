/*
 * A single-line numeric editor for a parameter and a styled free-text editor, both placed from
 * their declaration. The value input's length limit and character rules are taken from its
 * parameter's range when it is built. Values typed by the user reach the owner's
 * valueUpdateCallback through a listener that is also given the minimum and maximum. Host values
 * come back through update, which is ignored while the editor has focus.
 */
#include "ui/controls/JSTextFields.h"

#include "ui/PluginEditorBase.h"

#include <cmath>

namespace tesk::ui {
namespace {

// Digits, one "." for decimals, and "-" only first and only when the
// minimum is negative.
class NumberFilter : public juce::TextEditor::InputFilter {
public:
    NumberFilter(int maxLength, bool decimals, bool negative) : maxLength(maxLength), decimals(decimals), negative(negative) {}

    juce::String filterNewText(juce::TextEditor& editor, const juce::String& newInput) override
    {
        const auto existing = editor.getText();
        const int start = editor.getHighlightedRegion().getStart();
        juce::String accepted;
        bool hasDot = existing.containsChar('.');
        for (auto c : newInput) {
            // The index this character would land at: selection start plus the characters accepted
            // so far, so "-" passes only when it would become the first character.
            const int position = start + accepted.length();
            if (c >= '0' && c <= '9')
                accepted << juce::String::charToString(c);
            else if (c == '.' && decimals && !hasDot) {
                accepted << '.';
                hasDot = true;
            } else if (c == '-' && negative && position == 0 && !existing.startsWithChar('-'))
                accepted << '-';
        }
        // Room left once the selection is replaced: with maxLength 5 and "1234" with "23"
        // selected, room is 5 - (4 - 2) = 3. A negative room yields an empty string.
        const int room = maxLength - (existing.length() - editor.getHighlightedRegion().getLength());
        return accepted.substring(0, std::max(0, room));
    }

private:
    int maxLength;
    bool decimals, negative;
};

juce::String plainText(double value, bool integer)
{
    // Integers are rounded to the nearest whole number (2.5 gives "3"); other values get two
    // decimal places.
    return integer ? juce::String(static_cast<long long>(std::llround(value))) : juce::String(value, 2);
}

}  // namespace

JSValueInput::JSValueInput(PluginEditorBase* owner, juce::DynamicObject* declared, DSPParameter* bound)
    : JSControlBase(*this, owner, declared, bound)
{
    setMultiLine(false);
    // Any value_type other than "float", including a missing one, gives an integer input.
    integer = getString("value_type", "integer") != "float";
    const float minimum = parameter != nullptr ? parameter->getMinValue() : 0.0f;
    const float maximum = parameter != nullptr ? parameter->getMaxValue() : 0.0f;
    // For minimum -100 and maximum 50 this is the length of "-100", 4. Without a parameter both
    // bounds are 0, giving 1.
    const int length = std::max(plainText(minimum, integer).length(), plainText(maximum, integer).length());
    // The editor takes ownership of the filter. Decimals are allowed only for floats, and a minus
    // sign only when the minimum is negative.
    setInputFilter(new NumberFilter(std::max(1, length), !integer, minimum < 0.0f), true);
    if (owner != nullptr) {
        // No listener is made without an owner, so such an input reports nothing.
        listener = std::make_unique<JSValueInputListener>([owner](int i, float v) { owner->valueUpdateCallback(i, v); },
                                                          minimum, maximum);
        addListener(listener.get());
    }
    if (parameter != nullptr)
        setText(plainText(parameter->currentUIValue(), integer), false);
    setup();
}

JSValueInput::~JSValueInput()
{
    if (listener != nullptr)
        removeListener(listener.get());
}

void JSValueInput::applyProperties()
{
    setBounds(declaredBounds());
}

void JSValueInput::update(float plainValue)
{
    // While the user is typing, host updates would overwrite the unfinished text, so they are
    // dropped.
    if (!hasKeyboardFocus(true))
        setText(plainText(plainValue, integer), false);
}

JSTextBox::JSTextBox(PluginEditorBase* owner, juce::DynamicObject* declared, DSPParameter* bound)
    : JSControlBase(*this, owner, declared, bound)
{
    setup();
}

void JSTextBox::applyProperties()
{
    setBounds(declaredBounds());
    // The key only has to be present: its value is not read. Word wrap is switched on with it.
    if (has("shouldBeMultiLine"))
        setMultiLine(true, true);
    if (has("textColor")) {
        setHexColour(juce::TextEditor::textColourId, getString("textColor"));
        // The caret follows the text colour.
        setHexColour(juce::CaretComponent::caretColourId, getString("textColor"));
    }
    const std::pair<const char*, int> colours[] = {{"outlineColor", juce::TextEditor::outlineColourId},
                                                   {"focusedOutlineColor", juce::TextEditor::focusedOutlineColourId},
                                                   {"highlightColor", juce::TextEditor::highlightColourId},
                                                   {"highlightedTextColor", juce::TextEditor::highlightedTextColourId},
                                                   {"backgroundColor", juce::TextEditor::backgroundColourId}};
    for (const auto& [key, id] : colours)
        if (has(key))
            setHexColour(id, getString(key));
    const float size = static_cast<float>(getDouble("font_size", 14.0));
    // A declared font takes precedence over a bare size. If the lookup fails, the font is left
    // unchanged and font_size is not applied either.
    if (editor != nullptr && has("font")) {
        if (const auto* font = editor->lookupFont(getString("font")))
            setFont(font->withHeight(size));
    } else if (has("font_size")) {
        setFont(juce::Font(size));
    }
    // Four entries map to top, left, bottom, right. A single number sets every side, with negative
    // values clamped to 0.
    if (const auto border = get("border"); border.isArray() && border.size() >= 4)
        setBorder({static_cast<int>(border[0]), static_cast<int>(border[1]), static_cast<int>(border[2]),
                   static_cast<int>(border[3])});
    else if (has("border"))
        setBorder(juce::BorderSize<int>(std::max(0, getInt("border"))));
    // Every time properties are applied, this replaces whatever text the box holds.
    setText(getString("text"), false);
}

bool JSTextBox::keyPressed(const juce::KeyPress& key)
{
    // The key is always reported as unhandled so parents see it. In a multi-line box, return is
    // kept from the editor entirely and inserts no newline.
    if (key == juce::KeyPress::returnKey || key == juce::KeyPress::escapeKey) {
        if (!isMultiLine() || key == juce::KeyPress::escapeKey)
            juce::TextEditor::keyPressed(key);
        return false;
    }
    return juce::TextEditor::keyPressed(key);
}

}  // namespace tesk::ui
