/*
 * Opens links with xdg-open unless setLinkOpener has installed a replacement. acceptedArgument
 * admits only https links with a host, mailto links with a single plain address, or absolute paths
 * of existing regular files that are not symbolic links. Anything else is reported as a failure at
 * once. The launch runs on a background thread, and the outcome comes back on the message thread.
 */
#include "ui/LinkOpener.h"

#include "plugin/base/Prompter.h"

#include <juce_events/juce_events.h>

namespace tesk::ui {
namespace {

ILinkOpener* replacementOpener = nullptr;

bool hasControlCharacter(const juce::String& text)
{
    for (auto c : text)
        if (c < ' ' || c == 0x7F)
            return true;
    return false;
}

bool isMailAddress(const juce::String& address)
{
    if (address.isEmpty() || address.containsAnyOf(",;?&<>\"'`$\\()[] ") || hasControlCharacter(address))
        return false;
    const int at = address.indexOfChar('@');
    // The address needs exactly one "@" that is neither first nor last. "a@b" passes; "@b", "a@"
    // and "a@@b" fail.
    return at > 0 && at == address.lastIndexOfChar('@') && at < address.length() - 1;
}

}  // namespace

juce::String XdgLinkOpener::acceptedArgument(const juce::String& link)
{
    if (link.startsWithIgnoreCase("https://")) {
        const auto host = link.substring(8).upToFirstOccurrenceOf("/", false, false);
        // Whatever else the text holds reaches xdg-open as one argument.
        return host.isNotEmpty() && !host.containsChar(' ') && !hasControlCharacter(link) ? link : juce::String();
    }
    if (link.startsWithIgnoreCase("mailto:"))
        return isMailAddress(link.substring(7)) ? link : juce::String();
    if (juce::File::isAbsolutePath(link)) {
        const juce::File file(link);
        return file.existsAsFile() && !file.isSymbolicLink() ? file.getFullPathName() : juce::String();
    }
    return {};
}

void XdgLinkOpener::reportFailure(const juce::String& link)
{
    prompter().showMessage(MESSAGE_TITLE, "Could not open " + link);
}

void XdgLinkOpener::open(const juce::String& link, std::function<void(bool)> done)
{
    const auto argument = acceptedArgument(link);
    if (argument.isEmpty()) {
        reportFailure(link);
        if (done)
            done(false);
        return;
    }
    juce::Thread::launch([link, argument, done = std::move(done)] {
        juce::ChildProcess child;
        bool opened = false;
        if (child.start(juce::StringArray{"xdg-open", argument}, 0)) {
            // The exit code is checked only when xdg-open ends within the wait. A process still
            // running counts as opened.
            if (child.waitForProcessToFinish(OPEN_WAIT_MS))
                opened = child.getExitCode() == 0;
            else
                opened = true;  // still running: a browser that stays in front
        }
        juce::MessageManager::callAsync([link, opened, done] {
            if (!opened)
                reportFailure(link);
            if (done)
                done(opened);
        });
    });
}

ILinkOpener& linkOpener()
{
    static XdgLinkOpener desktop;
    // A replacement is used by pointer, so whoever installs it must keep it alive while it is set.
    return replacementOpener != nullptr ? *replacementOpener : desktop;
}

void setLinkOpener(ILinkOpener* replacement)
{
    replacementOpener = replacement;
}

}  // namespace tesk::ui
