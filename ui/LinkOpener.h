#pragma once
// Opening web links and files in the user's default application.
//
// The desktop opener accepts only an https address, a mailto address with
// one recipient, or an existing regular file, and starts `xdg-open` with the
// link as its one argument (no shell, so nothing in the text runs). It waits
// for xdg-open's exit status on a thread of its own; one still running after
// OPEN_WAIT_MS counts as opened (browsers may stay in the foreground). A
// refused link or a failure shows "Could not open " + the link through the
// prompter (logged when headless).
//
// Message thread: open(); the result callback arrives on the message thread.

#include <juce_core/juce_core.h>

#include <functional>

namespace tesk::ui {

class ILinkOpener {
public:
    virtual ~ILinkOpener() = default;
    // done(true) once opened, done(false) after the failure was reported.
    virtual void open(const juce::String& link, std::function<void(bool)> done = {}) = 0;
};

class XdgLinkOpener : public ILinkOpener {
public:
    static constexpr int OPEN_WAIT_MS = 3000;
    static constexpr const char* MESSAGE_TITLE = "Pulsemill TESK";

    void open(const juce::String& link, std::function<void(bool)> done = {}) override;

    // The argument handed to xdg-open, or empty when the link is refused.
    static juce::String acceptedArgument(const juce::String& link);
    static void reportFailure(const juce::String& link);
};

ILinkOpener& linkOpener();
// Replaces the opener (not owned); nullptr restores the desktop opener.
void setLinkOpener(ILinkOpener* replacement);

}  // namespace tesk::ui
