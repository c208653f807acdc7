#pragma once
// What every control a UI description declares shares, beside its JUCE
// component: the declaration, the bound parameter, the action, state
// triggers, its look-and-feel and MIDI CC badge, host gestures, and the small
// set of operations through which the editor updates it.
//
// A control class derives from its JUCE component first and from
// JSControlBase second, so the base is destroyed while the component still
// exists (it takes its look-and-feel off the component before deleting it).
//
// Message thread only.

#include "plugin/base/DSPParameter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace tesk::ui {

class PluginEditorBase;

class JSControlBase {
public:
    JSControlBase(juce::Component& self, PluginEditorBase* editor, juce::DynamicObject* declaration,
                  DSPParameter* parameter = nullptr);
    virtual ~JSControlBase();

    JSControlBase(const JSControlBase&) = delete;
    JSControlBase& operator=(const JSControlBase&) = delete;

    // True for controls that show a text rather than a value.
    virtual bool isTextual() const = 0;
    virtual void update(float /*plainValue*/) {}
    virtual void update(const juce::String& /*text*/) {}
    virtual void afterAddHook() {}
    virtual void reLookupImages() {}
    virtual void triggerUIStateChanges() {}
    // Every editor tick, for controls that asked for it (smooth knobs, meters, keyboards).
    virtual void tick() {}
    virtual bool paramInfoEnabled() const;
    virtual void setHexColour(int colourId, const juce::String& hex);
    virtual juce::var getValueToPersist() const { return {}; }
    virtual void setPersistedValue(const juce::var&) {}
    virtual bool propertiesSane() const;
    virtual void applyProperties() {}

    // applyProperties when propertiesSane; controls call it at the end of
    // their constructor.
    void setup();

    juce::Component& getComponent() const { return self; }
    PluginEditorBase* getEditor() const { return editor; }
    juce::DynamicObject* getDeclaration() const { return declaration.get(); }
    DSPParameter* getDspParam() const { return parameter; }
    void setAction(juce::DynamicObject* action);
    juce::DynamicObject* getAction() const { return action.get(); }
    // Takes ownership and sets it on the component.
    void addLookAndFeel(juce::LookAndFeel* lookAndFeel);
    juce::LookAndFeel* getOwnedLookAndFeel() const { return lookAndFeel.get(); }

    void resetToParamDefaultValue();
    // True (and the editor's context menu shown) for a right-button event.
    bool triggerContextMenu(const juce::MouseEvent& event);
    void handleUserGrabsControl();
    void handleUserReleasesControl();
    bool isGestureActive() const { return gestureActive; }
    juce::Point<int> getCCLabelOffset() const;
    void showCcAssignmentLabel();
    void hideCcAssignmentLabel();
    void updateCcAssignment();
    juce::Label* getCcAssignmentLabel() const { return ccBadge.get(); }

    // "ui_state_trigger": {"group_name": ..., "states": [...]}.
    void setupStateTriggers(const juce::var& trigger);
    bool hasStateTrigger() const { return stateTrigger; }
    const juce::String& getTriggerGroup() const { return triggerGroup; }
    const std::vector<juce::String>& getTriggerStates() const { return triggerStates; }
    // Toggles and animated buttons: the first trigger state when off (or
    // when only one is listed), the second when on.
    void triggerStatesFor(bool on);

    static juce::Colour colourFromHex(const juce::String& hex);
    // A state name as a key: blanks to "_", upper case, trimmed.
    static juce::String stateKey(const juce::String& name);

    // Declaration access.
    bool has(const char* key) const;
    juce::var get(const char* key) const;
    juce::String getString(const char* key, const juce::String& fallback = {}) const;
    int getInt(const char* key, int fallback = 0) const;
    double getDouble(const char* key, double fallback = 0.0) const;
    bool getBool(const char* key, bool fallback = false) const;
    bool hasPlacementProperties() const { return has("x") && has("y"); }
    bool hasDimensionProperties() const { return has("width") && has("height"); }
    juce::Rectangle<int> declaredBounds() const;

protected:
    juce::Component& self;
    PluginEditorBase* editor;
    juce::DynamicObject::Ptr declaration;
    DSPParameter* parameter;
    juce::DynamicObject::Ptr action;
    juce::String triggerGroup;
    std::vector<juce::String> triggerStates;
    bool stateTrigger = false;
    bool gestureActive = false;
    std::unique_ptr<juce::LookAndFeel> lookAndFeel;
    std::unique_ptr<juce::Label> ccBadge;
};

// The control behind a component, or null.
inline JSControlBase* asControl(juce::Component* component) { return dynamic_cast<JSControlBase*>(component); }

}  // namespace tesk::ui
