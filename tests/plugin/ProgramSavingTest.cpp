// Saving presets and the rules for their names.

#include "TestSupport.h"

#include "plugin/base/ProgramManager.h"
#include "plugin/base/StableJson.h"

namespace tesk::test {
namespace {

// Records only the two save notices, so their order can be checked without restore events.
class SaveListener : public IProgramListener {
public:
    void programRestored() override {}
    void programWillBeSaved() override { events.push_back("will save"); }
    void programSaved() override { events.push_back("saved"); }
    std::vector<std::string> events;
};

// The product's options are all off; this one reads categories from folders.
class FolderCategoryManager : public ProgramManagerBase {
public:
    explicit FolderCategoryManager(PluginProcessorBase* processor, bool factoryBanks = false)
        : ProgramManagerBase(processor)
    {
        // Set in the constructor because the scan in initialize reads these options.
        categoriesFromFolders = true;
        factoryBanksFromFolders = factoryBanks;
    }
};

class ProgramSavingTest : public IsolatedTest {
protected:
    ProgramSavingTest()
    {
        processor.definitions = {definition("volume"), definition("host", DSPParameter::PUBLISHED_TO_HOST
                                                                              | DSPParameter::STORED_IN_HOST_STATE)};
        processor.initializeAllParameters();
    }
    void TearDown() override { processor.setProgramManager(nullptr); }

    juce::File user() const { return environment.dataHome().getChildFile("Ardvo/PM-TESK/Presets"); }
    juce::File factory() const { return environment.systemData().getChildFile("Ardvo/PM-TESK/Presets"); }

    // A template, so the tests can also use the folder-category manager.
    template <typename Manager = ProgramManager> std::unique_ptr<Manager> makeManager()
    {
        auto manager = std::make_unique<Manager>(&processor);
        processor.setProgramManager(manager.get());
        manager->initialize();
        return manager;
    }

    // Lists only plain files directly in the folder, without following links, sorted
    // case-sensitively; tests use it to prove no temporary file is left behind.
    static juce::StringArray leftovers(const juce::File& folder)
    {
        juce::StringArray names;
        for (const auto& file : folder.findChildFiles(juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
            names.add(file.getFileName());
        names.sort(false);
        return names;
    }

    FakeProcessor processor;
};

TEST(ProgramNames, LegalNames)
{
    struct Case {
        juce::String name;
        bool legal;
    };
    // Blank names, ':', '/', '\\', control characters including DEL (0x7F) and C1 (0x85), and
    // names over 128 characters or over 255 bytes with ".patch" are all rejected.
    const Case cases[] = {
        {"My Beat", true},
        {"Beat 2.0 (live)", true},
        {"", false},
        {"   ", false},
        {"a:b", false},
        {"a/b", false},
        {"a\\b", false},
        {"tab\there", false},
        {"new\nline", false},
        {juce::String("del") + juce::String::charToString(0x7F), false},
        {juce::String("c1") + juce::String::charToString(0x85), false},
        {juce::String::repeatedString("x", 128), true},
        {juce::String::repeatedString("x", 129), false},
        // 100 two-byte characters: 200 bytes plus ".patch" fits.
        {juce::String::repeatedString(juce::String::charToString(0xE9), 100), true},
        // 120 three-byte characters: under 128 characters, over 255 bytes.
        {juce::String::repeatedString(juce::String::charToString(0x20AC), 120), false},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(ProgramManagerBase::userProgramNameLegal(testCase.name), testCase.legal) << testCase.name;
}

TEST_F(ProgramSavingTest, NameAvailabilityIgnoresCaseAndOuterBlanks)
{
    writeText(user().getChildFile("Groove.patch"), presetText("Rock", "me"));
    writeText(factory().getChildFile("Factory Only.patch"), presetText("Rock", "me"));
    auto manager = makeManager();
    // Saved by another instance after this catalogue was built.
    writeText(user().getChildFile("Elsewhere.patch"), presetText("Jazz", "you"));

    // Names are compared trimmed and without case; factory names do not block user names; the
    // category is ignored here, because Elsewhere is in Jazz yet blocks "elsewhere" in Rock.
    const std::pair<const char*, bool> cases[] = {
        {"Groove", false}, {"groove ", false}, {" GROOVE", false}, {"Groove2", true},
        {"Factory Only", true}, {"elsewhere", false},
    };
    for (const auto& [name, available] : cases)
        EXPECT_EQ(manager->userProgramNameAvailable(name, "Rock"), available) << name;
}

TEST_F(ProgramSavingTest, SaveUserProgramWritesTheFileThenUpdatesTheCatalogue)
{
    auto manager = makeManager();
    SaveListener listener;
    manager->addProgramListener(&listener);
    processor.byKey("volume")->setValue(0.5f);
    manager->setProgramEdited(true);

    // The file goes to the bank root as <name>.patch; the name itself is not stored inside, only
    // the category and the author.
    manager->saveUserProgram("Rock", "Fresh", "Ann");

    const auto file = user().getChildFile("Fresh.patch");
    ASSERT_TRUE(file.existsAsFile());
    juce::String error;
    const auto document = StableJson::parse(readText(file), error);
    EXPECT_EQ(document["general_program_information"]["category"].toString(), "Rock");
    EXPECT_EQ(document["general_program_information"]["author"].toString(), "Ann");
    EXPECT_FALSE(document["general_program_information"].hasProperty("name"));
    ASSERT_EQ(document["dsp_settings"].size(), 1) << "only preset-stored parameters";
    EXPECT_EQ(document["dsp_settings"][0]["key"].toString(), "volume");

    const auto* current = manager->getCurrentProgram();
    ASSERT_NE(current, nullptr);
    // After writing, the new catalogue entry becomes the current program.
    EXPECT_EQ(current, &ProgramManagerBase::getPrograms()["User"]["Rock"]["Fresh"]);
    EXPECT_EQ(current->author, "Ann");
    EXPECT_EQ(current->file, file);
    EXPECT_FALSE(manager->isProgramEdited());
    EXPECT_TRUE(manager->currentProgramCanBeOverwritten());
    // Exactly one notice comes before writing and one after.
    EXPECT_EQ(listener.events, (std::vector<std::string>{"will save", "saved"}));
    EXPECT_EQ(leftovers(user()), juce::StringArray("Fresh.patch"));

    // Saving again over it replaces the file and the entry.
    processor.byKey("volume")->setValue(0.25f);
    manager->setProgramEdited(true);
    // Overwrites the current program's own file in place.
    manager->saveCurrentProgram();
    EXPECT_FALSE(manager->isProgramEdited());
    // The StableJson layout puts a space after the colon, which this text search relies on.
    EXPECT_TRUE(readText(file).contains("\"value\": 0.25")) << readText(file);
    manager->removeProgramListener(&listener);
}

TEST_F(ProgramSavingTest, IllegalNameSavesNothing)
{
    auto manager = makeManager();
    // An illegal name returns without throwing, creates no file and sets no current program.
    manager->saveUserProgram("Rock", "bad:name", "me");
    EXPECT_EQ(manager->getCurrentProgram(), nullptr);
    EXPECT_TRUE(leftovers(user()).isEmpty());
}

// Root may run the tests, so permissions cannot make a write fail; a folder
// standing where the file should go does.
TEST_F(ProgramSavingTest, FailedWriteKeepsCatalogueCurrentProgramAndEditedMark)
{
    writeText(user().getChildFile("Kept.patch"), presetText("Rock", "me"));
    auto manager = makeManager();
    manager->setCurrentProgram("User", "Rock", "Kept");
    const auto* before = manager->getCurrentProgram();
    manager->setProgramEdited(true);
    const auto blocked = user().getChildFile("Blocked.patch");
    // A folder at Blocked.patch, with a file inside, keeps the write from replacing it.
    ASSERT_TRUE(blocked.getChildFile("inside").create().wasOk());

    try {
        manager->saveUserProgram("Rock", "Blocked", "me");
        ADD_FAILURE() << "saving did not fail";
    } catch (const ProgramError& error) {
        // The error message names the full path of the file that could not be written.
        EXPECT_EQ(error.message(), "Could not overwrite file " + blocked.getFullPathName() + ".");
    }
    EXPECT_EQ(manager->getCurrentProgram(), before);
    EXPECT_TRUE(manager->isProgramEdited());
    EXPECT_EQ(ProgramManagerBase::getPrograms()["User"]["Rock"].count("Blocked"), 0u);
    // The failed save must not leave a temporary file in the folder.
    EXPECT_EQ(leftovers(user()), juce::StringArray("Kept.patch")) << "no temporary file left behind";

    // The same for the current program's own file.
    const auto kept = user().getChildFile("Kept.patch");
    ASSERT_TRUE(kept.deleteFile());
    // Kept.patch is turned into a folder, so saving the current program fails the same way.
    ASSERT_TRUE(kept.getChildFile("inside").create().wasOk());
    EXPECT_THROW(manager->saveCurrentProgram(), ProgramError);
    EXPECT_TRUE(manager->isProgramEdited());
}

TEST_F(ProgramSavingTest, MissingUserFolderIsCreatedOnFirstSave)
{
    auto manager = makeManager();
    ASSERT_FALSE(user().exists());
    // Without folder categories an empty category is accepted, and the missing user folder is
    // created.
    manager->saveUserProgram("", "First", "me");
    EXPECT_TRUE(user().getChildFile("First.patch").existsAsFile());
    EXPECT_EQ(ProgramManagerBase::getPrograms()["User"][""].count("First"), 1u);
}

TEST_F(ProgramSavingTest, FactoryProgramCannotBeOverwritten)
{
    writeText(factory().getChildFile("Stock.patch"), presetText("Rock", "me"));
    auto manager = makeManager();
    manager->setCurrentProgram("Factory", "Rock", "Stock");
    // Factory programs are never writable, and an unknown name leaves no current program to write.
    EXPECT_FALSE(manager->currentProgramCanBeOverwritten());
    manager->setCurrentProgram("Factory", "Rock", "Nothing");
    EXPECT_FALSE(manager->currentProgramCanBeOverwritten());
    // With no current program, not even the user folder is created.
    manager->saveCurrentProgram();  // no current program: nothing written
    EXPECT_FALSE(user().exists());
}

TEST_F(ProgramSavingTest, CategoriesFromFoldersScanAndSave)
{
    // Category fields in these presets are "Ignored": with folder categories the category comes
    // from the folder.
    writeText(user().getChildFile("Loose.patch"), presetText("Ignored", "me"));
    writeText(user().getChildFile("Rock/Riff.patch"), presetText("Ignored", "me"));
    writeText(user().getChildFile("Rock/deeper/Hidden.patch"), presetText("Ignored", "me"));
    writeText(factory().getChildFile("Vintage/Brush.patch"), presetText("Ignored", "me"));
    auto manager = makeManager<FolderCategoryManager>();

    auto& programs = ProgramManagerBase::getPrograms();
    // Loose files go to "No Category", only the first folder level counts (Rock/deeper/Hidden is
    // not listed), and the factory bank follows the same rule.
    EXPECT_EQ(programs["User"]["No Category"].count("Loose"), 1u);
    EXPECT_EQ(programs["User"]["Rock"].count("Riff"), 1u);
    EXPECT_EQ(programs["User"]["Rock"].count("Hidden"), 0u);
    EXPECT_EQ(programs["Factory"]["Vintage"].count("Brush"), 1u);
    EXPECT_FALSE(manager->requiresToStoreCategoryInPreset());
    // Names are checked only inside their own category folder, without case: Riff is free in Jazz
    // but "riff" is taken in Rock.
    EXPECT_TRUE(manager->userProgramNameAvailable("Riff", "Jazz"));
    EXPECT_FALSE(manager->userProgramNameAvailable("riff", "Rock"));

    // Saving creates the category folder and leaves the category field in the file empty.
    manager->saveUserProgram("Jazz", "Swing", "me");
    EXPECT_TRUE(user().getChildFile("Jazz/Swing.patch").existsAsFile());
    EXPECT_EQ(programs["User"]["Jazz"].count("Swing"), 1u);
    juce::String error;
    const auto document = StableJson::parse(readText(user().getChildFile("Jazz/Swing.patch")), error);
    EXPECT_EQ(document["general_program_information"]["category"].toString(), "");

    // A category is a folder name: it must not lead out of the user bank.
    for (const char* category : {"..", ".", "a/b", "bad:folder", ""}) {
        SCOPED_TRACE(category);
        EXPECT_THROW(manager->saveUserProgram(category, "Escape", "me"), ProgramError);
    }
    EXPECT_FALSE(user().getSiblingFile("Escape.patch").exists());
    EXPECT_FALSE(user().getChildFile("Escape.patch").exists());
}

// With folder banks, the first folder level under the factory root is the bank and the second is
// the category.
TEST_F(ProgramSavingTest, FactoryBanksFromFolders)
{
    writeText(factory().getChildFile("Loose.patch"), presetText("", "me"));
    writeText(factory().getChildFile("Classic/Kits/Tight.patch"), presetText("", "me"));
    writeText(factory().getChildFile("Classic/Top.patch"), presetText("", "me"));
    // Built by hand here, without makeManager, and then initialized directly.
    auto manager = std::make_unique<FolderCategoryManager>(&processor, true);
    manager->initialize();
    auto& programs = ProgramManagerBase::getPrograms();
    EXPECT_EQ(programs["Classic"]["Kits"].count("Tight"), 1u);
    // A file directly inside a bank folder goes to "No Category".
    EXPECT_EQ(programs["Classic"]["No Category"].count("Top"), 1u);
    EXPECT_EQ(programs["Factory"].size(), 0u) << "the factory root lists only folders";
}

}  // namespace
}  // namespace tesk::test
