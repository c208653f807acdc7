// The Linux platform layer: XDG folders, the stable JSON writer and the
// prompter's headless behaviour.

#include "TestSupport.h"

#include "plugin/base/PlatformPaths.h"
#include "plugin/base/Prompter.h"
#include "plugin/base/StableJson.h"

#include <cmath>
#include <limits>

namespace tesk::test {
namespace {

using PlatformPathsTest = IsolatedTest;

// Each folder is an XDG base joined with the vendor and product subfolders, so these paths hold
// only because the isolated environment points the config home, data home, system data and system
// config variables at the root's config, data, system-data and system-config folders.
TEST_F(PlatformPathsTest, FoldersFollowTheXdgVariables)
{
    const auto& root = environment.root();
    EXPECT_EQ(PlatformPaths::userProductConfigDir(), root.getChildFile("config/Ardvo/PM-TESK"));
    EXPECT_EQ(PlatformPaths::userSettingsDir(), root.getChildFile("config/Ardvo/PM-TESK/Settings"));
    EXPECT_EQ(PlatformPaths::userPresetsDir(), root.getChildFile("data/Ardvo/PM-TESK/Presets"));
    // Factory presets come from the system data folders, not the system config ones; no folder
    // exists here, so the path from the only data folder is returned.
    EXPECT_EQ(PlatformPaths::factoryPresetsDir(), root.getChildFile("system-data/Ardvo/PM-TESK/Presets"));
    // The result has one entry per system config folder, and the environment sets exactly one.
    EXPECT_EQ(PlatformPaths::systemProductConfigDirs(),
              juce::Array<juce::File>({root.getChildFile("system-config/Ardvo/PM-TESK")}));
}

// Both cases must give the same defaults: an empty value and a value made only of relative entries
// are treated alike.
TEST_F(PlatformPathsTest, RelativeOrEmptyValuesFallBackToTheDefaults)
{
    const auto home = environment.root().getChildFile("home");
    struct Case {
        const char* configHome;
        const char* dataHome;
        const char* configDirs;
        const char* dataDirs;
    };
    // In the second case "etc:xdg" holds two relative entries, and "./data" is relative despite
    // its leading dot, so every value is rejected.
    const Case cases[] = {{"", "", "", ""}, {"relative/config", "./data", "etc:xdg", "usr/share"}};
    for (const auto& testCase : cases) {
        ::setenv("XDG_CONFIG_HOME", testCase.configHome, 1);
        ::setenv("XDG_DATA_HOME", testCase.dataHome, 1);
        ::setenv("XDG_CONFIG_DIRS", testCase.configDirs, 1);
        ::setenv("XDG_DATA_DIRS", testCase.dataDirs, 1);
        // The defaults hang off the home folder, which here is the root's home folder.
        EXPECT_EQ(PlatformPaths::userConfigHome(), home.getChildFile(".config"));
        EXPECT_EQ(PlatformPaths::userDataHome(), home.getChildFile(".local/share"));
        // With no absolute entry left, the system config list falls back to the single folder
        // /etc/xdg.
        EXPECT_EQ(PlatformPaths::systemConfigDirs(), juce::Array<juce::File>({juce::File("/etc/xdg")}));
        // The data fallback keeps two folders in this order, /usr/local/share before /usr/share,
        // and that order decides which factory bank wins.
        EXPECT_EQ(PlatformPaths::systemDataDirs(),
                  juce::Array<juce::File>({juce::File("/usr/local/share"), juce::File("/usr/share")}));
    }
}

// The lookup checks the disc on every call, so creating the folder between the two calls changes
// the answer.
TEST_F(PlatformPathsTest, FactoryBankIsInTheFirstDataFolderThatHasOne)
{
    const auto first = environment.root().getChildFile("first");
    const auto second = environment.root().getChildFile("second");
    ::setenv("XDG_DATA_DIRS", (first.getFullPathName() + ":relative:" + second.getFullPathName()).toRawUTF8(), 1);
    // Neither candidate has the folder yet, so the path under the first absolute entry is
    // returned.
    EXPECT_EQ(PlatformPaths::factoryPresetsDir(), first.getChildFile("Ardvo/PM-TESK/Presets"));
    // Once only the second entry has the folder, it wins over the first.
    ASSERT_TRUE(second.getChildFile("Ardvo/PM-TESK/Presets").createDirectory().wasOk());
    EXPECT_EQ(PlatformPaths::factoryPresetsDir(), second.getChildFile("Ardvo/PM-TESK/Presets"));
}

// Parameter values are floats: their text reads back to the same float and,
// written again, gives the same text. Other doubles read back exactly.
TEST(StableJson, NumbersReadBackToTheSameValue)
{
    // None of 0.1f, 0.7f or 1/3 is exact in binary, nextafter gives the largest float below 1, and
    // 1e-7f tests a small exponent.
    const float floats[] = {0.0f, 1.0f, 0.5f, 0.1f, 1.0f / 3.0f, std::nextafter(1.0f, 0.0f), 1e-7f, 0.7f};
    for (float value : floats) {
        const auto text = StableJson::numberText(static_cast<double>(value));
        juce::String error;
        const auto parsed = static_cast<double>(StableJson::parse("[" + text + "]", error)[0]);
        EXPECT_EQ(static_cast<float>(parsed), value) << text;
        // Writing the value that was read back must give identical text, so a preset saved again
        // stays byte for byte the same.
        EXPECT_EQ(StableJson::numberText(static_cast<double>(static_cast<float>(parsed))), text);
    }
    // None of these is a float; 1e-300 is below the float range, so plain doubles need enough
    // digits to round-trip exactly.
    const double doubles[] = {0.1, 1e-300, 123456789.123, -2.5, 1.0 / 3.0};
    for (double value : doubles) {
        const auto text = StableJson::numberText(value);
        juce::String error;
        EXPECT_EQ(static_cast<double>(StableJson::parse("[" + text + "]", error)[0]), value) << text;
    }
    EXPECT_EQ(StableJson::numberText(static_cast<double>(0.1f)), "0.1");
    // 1/3 as a float needs eight significant digits, "0.33333334", to read back to the same float.
    EXPECT_EQ(StableJson::numberText(static_cast<double>(1.0f / 3.0f)), "0.33333334");
    // JSON has no NaN, so it is written as null.
    EXPECT_EQ(StableJson::numberText(std::numeric_limits<double>::quiet_NaN()), "null");
}

// Members keep insertion order (list, empty, inner, and z before a) rather than being sorted, each
// level indents two spaces, each element takes its own line, and an empty array stays on one line
// as [].
TEST(StableJson, WritesMembersInOrderOnePerLine)
{
    auto* inner = new juce::DynamicObject();
    // The quote, the backslash and the newline must each come out as a JSON escape.
    inner->setProperty("z", "quote \" and \\ and \n");
    inner->setProperty("a", true);
    auto* outer = new juce::DynamicObject();
    // A void var in the array is written as null.
    outer->setProperty("list", juce::Array<juce::var>{1, 2.5, juce::var()});
    outer->setProperty("empty", juce::Array<juce::var>{});
    outer->setProperty("inner", juce::var(inner));
    const auto text = StableJson::write(juce::var(outer));
    const juce::String expected = "{\n"
                                  "  \"list\": [\n    1,\n    2.5,\n    null\n  ],\n"
                                  "  \"empty\": [],\n"
                                  "  \"inner\": {\n    \"z\": \"quote \\\" and \\\\ and \\n\",\n    \"a\": true\n  }\n"
                                  "}";
    EXPECT_EQ(text, expected);
    juce::String error;
    // Parsing keeps member order, so writing the parsed value reproduces the text exactly.
    EXPECT_EQ(StableJson::write(StableJson::parse(text, error)), text);
}

class RecordingLogger : public juce::Logger {
public:
    void logMessage(const juce::String& message) override { lines.add(message); }
    juce::StringArray lines;
};

TEST_F(PlatformPathsTest, HeadlessPrompterLogsAndAnswersAtOnce)
{
    // The isolated environment has no display; the test stops here rather than risk opening a real
    // dialog.
    ASSERT_FALSE(DesktopPrompter::displayAvailable());
    RecordingLogger logger;
    juce::Logger::setCurrentLogger(&logger);
    DesktopPrompter headless;
    headless.showMessage("Content missing", "TEInstrument.blob was not found.");
    bool answered = false;
    juce::File chosen("/not/empty");
    headless.chooseFile("Locate content", juce::File(), "*.blob", [&](juce::File file) {
        answered = true;
        chosen = file;
    });
    juce::Logger::setCurrentLogger(nullptr);
    EXPECT_TRUE(answered);
    EXPECT_EQ(chosen, juce::File());
    // One log line comes from each call: the message and the file request.
    ASSERT_EQ(logger.lines.size(), 2);
    EXPECT_TRUE(logger.lines[0].contains("TEInstrument.blob was not found."));
}

// Records titles only and never calls the completion callbacks.
class RecordingPrompter : public IPrompter {
public:
    void showMessage(const juce::String& title, const juce::String&, std::function<void()>) override { titles.add(title); }
    void chooseFile(const juce::String& title, const juce::File&, const juce::String&,
                    std::function<void(juce::File)>) override
    {
        titles.add(title);
    }
    juce::StringArray titles;
};

TEST(Prompter, TestsCanReplaceIt)
{
    RecordingPrompter recording;
    setPrompter(&recording);
    prompter().showMessage("one", "text");
    setPrompter(nullptr);
    EXPECT_EQ(recording.titles, juce::StringArray("one"));
    EXPECT_NE(dynamic_cast<DesktopPrompter*>(&prompter()), nullptr);
}

}  // namespace
}  // namespace tesk::test
