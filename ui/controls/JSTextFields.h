#pragma once
// Text entry: the value input (a number for its parameter, applied on
// return) and the text box (a free text field, such as a preset name).
//
// Message thread only.

#include "ui/JSControlBase.h"
#include "ui/Listeners.h"

#include <memory>

namespace tesk::ui {

class JSValueInput : public juce::TextEditor, public JSControlBase {
public:
    JSValueInput(PluginEditorBase* editor, juce::DynamicObject* declaration, DSPParameter* parameter);
    ~JSValueInput() override;

    bool isTextual() const override { return false; }
    void update(float plainValue) override;
    bool propertiesSane() const override { return hasPlacementProperties() && hasDimensionProperties(); }
    void applyProperties() override;

private:
    std::unique_ptr<JSValueInputListener> listener;
    bool integer = true;
};

class JSTextBox : public juce::TextEditor, public JSControlBase {
public:
    JSTextBox(PluginEditorBase* editor, juce::DynamicObject* declaration, DSPParameter* parameter);

    bool isTextual() const override { return false; }
    bool propertiesSane() const override { return hasPlacementProperties() && hasDimensionProperties(); }
    void applyProperties() override;
    // Return and escape reach the listeners and then the parents too.
    bool keyPressed(const juce::KeyPress& key) override;
};

}  // namespace tesk::ui
