#include "plugin/base/Prompter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <memory>

namespace tesk {
namespace {

IPrompter* replacementPrompter = nullptr;

bool variableSet(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

}  // namespace

bool DesktopPrompter::displayAvailable()
{
    return variableSet("DISPLAY") || variableSet("WAYLAND_DISPLAY");
}

void DesktopPrompter::showMessage(const juce::String& title, const juce::String& text)
{
    if (!displayAvailable()) {
        juce::Logger::writeToLog(title + ": " + text);
        return;
    }
    juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, title, text);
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
    // The chooser must outlive launchAsync; the callback keeps it alive.
    auto chooser = std::make_shared<juce::FileChooser>(title, startFolder, filePatterns);
    chooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                         [chooser, onChosen = std::move(onChosen)](const juce::FileChooser& done) {
                             if (onChosen)
                                 onChosen(done.getResult());
                         });
}

IPrompter& prompter()
{
    static DesktopPrompter desktop;
    return replacementPrompter != nullptr ? *replacementPrompter : desktop;
}

void setPrompter(IPrompter* replacement)
{
    replacementPrompter = replacement;
}

}  // namespace tesk
