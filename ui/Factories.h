#pragma once
// The registries of control types and styles that the UI description names.
//
// Names are normalised at registration and at lookup: lower case, blank and
// "." become "_", every other character outside a-z, 0-9 and "_" is
// dropped; so "4StateToggle" and "4statetoggle" are one type. A later
// registration of a name replaces the earlier one.
//
// The registries are filled by registerControlTypes() and registerStyles()
// (Registration.h), once, before the first editor; message thread only.

#include "plugin/base/DSPParameter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>

namespace tesk::ui {

class PluginEditorBase;

juce::String normaliseTypeName(const juce::String& name);

class ControlFactory {
public:
    using Creator = std::function<juce::Component*(PluginEditorBase*, juce::DynamicObject*, DSPParameter*)>;

    static ControlFactory& instance();
    void add(const juce::String& name, Creator creator);
    bool contains(const juce::String& name) const;
    // A new control (owned by the caller), or null for an unregistered type.
    juce::Component* instantiate(const juce::String& type, PluginEditorBase* editor, juce::DynamicObject* declaration,
                                 DSPParameter* parameter) const;
    juce::StringArray names() const;

private:
    std::map<juce::String, Creator> creators;
};

class StyleFactory {
public:
    using Creator = std::function<juce::LookAndFeel*(PluginEditorBase*, juce::DynamicObject*)>;

    static StyleFactory& instance();
    void add(const juce::String& name, Creator creator);
    bool contains(const juce::String& name) const;
    juce::LookAndFeel* instantiate(const juce::String& name, PluginEditorBase* editor,
                                   juce::DynamicObject* styleObject = nullptr) const;

private:
    std::map<juce::String, Creator> creators;
};

}  // namespace tesk::ui
