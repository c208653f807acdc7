/*
 * Two process-wide registries map names to creator functions, one making controls and one making
 * look-and-feels. Each keeps a std::map keyed by the normalised name. Registration, lookup and
 * creation all normalise first, so spellings that differ in case, blanks or dots reach the same
 * entry. instantiate returns whatever the creator returns, or null when no creator is registered.
 */
#include "ui/Factories.h"

namespace tesk::ui {

// For example, "Vertical Slider.v2" becomes "vertical_slider_v2" and "4-State" becomes "4state".
// Names made only of dropped characters all normalise to the same empty key.
juce::String normaliseTypeName(const juce::String& name)
{
    juce::String result;
    for (auto c : name.toLowerCase()) {
        if (c == ' ' || c == '.')
            result << '_';
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')
            result << juce::String::charToString(c);
    }
    return result;
}

ControlFactory& ControlFactory::instance()
{
    // The function-local static is built on the first call and shared from then on.
    static ControlFactory factory;
    return factory;
}

void ControlFactory::add(const juce::String& name, Creator creator)
{
    // operator[] replaces any creator already stored under the same normalised name.
    creators[normaliseTypeName(name)] = std::move(creator);
}

bool ControlFactory::contains(const juce::String& name) const
{
    return creators.count(normaliseTypeName(name)) != 0;
}

juce::Component* ControlFactory::instantiate(const juce::String& type, PluginEditorBase* editor,
                                             juce::DynamicObject* declaration, DSPParameter* parameter) const
{
    const auto found = creators.find(normaliseTypeName(type));
    return found != creators.end() ? found->second(editor, declaration, parameter) : nullptr;
}

juce::StringArray ControlFactory::names() const
{
    juce::StringArray result;
    // The names come back normalised and in the map's sorted order.
    for (const auto& [name, creator] : creators)
        result.add(name);
    return result;
}

StyleFactory& StyleFactory::instance()
{
    static StyleFactory factory;
    return factory;
}

void StyleFactory::add(const juce::String& name, Creator creator)
{
    creators[normaliseTypeName(name)] = std::move(creator);
}

bool StyleFactory::contains(const juce::String& name) const
{
    return creators.count(normaliseTypeName(name)) != 0;
}

juce::LookAndFeel* StyleFactory::instantiate(const juce::String& name, PluginEditorBase* editor,
                                             juce::DynamicObject* styleObject) const
{
    const auto found = creators.find(normaliseTypeName(name));
    return found != creators.end() ? found->second(editor, styleObject) : nullptr;
}

}  // namespace tesk::ui
