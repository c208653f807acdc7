// SPDX-License-Identifier: GPL-3.0-or-later
// The About overlay's buttons open their links through the toolkit's opener:
// a fake xdg-open first on PATH records its arguments. The base address comes
// from "PM-TESK.settings" in the home folder only when it holds one https
// address.

#include "EditorFixture.h"

#include "editor/EditorLinks.h"
#include "ui/LinkOpener.h"

namespace tesk::test {
namespace {

// Replaces the system's opener with a shell script named xdg-open. The script sits in a bin folder
// put first on PATH and appends each argument it receives to a log, one per line, which
// arguments() reads back.
class Links : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        bin = environment.root().getChildFile("bin");
        bin.createDirectory();
        log = environment.root().getChildFile("xdg-open.log");
        const auto script = bin.getChildFile("xdg-open");
        // printf '%s\n' writes each argument on its own line, unchanged, and the log path is
        // quoted for the shell. The file is written without Unicode or a BOM and with "\n"
        // endings, so the shebang line works.
        script.replaceWithText("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" + log.getFullPathName()
                                   + "\"; done\n",
                               false, false, "\n");
        // Without execute permission the PATH lookup would pass the script by.
        script.setExecutePermission(true);
        // The old PATH is kept for TearDown. The fake folder goes in front so that its xdg-open is
        // found first.
        oldPath = std::getenv("PATH");
        ::setenv("PATH", (bin.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
    }
    void TearDown() override
    {
        ::setenv("PATH", oldPath.toRawUTF8(), 1);
        EditorTest::TearDown();
    }

    juce::File home() const { return juce::File::getSpecialLocation(juce::File::userHomeDirectory); }

    juce::StringArray arguments() const
    {
        // A log that does not exist yet loads as an empty string and gives an empty list; empty
        // lines are dropped.
        juce::StringArray lines;
        lines.addLines(log.loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    }
    // Clicks each button in turn and waits for xdg-open to have run for it
    // (each runs as a process of its own, so waiting keeps the order).
    juce::StringArray clickAll(const juce::StringArray& buttons)
    {
        for (const auto& id : buttons) {
            auto* listener = editor->getLinkListener(id);
            EXPECT_NE(listener, nullptr) << id;
            if (listener == nullptr)
                continue;
            // The argument count before each click is the mark. The loop polls for up to ten
            // seconds until the log grows, so a later click cannot log ahead of an earlier one. A
            // button that never opens anything costs the full wait and then shows up in the final
            // comparison.
            const int before = arguments().size();
            // Only mouseUp is sent, at a point inside the button, through the listener the editor
            // keeps for that id.
            listener->mouseUp(mouseEvent(*find("about_overlay_container/about_overlay/" + id), {10.0f, 10.0f},
                                         juce::ModifierKeys::leftButtonModifier));
            const auto until = juce::Time::getMillisecondCounter() + 10000;
            while (arguments().size() == before && juce::Time::getMillisecondCounter() < until)
                pumpMessages(10);
        }
        // A last short wait for any output still arriving.
        pumpMessages(50);
        return arguments();
    }

    juce::File bin, log;
    juce::String oldPath;
};

TEST_F(Links, EachAboutButtonOpensItsLink)
{
    const auto acknowledgments = PlatformPaths::userDataHome().getChildFile("Ardvo/PM-TESK/acknowledgments.rtf");
    // The file is created before the editor is rebuilt, so the new editor is made with the file
    // present.
    ASSERT_TRUE(acknowledgments.create().wasOk());
    editor.reset();
    openEditor();
    const auto opened = clickAll({"show_acknowledgments_btn", "show_license_agreement_btn", "visit_website_btn",
                                  "contact_support_btn", "show_user_manual_btn"});
    // Expected in click order; joining with "|" makes a mismatch show the whole list.
    EXPECT_EQ(opened.joinIntoString("|"), juce::StringArray(acknowledgments.getFullPathName(),
                                        "https://ardvo.invalid/legal/en/end-user-license-agreement/",
                                        "https://ardvo.invalid/PM-TESK", "mailto:support@ardvo.invalid",
                                        "https://ardvo.invalid/PM-TESK/en/manual").joinIntoString("|"));
    // No doubled slash follows the scheme, so joining base and path adds exactly one. The local
    // file path has no "://", so it gives an empty rest and passes.
    for (const auto& link : opened)
        EXPECT_FALSE(link.fromFirstOccurrenceOf("://", false, false).contains("//")) << link;
}

TEST_F(Links, TheHomeFolderOverrideCountsOnlyAsOneHttpsAddress)
{
    // Surrounding spaces and the newline are accepted. A base without a trailing slash still gets
    // exactly one slash before each path.
    home().getChildFile("PM-TESK.settings").replaceWithText("  https://mirror.example.org/tesk\n");
    editor.reset();
    openEditor();
    EXPECT_EQ(clickAll({"visit_website_btn", "show_license_agreement_btn"}).joinIntoString("|"),
              "https://mirror.example.org/tesk/PM-TESK|https://mirror.example.org/tesk/legal/en/end-user-license-agreement/");

    // Each text is refused and the defaults stay: plain http, other schemes, two addresses, shell
    // syntax, user info, no host, a newline between two addresses, and text that looks like an
    // option.
    const juce::String hostile[] = {
        "http://plain.example.org/", "javascript:alert(1)", "https://a.example.org/ https://b.example.org/",
        "https://x.example.org/$(touch pwned)", "https://user@evil.example.org/", "file:///etc/passwd", "https://",
        "https://a.example.org/\nhttps://b.example.org/", "-h",
    };
    for (const auto& text : hostile) {
        const auto links = editor::EditorLinks::fromOverride(text, true);
        EXPECT_EQ(links.base, "https://ardvo.invalid/") << text;
        EXPECT_EQ(links.productPage, "https://ardvo.invalid/PM-TESK") << text;
    }
    // A base that passes the checks also moves the licence link onto it.
    EXPECT_EQ(editor::EditorLinks::fromOverride("https://ok.example.org/", true).licenceAgreement,
              "https://ok.example.org/legal/en/end-user-license-agreement/");
}

}  // namespace
}  // namespace tesk::test
