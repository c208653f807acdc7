/*
 * Builds and runs the plugin editor from scripted UI descriptions. setupUI loads images, fonts and
 * scripts, turns the scripts into controls and sizes the window, using a scrolling container when
 * the screen is too short. It then places each control under its parent and restores state.
 * Controls tied to a parameter live in boundControls, keyed by parameter index; the others keep
 * their values in the processor's control-value map across editor instances. A timer drives
 * program changes, control refreshes from the processor's change set and per-control ticks, while
 * state groups show one set of components per group.
 */
#include "ui/PluginEditorBase.h"

#include "plugin/base/ProgramManagerBase.h"

#include "ui/JSControlBase.h"
#include "ui/JSMuncher.h"
#include "ui/Resources.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace tesk::ui {
namespace {

constexpr int MAX_WINDOW_SIDE = 16384;

// Void or non-finite values take the fallback; others are truncated and clamped to 1..16384, so
// 800.7 gives 800, 0 gives 1 and 20000 gives 16384.
int windowSide(const juce::var& value, int fallback)
{
    const double v = static_cast<double>(value);
    return value.isVoid() || !std::isfinite(v) ? fallback : juce::jlimit(1, MAX_WINDOW_SIDE, static_cast<int>(v));
}

}  // namespace

std::vector<juce::Component*>* PluginEditorBase::StateGroup::find(const juce::String& state)
{
    // Linear search in stored order; returns null when the group has no such state.
    for (auto& [key, members] : states)
        if (key == state)
            return &members;
    return nullptr;
}

PluginEditorBase::PluginEditorBase(PluginProcessorBase& owner)
    : juce::AudioProcessorEditor(owner), processor(owner), noteRequests(owner.getKeyboardStateManager())
{
    // Without a display (a build step, a CI host) there is no scale to read.
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        retina = display->scale >= 2.0;
    // A learned controller refreshes the badges of the controls it reached.
    processor.getMidiLearnManager().setMidiLearnedCallback([this](int index) {
        // Badges are refreshed only while shown, and only on visible controls bound to the learned
        // parameter.
        if (!ccBadgesShown)
            return;
        const auto range = boundControls.equal_range(index);
        for (auto it = range.first; it != range.second; ++it)
            if (auto* js = asControl(it->second.component); js != nullptr && it->second.component->isVisible())
                js->showCcAssignmentLabel();
    });
}

PluginEditorBase::~PluginEditorBase()
{
    // Stopped first so no tick runs against controls being torn down.
    stopTimer();
    // The callback captures this, so it is cleared before the editor goes.
    processor.getMidiLearnManager().setMidiLearnedCallback({});
    // Unbound controls keep their state across editor instances: the map
    // holds exactly what the controls of this editor want kept.
    processor.getControlValues().clear();
    for (const auto& control : unboundControls) {
        auto* js = asControl(control.component);
        const auto id = control.component->getComponentID();
        // Controls without a usable ID cannot be matched again and are skipped, as are those whose
        // value is void.
        if (js == nullptr || id.trim().isEmpty())
            continue;
        if (const auto value = js->getValueToPersist(); !value.isVoid())
            processor.getControlValues()[id] = value;
    }
    paramInfoLabel.reset();
    boundControls.clear();
    unboundControls.clear();
    // Owned controls are destroyed last-created first.
    while (!ownedControls.empty())
        ownedControls.pop_back();
    footer.reset();
    // Detaches the container without deleting it; scrollContainer owns it and is reset after the
    // viewport.
    if (viewport != nullptr)
        viewport->setViewedComponent(nullptr, false);
    viewport.reset();
    scrollContainer.reset();
}

void PluginEditorBase::setupUI()
{
    // The image cache belongs to the processor, so images loaded once serve later editors too.
    images = &processor.getImageCache();
    retrieveAllImages(*images);
    retrieveAllFonts(fonts);
    retrieveAllUIScripts(scripts);

    std::vector<jsUIControl> controls;
    getUIDataFromJS(controls);
    // Chooses the main container, so it must run before addControls places anything.
    applyProperties();
    addControls(controls);

    // Also reached after a script error, because a failed description leaves controls empty.
    if (controls.empty() && !suppressDefaultUI()) {
        loadDefaultUIBinData();
        addControls(generateDefaultUI());
    }

    // Hooks run only once every control is in place.
    for (const auto& control : unboundControls)
        if (auto* js = asControl(control.component))
            js->afterAddHook();
    for (const auto& [index, control] : boundControls)
        if (auto* js = asControl(control.component))
            js->afterAddHook();

    // Saved state groups, the info label and the program view are restored before the timer starts
    // refreshing controls.
    recallUIState();
    setupParamInfoLabel();
    programRestored();
    startTimer(TICK_INTERVAL_MS);
}

// ---- resources ----

void PluginEditorBase::retrieveAllImages(std::map<juce::String, EnhancedImage>& cache)
{
    // A filled cache means an earlier editor already loaded it.
    if (!cache.empty())
        return;
    // Keys containing "@2x" are marked as double-density images.
    for (const auto& [key, resource] : imagesLookup())
        cache[key] = EnhancedImage(juce::ImageFileFormat::loadFrom(resource.data, static_cast<size_t>(resource.size)),
                                   key.contains("@2x"));
}

void PluginEditorBase::retrieveAllFonts(std::map<juce::String, juce::Font>& target)
{
    target.clear();
    // Fonts whose typeface cannot be created are left out, so lookupFont returns null for them.
    for (const auto& [key, resource] : fontsLookup())
        if (auto typeface = juce::Typeface::createSystemTypefaceFor(resource.data, static_cast<size_t>(resource.size)))
            target.emplace(key, juce::Font(typeface));
}

void PluginEditorBase::retrieveAllUIScripts(std::set<juce::String>& target)
{
    target.clear();
    // Scripts are kept in a set, so identical scripts collapse to one and they are processed in
    // the string order of their text.
    for (const auto& [key, resource] : scriptsLookup())
        target.insert(juce::String::fromUTF8(resource.data, resource.size));
}

const EnhancedImage* PluginEditorBase::lookupImage(const juce::String& fileName) const
{
    if (images == nullptr || fileName.isEmpty())
        return nullptr;
    // At double density the "@2x" version is tried first; an invalid image counts as missing and
    // falls back to the normal key.
    if (retina)
        if (auto found = images->find(doubleResolutionKey(fileName)); found != images->end() && found->second.isValid())
            return &found->second;
    if (auto found = images->find(resourceKey(fileName, true)); found != images->end() && found->second.isValid())
        return &found->second;
    return nullptr;
}

const juce::Font* PluginEditorBase::lookupFont(const juce::String& fileName) const
{
    const auto found = fonts.find(resourceKey(fileName, false));
    return found != fonts.end() ? &found->second : nullptr;
}

void PluginEditorBase::setRetina(bool doubleDensity)
{
    // An unchanged setting does nothing; otherwise every registered control looks its images up
    // again and repaints.
    if (retina == doubleDensity)
        return;
    retina = doubleDensity;
    for (auto* control : retinaControls) {
        control->reLookupImages();
        control->getComponent().repaint();
    }
}

void PluginEditorBase::registerRetinaEnabledControl(JSControlBase* control)
{
    // Registering twice is harmless.
    if (std::find(retinaControls.begin(), retinaControls.end(), control) == retinaControls.end())
        retinaControls.push_back(control);
}

void PluginEditorBase::registerTickControl(JSControlBase* control)
{
    if (std::find(tickControls.begin(), tickControls.end(), control) == tickControls.end())
        tickControls.push_back(control);
}

void PluginEditorBase::forgetControl(JSControlBase* control)
{
    // Removes the control from ticking, density updates and every state group, so none of them
    // reach it afterwards.
    std::erase(retinaControls, control);
    std::erase(tickControls, control);
    auto* component = &control->getComponent();
    for (auto& [name, group] : stateGroups)
        for (auto& [state, members] : group.states)
            std::erase(members, component);
}

// ---- building ----

void PluginEditorBase::getUIDataFromJS(std::vector<jsUIControl>& controls)
{
    std::vector<std::unique_ptr<juce::Component>> created;
    // All scripts share one muncher and add to the same controls and created lists.
    JSMuncher muncher(*this);
    for (const auto& script : scripts) {
        const auto result = muncher.eatThis(script, controls, created);
        if (result.failed()) {
            // Nothing of a failed description is shown; the reason goes to
            // standard error for whoever builds the description.
            lastScriptError = result.getErrorMessage();
            std::cerr << "UI description error: " << lastScriptError << std::endl;
            // One failing script discards the controls of every earlier script as well, and the
            // created components are destroyed.
            controls.clear();
            created.clear();
            return;
        }
    }
    // Only a fully successful run moves the components into ownedControls.
    takeOwnership(created);
}

void PluginEditorBase::takeOwnership(std::vector<std::unique_ptr<juce::Component>>& created)
{
    for (auto& component : created)
        ownedControls.push_back(std::move(component));
    created.clear();
}

juce::Rectangle<int> PluginEditorBase::availableScreenArea() const
{
    // Empty without a display, which turns off scrolling in applyProperties.
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return display->userArea;
    return {};
}

void PluginEditorBase::applyProperties()
{
    const auto property = [this](const char* name) {
        const auto found = properties.find(name);
        return found != properties.end() ? found->second : juce::var();
    };
    // Missing sizes keep the current size, or 1 when it is still zero.
    const int width = windowSide(property("width"), getWidth() > 0 ? getWidth() : 1);
    const int height = windowSide(property("height"), getHeight() > 0 ? getHeight() : 1);
    const int margin = windowSide(property("host_margin_y"), DEFAULT_HOST_MARGIN_Y);
    // Only an explicit value changes the context menu setting.
    if (const auto enabled = property("contextmenu_enabled"); !enabled.isVoid())
        contextMenuEnabled = static_cast<bool>(enabled);
    const auto screen = availableScreenArea();
    const int visibleHeight = screen.getHeight() - margin;

    // No display, or a screen smaller than the margin: no scrolling.
    if (!screen.isEmpty() && visibleHeight > 0 && visibleHeight < height) {
        // Example: height 900, an 800-pixel-high user area and a margin of 50 give 750 visible
        // pixels, so the editor is 750 high and scrolls over a 900-high container.
        scrollContainer = std::make_unique<juce::Component>();
        scrollContainer->setSize(width, height);
        viewport = std::make_unique<juce::Viewport>();
        // No scroll bars are shown, but vertical scrolling still works without one.
        viewport->setScrollBarsShown(false, false, true, false);
        viewport->setViewedComponent(scrollContainer.get(), false);
        viewport->setBounds(0, 0, width, visibleHeight);
        addAndMakeVisible(*viewport);
        mainContainer = scrollContainer.get();
        setSize(width, visibleHeight);
    } else {
        mainContainer = this;
        setSize(width, height);
    }
}

void PluginEditorBase::addControls(const std::vector<jsUIControl>& controls)
{
    for (const auto& control : controls) {
        // Several controls can share one parameter index.
        const int index = control.parameterIdentifier.isNotEmpty() ? processor.getParameterIndex(control.parameterIdentifier) : -1;
        if (index >= 0) {
            boundControls.emplace(index, control);
        } else {
            unboundControls.push_back(control);
            const auto id = control.component->getComponentID();
            auto& values = processor.getControlValues();
            // An unbound control with an ID takes back the value a previous editor saved for it.
            if (auto* js = asControl(control.component); js != nullptr && id.isNotEmpty())
                if (const auto found = values.find(id); found != values.end())
                    js->setPersistedValue(found->second);
        }
        // The parent must already have been added, so in the list a parent comes before its
        // children; an unknown or empty path puts the control in the main container.
        auto* parent = findChildWithIDRecursive(control.parentComponentId);
        (parent != nullptr ? parent : &getMainContainer())->addAndMakeVisible(control.component);
    }
}

juce::Component* PluginEditorBase::findChildWithIDRecursive(const juce::String& path) const
{
    auto* root = mainContainer != nullptr ? mainContainer : const_cast<PluginEditorBase*>(this);
    juce::Component* current = root;
    // Empty segments are skipped, so "a//b" acts as "a/b"; each segment matches only a direct
    // child's ID.
    for (const auto& segment : juce::StringArray::fromTokens(path, "/", ""))
        if (segment.isNotEmpty() && current != nullptr) {
            juce::Component* next = nullptr;
            for (auto* child : current->getChildren())
                if (child->getComponentID() == segment) {
                    next = child;
                    break;
                }
            current = next;
        }
    // A missing segment yields null; an empty path ends at the root, which also yields null.
    return current == root ? nullptr : current;
}

// ---- values ----

void PluginEditorBase::valueUpdateCallback(int parameterIndex, float plainValue)
{
    auto* parameter = processor.getDSPParameter(parameterIndex);
    if (parameter == nullptr)
        return;
    // The control's plain value is converted to the parameter's normalised value.
    const float normalised = parameter->calculateDSPValue(plainValue);
    // Only automatable parameters published to the host notify it; the others change silently.
    if (parameter->isAutomatable() && parameter->hasPersistence(DSPParameter::PUBLISHED_TO_HOST))
        parameter->setValueNotifyingHost(normalised);
    else
        parameter->setValue(normalised);
    updateParamInfoLabel(parameter);
}

void PluginEditorBase::uiStateCallback(const juce::String& group, const juce::String& state, bool remember)
{
    handleUIStateChange(group, state, remember);
}

void PluginEditorBase::refreshControls()
{
    for (const int index : processor.getChangeSet()) {
        auto* parameter = processor.getDSPParameter(index);
        if (parameter == nullptr)
            continue;
        const auto range = boundControls.equal_range(index);
        for (auto it = range.first; it != range.second; ++it) {
            auto* js = asControl(it->second.component);
            if (js == nullptr)
                continue;
            // Textual controls get the parameter's display text, the others its UI value.
            if (js->isTextual())
                js->update(parameter->getText());
            else
                js->update(parameter->currentUIValue());
            if (js->getCcAssignmentLabel() != nullptr && js->getCcAssignmentLabel()->isVisible())
                js->updateCcAssignment();
        }
    }
    // Loops over a copy, so a tick may register or forget controls without disturbing the loop.
    for (auto* control : std::vector<JSControlBase*>(tickControls))
        control->tick();
}

// ---- UI state groups ----

void PluginEditorBase::setStateVisible(juce::Component* component, bool visible)
{
    component->setVisible(visible);
    // Badges follow visibility only while badges are shown.
    if (auto* js = asControl(component); js != nullptr && ccBadgesShown) {
        if (visible)
            js->showCcAssignmentLabel();
        else
            js->hideCcAssignmentLabel();
    }
}

void PluginEditorBase::handleUIStateChange(const juce::String& group, const juce::String& state, bool remember)
{
    auto found = stateGroups.find(group);
    if (found == stateGroups.end())
        return;
    // Every other state is hidden before the chosen one is shown, so a component in both ends up
    // visible. An unknown state leaves the whole group hidden.
    for (auto& [key, members] : found->second.states)
        if (key != state)
            for (auto* component : members)
                setStateVisible(component, false);
    if (auto* members = found->second.find(state)) {
        for (auto* component : *members)
            setStateVisible(component, true);
        // Only a state that exists is remembered.
        if (remember)
            processor.getUIStates()[group] = state;
    }
    // Keyboard focus is cleared after every switch.
    juce::Component::unfocusAllComponents();
}

void PluginEditorBase::changeUIState(const juce::String& group, const juce::String& state)
{
    // The state is upper-cased, so "main" selects "MAIN", and the choice is remembered.
    handleUIStateChange(group, state.toUpperCase(), true);
}

void PluginEditorBase::setInitialUIStates()
{
    // Each group starts on its first state, without remembering it.
    for (auto& [name, group] : stateGroups)
        if (!group.states.empty())
            handleUIStateChange(name, group.states.front().first, false);
}

void PluginEditorBase::recallUIState()
{
    setInitialUIStates();
    // The remembered states then override the defaults; the loop runs over a copy of the map.
    for (const auto& [group, state] : std::map<juce::String, juce::String>(processor.getUIStates()))
        handleUIStateChange(group, state, false);
}

// ---- actions and menus ----

void PluginEditorBase::registerAction(const jsUIControl& control, juce::DynamicObject* action)
{
    auto* js = asControl(control.component);
    if (js == nullptr || action == nullptr)
        return;
    js->setAction(action);
    // Combo boxes report through their change listener; other components report through mouse
    // events on themselves only, not their children.
    if (auto* box = dynamic_cast<juce::ComboBox*>(control.component))
        box->addListener(&actionListener);
    else
        control.component->addMouseListener(&actionListener, false);
}

void PluginEditorBase::showContextMenu(JSControlBase* control)
{
    // No menu when menus are disabled, or for controls without a parameter.
    if (!contextMenuEnabled || control == nullptr || control->getDspParam() == nullptr)
        return;
    const int index = control->getDspParam()->getParamIndexFromAllSources();
    const auto menu = buildContextMenu(index);
    if (menu.getNumItems() == 0)
        return;
    // Any open menu is closed first.
    juce::PopupMenu::dismissAllActiveMenus();
    // The menu is asynchronous, so the choice is dropped if the editor is gone by then.
    juce::WeakReference<PluginEditorBase> self(this);
    openMenu(menu, &control->getComponent(), 0, [self, index](int item) {
        if (self != nullptr)
            self->contextMenuChosen(index, item);
    });
}

juce::PopupMenu PluginEditorBase::buildContextMenu(int parameterIndex) const
{
    juce::PopupMenu menu;
    auto* parameter = processor.getDSPParameter(parameterIndex);
    if (parameter == nullptr || !parameter->isAutomatable())
        return menu;
    // Item ids: 1 is the disabled parameter name, 2 is learn or the disabled current CC, 3 assigns
    // a new CC and 4 removes the assignment. The name is cut to 128 characters.
    menu.addItem(1, parameter->getName(128), false);
    const int cc = processor.getMidiLearnManager().getAssignedCC(parameterIndex);
    if (cc < 0) {
        menu.addItem(2, "Learn MIDI CC...");
    } else {
        menu.addItem(2, "MIDI CC " + juce::String(cc), false);
        menu.addItem(3, "Assign new CC... ");
        menu.addItem(4, "Remove Assignment");
    }
    return menu;
}

void PluginEditorBase::contextMenuChosen(int parameterIndex, int item)
{
    // 0 is a dismissed menu. Item 4 removes the assignment (assign with -1); items 2 and 3 start
    // learning (-2).
    if (item > 0)
        midiLearn(parameterIndex, item != 4);
}

void PluginEditorBase::midiLearn(int parameterIndex, bool learn)
{
    processor.getMidiLearnManager().assign(parameterIndex, learn ? -2 : -1);
}

void PluginEditorBase::openMenu(const juce::PopupMenu& menu, juce::Component* target, int minimumWidth,
                                std::function<void(int)> chosen)
{
    auto options = juce::PopupMenu::Options().withMinimumWidth(minimumWidth);
    if (target != nullptr)
        options = options.withTargetComponent(target);
    // showMenuAsync is called on a copy, since the menu arrives as const.
    juce::PopupMenu(menu).showMenuAsync(options, std::move(chosen));
}

// ---- parameter info label ----

void PluginEditorBase::setupParamInfoLabel()
{
    // A hidden 150 by 55 label on the main container, shown by showParamInfoLabel.
    paramInfoLabel = std::make_unique<juce::Label>();
    paramInfoLabel->setSize(150, 55);
    paramInfoLabel->setFont(juce::Font(11.0f, juce::Font::bold));
    paramInfoLabel->setColour(juce::Label::textColourId, juce::Colours::white);
    paramInfoLabel->setColour(juce::Label::backgroundColourId, juce::Colours::grey);
    paramInfoLabel->setColour(juce::Label::outlineColourId, juce::Colours::greenyellow);
    paramInfoLabel->setVisible(false);
    getMainContainer().addChildComponent(*paramInfoLabel);
}

void PluginEditorBase::showParamInfoLabel(juce::Component* component, DSPParameter* parameter, juce::Point<int> offset)
{
    if (paramInfoLabel == nullptr || component == nullptr)
        return;
    // Placed 5 pixels right of the component plus the offset: a component at x 100 and 40 wide,
    // with no offset, puts the label at x 145, top-aligned with it.
    paramInfoLabel->setTopLeftPosition(component->getX() + component->getWidth() + offset.x + 5, component->getY() + offset.y);
    updateParamInfoLabel(parameter);
    paramInfoLabel->setVisible(true);
    // Raised above the controls without taking focus.
    paramInfoLabel->toFront(false);
}

void PluginEditorBase::updateParamInfoLabel(DSPParameter* parameter)
{
    if (paramInfoLabel == nullptr || parameter == nullptr)
        return;
    // The name is cut to 64 characters, then the value text and unit follow on the second line.
    paramInfoLabel->setText(parameter->getName(64) + "\n" + parameter->getText() + " " + parameter->getUnit(),
                            juce::dontSendNotification);
}

void PluginEditorBase::hideParamInfoLabel()
{
    if (paramInfoLabel != nullptr)
        paramInfoLabel->setVisible(false);
}

// ---- ticking and painting ----

void PluginEditorBase::timerCallback()
{
    // A pending focus grab is used up on the next tick and done only if the editor is on screen.
    if (grabFocusPending) {
        grabFocusPending = false;
        if (isShowing())
            grabKeyboardFocus();
    }
    // A negative value means no program change is pending.
    if (const int program = processor.getPendingMidiProgramChange(); program >= 0)
        if (auto* manager = processor.getProgramManager()) {
            try {
                manager->triggerProgramChange(program);
            } catch (const std::exception& error) {
                // A preset that cannot be read leaves everything as it was.
                std::cerr << error.what() << std::endl;
            }
        }
    // Runs on every tick, after any program change.
    refreshControls();
}

void PluginEditorBase::paint(juce::Graphics& g)
{
    // A window moved between screens of different density follows them; the
    // controls look their images up again outside the paint call.
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect(getScreenBounds())) {
        // Density is judged from the display holding the editor's screen bounds.
        const bool doubleDensity = display->scale >= 2.0;
        if (doubleDensity != retina) {
            juce::WeakReference<PluginEditorBase> self(this);
            // Deferred with a weak reference, so the editor may be deleted before it runs.
            juce::MessageManager::callAsync([self, doubleDensity] {
                if (self != nullptr)
                    self->setRetina(doubleDensity);
            });
        }
    }
    g.fillAll(juce::Colours::white);
}

void PluginEditorBase::setCcBadgesShown(bool shown)
{
    ccBadgesShown = shown;
    for (const auto& [index, control] : boundControls)
        if (auto* js = asControl(control.component)) {
            // Hidden controls always lose their badge; visible ones get one only when shown is
            // true.
            if (shown && control.component->isVisible())
                js->showCcAssignmentLabel();
            else
                js->hideCcAssignmentLabel();
        }
}

}  // namespace tesk::ui
