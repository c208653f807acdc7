/*
 * Runs a description script in a JUCE JavascriptEngine with three native methods that call back
 * into this object. Each addControl call becomes a component plus a jsUIControl record. eatThis
 * points controls and created at the caller's vectors only while the script runs, so
 * addControlFromProperties does nothing outside a run. Properties and state groups go into the
 * editor's loading maps, and the first value for a name wins in both. Each control is made by the
 * ControlFactory, added to its state groups, then given its action, component id and style before
 * it is appended.
 */
#include "ui/JSMuncher.h"

#include "ui/Factories.h"
#include "ui/JSControlBase.h"

namespace tesk::ui {
namespace {

juce::DynamicObject* firstObject(const juce::var::NativeFunctionArgs& args)
{
    // Only the first argument is used, and only when it is an object. Otherwise the native does
    // nothing and returns undefined.
    return args.numArguments > 0 ? args.arguments[0].getDynamicObject() : nullptr;
}

}  // namespace

JSMuncher::JSMuncher(PluginEditorBase& owner) : editor(owner)
{
    engine.maximumExecutionTime = juce::RelativeTime::seconds(MAXIMUM_SECONDS);
}

JSMuncher::~JSMuncher() = default;

juce::Result JSMuncher::eatThis(const juce::String& scriptText, std::vector<jsUIControl>& controlList,
                                std::vector<std::unique_ptr<juce::Component>>& createdList)
{
    controls = &controlList;
    created = &createdList;
    // Each run registers a fresh "JSObject" holding natives that capture this muncher.
    auto* natives = new juce::DynamicObject();
    natives->setMethod("setProperties", [this](const juce::var::NativeFunctionArgs& args) {
        if (auto* object = firstObject(args))
            setProperties(object);
        return juce::var();
    });
    natives->setMethod("addUIStateGroup", [this](const juce::var::NativeFunctionArgs& args) {
        if (auto* object = firstObject(args))
            addUIStateGroup(object);
        return juce::var();
    });
    natives->setMethod("addControl", [this](const juce::var::NativeFunctionArgs& args) {
        if (auto* object = firstObject(args))
            addControlFromProperties(object);
        return juce::var();
    });
    engine.registerNativeObject("JSObject", natives);
    const auto result = engine.execute(scriptText);
    // The pointers are cleared whether or not the script failed, so later native calls cannot
    // reach the caller's vectors.
    controls = nullptr;
    created = nullptr;
    return result;
}

void JSMuncher::setProperties(juce::DynamicObject* object)
{
    auto& properties = editor.propertiesForLoading();
    for (const auto& member : object->getProperties()) {
        // Names are lower-cased, so keys that differ only in case collide. A later value for a
        // name that is already stored is ignored.
        const auto name = member.name.toString().toLowerCase();
        if (properties.count(name) == 0)
            properties.emplace(name, member.value);
    }
}

void JSMuncher::addUIStateGroup(juce::DynamicObject* object)
{
    const auto name = object->getProperty("name").toString();
    auto& groups = editor.stateGroupsForLoading();
    // An unnamed group, or one whose name is already taken, is dropped. Its states are normalised
    // with stateKey, and repeated keys are kept once, in first-seen order.
    if (name.isEmpty() || groups.count(name) != 0)
        return;
    PluginEditorBase::StateGroup group;
    if (auto* states = object->getProperty("states").getArray())
        for (const auto& state : *states)
            if (const auto key = JSControlBase::stateKey(state.toString()); group.find(key) == nullptr)
                group.states.emplace_back(key, std::vector<juce::Component*>{});
    groups.emplace(name, std::move(group));
}

void JSMuncher::addControlFromProperties(juce::DynamicObject* declaration)
{
    // The limit is checked before anything is looked up. The call that exceeds it throws instead
    // of creating a control.
    if (controls == nullptr || created == nullptr)
        return;
    // Thrown texts become the script's error (JUCE's interpreter catches them).
    if (++createdInRun > PluginEditorBase::MAX_CONTROLS_PER_RUN)
        throw juce::String("more than " + juce::String(PluginEditorBase::MAX_CONTROLS_PER_RUN) + " controls");

    auto& processor = editor.getProcessor();
    const auto identifier = declaration->getProperty("param_identifier").toString();
    DSPParameter* parameter = nullptr;
    if (identifier.isNotEmpty())
        parameter = processor.getDSPParameter(processor.getParameterIndex(identifier));

    const auto type = declaration->getProperty("type").toString().toLowerCase();
    std::unique_ptr<juce::Component> component(ControlFactory::instance().instantiate(type, &editor, declaration, parameter));
    // An unknown type is skipped with nothing appended and no error.
    if (component == nullptr)
        return;

    // A control joins a group only if that group was declared earlier in the script. State names
    // are matched through stateKey, and unknown states are ignored.
    if (const auto group = declaration->getProperty("ui_state_group"); group.isObject()) {
        auto& groups = editor.stateGroupsForLoading();
        if (auto found = groups.find(group.getProperty("name", {}).toString()); found != groups.end())
            if (auto* states = group.getProperty("visible_in_states", {}).getArray())
                for (const auto& state : *states)
                    if (auto* members = found->second.find(JSControlBase::stateKey(state.toString())))
                        members->push_back(component.get());
    }

    jsUIControl control{identifier, declaration->getProperty("parent_component_id").toString(), component.get()};

    // A plain string action becomes an object with only a name, so "reset" becomes {name:
    // "reset"}.
    if (const auto action = declaration->getProperty("action"); action.isString() || action.isObject()) {
        juce::DynamicObject::Ptr object = action.getDynamicObject();
        if (object == nullptr) {
            object = new juce::DynamicObject();
            object->setProperty("name", action.toString());
        }
        editor.registerAction(control, object.get());
    }
    if (declaration->hasProperty("component_id"))
        component->setComponentID(declaration->getProperty("component_id").toString());

    // An unknown style gives null, which addLookAndFeel ignores. Components that are not
    // JSControlBase controls get no style.
    if (const auto style = declaration->getProperty("style"); style.isString() || style.isObject()) {
        auto* styleObject = style.getDynamicObject();
        const auto name = styleObject != nullptr ? styleObject->getProperty("name").toString() : style.toString();
        if (auto* control_ = asControl(component.get()))
            control_->addLookAndFeel(StyleFactory::instance().instantiate(name, &editor, styleObject));
    }

    // The record keeps the raw pointer, while the owning unique_ptr moves into created.
    controls->push_back(control);
    created->push_back(std::move(component));
}

}  // namespace tesk::ui
