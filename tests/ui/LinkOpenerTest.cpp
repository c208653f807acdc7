// Opening links: xdg-open gets the link as one argument, never through a
// shell; refused links and failures say "Could not open ".

#include "UITestSupport.h"
#include "plugin/base/Prompter.h"
#include "ui/LinkOpener.h"

#include <cstdlib>

namespace tesk::test {
namespace {

// Records each prompt as title and text joined by a bar, then calls onClosed at once so the caller
// continues. File choice answers with an empty file.
class RecordingPrompter : public IPrompter {
public:
    void showMessage(const juce::String& title, const juce::String& text, std::function<void()> onClosed) override
    {
        messages.add(title + "|" + text);
        if (onClosed)
            onClosed();
    }
    void chooseFile(const juce::String&, const juce::File&, const juce::String&, std::function<void(juce::File)> done) override
    {
        done({});
    }
    juce::StringArray messages;
};

// A fake xdg-open first on PATH that writes each argument on a line and
// exits with $FAKE_XDG_EXIT.
class LinkOpener : public IsolatedTest {
protected:
    // The script appends each argument on its own line to the log and exits with FAKE_XDG_EXIT, or
    // 0 when it is unset. Its directory goes in front of PATH so it is found first. The destructor
    // restores PATH and unsets the variable again.
    LinkOpener()
    {
        bin = environment.root().getChildFile("bin");
        bin.createDirectory();
        log = environment.root().getChildFile("xdg-open.log");
        const auto script = bin.getChildFile("xdg-open");
        script.replaceWithText("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" + log.getFullPathName()
                               + "\"; done\nexit ${FAKE_XDG_EXIT:-0}\n",
                               false, false, "\n");
        script.setExecutePermission(true);
        oldPath = std::getenv("PATH");
        ::setenv("PATH", (bin.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
        ::unsetenv("FAKE_XDG_EXIT");
        // Prompts go to the recording prompter for the test's lifetime. The destructor clears it.
        setPrompter(&prompts);
    }
    ~LinkOpener() override
    {
        ::setenv("PATH", oldPath.toRawUTF8(), 1);
        ::unsetenv("FAKE_XDG_EXIT");
        setPrompter(nullptr);
    }

    // Opens and waits for the answer.
    bool open(const juce::String& link)
    {
        // The opener answers through its callback, so messages are pumped in 5 ms slices for up to
        // 10 seconds. A missing answer fails the test and is returned as false.
        std::optional<bool> result;
        opener.open(link, [&result](bool ok) { result = ok; });
        const auto until = juce::Time::getMillisecondCounter() + 10000;
        while (!result && juce::Time::getMillisecondCounter() < until)
            pumpMessages(5);
        EXPECT_TRUE(result.has_value()) << "no answer for " << link;
        return result.value_or(false);
    }

    juce::StringArray arguments() const
    {
        juce::StringArray lines;
        // The script ends every argument with a newline, so empty lines are dropped before
        // comparing.
        lines.addLines(log.loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    }

    juce::File bin, log;
    juce::String oldPath;
    RecordingPrompter prompts;
    ui::XdgLinkOpener opener;
};

TEST_F(LinkOpener, ShellTextArrivesAsOneArgumentAndRunsNothing)
{
    // The link contains a $(touch ...) command substitution. If any shell read the link, the
    // marker file would be created.
    const juce::String link = "https://example.invalid/?q=$(touch " + environment.root().getChildFile("pwned").getFullPathName() + ")";
    EXPECT_TRUE(open(link));
    // The fake script must receive the whole link as exactly one argument, and no message may be
    // shown.
    EXPECT_EQ(arguments(), juce::StringArray(link));
    EXPECT_FALSE(environment.root().getChildFile("pwned").exists());
    EXPECT_TRUE(prompts.messages.isEmpty());
}

TEST_F(LinkOpener, OnlyHttpsOneMailAddressOrAnExistingFileAreOpened)
{
    const auto file = environment.root().getChildFile("manual.pdf");
    file.replaceWithText("x");
    EXPECT_TRUE(open("mailto:help@example.invalid"));
    EXPECT_TRUE(open(file.getFullPathName()));
    // Refused: plain http, javascript, ftp, two mail addresses, a missing file, a dash-led
    // argument, a file URL, and https with no host.
    for (const juce::String refused : {"http://example.invalid", "javascript:alert(1)", "ftp://example.invalid/x",
                                       "mailto:a@example.invalid,b@example.invalid", "/no/such/file.pdf", "-h",
                                       "file:///etc/passwd", "https://"}) {
        prompts.messages.clear();
        EXPECT_FALSE(open(refused)) << refused;
        // Each refused link yields exactly one message: the fixed title, then "Could not open "
        // followed by the link.
        EXPECT_EQ(prompts.messages, juce::StringArray("Pulsemill TESK|Could not open " + refused));
    }
    // Refused links never reach the script, so the log holds only the two accepted ones, in order.
    EXPECT_EQ(arguments(), juce::StringArray(juce::String("mailto:help@example.invalid"), file.getFullPathName()));
}

TEST_F(LinkOpener, AFailingXdgOpenIsReported)
{
    ::setenv("FAKE_XDG_EXIT", "4", 1);
    // A non-zero exit status from xdg-open counts as failure and is reported with the same
    // message.
    EXPECT_FALSE(open("https://example.invalid/page"));
    EXPECT_EQ(prompts.messages, juce::StringArray("Pulsemill TESK|Could not open https://example.invalid/page"));
}

TEST_F(LinkOpener, LinkListenerGoesThroughTheReplaceableOpener)
{
    // Records each link and never calls the callback.
    struct Recording : ui::ILinkOpener {
        void open(const juce::String& link, std::function<void(bool)>) override { links.add(link); }
        juce::StringArray links;
    } recording;
    // The listener goes through the global opener set here. It is cleared again before checking so
    // later tests see no leftover opener.
    ui::setLinkOpener(&recording);
    juce::Component target;
    target.setSize(10, 10);
    ui::OpenURLMouseListener listener("https://example.invalid/about");
    listener.mouseUp(mouseEvent(target, {5, 5}, juce::ModifierKeys::leftButtonModifier));
    ui::setLinkOpener(nullptr);
    EXPECT_EQ(recording.links, juce::StringArray("https://example.invalid/about"));
}

}  // namespace
}  // namespace tesk::test
