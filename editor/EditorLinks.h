// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The About overlay's links. The web links share one base address: the one
// compiled in, or the https address in "PM-TESK.settings" in the user's home
// folder (a tester's or a mirror's site). Anything else in that file is
// ignored with a note on standard error, so a stray or hostile file can never
// turn a link into something other than a web page of ours.

#include <juce_core/juce_core.h>

namespace tesk::editor {

struct EditorLinks {
    static constexpr const char* OVERRIDE_FILE_NAME = "PM-TESK.settings";
    static constexpr const char* ACKNOWLEDGMENTS_FILE_NAME = "acknowledgments.rtf";

    juce::String base;  // always ends in "/"
    juce::String productPage, userManual, licenceAgreement, support;
    juce::File acknowledgments;

    // Reads the override file in $HOME, if any.
    static EditorLinks load();
    // From a base address candidate (the override file's text); the
    // compiled-in base when it is not one plain https address.
    static EditorLinks fromOverride(const juce::String& overrideText, bool present);
    static juce::String compiledBase();
    // True for one https address with a host and no blanks or control characters.
    static bool isPlainHttpsAddress(const juce::String& text);
    // The acknowledgments in the per-user data folder, else in the first
    // all-users data folder that has them (else where the first would be).
    static juce::File findAcknowledgments();
};

}  // namespace tesk::editor
