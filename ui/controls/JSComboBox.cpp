/*
 * A combo box whose items are a parameter's step names followed by any declared items, with ids
 * counting up from 1. Parameter values map to ids through idForValue. Updates from the parameter
 * change the selection silently, while user choices reach the editor's valueUpdateCallback through
 * the listener. The popup is a ticked copy of the root menu, shown asynchronously with the box's
 * look-and-feel.
 */
#include "ui/controls/JSComboBox.h"

#include "ui/PluginEditorBase.h"

#include <cmath>

namespace tesk::ui {
namespace {

int idForValue(float plain)
{
    // Rounds the value to the nearest step and adds 1, because id 0 means no item. For example, 0
    // gives 1, 2.4 gives floor(3.9) = 3, and 2.6 gives floor(4.1) = 4. The clamp keeps the int
    // conversion in range, and a non-finite value gives 0, which selects nothing.
    return std::isfinite(plain) ? static_cast<int>(std::floor(juce::jlimit(-1.0e6f, 1.0e6f, plain) + 1.5f)) : 0;
}

}  // namespace

JSComboBox::JSComboBox(PluginEditorBase* owner, juce::DynamicObject* declared, DSPParameter* bound)
    : JSControlBase(*this, owner, declared, bound)
{
    int id = 1;
    if (parameter != nullptr)
        for (const auto& name : parameter->getStepNames())
            addItem(name.isNotEmpty() ? name : juce::String(" "), id++);
    // Declared items follow the step names; ids stay unique.
    if (auto* items = get("items").getArray())
        for (const auto& item : *items)
            addItem(item.toString().isNotEmpty() ? item.toString() : juce::String(" "), id++);
    if (parameter != nullptr)
        setSelectedId(idForValue(parameter->currentUIValue()), juce::dontSendNotification);
    if (owner != nullptr) {
        listener = std::make_unique<JSComboBoxListener>([owner](int i, float v) { owner->valueUpdateCallback(i, v); });
        addListener(listener.get());
    }
    setup();
}

JSComboBox::~JSComboBox()
{
    if (listener != nullptr)
        removeListener(listener.get());
}

void JSComboBox::applyProperties()
{
    setBounds(declaredBounds());
    multiColumn = getBool("multi_column");
}

void JSComboBox::update(float plainValue)
{
    const int id = idForValue(plainValue);
    // An id with no matching item is ignored, and the current selection stays.
    if (indexOfItemId(id) >= 0)
        setSelectedId(id, juce::dontSendNotification);
}

void JSComboBox::mouseDown(const juce::MouseEvent& event)
{
    // A context-menu click is consumed here and does not open the popup.
    if (triggerContextMenu(event))
        return;
    juce::ComboBox::mouseDown(event);
}

juce::PopupMenu::Options JSComboBox::popupOptions()
{
    auto options = juce::PopupMenu::Options()
                       .withTargetComponent(this)
                       .withMinimumWidth(getWidth())
                       .withStandardItemHeight(getHeight())
                       .withMaximumNumColumns(multiColumn ? 16 : 1);
    if (!multiColumn)
        options = options.withItemThatMustBeVisible(getSelectedId());
    return options;
}

void JSComboBox::showPopup()
{
    // A copy, so setting ticks does not alter the box's own menu.
    auto menu = *getRootMenu();
    for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
        if (auto& item = it.getItem(); item.itemID != 0)
            item.isTicked = item.itemID == getSelectedId();
    menu.setLookAndFeel(&getLookAndFeel());
    // The box may be deleted before the asynchronous menu returns. A result of 0 means the menu
    // was dismissed without a choice.
    juce::Component::SafePointer<JSComboBox> alive(this);
    menu.showMenuAsync(popupOptions(), [alive](int result) {
        if (alive != nullptr && result != 0)
            alive->setSelectedId(result, juce::sendNotificationAsync);
    });
}

}  // namespace tesk::ui
