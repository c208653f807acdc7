// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/ZeravuzEditor.h"

#include "editor/PatchLoaderComponent.h"
#include "editor/ZeravuzKeyboard.h"
#include "plugin/base/ProgramFiles.h"
#include "plugin/base/ProgramManager.h"
#include "plugin/base/Prompter.h"
#include "plugin/te/ZeravuzAudioProcessor.h"
#include "ui/Factories.h"
#include "ui/Registration.h"

#include <iostream>
#include <mutex>

namespace tesk::editor {
namespace {

// Adapts each control class to the factory's creation signature, so one instantiation per type can
// be registered by name.
template <typename Control>
juce::Component* make(ui::PluginEditorBase* editor, juce::DynamicObject* declaration, DSPParameter* parameter)
{
    return new Control(editor, declaration, parameter);
}

// Suffixes of the About overlay's buttons; attachLinks prefixes each with ABOUT_PANEL to find the
// button and linkFor maps each to its link.
const char* const ABOUT_BUTTONS[] = {"show_acknowledgments_btn", "show_license_agreement_btn", "visit_website_btn",
                                     "contact_support_btn", "show_user_manual_btn"};
// Prefixes of the five controls each instrument has; instrument n's controls carry the suffix n,
// e.g. "volume3" and "solo3" for the third.
const char* const PER_INSTRUMENT[] = {"volume", "tune", "decay", "mute", "solo"};

}  // namespace

void registerEditorControls()
{
    static std::once_flag once;
    // call_once keeps a second editor in the same process from adding the types again.
    std::call_once(once, [] {
        ui::registerToolkit();
        auto& factory = ui::ControlFactory::instance();
        factory.add("zeravuz_keyboard", make<ZeravuzKeyboard>);
        factory.add("patch_loader", make<PatchLoaderComponent>);
    });
}

// Indexed by key minus the keyboard's lowest key, so with the default 36, key 38 names "snare 1".
const std::array<const char*, ZeravuzEditor::INSTRUMENTS> ZeravuzEditor::INSTRUMENT_NAMES = {
    "bass drum 1", "bass drum 2", "snare 1", "clap",     "snare 2", "tom low",  "hihat 1",  "tom mid",
    "hihat 2",     "tom high",    "hihat 3", "fx 1",     "fx 2",    "cymbal 1", "cymbal 2", "hihat 4"};

ZeravuzEditor::ZeravuzEditor(ZeravuzAudioProcessor& processor) : ui::PluginEditorBase(processor), product(processor)
{
    // Runs before setupUI, so the factory already knows "zeravuz_keyboard" and "patch_loader" when
    // the controls are built.
    registerEditorControls();
    // Null when the processor's manager is not a ProgramManager; every preset action below then
    // returns without doing anything.
    programs = dynamic_cast<ProgramManager*>(processor.getProgramManager());
    if (programs != nullptr)
        programs->addProgramListener(this);
    registerActions();
    setupUI();
    // The window's size is fixed: a window manager filling the screen must
    // not stretch it.
    setResizable(false, false);
    setResizeLimits(WIDTH, HEIGHT, WIDTH, HEIGHT);
    setSize(WIDTH, HEIGHT);

    links = EditorLinks::load();
    attachLinks();

    // The save dialog's children exist only after setupUI, so every lookup by ID comes after it.
    nameField = dynamic_cast<juce::TextEditor*>(findChildWithIDRecursive(NAME_FIELD));
    if (nameField != nullptr)
        nameField->addListener(this);
    if (auto* categories = dynamic_cast<juce::ComboBox*>(findChildWithIDRecursive(CATEGORY_BOX)); categories != nullptr && programs != nullptr) {
        // The box is refilled from the manager's categories; item IDs start at 1 because a JUCE
        // ComboBox treats ID 0 as "nothing selected".
        categories->clear(juce::dontSendNotification);
        int id = 1;
        for (const auto& name : programs->getCategorieNames())
            categories->addItem(name, id++);
    }

    keyboard = dynamic_cast<ZeravuzKeyboard*>(findChildWithIDRecursive("zeravuz_keyboard"));
    // Without a keyboard lowestKey keeps its default of 36, which showInstrument subtracts from
    // the key.
    if (keyboard != nullptr)
        lowestKey = keyboard->getLowestKey();
    // Shows the processor's last played instrument at once instead of waiting for the first tick.
    showInstrument(product.getLastOneShotKeyPressed());
}

ZeravuzEditor::~ZeravuzEditor()
{
    // The timer stops first so no tick reaches the members torn down below.
    stopTimer();
    if (programs != nullptr)
        programs->removeProgramListener(this);
    if (nameField != nullptr)
        nameField->removeListener(this);
    // Each button drops its pointer to the listener before linkListeners destroys the listener it
    // owns.
    for (auto& [component, listener] : linkListeners)
        component->removeMouseListener(listener.get());
}

void ZeravuzEditor::registerActions()
{
    auto& actions = getActionListener();
    // Wraps a plain function into the action signature; the calling component and its declaration
    // are ignored.
    const auto on = [&actions](const char* name, std::function<void()> run) {
        actions.addAction(name, [run = std::move(run)](juce::Component*, juce::DynamicObject*) { run(); }, false);
    };
    on("save_patch", [this] { savePatch(); });
    on("save_patch_as", [this] { savePatchAs(); });
    on("open_patch_saver", [this] { openPatchSaver(); });
    on("close_patch_saver", [this] { closePatchSaver(); });
    on("prev_preset", [this] { loadPrevOrNext(false); });
    on("next_preset", [this] { loadPrevOrNext(true); });
    on("change_blob", [this] { product.associateBlobFile(); });
}

// ---- links ----

juce::String ZeravuzEditor::linkFor(const juce::String& buttonId) const
{
    // The acknowledgments link is a file and is handed over as its full path; the others are
    // strings already.
    if (buttonId == "show_acknowledgments_btn")
        return links.acknowledgments.getFullPathName();
    if (buttonId == "show_license_agreement_btn")
        return links.licenceAgreement;
    if (buttonId == "visit_website_btn")
        return links.productPage;
    if (buttonId == "contact_support_btn")
        return links.support;
    if (buttonId == "show_user_manual_btn")
        return links.userManual;
    return {};
}

ui::OpenURLMouseListener* ZeravuzEditor::getLinkListener(const juce::String& buttonId) const
{
    // Linear search over the attached buttons by component ID; a button that was not found at
    // attach time has no entry.
    for (const auto& [component, listener] : linkListeners)
        if (component->getComponentID() == buttonId)
            return listener.get();
    return nullptr;
}

void ZeravuzEditor::attachLinks()
{
    for (const char* id : ABOUT_BUTTONS)
        if (auto* button = findChildWithIDRecursive(juce::String(ABOUT_PANEL) + id)) {
            auto listener = std::make_unique<ui::OpenURLMouseListener>(linkFor(id));
            button->addMouseListener(listener.get(), false);
            linkListeners.emplace_back(button, std::move(listener));
        }
}

// ---- ticking ----

void ZeravuzEditor::showInstrument(int key)
{
    // Example with lowestKey 36: key 38 gives index 2, "snare 1", and only the controls with
    // suffix 3 stay visible; a key outside the 16 gives an empty label and hides them all.
    const int index = key - lowestKey;
    if (auto* label = dynamic_cast<juce::Label*>(findChildWithIDRecursive("InstrumentSelected")))
        label->setText(index >= 0 && index < INSTRUMENTS ? INSTRUMENT_NAMES[static_cast<size_t>(index)] : "",
                       juce::dontSendNotification);
    for (int i = 1; i <= INSTRUMENTS; ++i) {
        juce::Component* set[std::size(PER_INSTRUMENT)] = {};
        bool complete = true;
        for (size_t c = 0; c < std::size(PER_INSTRUMENT); ++c)
            complete = (set[c] = findChildWithIDRecursive(PER_INSTRUMENT[c] + juce::String(i))) != nullptr && complete;
        if (!complete)
            continue;
        for (auto* component : set)
            component->setVisible(i == index + 1);
    }
    // Recorded so timerCallback can skip the search until the last played key changes.
    shownKey = key;
    instrumentShown = true;
}

void ZeravuzEditor::timerCallback()
{
    // Solo states follow clicks and MIDI alike; reading 16 values is cheap.
    if (keyboard != nullptr)
        keyboard->checkSoloStates();
    // instrumentShown forces the first call even if the key equals the initial shownKey.
    if (const int key = product.getLastOneShotKeyPressed(); key != shownKey || !instrumentShown)
        showInstrument(key);
    // The base class's tick runs after the instrument view is current.
    ui::PluginEditorBase::timerCallback();
}

void ZeravuzEditor::programRestored()
{
    repaint();
}

// ---- save dialog ----

void ZeravuzEditor::setError(const juce::String& text)
{
    if (auto* label = dynamic_cast<juce::Label*>(findChildWithIDRecursive(ERROR_LABEL)))
        label->setText(text, juce::dontSendNotification);
}

void ZeravuzEditor::openPatchSaver()
{
    handleUIStateChange("SavePatchOverlay", "VISIBLE", true);
    if (nameField != nullptr && nameField->isShowing())
        nameField->grabKeyboardFocus();
}

void ZeravuzEditor::closePatchSaver()
{
    handleUIStateChange("SavePatchOverlay", "HIDDEN", true);
    setError({});
}

void ZeravuzEditor::textEditorTextChanged(juce::TextEditor& field)
{
    // Longer text is cut to NAME_LIMIT; passing false sends no change message, so this handler is
    // not entered again.
    if (field.getText().length() > NAME_LIMIT)
        field.setText(field.getText().substring(0, NAME_LIMIT), false);
    // The counter appears only past COUNTER_FROM: at 110 characters it reads "18/128 characters
    // remaining ".
    const int length = field.getText().length();
    if (auto* counter = dynamic_cast<juce::Label*>(findChildWithIDRecursive(COUNTER_LABEL)))
        counter->setText(length <= COUNTER_FROM ? juce::String()
                                                : juce::String(NAME_LIMIT - length) + "/128 characters remaining ",
                         juce::dontSendNotification);
}

void ZeravuzEditor::savePatchAs()
{
    // The dialog needs its name field and error label to report anything, so without them nothing
    // is saved.
    if (nameField == nullptr || findChildWithIDRecursive(ERROR_LABEL) == nullptr || programs == nullptr)
        return;
    const auto name = nameField->getText();
    juce::String problem;
    // Checked in order: empty, illegal characters, name taken; only the first problem found is
    // shown.
    if (name.isEmpty())
        problem = "Please select a name";
    else if (!ProgramManagerBase::userProgramNameLegal(name))
        problem = "The preset name contains illegal characters";
    else if (!programs->userProgramNameAvailable(name, {}))
        problem = "A preset of that name already exists";
    if (problem.isNotEmpty()) {
        setError(problem + "!");
        return;
    }
    // Clears a message from an earlier attempt before writing.
    setError({});
    try {
        // The save always goes to the user bank, with an empty category argument.
        programs->saveUserProgram(ProgramManagerBase::USER_BANK, name, {});
    } catch (const ProgramError& error) {
        // The write failed: say so and keep the dialog open with the name.
        std::cerr << error.what() << std::endl;
        setError(error.message() + "!");
        return;
    }
    // On success the browser shows the new name and the dialog closes, which also clears the error
    // line.
    refreshBrowser();
    closePatchSaver();
}

void ZeravuzEditor::savePatch()
{
    if (programs == nullptr)
        return;
    // A preset that cannot be overwritten goes through "Save as" instead.
    if (!programs->currentProgramCanBeOverwritten()) {
        openPatchSaver();
        return;
    }
    try {
        programs->saveCurrentProgram();
        refreshBrowser();
    } catch (const ProgramError& error) {
        std::cerr << error.what() << std::endl;
        // The dialog is not open here, so the error goes to a message box.
        prompter().showMessage("Could not save the preset", error.message());
    }
}

void ZeravuzEditor::refreshBrowser()
{
    // The program manager reports the save before the new program is
    // current: the browser reads it again now.
    if (auto* browser = dynamic_cast<PatchLoaderComponent*>(findChildWithIDRecursive("patch_loader")))
        browser->updateText();
}

// ---- previous and next ----

const Program* ZeravuzEditor::getPrevOrNextProgram(bool next) const
{
    if (programs == nullptr)
        return nullptr;
    const auto* current = programs->getCurrentProgram();
    std::vector<const Program*> walk;
    // Without a current program every bank is walked; otherwise only the current one, in the
    // catalogue's bank, category and name order.
    for (const auto& [bank, categories] : ProgramManagerBase::getPrograms()) {
        if (current != nullptr && bank != current->bank)
            continue;
        for (const auto& [category, names] : categories)
            for (const auto& [name, program] : names)
                walk.push_back(&program);
    }
    if (walk.empty())
        return nullptr;
    // Two presets may share a name in different categories: the current one
    // is found by bank, category and name together.
    int found = -1;
    if (current != nullptr)
        for (size_t i = 0; i < walk.size(); ++i)
            if (walk[i]->bank == current->bank && walk[i]->category == current->category && walk[i]->name == current->name) {
                found = static_cast<int>(i);
                break;
            }
    const int count = static_cast<int>(walk.size());
    if (next)
        return walk[static_cast<size_t>(found < 0 ? 0 : (found + 1) % count)];
    return walk[static_cast<size_t>(found <= 0 ? count - 1 : found - 1)];
}

void ZeravuzEditor::loadPrevOrNext(bool next)
{
    const auto* program = getPrevOrNextProgram(next);
    if (program == nullptr || programs == nullptr)
        return;
    try {
        programs->loadProgram(program);
    } catch (const ProgramError& error) {
        // Stepping through presets stays quiet about a broken file.
        std::cerr << error.what() << std::endl;
    }
}

}  // namespace tesk::editor
