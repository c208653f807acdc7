// SPDX-License-Identifier: GPL-3.0-or-later
// What the build writes for installation: the factory bank (the init patch
// and one preset per character) loads in the processor, and the
// acknowledgments name what the plug-in carries.

#include "EditorFixture.h"

namespace tesk::test {
namespace {

// No setup of its own: only the isolation that IsolatedTest gives.
class FactoryData : public IsolatedTest {};

TEST_F(FactoryData, TheBuiltBankGivesTheInitPatchAndOnePresetPerCharacter)
{
    ASSERT_NO_FATAL_FAILURE(useBuiltContent());
    const juce::File built(TESK_FACTORY_PRESETS);
    ASSERT_TRUE(built.isDirectory());
    // The built bank is copied into the isolated factory folder before the processor is made, so
    // the processor finds the init patch there.
    ASSERT_TRUE(built.copyDirectoryTo(PlatformPaths::factoryPresetsDir()));
    auto processor = std::make_unique<ZeravuzAudioProcessor>();
    processor->initializeAllParameters();
    auto& programs = *processor->getProgramManager();
    ASSERT_NE(programs.getCurrentProgram(), nullptr) << "the init patch is found and loaded";
    EXPECT_EQ(programs.getCurrentProgram()->name, "House Wife");
    EXPECT_EQ(programs.getCurrentProgram()->category, "Presets");

    // Each Characters preset is loaded in turn, and the character parameter's rounded UI value is
    // recorded. With four steps, say, four presets must give four different values; two presets on
    // one step would leave only three in the set.
    auto* character = processor->getDSPParameter(processor->getParameterIndex("character"));
    ASSERT_NE(character, nullptr);
    const auto& characters = ProgramManagerBase::getPrograms()["Factory"]["Characters"];
    ASSERT_EQ(static_cast<int>(characters.size()), character->getNumSteps());
    std::set<int> seen;
    for (const auto& [name, program] : characters) {
        programs.loadProgram(&program);
        seen.insert(juce::roundToInt(character->currentUIValue()));
    }
    EXPECT_EQ(static_cast<int>(seen.size()), character->getNumSteps()) << "each character once";
    // This fixture has no TearDown, so the content variable is cleared here.
    unsetenv(ContentLocator::CONTENT_ENVIRONMENT_VARIABLE);
}

// Checks the RTF header, the closing brace after trailing space, and that each needed name
// appears.
TEST_F(FactoryData, AcknowledgmentsAreRtfNamingFontsJuceAndTheKits)
{
    const auto text = juce::File(TESK_ACKNOWLEDGMENTS).loadFileAsString();
    EXPECT_TRUE(text.startsWith("{\\rtf1"));
    EXPECT_TRUE(text.trimEnd().endsWithChar('}'));
    for (const char* needle : {"SIL OPEN FONT LICENSE Version 1.1", "Poppins", "JUCE", "hydrogen-data", "GPL-2.0-or-later"})
        EXPECT_TRUE(text.contains(needle)) << needle;
    // Every brace that is not escaped is balanced.
    int depth = 0;
    // A backslash skips the character after it, so "\{", "\}" and "\\" never count. Depth must
    // never drop below zero and must end at zero. In "{a\}}" the first brace gives 1, the escaped
    // one is skipped, and the last brings the depth back to 0.
    for (int i = 0; i < text.length(); ++i) {
        if (text[i] == '\\') {
            ++i;
            continue;
        }
        depth += text[i] == '{' ? 1 : text[i] == '}' ? -1 : 0;
        ASSERT_GE(depth, 0);
    }
    EXPECT_EQ(depth, 0);
}

}  // namespace
}  // namespace tesk::test
