#pragma once
// The editor frame the UI description fills: it runs the embedded
// descriptions (JSMuncher), keeps the controls they declare, the global
// properties and the UI state groups, looks up images and fonts, carries
// values between controls and parameters, and builds a generic UI over every
// parameter when a product supplies no description.
//
// setupUI() builds everything; the product's editor calls it at the end of
// its constructor. Controls are owned here and destroyed with the editor;
// the processor keeps what outlives an editor (decoded images, UI states,
// values of unbound controls).
//
// Message thread only.

#include "plugin/base/EnhancedImage.h"
#include "plugin/base/PluginProcessorBase.h"
#include "ui/Listeners.h"
#include "plugin/base/NoteRequestQueue.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace tesk::ui {

class JSControlBase;

// The loader's output per declared control.
struct jsUIControl {
    juce::String parameterIdentifier;  // empty when unbound
    juce::String parentComponentId;    // "a/b" path, empty for top level
    juce::Component* component = nullptr;
};

class PluginEditorBase : public juce::AudioProcessorEditor, protected juce::Timer {
public:
    static constexpr int TICK_INTERVAL_MS = 50;
    static constexpr int DEFAULT_HOST_MARGIN_Y = 128;
    static constexpr int MAX_CONTROLS_PER_RUN = 4096;
    // The generic UI.
    static constexpr int DEFAULT_UI_COLUMN_WIDTH = 100;
    static constexpr int DEFAULT_UI_ROW_HEIGHT = 120;
    static constexpr int DEFAULT_UI_PER_ROW = 12;
    static constexpr int DEFAULT_UI_MIN_WIDTH = 951;
    static constexpr int DEFAULT_UI_MIN_HEIGHT = 575;
    static constexpr const char* VERSION = "1.0.0";
    static constexpr const char* BUILD_NUMBER = "3065";

    // The states of one group in declaration order, each with the controls
    // visible in it.
    struct StateGroup {
        std::vector<std::pair<juce::String, std::vector<juce::Component*>>> states;
        std::vector<juce::Component*>* find(const juce::String& state);
    };

    explicit PluginEditorBase(PluginProcessorBase& processor);
    ~PluginEditorBase() override;

    // Builds the editor: images, fonts, descriptions, properties, controls,
    // the generic UI when nothing was declared, hooks and UI states.
    void setupUI();

    // ---- resources ----
    virtual void retrieveAllImages(std::map<juce::String, EnhancedImage>& cache);
    virtual void retrieveAllFonts(std::map<juce::String, juce::Font>& target);
    virtual void retrieveAllUIScripts(std::set<juce::String>& target);
    // Null when neither the "@2x" variant (retina only) nor the image exists.
    const EnhancedImage* lookupImage(const juce::String& fileName) const;
    const juce::Font* lookupFont(const juce::String& fileName) const;
    bool isRetina() const { return retina; }
    // A pixel-density change: every registered control looks its images up again.
    void setRetina(bool doubleDensity);
    void registerRetinaEnabledControl(JSControlBase* control);
    void registerTickControl(JSControlBase* control);
    // A control being destroyed leaves every list it joined.
    void forgetControl(JSControlBase* control);

    // ---- values ----
    // A plain value from a control: normalised into the parameter (through
    // the host when automatable), then the parameter info label refreshed.
    void valueUpdateCallback(int parameterIndex, float plainValue);
    void uiStateCallback(const juce::String& group, const juce::String& state, bool remember);
    // Takes the processor's change set and refreshes every control bound to
    // a changed parameter, then ticks the controls that asked for it.
    void refreshControls();

    // ---- UI state groups ----
    void handleUIStateChange(const juce::String& group, const juce::String& state, bool remember);
    void changeUIState(const juce::String& group, const juce::String& state);
    void setInitialUIStates();
    void recallUIState();

    // ---- actions, menus, info ----
    void registerAction(const jsUIControl& control, juce::DynamicObject* action);
    JSActionListener& getActionListener() { return actionListener; }
    // The MIDI-learn menu of a control's parameter (right click): its name,
    // then "Learn MIDI CC..." or the learned controller with "Assign new
    // CC... " and "Remove Assignment". Opened asynchronously through openMenu.
    virtual void showContextMenu(JSControlBase* control);
    // The menu showContextMenu opens for a parameter index; empty when the
    // parameter is missing or not automatable.
    juce::PopupMenu buildContextMenu(int parameterIndex) const;
    // What a chosen item of that menu does (0: dismissed).
    void contextMenuChosen(int parameterIndex, int item);
    // Waits for the next controller (learn) or removes the assignment.
    virtual void midiLearn(int parameterIndex, bool learn);
    // Every popup menu of the editor opens here, asynchronously; the callback
    // gets the chosen item id (0 when dismissed). Tests replace it.
    virtual void openMenu(const juce::PopupMenu& menu, juce::Component* target, int minimumWidth,
                          std::function<void(int)> chosen);
    bool isContextMenuEnabled() const { return contextMenuEnabled; }

    virtual bool paramInfoEnabled() const { return false; }
    virtual void showParamInfoLabel(juce::Component* component, DSPParameter* parameter, juce::Point<int> offset);
    virtual void hideParamInfoLabel();
    virtual void updateParamInfoLabel(DSPParameter* parameter);
    juce::Label* getParamInfoLabel() const { return paramInfoLabel.get(); }
    bool areCcBadgesShown() const { return ccBadgesShown; }
    void setCcBadgesShown(bool shown);
    // Shows every bound control's CC badge from now on.
    void showCcAssignments() { setCcBadgesShown(true); }
    // Finds a component by a path of component ids, starting at the main container.
    juce::Component* findChildWithIDRecursive(const juce::String& path) const;

    PluginProcessorBase& getProcessor() const { return processor; }
    NoteRequestQueue& getNoteRequests() { return noteRequests; }
    juce::Component& getMainContainer() { return mainContainer != nullptr ? *mainContainer : *this; }
    juce::Viewport* getViewport() const { return viewport.get(); }
    juce::Component* getFooter() const { return footer.get(); }

    // What the descriptions produced.
    const std::map<juce::String, juce::var>& getProperties() const { return properties; }
    const std::map<juce::String, StateGroup>& getStateGroups() const { return stateGroups; }
    const std::multimap<int, jsUIControl>& getBoundControls() const { return boundControls; }
    const std::vector<jsUIControl>& getUnboundControls() const { return unboundControls; }
    const std::map<juce::String, juce::Font>& getFonts() const { return fonts; }
    const juce::String& getLastScriptError() const { return lastScriptError; }

    // Used by the loader.
    std::map<juce::String, juce::var>& propertiesForLoading() { return properties; }
    std::map<juce::String, StateGroup>& stateGroupsForLoading() { return stateGroups; }

protected:
    // The product editor supplies its own description and never the generic UI.
    virtual bool suppressDefaultUI() const { return false; }
    // A hidden 150 x 55 label in the main container for parameter details.
    virtual void setupParamInfoLabel();
    virtual void programRestored() {}
    // Every 50 ms: keyboard focus on the first tick, a MIDI program change
    // waiting in the processor, the change set and the ticking controls.
    void timerCallback() override;
    void paint(juce::Graphics& g) override;
    // The screen area the editor may use; empty when there is no display.
    virtual juce::Rectangle<int> availableScreenArea() const;

    // Steps of setupUI, in order.
    void getUIDataFromJS(std::vector<jsUIControl>& controls);
    void applyProperties();
    void addControls(const std::vector<jsUIControl>& controls);
    void loadDefaultUIBinData();
    std::vector<jsUIControl> generateDefaultUI();

    void takeOwnership(std::vector<std::unique_ptr<juce::Component>>& created);

private:
    void setStateVisible(juce::Component* component, bool visible);

    PluginProcessorBase& processor;
    std::map<juce::String, juce::var> properties;
    std::map<juce::String, StateGroup> stateGroups;
    std::map<juce::String, juce::Font> fonts;
    std::set<juce::String> scripts;
    std::map<juce::String, EnhancedImage>* images = nullptr;
    std::multimap<int, jsUIControl> boundControls;
    std::vector<jsUIControl> unboundControls;
    std::vector<std::unique_ptr<juce::Component>> ownedControls;
    std::vector<JSControlBase*> retinaControls;
    std::vector<JSControlBase*> tickControls;
    std::unique_ptr<juce::Viewport> viewport;
    std::unique_ptr<juce::Component> scrollContainer;
    std::unique_ptr<juce::Component> footer;
    juce::Component* mainContainer = nullptr;
    JSActionListener actionListener;
    NoteRequestQueue noteRequests;
    juce::String lastScriptError;
    std::unique_ptr<juce::Label> paramInfoLabel;
    bool retina = false;
    bool ccBadgesShown = false;
    bool grabFocusPending = true;
    bool contextMenuEnabled = true;

    JUCE_DECLARE_WEAK_REFERENCEABLE(PluginEditorBase)
};

}  // namespace tesk::ui
