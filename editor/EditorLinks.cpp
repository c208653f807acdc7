// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/EditorLinks.h"

#include "plugin/base/PlatformPaths.h"

#include <iostream>

namespace tesk::editor {
namespace {

// Caps both the override file's size and the address length.
constexpr int MAX_OVERRIDE_BYTES = 2048;

juce::String withSlash(const juce::String& address)
{
    return address.endsWithChar('/') ? address : address + "/";
}

}  // namespace

juce::String EditorLinks::compiledBase()
{
    return withSlash(TESK_WEB_BASE);
}

bool EditorLinks::isPlainHttpsAddress(const juce::String& text)
{
    if (!text.startsWithIgnoreCase("https://") || text.length() > MAX_OVERRIDE_BYTES)
        return false;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p) {
        const auto c = *p;
        // Rejects blanks, control characters, DEL, quotes, backslash, backtick and angle brackets.
        if (c <= 0x20 || c == 0x7F || c == '"' || c == '\'' || c == '\\' || c == '`' || c == '<' || c == '>')
            return false;
    }
    const auto rest = text.substring(8);
    const auto host = rest.upToFirstOccurrenceOf("/", false, false);
    return host.isNotEmpty() && !host.containsChar('@') && juce::URL(text).isWellFormed();
}

EditorLinks EditorLinks::fromOverride(const juce::String& overrideText, bool present)
{
    EditorLinks links;
    links.base = compiledBase();
    if (present) {
        // Trimming lets the file end in a newline.
        const auto candidate = overrideText.trim();
        if (isPlainHttpsAddress(candidate))
            links.base = withSlash(candidate);
        else
            std::cerr << "Ignoring " << OVERRIDE_FILE_NAME << ": it does not hold one https address; links go to "
                      << links.base << std::endl;
    }
    links.productPage = links.base + "PM-TESK";
    links.userManual = links.base + "PM-TESK/en/manual";
    // The base ends in "/": the path starts without one.
    links.licenceAgreement = links.base + "legal/en/end-user-license-agreement/";
    links.support = TESK_SUPPORT_EMAIL;
    links.acknowledgments = findAcknowledgments();
    return links;
}

EditorLinks EditorLinks::load()
{
    const auto file = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(OVERRIDE_FILE_NAME);
    if (!file.existsAsFile())
        return fromOverride({}, false);
    // An oversized file is never read; "(too long)" fails the check, so the note is printed and
    // the compiled base is kept.
    if (file.getSize() > MAX_OVERRIDE_BYTES)
        return fromOverride("(too long)", true);
    return fromOverride(file.loadFileAsString(), true);
}

juce::File EditorLinks::findAcknowledgments()
{
    const auto inFolder = [](const juce::File& data) {
        return data.getChildFile(PlatformPaths::VENDOR_FOLDER)
            .getChildFile(PlatformPaths::PRODUCT_FOLDER)
            .getChildFile(ACKNOWLEDGMENTS_FILE_NAME);
    };
    if (const auto mine = inFolder(PlatformPaths::userDataHome()); mine.existsAsFile())
        return mine;
    const auto shared = PlatformPaths::systemDataDirs();
    for (const auto& folder : shared)
        if (const auto file = inFolder(folder); file.existsAsFile())
            return file;
    // If no folder has the file, the path where the first folder would hold it is returned, even
    // though that file does not exist.
    return shared.isEmpty() ? inFolder(PlatformPaths::userDataHome()) : inFolder(shared.getFirst());
}

}  // namespace tesk::editor
