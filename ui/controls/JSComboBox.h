#pragma once
// A combo box over a stepped parameter's step names (and declared items),
// whose popup menu takes the box's look-and-feel.
//
// Message thread only.

#include "ui/JSControlBase.h"
#include "ui/Listeners.h"

#include <memory>

namespace tesk::ui {

class JSComboBox : public juce::ComboBox, public JSControlBase {
public:
    JSComboBox(PluginEditorBase* editor, juce::DynamicObject* declaration, DSPParameter* parameter);
    ~JSComboBox() override;

    bool isTextual() const override { return false; }
    void update(float plainValue) override;
    bool propertiesSane() const override { return hasPlacementProperties() && hasDimensionProperties(); }
    void applyProperties() override;
    void showPopup() override;
    void mouseDown(const juce::MouseEvent& event) override;

    // The options the popup opens with (tests).
    juce::PopupMenu::Options popupOptions();

private:
    std::unique_ptr<JSComboBoxListener> listener;
    bool multiColumn = false;
};

}  // namespace tesk::ui
