// SPDX-License-Identifier: GPL-3.0-or-later
// Build-time writer of the data the plug-in installs beside its content:
//
//   tesk_factory_data presets CONTENT OUTDIR
//       the factory preset bank: "House Wife" in "Presets" (the init patch)
//       and one preset per character in "Characters", each the processor's
//       own preset document over CONTENT, in OUTDIR/<category>/<name>.patch
//   tesk_factory_data acknowledgments OUT.rtf TEXT...
//       the About overlay's acknowledgments: the given plain texts (notices,
//       licences) as one RTF document
//
// The processor is built in a private XDG tree, so presets or settings of the
// person building never reach the bank.

#include "plugin/base/PlatformPaths.h"
#include "plugin/base/Program.h"
#include "plugin/base/StableJson.h"
#include "plugin/te/ContentLocator.h"
#include "plugin/te/ZeravuzAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// plainValues are control values in the control's own units, such as 70 for characteramount, keyed
// by parameter identifier.
struct Preset {
    const char* category;
    const char* name;
    std::vector<std::pair<const char*, float>> plainValues;
};

// One preset per character, in the character's order, then the init patch.
const std::vector<Preset>& bank()
{
    // The presets are built on the first call and shared after that. Each preset lists only the
    // controls that differ from the reset state.
    static const std::vector<Preset> presets = {
        {"Presets", "House Wife", {{"kit", 0}, {"character", 0}, {"style", 1}, {"characteramount", 70}, {"special", 20}}},
        {"Characters", "Rock Steady", {{"kit", 0}, {"character", 0}, {"style", 1}, {"characteramount", 75}}},
        {"Characters", "Funk Pocket", {{"kit", 0}, {"character", 1}, {"style", 2}, {"swing", 30}, {"special", 40}}},
        {"Characters", "Hip-Hop Head Nod", {{"kit", 1}, {"character", 2}, {"style", 1}, {"swing", 45}}},
        {"Characters", "Electro Pulse", {{"kit", 2}, {"character", 3}, {"style", 3}, {"special", 0}}},
        {"Characters", "Latin Heat", {{"kit", 0}, {"character", 4}, {"style", 2}, {"special", 35}}},
        {"Characters", "Blues Shuffle", {{"kit", 0}, {"character", 5}, {"style", 1}, {"swing", 60}}},
    };
    return presets;
}

// Returns 1 so that callers can return the result or store it as an exit status.
int fail(const juce::String& text)
{
    std::fprintf(stderr, "tesk_factory_data: %s\n", text.toRawUTF8());
    return 1;
}

int writePresets(const juce::String& content, const juce::File& out)
{
    // The temporary name is used as a folder that holds the private home, config and data trees.
    const auto scratch = juce::File::createTempFile(".tesk-factory-data");
    scratch.createDirectory();
    // The variables are set before the processor is built, so every per-user or system path it
    // looks up lands inside the scratch folder.
    for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
        setenv(variable, scratch.getChildFile(variable).getFullPathName().toRawUTF8(), 1);
    setenv("XDG_DATA_DIRS", scratch.getChildFile("data-dirs").getFullPathName().toRawUTF8(), 1);
    setenv("XDG_CONFIG_DIRS", scratch.getChildFile("config-dirs").getFullPathName().toRawUTF8(), 1);
    // The environment variable comes first in ContentLocator's search, so this content is the one
    // loaded.
    setenv(tesk::ContentLocator::CONTENT_ENVIRONMENT_VARIABLE, content.toRawUTF8(), 1);

    int status = 0;
    {
        tesk::ZeravuzAudioProcessor processor;
        processor.initializeAllParameters();
        // A missing "character" control is taken to mean that the content did not load.
        if (processor.getParameterIndex("character") < 0)
            status = fail("the content " + content + " did not load");
        for (const auto& preset : bank()) {
            if (status != 0)
                break;
            // Each preset starts from the reset state, so values from the previous preset do not
            // carry over.
            processor.reinitializeAllParameters();
            for (const auto& [key, plain] : preset.plainValues) {
                auto* parameter = processor.getDSPParameter(processor.getParameterIndex(key));
                if (parameter == nullptr) {
                    status = fail(juce::String("the content has no control ") + key);
                    break;
                }
                // calculateDSPValue turns the plain value into the form that setValue takes.
                parameter->setValue(parameter->calculateDSPValue(plain));
            }
            const tesk::Program program{preset.name, "Factory", preset.category, "Ardvo", {}, false};
            // For example, "Funk Pocket" becomes OUTDIR/Characters/Funk Pocket followed by
            // PROGRAM_FILE_EXTENSION.
            const auto file = out.getChildFile(preset.category).getChildFile(juce::String(preset.name) + tesk::PROGRAM_FILE_EXTENSION);
            file.getParentDirectory().createDirectory();
            // StableJson gives the same bytes for the same state on every build.
            if (!file.replaceWithText(tesk::StableJson::write(processor.collectStateInformation(&program, false, true))))
                status = fail("could not write " + file.getFullPathName());
        }
    }
    scratch.deleteRecursively();
    return status;
}

// Plain text as RTF: control characters of RTF escaped, every non-ASCII
// character as a Unicode escape, one paragraph a line.
juce::String rtfText(const juce::String& text)
{
    juce::String out;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p) {
        const auto c = *p;
        if (c == '\\' || c == '{' || c == '}')
            out << "\\" << juce::String::charToString(c);
        else if (c == '\n')
            out << "\\par\n";
        else if (c == '\r')
            continue;
        else if (c < 0x80)
            out << juce::String::charToString(c);
        else if (c < 0x10000)
            out << "\\u" << static_cast<int>(static_cast<juce::int16>(c)) << "?";
        else
            out << "?";
    }
    return out;
}

int writeAcknowledgments(const juce::File& out, const juce::StringArray& texts)
{
    juce::String rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Helvetica;}}\\fs22\n{\\b\\fs28 PM-TESK: acknowledgments}\\par\\par\n";
    rtf << rtfText("PM-TESK is built with JUCE (used under the GPL-3.0), plays drum kits recorded for Hydrogen "
                   "(GPL-2.0-or-later) and draws its text with the Poppins and Inter fonts (SIL Open Font "
                   "License 1.1). The notices and licences follow.\n\n");
    for (const auto& path : texts) {
        // Relative paths are taken from the current folder, as they are in main.
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(path);
        // A missing file stops the run before anything is written.
        if (!file.existsAsFile())
            return fail("no file " + path);
        rtf << "{\\b " << rtfText(file.getFileName()) << "}\\par\n" << rtfText(file.loadFileAsString()) << "\\par\n";
    }
    rtf << "}\n";
    out.getParentDirectory().createDirectory();
    return out.replaceWithText(rtf) ? 0 : fail("could not write " + out.getFullPathName());
}

}  // namespace

int main(int argc, char** argv)
{
    // Sets up JUCE's GUI and message system for the processor's lifetime.
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::String mode = argc > 1 ? argv[1] : "";
    const auto here = juce::File::getCurrentWorkingDirectory();
    // The argument counts must match exactly, and the paths are resolved against the current
    // folder.
    if (mode == "presets" && argc == 4)
        return writePresets(here.getChildFile(argv[2]).getFullPathName(), here.getChildFile(argv[3]));
    if (mode == "acknowledgments" && argc >= 4) {
        juce::StringArray texts;
        for (int i = 3; i < argc; ++i)
            texts.add(argv[i]);
        return writeAcknowledgments(here.getChildFile(argv[2]), texts);
    }
    std::fprintf(stderr, "usage: tesk_factory_data presets CONTENT OUTDIR\n"
                         "       tesk_factory_data acknowledgments OUT.rtf TEXT...\n");
    // Exit code 2 marks wrong usage, while 1 marks a failed run.
    return 2;
}
