// SPDX-License-Identifier: GPL-3.0-or-later
// Prints the plug-in state the Standalone saved in its settings file
// ("filterState", JUCE's base64 form of the state document), for
// StandaloneUI.sh to read values back.
//
//   tesk_state_dump SETTINGS_FILE

#include <juce_core/juce_core.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: tesk_state_dump SETTINGS_FILE\n");
        return 2;
    }
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
    const auto xml = juce::XmlDocument::parse(file);
    if (xml == nullptr) {
        std::fprintf(stderr, "tesk_state_dump: %s is not a settings file\n", file.getFullPathName().toRawUTF8());
        return 1;
    }
    for (const auto* value : xml->getChildWithTagNameIterator("VALUE"))
        if (value->getStringAttribute("name") == "filterState") {
            juce::MemoryBlock data;
            if (!data.fromBase64Encoding(value->getStringAttribute("val")) || data.isEmpty())
                break;
            std::fwrite(data.getData(), 1, data.getSize(), stdout);
            std::fputc('\n', stdout);
            return 0;
        }
    std::fprintf(stderr, "tesk_state_dump: no filterState in %s\n", file.getFullPathName().toRawUTF8());
    return 1;
}
