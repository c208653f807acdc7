/*
 * Fills the control registry with one creator per control type name that descriptions use, and the
 * style registry with two combobox look-and-feel creators. registerToolkit runs both fills through
 * std::call_once, so together they happen once per process however many editors call it.
 */
#include "ui/Registration.h"

#include "ui/Factories.h"
#include "ui/LookAndFeels.h"
#include "ui/controls/JSButtons.h"
#include "ui/controls/JSComboBox.h"
#include "ui/controls/JSImages.h"
#include "ui/controls/JSKeyboard.h"
#include "ui/controls/JSKnob.h"
#include "ui/controls/JSLabel.h"
#include "ui/controls/JSSegmented.h"
#include "ui/controls/JSSlider.h"
#include "ui/controls/JSTextFields.h"
#include "ui/controls/JSToggle.h"

#include <mutex>

namespace tesk::ui {
namespace {

// Adapts any control class whose constructor takes (editor, declaration, parameter) to the
// factory's Creator signature, so most rows below need no lambda of their own.
template <typename Control>
juce::Component* make(PluginEditorBase* editor, juce::DynamicObject* declaration, DSPParameter* parameter)
{
    return new Control(editor, declaration, parameter);
}

}  // namespace

void registerControlTypes()
{
    auto& f = ControlFactory::instance();
    // Each row pairs a type name with its creator; "previous_button" and "next_button" build the
    // same class and differ only in the last constructor argument, false for previous and true for
    // next.
    const std::pair<const char*, ControlFactory::Creator> rows[] = {
        {"animated_button", make<JSAnimatedButton>},
        {"state_trigger_button", make<JSButtonStateTrigger>},
        {"combobox", make<JSComboBox>},
        {"draggable_value_display", make<JSDraggableValueDisplay>},
        {"image", make<JSImage>},
        {"image_button", make<JSImageButton>},
        {"image_jukebox", make<JSImageJukebox>},
        {"keyboard", make<JSKeyboard>},
        {"knob", make<JSKnob>},
        {"label", make<JSLabel>},
        {"meter", make<JSMeter>},
        {"previous_button", [](PluginEditorBase* e, juce::DynamicObject* d, DSPParameter* p) -> juce::Component* {
             return new JSNextPrevButton(e, d, p, false);
         }},
        {"next_button", [](PluginEditorBase* e, juce::DynamicObject* d, DSPParameter* p) -> juce::Component* {
             return new JSNextPrevButton(e, d, p, true);
         }},
        {"psbutton", make<JSPSButton>},
        {"rc_text_button", make<JSRCTextButton>},
        {"segmented_button", make<JSSegmentedButton>},
        {"multi_segmented_button", make<JSMultiSegmentedButton>},
        {"slider", make<JSSlider>},
        {"textbox", make<JSTextBox>},
        {"toggle", make<JSToggle>},
        {"4StateToggle", make<JSZeravuzToggle>},
        {"value_display", make<JSValueDisplay>},
        {"value_input", make<JSValueInput>},
    };
    // Rows are added in table order, one add call per row.
    for (const auto& [name, creator] : rows)
        f.add(name, creator);
}

void registerStyles()
{
    auto& f = StyleFactory::instance();
    // Both styles build the same look-and-feel class, full versus simple; the declaration object
    // passed to the creator is ignored.
    f.add("combobox_style", [](PluginEditorBase* editor, juce::DynamicObject*) -> juce::LookAndFeel* {
        return new JSComboBoxLaF(editor, JSComboBoxLaF::Style::full);
    });
    f.add("simple_combobox_style", [](PluginEditorBase* editor, juce::DynamicObject*) -> juce::LookAndFeel* {
        return new JSComboBoxLaF(editor, JSComboBoxLaF::Style::simple);
    });
}

void registerToolkit()
{
    // The flag is a function-local static, so a second call, from any thread, finds the work done
    // or waits for the running call to finish.
    static std::once_flag once;
    std::call_once(once, [] {
        registerControlTypes();
        registerStyles();
    });
}

}  // namespace tesk::ui
