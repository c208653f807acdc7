#pragma once
// Message boxes and file choosers go through one replaceable object, so that
// a headless run (a build step that loads the plug-in, a CI host, a test)
// never blocks on a dialog nobody can answer.
//
// Thread contract: message thread only. Every call returns at once; a message
// reports its dismissal and a chooser its answer through the callback (an
// empty File when the user cancels or when no dialog can be shown). A caller
// that shows a message and then a chooser starts the chooser from the
// message's callback, so the user reads the message before the chooser opens.
//
// closeDialogs() closes every open dialog without calling its callback: the
// processor calls it when it is destroyed, so no dialog outlives the plug-in
// and no callback reaches a processor that is gone.

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

namespace juce {
class AlertWindow;
class FileChooser;
}  // namespace juce

namespace tesk {

class IPrompter {
public:
    virtual ~IPrompter() = default;
    virtual void showMessage(const juce::String& title, const juce::String& text,
                             std::function<void()> onClosed = {}) = 0;
    virtual void chooseFile(const juce::String& title, const juce::File& startFolder,
                            const juce::String& filePatterns, std::function<void(juce::File)> onChosen) = 0;
    virtual void closeDialogs() {}
    // How many dialogs are open now.
    virtual int openDialogs() const { return 0; }
};

// Native asynchronous dialogs when a display exists; otherwise the text goes
// to the log, a message counts as dismissed and a chooser answers with an
// empty File before the call returns. Before its first window it installs the
// X error guard (X11ErrorGuard.h).
class DesktopPrompter : public IPrompter {
public:
    DesktopPrompter();
    ~DesktopPrompter() override;
    void showMessage(const juce::String& title, const juce::String& text,
                     std::function<void()> onClosed = {}) override;
    void chooseFile(const juce::String& title, const juce::File& startFolder,
                    const juce::String& filePatterns, std::function<void(juce::File)> onChosen) override;
    void closeDialogs() override;
    int openDialogs() const override;

    // True when an X11 or Wayland display is named in the environment.
    static bool displayAvailable();

private:
    struct Dialog;
    void finish(Dialog* dialog);
    std::vector<std::unique_ptr<Dialog>> dialogs;
};

// The prompter in use; DesktopPrompter unless replaced.
IPrompter& prompter();
// Replaces the prompter (not owned); nullptr restores the default.
void setPrompter(IPrompter* replacement);

}  // namespace tesk
