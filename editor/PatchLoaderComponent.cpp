// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/PatchLoaderComponent.h"

#include "plugin/base/ProgramFiles.h"
#include "plugin/base/ProgramManagerBase.h"
#include "ui/LookAndFeels.h"
#include "ui/PluginEditorBase.h"

#include <iostream>

namespace tesk::editor {

PatchLoaderComponent::PatchLoaderComponent(ui::PluginEditorBase* owner, juce::DynamicObject* declared, DSPParameter* bound)
    : JSControlBase(*this, owner, declared, bound)
{
    // Without an owner, programs stays null and the label shows the fallback text.
    if (owner != nullptr)
        programs = owner->getProcessor().getProgramManager();
    addLookAndFeel(new ui::PatchLoaderLaF(owner));
    if (programs != nullptr)
        programs->addProgramListener(this);
    setColour(juce::Label::textColourId, juce::Colour(0xFFFF6100));
    setup();
}

PatchLoaderComponent::~PatchLoaderComponent()
{
    if (programs != nullptr)
        programs->removeProgramListener(this);
}

void PatchLoaderComponent::applyProperties()
{
    setBounds(declaredBounds());
    if (has("identifier"))
        setComponentID(getString("identifier"));
    const float size = static_cast<float>(getDouble("font_size", 14.0));
    // A named font is used only with an editor to look it up. font_size alone gives a default font
    // of that height.
    if (getEditor() != nullptr && has("font")) {
        if (const auto* font = getEditor()->lookupFont(getString("font")))
            setFont(font->withHeight(size));
    } else if (has("font_size")) {
        setFont(juce::Font(size));
    }
    const auto align = getString("textAlign");
    // Any textAlign other than "left" or "center", including none, aligns right.
    setJustificationType(align == "left" ? juce::Justification::centredLeft
                         : align == "center" ? juce::Justification::centred
                                             : juce::Justification::centredRight);
    if (has("textColor"))
        setColour(juce::Label::textColourId, colourFromHex(getString("textColor")));
    // A scale of 1 stops the label from squeezing text horizontally to fit.
    setMinimumHorizontalScale(1.0f);
}

void PatchLoaderComponent::updateText()
{
    const auto* current = programs != nullptr ? programs->getCurrentProgram() : nullptr;
    juce::String name;
    if (current != nullptr) {
        name = current->name;
        // Names longer than SHOWN_NAME_LIMIT are cut and get "...". The " *" mark is added
        // afterward, so it always shows.
        if (name.length() > SHOWN_NAME_LIMIT)
            name = name.substring(0, SHOWN_NAME_LIMIT) + "...";
    } else {
        name = programs != nullptr ? programs->getUnknownProgramName() : juce::String();
        if (name.isEmpty())
            name = NO_PRESET;
    }
    edited = programs != nullptr && programs->isProgramEdited();
    if (getEditor() != nullptr)
        if (auto* save = getEditor()->findChildWithIDRecursive("savebutton")) {
            // "Save" writes an edited user preset in place and otherwise
            // opens the save dialog, so it is off only for an unedited user preset.
            save->setEnabled(edited || programs == nullptr || !programs->currentProgramCanBeOverwritten());
        }
    if (edited)
        name += " *";
    setText(name, juce::dontSendNotification);
}

std::vector<const Program*> PatchLoaderComponent::flatList() const
{
    std::vector<const Program*> list;
    // Same nested order as buildMenu, whose ids start at 1. Empty categories add nothing to
    // either, so item id n is list[n - 1].
    for (const auto& [bank, categories] : ProgramManagerBase::getPrograms())
        for (const auto& [category, names] : categories)
            for (const auto& [name, program] : names)
                list.push_back(&program);
    return list;
}

const Program* PatchLoaderComponent::programAt(int item) const
{
    const auto list = flatList();
    // Ids outside 1..size, including 0 for a dismissed menu, give nullptr.
    return item >= 1 && item <= static_cast<int>(list.size()) ? list[static_cast<size_t>(item - 1)] : nullptr;
}

juce::PopupMenu PatchLoaderComponent::buildMenu() const
{
    juce::PopupMenu menu;
    const auto* current = programs != nullptr ? programs->getCurrentProgram() : nullptr;
    int id = 1;
    for (const auto& [bank, categories] : ProgramManagerBase::getPrograms()) {
        for (const auto& [category, names] : categories) {
            if (names.empty())
                continue;
            juce::PopupMenu sub;
            for (const auto& [name, program] : names) {
                const auto text = name.length() > MENU_NAME_LIMIT ? name.substring(0, MENU_NAME_LIMIT) + "..." : name;
                // The current program is ticked by comparing addresses with the manager's current
                // program.
                sub.addItem(id++, text, true, &program == current);
            }
            juce::String title = category;
            if (bank == ProgramManagerBase::FACTORY_BANK) {
                title = ProgramManagerBase::FACTORY_BANK;
            } else {
                // Leading ">x" pairs are sort marks, not part of the name.
                while (title.startsWithChar('>'))
                    title = title.substring(2);
            }
            menu.addSubMenu(title, sub);
        }
        // A separator follows each bank, including the last.
        menu.addSeparator();
    }
    return menu;
}

void PatchLoaderComponent::menuItemChosen(int item)
{
    const auto* program = programAt(item);
    if (program == nullptr || programs == nullptr)
        return;
    try {
        programs->loadProgram(program);
        updateText();
    } catch (const ProgramError& error) {
        std::cerr << error.what() << std::endl;
        // The error text stays in the label until the next updateText.
        setText(error.message(), juce::dontSendNotification);
    }
}

void PatchLoaderComponent::openPatchLoader()
{
    // The popup colours are set on the owned look-and-feel before the menu is given it.
    if (auto* laf = getOwnedLookAndFeel()) {
        laf->setColour(juce::PopupMenu::textColourId, juce::Colour(0xFF9F9F9F));
        laf->setColour(juce::PopupMenu::headerTextColourId, juce::Colour(0xFF9F9F9F));
        laf->setColour(juce::PopupMenu::highlightedBackgroundColourId, juce::Colour(0xFFFF6100));
        laf->setColour(juce::PopupMenu::highlightedTextColourId, juce::Colours::white);
    }
    auto menu = buildMenu();
    menu.setLookAndFeel(getOwnedLookAndFeel());
    if (getEditor() == nullptr)
        return;
    // The component may be deleted while the menu is open. The SafePointer then reads null and the
    // choice is dropped; item 0 means no choice was made.
    juce::Component::SafePointer<PatchLoaderComponent> self(this);
    getEditor()->openMenu(menu, this, MENU_MIN_WIDTH, [self](int item) {
        if (self != nullptr && item > 0)
            self->menuItemChosen(item);
    });
}

void PatchLoaderComponent::mouseUp(const juce::MouseEvent& event)
{
    // A popup-menu click (such as a right click) does not open the list.
    if (event.mods.isPopupMenu())
        return;
    openPatchLoader();
}

}  // namespace tesk::editor
