#pragma once
// Runs UI description scripts. A script calls three natives of the global
// object "JSObject": setProperties(object), addUIStateGroup(object) and
// addControl(object). Controls are created through the ControlFactory,
// given their styles, bound to their parameters and listed in order; the
// caller (the editor) attaches them.
//
// Only descriptions compiled into the plug-in run here. The script engine
// stops a run after MAXIMUM_SECONDS (checked at loop iterations and calls);
// more than PluginEditorBase::MAX_CONTROLS_PER_RUN controls in one run is a
// script error. After an error the controls created so far are deleted.
//
// Message thread only.

#include "ui/PluginEditorBase.h"

#include <memory>
#include <vector>

namespace tesk::ui {

class JSMuncher {
public:
    static constexpr double MAXIMUM_SECONDS = 5.0;

    explicit JSMuncher(PluginEditorBase& editor);
    ~JSMuncher();

    // Runs one script; what it declares is appended to controls (the
    // components themselves are kept in created). Properties and state
    // groups go straight into the editor's maps.
    juce::Result eatThis(const juce::String& scriptText, std::vector<jsUIControl>& controls,
                         std::vector<std::unique_ptr<juce::Component>>& created);

    // One declaration (an addControl argument), exposed for tests.
    void addControlFromProperties(juce::DynamicObject* declaration);
    void setProperties(juce::DynamicObject* object);
    void addUIStateGroup(juce::DynamicObject* object);

private:
    PluginEditorBase& editor;
    juce::JavascriptEngine engine;
    std::vector<jsUIControl>* controls = nullptr;
    std::vector<std::unique_ptr<juce::Component>>* created = nullptr;
    int createdInRun = 0;
};

}  // namespace tesk::ui
