/*
 * Gives every declared control typed access to its declaration, with fallbacks, and links the
 * control to its editor and parameter. setup applies the properties only when the declaration is
 * complete enough. Grab and release bracket host change gestures with a flag, so begin and end
 * stay paired, and the destructor closes any gesture left open. The control owns an optional
 * look-and-feel and a lazily created MIDI CC badge that lives in the parent component; the
 * destructor detaches both. State triggers turn an on/off state into one of the first two named
 * states of a group and report it to the editor.
 */
#include "ui/JSControlBase.h"

#include "ui/PluginEditorBase.h"

#include <cmath>

namespace tesk::ui {
namespace {

constexpr int BADGE_WIDTH = 20;
constexpr int BADGE_HEIGHT = 14;

}  // namespace

JSControlBase::JSControlBase(juce::Component& component, PluginEditorBase* owner, juce::DynamicObject* declared,
                             DSPParameter* bound)
    : self(component), editor(owner), declaration(declared), parameter(bound)
{
}

JSControlBase::~JSControlBase()
{
    // The editor forgets this control first, so it holds no pointer to a control being destroyed.
    if (editor != nullptr)
        editor->forgetControl(this);
    // A control destroyed in the middle of a drag still sends the matching end of the gesture.
    if (gestureActive && parameter != nullptr)
        parameter->endChangeGesture();
    // The badge is a child of the parent, not of this component, so it is removed before the
    // unique_ptr deletes it.
    if (ccBadge != nullptr && ccBadge->getParentComponent() != nullptr)
        ccBadge->getParentComponent()->removeChildComponent(ccBadge.get());
    // The component must not point at a deleted look-and-feel.
    if (lookAndFeel != nullptr)
        self.setLookAndFeel(nullptr);
}

void JSControlBase::setup()
{
    if (propertiesSane())
        applyProperties();
}

bool JSControlBase::propertiesSane() const
{
    // Only the presence of keys is checked, not their values. The control needs a binding, a
    // trigger or an explicit opt-out key, plus all of x, y, width and height. A declaration with
    // only x and y fails.
    return (has("param_identifier") || has("ui_state_trigger") || has("no_default_listener")) && hasPlacementProperties()
           && hasDimensionProperties();
}

bool JSControlBase::paramInfoEnabled() const
{
    return editor != nullptr && editor->paramInfoEnabled() && !getBool("param_info_disabled");
}

juce::Colour JSControlBase::colourFromHex(const juce::String& hex)
{
    // A 6-digit value gets an opaque alpha prefix, so "808080" becomes "FF808080". An 8-digit
    // value is read as ARGB.
    const auto text = hex.trim().length() == 6 ? "FF" + hex.trim() : hex.trim();
    return juce::Colour(static_cast<juce::uint32>(text.getHexValue64()));
}

void JSControlBase::setHexColour(int colourId, const juce::String& hex)
{
    self.setColour(colourId, colourFromHex(hex));
}

juce::String JSControlBase::stateKey(const juce::String& name)
{
    // Blanks become underscores before trimming, so " on" becomes "_ON".
    return name.replaceCharacter(' ', '_').toUpperCase().trim();
}

void JSControlBase::setAction(juce::DynamicObject* newAction)
{
    action = newAction;
}

void JSControlBase::addLookAndFeel(juce::LookAndFeel* newLookAndFeel)
{
    if (newLookAndFeel == nullptr)
        return;
    // The component is switched to the new look-and-feel before reset deletes the old one, so it
    // never points at a deleted object. A null argument is ignored and keeps the current one.
    self.setLookAndFeel(newLookAndFeel);
    lookAndFeel.reset(newLookAndFeel);
}

void JSControlBase::resetToParamDefaultValue()
{
    if (parameter != nullptr)
        parameter->setValueNotifyingHost(parameter->getDefaultValue());
}

bool JSControlBase::triggerContextMenu(const juce::MouseEvent& event)
{
    // This accepts the right button or the platform's popup-menu modifier. It returns true even
    // without an editor, so the caller treats the event as consumed.
    if (!event.mods.isRightButtonDown() && !event.mods.isPopupMenu())
        return false;
    if (editor != nullptr)
        editor->showContextMenu(this);
    return true;
}

void JSControlBase::handleUserGrabsControl()
{
    // Parameters not published to the host start no gesture and show no info label.
    if (parameter == nullptr || !parameter->hasPersistence(DSPParameter::PUBLISHED_TO_HOST))
        return;
    // Repeated grabs during one drag do not open nested gestures.
    if (!gestureActive) {
        parameter->beginChangeGesture();
        gestureActive = true;
    }
    if (paramInfoEnabled())
        editor->showParamInfoLabel(&self, parameter, getCCLabelOffset());
}

void JSControlBase::handleUserReleasesControl()
{
    if (gestureActive && parameter != nullptr) {
        parameter->endChangeGesture();
        gestureActive = false;
    }
    // The info label is hidden on every release, even when no gesture was begun.
    if (editor != nullptr)
        editor->hideParamInfoLabel();
}

juce::Point<int> JSControlBase::getCCLabelOffset() const
{
    return {getInt("param_info_label_offset_x"), getInt("param_info_label_offset_y")};
}

void JSControlBase::showCcAssignmentLabel()
{
    if (parameter == nullptr || !parameter->isAutomatable() || self.getParentComponent() == nullptr)
        return;
    // The badge is positioned once, from the control's bounds at creation. For a 48x48 control at
    // (10,20) with zero offset, it lands at (11,54) with size 20x14. Later moves of the control do
    // not move it.
    if (ccBadge == nullptr) {
        ccBadge = std::make_unique<juce::Label>();
        ccBadge->setFont(juce::Font(11.0f, juce::Font::bold));
        ccBadge->setBorderSize(juce::BorderSize<int>(1));
        ccBadge->setColour(juce::Label::backgroundColourId, juce::Colours::white);
        ccBadge->setColour(juce::Label::textColourId, juce::Colours::black);
        ccBadge->setColour(juce::Label::outlineColourId, juce::Colours::forestgreen);
        ccBadge->setJustificationType(juce::Justification::centred);
        ccBadge->setInterceptsMouseClicks(false, false);
        const auto offset = getCCLabelOffset();
        ccBadge->setBounds(self.getX() + offset.x + (self.getWidth() > 21 ? 1 : 0),
                           self.getY() + offset.y + std::max(0, self.getHeight() - BADGE_HEIGHT), BADGE_WIDTH,
                           BADGE_HEIGHT);
        // The badge is added hidden to the parent so it can overlap neighbouring components. It is
        // made visible below.
        self.getParentComponent()->addChildComponent(ccBadge.get());
    }
    updateCcAssignment();
    ccBadge->setVisible(true);
}

void JSControlBase::hideCcAssignmentLabel()
{
    if (ccBadge != nullptr)
        ccBadge->setVisible(false);
}

void JSControlBase::updateCcAssignment()
{
    if (ccBadge == nullptr || parameter == nullptr || editor == nullptr)
        return;
    const int cc = editor->getProcessor().getMidiLearnManager().getAssignedCC(
        parameter->getParamIndexFromAllSources());
    // A negative CC number, meaning no assignment, is shown as "-".
    ccBadge->setText(cc >= 0 ? juce::String(cc) : juce::String("-"), juce::dontSendNotification);
}

void JSControlBase::setupStateTriggers(const juce::var& trigger)
{
    triggerGroup = trigger.getProperty("group_name", {}).toString().trim();
    triggerStates.clear();
    if (auto* states = trigger.getProperty("states", {}).getArray())
        for (const auto& state : *states)
            if (const auto key = stateKey(state.toString()); key.isNotEmpty())
                triggerStates.push_back(key);
    // The trigger is active only when there is a group name and at least one state that is not
    // empty after stateKey.
    stateTrigger = triggerGroup.isNotEmpty() && !triggerStates.empty();
}

void JSControlBase::triggerStatesFor(bool on)
{
    if (!stateTrigger || editor == nullptr)
        return;
    // Off uses the first state, and on with a single state also uses the first. On with two or
    // more uses the second, and any further states are ignored. Index 0 exists because
    // stateTrigger requires a state.
    const auto& state = (!on || triggerStates.size() == 1) ? triggerStates[0] : triggerStates[1];
    editor->uiStateCallback(triggerGroup, state, true);
}

bool JSControlBase::has(const char* key) const
{
    return declaration != nullptr && declaration->hasProperty(key);
}

juce::var JSControlBase::get(const char* key) const
{
    return declaration != nullptr ? declaration->getProperty(key) : juce::var();
}

juce::String JSControlBase::getString(const char* key, const juce::String& fallback) const
{
    return has(key) ? get(key).toString() : fallback;
}

int JSControlBase::getInt(const char* key, int fallback) const
{
    if (!has(key))
        return fallback;
    const double v = static_cast<double>(get(key));
    // The value is clamped to ±1e9 before the cast, so it fits in an int. It truncates toward
    // zero, so 3.7 gives 3 and -2.5 gives -2. NaN or infinity gives the fallback.
    return std::isfinite(v) ? static_cast<int>(juce::jlimit(-1.0e9, 1.0e9, v)) : fallback;
}

double JSControlBase::getDouble(const char* key, double fallback) const
{
    if (!has(key))
        return fallback;
    const double v = static_cast<double>(get(key));
    return std::isfinite(v) ? v : fallback;
}

bool JSControlBase::getBool(const char* key, bool fallback) const
{
    return has(key) ? static_cast<bool>(get(key)) : fallback;
}

juce::Rectangle<int> JSControlBase::declaredBounds() const
{
    // Missing keys read as 0, and a negative width or height becomes 0.
    return {getInt("x"), getInt("y"), std::max(0, getInt("width")), std::max(0, getInt("height"))};
}

}  // namespace tesk::ui
