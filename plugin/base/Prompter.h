#pragma once
// Message boxes and file choosers go through one replaceable object, so that
// a headless run (a build step that loads the plug-in, a CI host, a test)
// never blocks on a dialog nobody can answer.
//
// Thread contract: message thread only. Both calls return at once; the file
// chooser reports its answer through the callback (an empty File when the user
// cancels or when no dialog can be shown).

#include <juce_core/juce_core.h>

#include <functional>

namespace tesk {

class IPrompter {
public:
    virtual ~IPrompter() = default;
    virtual void showMessage(const juce::String& title, const juce::String& text) = 0;
    virtual void chooseFile(const juce::String& title, const juce::File& startFolder,
                            const juce::String& filePatterns, std::function<void(juce::File)> onChosen) = 0;
};

// Native asynchronous dialogs when a display exists; otherwise the text goes
// to the log and a chooser answers with an empty File before it returns.
class DesktopPrompter : public IPrompter {
public:
    void showMessage(const juce::String& title, const juce::String& text) override;
    void chooseFile(const juce::String& title, const juce::File& startFolder,
                    const juce::String& filePatterns, std::function<void(juce::File)> onChosen) override;

    // True when an X11 or Wayland display is named in the environment.
    static bool displayAvailable();
};

// The prompter in use; DesktopPrompter unless replaced.
IPrompter& prompter();
// Replaces the prompter (not owned); nullptr restores the default.
void setPrompter(IPrompter* replacement);

}  // namespace tesk
