// Where the content file is found: only regular files, canonicalised; the
// search order; the all-users settings are read and never written; a failed
// save is reported; a processor without content shows one message naming
// where it looked and never asks without a display.

#include "TestSupport.h"

#include "plugin/base/Prompter.h"
#include "plugin/te/ContentLocator.h"
#include "plugin/te/ZeravuzAudioProcessor.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tesk::test {
namespace {

// Records every dialog the code under test opens instead of showing it, so a test can count
// messages and chooser calls and check the order in which they came.
class RecordingPrompter : public IPrompter {
public:
    // Every dialog is answered as soon as it opens, in the order it opened.
    void showMessage(const juce::String& title, const juce::String& text, std::function<void()> onClosed) override
    {
        // Title and text are joined with ": " so that a test can search one string for either
        // part.
        messages.add(title + ": " + text);
        order.add("message");
        // onClosed is called at once, so code that waits for the message to close carries on
        // inside this call, and the recorded order follows the order of the calls.
        if (onClosed)
            onClosed();
    }
    void chooseFile(const juce::String&, const juce::File&, const juce::String&,
                    std::function<void(juce::File)> onChosen) override
    {
        // Counted so that the headless tests can assert that no chooser was ever opened.
        ++chooserCalls;
        order.add("chooser");
        // The chooser always answers with `answer`, which a test sets beforehand; when none was
        // set, a default-constructed juce::File is passed.
        onChosen(answer);
    }
    // One entry per dialog, "message" or "chooser", in the order they opened.
    juce::StringArray order;
    juce::StringArray messages;
    int chooserCalls = 0;
    juce::File answer;
};

// Each test runs in an isolated environment whose settings and data folders lie below
// environment.root(), with its dialogs recorded by `prompts`.
class ContentLocatorTest : public IsolatedTest {
protected:
    void SetUp() override
    {
        // Clears the content variable so that a value left by the build or by an earlier test
        // cannot win the search before the settings files and install folders are tried.
        unsetenv(ContentLocator::CONTENT_ENVIRONMENT_VARIABLE);
        // TearDown sets the prompter back to nullptr, so nothing keeps pointing at this fixture's
        // `prompts` once the fixture is destroyed.
        setPrompter(&prompts);
    }
    void TearDown() override { setPrompter(nullptr); }

    // Creates a regular file below the test root, making its parent folders first. The text only
    // makes the file exist; these tests look at its path.
    juce::File makeFile(const juce::String& name)
    {
        auto file = environment.root().getChildFile(name);
        file.getParentDirectory().createDirectory();
        file.replaceWithText("blob");
        return file;
    }
    // Puts `path` under SETTINGS_KEY in a properties file in system-config/Ardvo/PM-TESK below the
    // test root, which this suite uses as the all-users settings.
    void writeSystemSettings(const juce::String& path)
    {
        const auto file = environment.root().getChildFile("system-config/Ardvo/PM-TESK").getChildFile(ContentLocator::SETTINGS_FILE_NAME);
        file.getParentDirectory().createDirectory();
        juce::PropertiesFile properties(file, {});
        properties.setValue(ContentLocator::SETTINGS_KEY, path);
        // ASSERT in a void helper only returns from the helper, so a failed save shows as a
        // failure while the calling test goes on.
        ASSERT_TRUE(properties.saveIfNeeded());
    }

    RecordingPrompter prompts;
};

TEST_F(ContentLocatorTest, AcceptsOnlyRegularFilesAndCanonicalisesThem)
{
    const auto file = makeFile("content/TEInstrument.blob");
    // ".." parts are resolved: "<root>/content/../content/TEInstrument.blob" must come back as
    // "<root>/content/TEInstrument.blob".
    const auto viaDots = environment.root().getFullPathName() + "/content/../content/TEInstrument.blob";
    EXPECT_EQ(ContentLocator::canonicalContentPath(viaDots), file.getFullPathName());

    // A symbolic link is resolved to the file it points at, not kept as the link's own path.
    const auto link = environment.root().getChildFile("link.blob");
    ASSERT_TRUE(file.createSymbolicLink(link, true));
    EXPECT_EQ(ContentLocator::canonicalContentPath(link.getFullPathName()), file.getFullPathName());

    const auto fifo = environment.root().getChildFile("fifo.blob");
    // A named pipe exists on disk but is not a regular file, so it must be refused like the others
    // below.
    ASSERT_EQ(mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    // Each refused path gives an empty string: empty, relative, a folder, the pipe, and a file
    // that does not exist.
    const juce::String refused[] = {"", "relative/TEInstrument.blob", environment.root().getFullPathName(),
                                    fifo.getFullPathName(), environment.root().getChildFile("missing.blob").getFullPathName()};
    for (const auto& path : refused)
        EXPECT_TRUE(ContentLocator::canonicalContentPath(path).isEmpty()) << path;
}

TEST_F(ContentLocatorTest, SearchOrderIsEnvironmentUserSettingsSystemSettingsThenInstallFolders)
{
    // With no variable and no settings, the install folder below the data folder is what is found.
    const auto installed = makeFile("data/Ardvo/PM-TESK/TEInstrument.blob");
    EXPECT_EQ(ContentLocator::findContentPath(), installed.getFullPathName());

    const auto system = makeFile("system.blob");
    // An all-users setting beats the install folder, and reading it must not create the per-user
    // settings file.
    writeSystemSettings(system.getFullPathName());
    EXPECT_EQ(ContentLocator::findContentPath(), system.getFullPathName());
    EXPECT_FALSE(ContentLocator::userSettingsFile().exists()) << "a path from the all-users file is not copied";

    const auto user = makeFile("user.blob");
    // updateContentPath writes the per-user settings and returns true when the save worked; that
    // setting beats the all-users one.
    ASSERT_TRUE(ContentLocator::updateContentPath(user.getFullPathName()));
    EXPECT_EQ(ContentLocator::findContentPath(), user.getFullPathName());

    const auto fromEnvironment = makeFile("env.blob");
    // The variable beats every settings file.
    setenv(ContentLocator::CONTENT_ENVIRONMENT_VARIABLE, fromEnvironment.getFullPathName().toRawUTF8(), 1);
    EXPECT_EQ(ContentLocator::findContentPath(), fromEnvironment.getFullPathName());
    // Unset here too, so the variable cannot leak into another test even before the next SetUp
    // runs.
    unsetenv(ContentLocator::CONTENT_ENVIRONMENT_VARIABLE);
}

TEST_F(ContentLocatorTest, AnUnusableSettingFallsThroughToTheNextPlace)
{
    // updateContentPath accepts a folder without checking it; it is findContentPath that must skip
    // it.
    ASSERT_TRUE(ContentLocator::updateContentPath(environment.root().getFullPathName()));  // a folder
    const auto installed = makeFile("data/Ardvo/PM-TESK/TEInstrument.blob");
    juce::StringArray searched;
    // When given a list, findContentPath adds every place it tried, so the skipped folder must
    // appear in it.
    EXPECT_EQ(ContentLocator::findContentPath(&searched), installed.getFullPathName());
    EXPECT_TRUE(searched.contains(environment.root().getFullPathName()));
}

TEST_F(ContentLocatorTest, SavingReportsFailureWhenTheSettingsFolderCannotBeMade)
{
    // A file where the settings folder should be.
    const auto blocker = environment.configHome().getChildFile("Ardvo");
    // With a file named Ardvo where the settings folder has to go, making the folder fails.
    blocker.getParentDirectory().createDirectory();
    blocker.replaceWithText("not a folder");
    // Saving does not check the path, as the folder case above shows, so false here can only come
    // from the failed save.
    EXPECT_FALSE(ContentLocator::updateContentPath("/some/content.blob"));
}

TEST_F(ContentLocatorTest, WithoutContentAHeadlessProcessorShowsOneMessageNamingWhereItLookedAndNeverAsks)
{
    // There is no content anywhere in the isolated environment, and no display, so the processor
    // may only show its message.
    ZeravuzAudioProcessor processor;
    processor.initializeAllParameters();
    EXPECT_EQ(prompts.chooserCalls, 0);
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_TRUE(prompts.messages[0].contains("Content could not be loaded from"));
    // The message must name the install location it searched, so the user learns where the file
    // belongs.
    EXPECT_TRUE(prompts.messages[0].contains("Ardvo/PM-TESK/TEInstrument.blob")) << prompts.messages[0];
    EXPECT_TRUE(processor.contentErrorWasShown());
    EXPECT_EQ(processor.getNumDSPParameters(), 0);

    // The host can still run it.
    processor.prepareToPlay(48000.0, 64);
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 36, static_cast<juce::uint8>(100)), 3);
    processor.processBlock(buffer, midi);
    EXPECT_EQ(buffer.getMagnitude(0, 64), 0.0f);
}

TEST_F(ContentLocatorTest, ReassociationStoresAValidChoiceForTheUserOnly)
{
    const auto chosen = makeFile("picked/TEInstrument.blob");
    // The answer is set before the processor exists, and the dialogs from its construction are
    // cleared after it, so only the reassociation's dialogs are checked.
    prompts.answer = chosen;
    ZeravuzAudioProcessor processor;
    prompts.messages.clear();
    prompts.order.clear();
    bool stored = false;
    // The callback reports whether the chosen file was stored.
    processor.associateBlobFile([&](bool ok) { stored = ok; });
    EXPECT_TRUE(stored);
    EXPECT_EQ(ContentLocator::getContentPathFromSettingsFile(true), chosen.getFullPathName());
    // No all-users settings file exists after storing, because only the per-user file is written.
    EXPECT_TRUE(ContentLocator::systemSettingsFiles().isEmpty()) << "the all-users settings are never written";
    EXPECT_TRUE(prompts.messages.joinIntoString("\n").contains("Please relaunch your plug-in host!"));
    // The user reads the message before the chooser opens.
    EXPECT_EQ(prompts.order, juce::StringArray({"message", "chooser", "message"}));

    // A folder as the answer is refused: the callback gets false and the earlier choice stays
    // stored.
    prompts.answer = environment.root();  // a folder is refused
    processor.associateBlobFile([&](bool ok) { stored = ok; });
    EXPECT_FALSE(stored);
    EXPECT_EQ(ContentLocator::getContentPathFromSettingsFile(true), chosen.getFullPathName());
}

// A session saved while the content is away must not lose what the user set:
// the state the host restored comes back unchanged on save.
TEST_F(ContentLocatorTest, WithoutContentTheHostStateIsKeptAsGiven)
{
    // No content is found here, so the processor holds no instrument when the host restores its
    // state.
    ZeravuzAudioProcessor processor;
    processor.initializeAllParameters();
    ASSERT_FALSE(processor.hasInstrument());

    const std::string saved = R"({"general_program_information": {"name": "Mine"}, "dsp_settings": [{"key": "volume", "value": 0.3}]})";
    // The document is kept as bytes even though there is no instrument to apply it to.
    processor.setStateInformation(saved.data(), static_cast<int>(saved.size()));
    // Neither a damaged nor a hostile document replaces it.
    for (const std::string& refused : {std::string("{\"dsp_settings\": ["), std::string(100000, '['), std::string("[1]")})
        processor.setStateInformation(refused.data(), static_cast<int>(refused.size()));

    // The three refused documents are cut short, nested 100000 deep, and not an object; none of
    // them may replace the kept bytes.
    juce::MemoryBlock handedBack;
    processor.getStateInformation(handedBack);
    EXPECT_EQ(handedBack.toString().toStdString(), saved);
}

// Links the built content into the install folder, so any content named by the variable that fails
// to load can fall through to it.
class ContentFallThroughTest : public ContentLocatorTest {
protected:
    void SetUp() override
    {
        ContentLocatorTest::SetUp();
        // The build's path is read here rather than through useBuiltContent, because that helper
        // would put it in the variable, which is searched first and which these tests fill with
        // broken files.
        const char* built = std::getenv("TESK_TEST_CONTENT");
        ASSERT_NE(built, nullptr) << "the build sets TESK_TEST_CONTENT";
        good = juce::File(juce::String::fromUTF8(built));
        const auto installed = environment.dataHome().getChildFile("Ardvo/PM-TESK/TEInstrument.blob");
        installed.getParentDirectory().createDirectory();
        // A link rather than a copy: once resolved it canonicalises to `good`, and that is the
        // path getContentPath is expected to return.
        ASSERT_TRUE(good.createSymbolicLink(installed, true));
    }
    void TearDown() override
    {
        // The tests point the variable at broken files, so it is cleared before the base TearDown.
        unsetenv(ContentLocator::CONTENT_ENVIRONMENT_VARIABLE);
        ContentLocatorTest::TearDown();
    }
    juce::File good;
};

// A content file that opens but does not load gives way to the installed
// content, and the user hears why: a message naming the file.
TEST_F(ContentFallThroughTest, ContentThatDoesNotLoadFallsThroughToTheNextLocation)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE(good.loadFileAsData(bytes));
    const auto wrongMagic = environment.root().getChildFile("wrong-magic.blob");
    juce::MemoryBlock damaged(bytes);
    // XOR with 0x5A changes the first byte, so the file no longer starts the way the built content
    // does.
    static_cast<char*>(damaged.getData())[0] ^= 0x5A;
    ASSERT_TRUE(wrongMagic.replaceWithData(damaged.getData(), damaged.getSize()));
    // Cut in half: the table of contents reads, the samples lie past the end.
    const auto cut = environment.root().getChildFile("cut.blob");
    ASSERT_TRUE(cut.replaceWithData(bytes.getData(), bytes.getSize() / 2));

    // For each broken file, the variable names it, yet the processor loads the linked install
    // content, shows exactly one message naming the broken file, and never opens the chooser.
    for (const auto& bad : {wrongMagic, cut}) {
        SCOPED_TRACE(bad.getFileName());
        prompts.messages.clear();
        setenv(ContentLocator::CONTENT_ENVIRONMENT_VARIABLE, bad.getFullPathName().toRawUTF8(), 1);
        ZeravuzAudioProcessor processor;
        processor.initializeAllParameters();
        EXPECT_TRUE(processor.hasInstrument());
        EXPECT_EQ(processor.getContentPath(), good.getFullPathName());
        // More than ten controls shows that the instrument's controls were published from the
        // content that did load.
        EXPECT_GT(processor.getNumDSPParameters(), 10);
        ASSERT_EQ(prompts.messages.size(), 1);
        EXPECT_TRUE(prompts.messages[0].contains(bad.getFullPathName())) << prompts.messages[0];
        EXPECT_EQ(prompts.chooserCalls, 0);
    }

    // With nothing else to fall to, it is a missing content: the message
    // names it, and the processor runs without an instrument.
    ASSERT_TRUE(environment.dataHome().getChildFile("Ardvo/PM-TESK/TEInstrument.blob").deleteFile());
    // With the installed link deleted, the cut file is the only candidate left, so loading fails
    // with the missing-content message.
    prompts.messages.clear();
    setenv(ContentLocator::CONTENT_ENVIRONMENT_VARIABLE, cut.getFullPathName().toRawUTF8(), 1);
    ZeravuzAudioProcessor processor;
    processor.initializeAllParameters();
    EXPECT_FALSE(processor.hasInstrument());
    EXPECT_EQ(processor.getNumDSPParameters(), 0);
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_TRUE(prompts.messages[0].contains("Content could not be loaded from")) << prompts.messages[0];
    EXPECT_TRUE(prompts.messages[0].contains(cut.getFullPathName())) << prompts.messages[0];
}

}  // namespace
}  // namespace tesk::test
