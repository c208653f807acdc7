#include "plugin/base/Prompter.h"

#include "plugin/base/X11ErrorGuard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdlib>

namespace tesk {
namespace {

IPrompter* replacementPrompter = nullptr;

bool variableSet(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

}  // namespace

// One open dialog. The modal callbacks JUCE holds refer to it only through
// `closed`, which closeDialogs() sets before the window goes: a callback that
// arrives later finds it set and does nothing.
struct DesktopPrompter::Dialog {
    std::unique_ptr<juce::AlertWindow> alert;
    std::unique_ptr<juce::FileChooser> chooser;
    std::shared_ptr<bool> closed = std::make_shared<bool>(false);
};

DesktopPrompter::DesktopPrompter() = default;

DesktopPrompter::~DesktopPrompter()
{
    closeDialogs();
}

bool DesktopPrompter::displayAvailable()
{
    // A DISPLAY that names no running server leaves JUCE without a screen:
    // a window made then would crash, so only a connected screen counts.
    if (!variableSet("DISPLAY") && !variableSet("WAYLAND_DISPLAY"))
        return false;
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

void DesktopPrompter::showMessage(const juce::String& title, const juce::String& text, std::function<void()> onClosed)
{
    if (!displayAvailable()) {
        juce::Logger::writeToLog(title + ": " + text);
        if (onClosed)
            onClosed();
        return;
    }
    X11ErrorGuard::install();
    auto dialog = std::make_unique<Dialog>();
    dialog->alert = std::make_unique<juce::AlertWindow>(title, text, juce::MessageBoxIconType::WarningIcon);
    dialog->alert->addButton("OK", 1, juce::KeyPress(juce::KeyPress::returnKey), juce::KeyPress(juce::KeyPress::escapeKey));
    auto* raw = dialog.get();
    auto closed = dialog->closed;
    dialogs.push_back(std::move(dialog));
    raw->alert->enterModalState(true, juce::ModalCallbackFunction::create([this, raw, closed, onClosed](int) {
                                    if (*closed)
                                        return;
                                    finish(raw);
                                    if (onClosed)
                                        onClosed();
                                }),
                                false);
}

void DesktopPrompter::chooseFile(const juce::String& title, const juce::File& startFolder,
                                 const juce::String& filePatterns, std::function<void(juce::File)> onChosen)
{
    if (!displayAvailable()) {
        juce::Logger::writeToLog(title + ": no display to ask on, nothing chosen");
        if (onChosen)
            onChosen(juce::File());
        return;
    }
    X11ErrorGuard::install();
    auto dialog = std::make_unique<Dialog>();
    dialog->chooser = std::make_unique<juce::FileChooser>(title, startFolder, filePatterns);
    auto* raw = dialog.get();
    auto closed = dialog->closed;
    dialogs.push_back(std::move(dialog));
    raw->chooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [this, raw, closed, onChosen](const juce::FileChooser& done) {
                                  if (*closed)
                                      return;
                                  const auto result = done.getResult();
                                  finish(raw);
                                  if (onChosen)
                                      onChosen(result);
                              });
}

// Called from the dialog's own callback: the window or chooser is still on
// the call stack, so it is deleted once that has returned.
void DesktopPrompter::finish(Dialog* dialog)
{
    const auto found = std::find_if(dialogs.begin(), dialogs.end(), [dialog](const auto& open) { return open.get() == dialog; });
    if (found == dialogs.end())
        return;
    std::shared_ptr<Dialog> done(std::move(*found));
    dialogs.erase(found);
    *done->closed = true;
    juce::MessageManager::callAsync([done] {});
}

void DesktopPrompter::closeDialogs()
{
    auto closing = std::move(dialogs);
    dialogs.clear();
    for (auto& dialog : closing) {
        *dialog->closed = true;
        if (dialog->alert != nullptr && dialog->alert->isCurrentlyModal(false))
            dialog->alert->exitModalState(0);
        dialog->alert.reset();
        dialog->chooser.reset();
    }
}

int DesktopPrompter::openDialogs() const
{
    return static_cast<int>(dialogs.size());
}

IPrompter& prompter()
{
    // Never destroyed: at process exit JUCE may be gone already.
    static auto* desktop = new DesktopPrompter();
    return replacementPrompter != nullptr ? *replacementPrompter : *desktop;
}

void setPrompter(IPrompter* replacement)
{
    replacementPrompter = replacement;
}

}  // namespace tesk
