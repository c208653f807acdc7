// Scanning, loading and the catalogue of the program manager.

#include "TestSupport.h"

#include "plugin/base/ProgramManager.h"
#include "plugin/base/StableJson.h"

#include <thread>

namespace tesk::test {
namespace {

// Turns each notification into a string, so tests can compare both the kind and the order of
// events.
class RecordingListener : public IProgramListener {
public:
    void programRestored() override { events.push_back("restored"); }
    void programWillBeSaved() override { events.push_back("will save"); }
    void programSaved() override { events.push_back("saved"); }
    void programChangeTriggered(int number) override { events.push_back("change " + std::to_string(number)); }
    void programEditedChanged(bool edited) override { events.push_back(edited ? "edited" : "not edited"); }
    std::vector<std::string> events;
};

class ProgramManagerTest : public IsolatedTest {
protected:
    ProgramManagerTest()
    {
        // Two parameters, volume and tune, are what the presets below set.
        processor.definitions = {definition("volume"), definition("tune")};
        processor.initializeAllParameters();
    }

    // These folders follow the same layout that the platform paths build from the isolated XDG
    // folders.
    juce::File factory() const { return environment.systemData().getChildFile("Ardvo/PM-TESK/Presets"); }
    juce::File user() const { return environment.dataHome().getChildFile("Ardvo/PM-TESK/Presets"); }
    juce::File settings() const { return environment.configHome().getChildFile("Ardvo/PM-TESK/Settings"); }

    // The processor learns of the manager before initialize runs; TearDown clears that link
    // because the returned manager dies when the test body ends.
    std::unique_ptr<ProgramManager> makeManager()
    {
        auto manager = std::make_unique<ProgramManager>(&processor);
        processor.setProgramManager(manager.get());
        manager->initialize();
        return manager;
    }

    // The catalogue is shared and static, nested bank → category → name → program, and this
    // listing follows its own iteration order.
    static std::vector<std::string> catalogueListing()
    {
        std::vector<std::string> lines;
        for (const auto& [bank, categories] : ProgramManagerBase::getPrograms())
            for (const auto& [category, names] : categories)
                for (const auto& [name, program] : names)
                    lines.push_back((bank + "/" + category + "/" + name + " by " + program.author).toStdString());
        return lines;
    }

    // Clears the processor's pointer to a manager that is already destroyed.
    void TearDown() override { processor.setProgramManager(nullptr); }

    FakeProcessor processor;
};

TEST_F(ProgramManagerTest, ScanBuildsTheCatalogueFromBothBanks)
{
    writeText(factory().getChildFile("House Wife.patch"), presetText("Presets", "Ann"));
    writeText(factory().getChildFile("a/Same.patch"), presetText("Rock", "first"));
    writeText(factory().getChildFile("b/deeper/Same.patch"), presetText("Rock", "second"));
    writeText(factory().getChildFile("NoCategory.patch"), presetText("", "Bo"));
    // Broken, Array, Empty and Deep must all be skipped without stopping the scan, since none of
    // them appears in the expected listing.
    writeText(factory().getChildFile("Broken.patch"), "{\"general_program_information\": ");
    writeText(factory().getChildFile("Array.patch"), "[]");
    writeText(factory().getChildFile("Empty.patch"), "");
    // 100,000 nested arrays: the scan of every instance would overflow the stack.
    writeText(factory().getChildFile("Deep.patch"), juce::String::repeatedString("[", 100000));
    // Notes.txt and Upper.PATCH are left out: only the exact lower-case .patch extension counts.
    writeText(factory().getChildFile("Notes.txt"), presetText("Rock", "x"));
    writeText(factory().getChildFile("Upper.PATCH"), presetText("Rock", "x"));
    writeText(user().getChildFile("Mine.patch"), presetText("Rock", "me"));
    // "{}" has no program information, yet it is listed with an empty category and an empty
    // author.
    writeText(user().getChildFile("Bare.patch"), "{}");

    auto manager = makeManager();
    // Names are file names without the extension ("House Wife"), an empty category gives
    // "Factory//NoCategory", and the two Rock/Same files collapse into one entry, the one from
    // b/deeper.
    const std::vector<std::string> expected = {
        "Factory//NoCategory by Bo", "Factory/Presets/House Wife by Ann", "Factory/Rock/Same by second",
        "User//Bare by ", "User/Rock/Mine by me",
    };
    EXPECT_EQ(catalogueListing(), expected);
    // Category names leave out the empty category and list each name once.
    EXPECT_EQ(manager->getCategorieNames(), juce::StringArray({"Presets", "Rock"}));
    EXPECT_EQ(ProgramManagerBase::getProgramRootDirUser(), user().getFullPathName());
    EXPECT_EQ(ProgramManagerBase::getProgramRootDirFactory(), factory().getFullPathName());
    // Initializing creates the settings folder even though it did not exist.
    EXPECT_TRUE(settings().isDirectory());
}

TEST_F(ProgramManagerTest, SymlinkCyclesAreScannedOnce)
{
    writeText(user().getChildFile("Kits/Loop.patch"), presetText("Rock", "me"));
    // Kits/again points back at Kits and Kits/up points at the bank root, which makes two cycles.
    ASSERT_TRUE(user().getChildFile("Kits").createSymbolicLink(user().getChildFile("Kits/again"), true));
    ASSERT_TRUE(user().createSymbolicLink(user().getChildFile("Kits/up"), true));
    auto manager = makeManager();
    // Loop.patch is listed once, so the scan does not walk into folders it has already visited
    // through a link.
    EXPECT_EQ(catalogueListing(), (std::vector<std::string>{"User/Rock/Loop by me"}));
}

TEST_F(ProgramManagerTest, SecondInstanceDoesNotRescan)
{
    writeText(user().getChildFile("One.patch"), presetText("Rock", "me"));
    auto first = makeManager();
    // This file is written after the first scan and is seen only by a new scan.
    writeText(user().getChildFile("Two.patch"), presetText("Rock", "me"));
    ProgramManager second(&processor);
    // The catalogue is built once for all instances, so this initialize leaves out Two.
    second.initialize();
    EXPECT_EQ(catalogueListing(), (std::vector<std::string>{"User/Rock/One by me"}));
    // The latest instance to initialize becomes the one returned by getInstance.
    EXPECT_EQ(ProgramManagerBase::getInstance(), &second);
}

TEST_F(ProgramManagerTest, LoadRestoresValuesAndClearsEdited)
{
    writeText(user().getChildFile("Loud.patch"), presetText("Rock", "me", {{"volume", 0.75}, {"tune", 0.5}}));
    auto manager = makeManager();
    RecordingListener listener;
    manager->addProgramListener(&listener);
    // Marking the program edited before the load queues an "edited" notice.
    manager->setProgramEdited(true);

    // Hosts list the one program by this name (an LV2 preset's label): never empty.
    EXPECT_EQ(processor.getProgramName(0), "Default");
    const auto& program = ProgramManagerBase::getPrograms()["User"]["Rock"]["Loud"];
    // Loading sets the current program, the processor's program name and every stored value, then
    // clears the edited mark.
    manager->loadProgram(&program);
    EXPECT_EQ(manager->getCurrentProgram(), &program);
    EXPECT_EQ(processor.getProgramName(0), "Loud");
    EXPECT_FALSE(manager->isProgramEdited());
    EXPECT_FLOAT_EQ(processor.byKey("volume")->getValue(), 0.75f);
    EXPECT_FLOAT_EQ(processor.byKey("tune")->getValue(), 0.5f);
    pumpMessages();
    // "restored" comes before both edited notices even though setProgramEdited(true) ran first, so
    // edited changes are queued and delivered only by pumpMessages.
    EXPECT_EQ(listener.events, (std::vector<std::string>{"restored", "edited", "not edited"}));
    // A null program is ignored, and the current program stays as it was.
    manager->loadProgram(nullptr);
    EXPECT_EQ(manager->getCurrentProgram(), &program);
    manager->removeProgramListener(&listener);
}

TEST_F(ProgramManagerTest, LoadFailuresNameTheFileAndChangeNothing)
{
    writeText(user().getChildFile("Good.patch"), presetText("Rock", "me", {{"volume", 0.5}}));
    auto manager = makeManager();
    auto& good = ProgramManagerBase::getPrograms()["User"]["Rock"]["Good"];
    // Loading this good program first sets the current program and the volume (0.5) that every
    // failing case below must leave untouched.
    manager->loadProgram(&good);

    const auto path = [this](const char* name) { return user().getChildFile(name).getFullPathName(); };
    struct Case {
        const char* file;
        const char* content;  // null: no file
        juce::String messageStart;
    };
    // Deep and Huge get no content here because they are written before the loop.
    const Case cases[] = {
        {"Missing.patch", nullptr, "File " + path("Missing.patch") + " does not exist on disc."},
        {"Broken.patch", "{\"dsp_settings\": [", "Patch file " + path("Broken.patch") + " is invalid: "},
        {"List.patch", "[1, 2]", "Patch file " + path("List.patch") + " is invalid: not a JSON object"},
        {"Number.patch", "3", "Patch file " + path("Number.patch") + " is invalid: "},
        {"Deep.patch", nullptr, "Patch file " + path("Deep.patch") + " is invalid: nested deeper than 64 levels"},
        {"Huge.patch", nullptr, "Patch file " + path("Huge.patch") + " is invalid: the file is larger than"},
    };
    // 100,000 opening brackets exceed the 64-level nesting limit, and the reader must reject them
    // instead of recursing that deep.
    writeText(user().getChildFile("Deep.patch"), juce::String::repeatedString("[", 100000));
    // A valid preset padded with MAX_BYTES spaces is over the size limit though still valid JSON,
    // so the size is checked before parsing.
    user().getChildFile("Huge.patch").replaceWithText(presetText("Rock", "me", {{"volume", 1.0}})
                                                      + juce::String::repeatedString(" ", static_cast<int>(StableJson::MAX_BYTES)));
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.file);
        if (testCase.content != nullptr)
            writeText(user().getChildFile(testCase.file), testCase.content);
        // Each case builds its own User/Rock program whose name is the file name without the
        // extension, for example "Missing.patch" gives "Missing".
        Program program{juce::String(testCase.file).upToLastOccurrenceOf(".", false, false), "User", "Rock", "",
                        user().getChildFile(testCase.file), false};
        try {
            manager->loadProgram(&program);
            // Reached only if loadProgram returned without throwing.
            ADD_FAILURE() << "loading did not fail";
        } catch (const ProgramError& error) {
            EXPECT_TRUE(error.message().startsWith(testCase.messageStart)) << error.message();
        }
        // After each failure the current program and the values must be unchanged.
        EXPECT_EQ(manager->getCurrentProgram(), &good);
        EXPECT_FLOAT_EQ(processor.byKey("volume")->getValue(), 0.5f);
    }
}

TEST_F(ProgramManagerTest, FavouritesComeFromTheSettingsFile)
{
    writeText(user().getChildFile("Liked.patch"), presetText("Rock", "me"));
    writeText(user().getChildFile("Other.patch"), presetText("Rock", "me"));
    writeText(factory().getChildFile("Liked.patch"), presetText("Rock", "me"));
    // Only string entries in the User array count (the 3 is ignored), and the Factory value is not
    // an array, so it marks nothing.
    writeText(settings().getChildFile("Favourites.json"), R"({"User": ["Liked", 3], "Factory": "Liked"})");
    auto manager = makeManager();
    auto& programs = ProgramManagerBase::getPrograms();
    EXPECT_TRUE(programs["User"]["Rock"]["Liked"].favourite);
    EXPECT_FALSE(programs["User"]["Rock"]["Other"].favourite);
    EXPECT_FALSE(programs["Factory"]["Rock"]["Liked"].favourite);
    // The program's category is Rock, yet an empty category still matches.
    EXPECT_TRUE(manager->isInFavouritesFile("User", "", "Liked"));
    EXPECT_FALSE(manager->isInFavouritesFile("Nobody", "", "Liked"));

    // The file is read again on each call; text that does not parse means no favourites.
    writeText(settings().getChildFile("Favourites.json"), "not json");
    EXPECT_FALSE(manager->isInFavouritesFile("User", "", "Liked"));
}

TEST_F(ProgramManagerTest, ProgramChangeListMapsNumbersToPrograms)
{
    writeText(user().getChildFile("A.patch"), presetText("Rock", "me", {{"volume", 0.25}}));
    writeText(user().getChildFile("B.patch"), presetText("Jazz", "me", {{"volume", 0.5}}));
    // A later entry for the same note replaces an earlier one (1 ends up as B); unknown names and
    // banks, notes 128 and -1, a string note and a non-object entry are all dropped, leaving notes
    // 1 and 2.
    writeText(settings().getChildFile("ProgramChange.json"), R"([
        {"bank": "User", "name": "A", "midi_note": 1},
        {"bank": "User", "name": "B", "midi_note": 1},
        {"bank": "User", "name": "A", "midi_note": 2},
        {"bank": "User", "name": "Nope", "midi_note": 3},
        {"bank": "User", "name": "A", "midi_note": 128},
        {"bank": "User", "name": "A", "midi_note": -1},
        {"bank": "User", "name": "A", "midi_note": "4"},
        {"bank": "Elsewhere", "name": "A", "midi_note": 5},
        7
    ])");
    auto manager = makeManager();
    const auto& list = ProgramManagerBase::getProgramChangeList();
    ASSERT_EQ(list.size(), 2u);
    // Entries are matched by bank and name alone: A is in Rock and B in Jazz.
    EXPECT_EQ(list.at(1)->name, "B");
    EXPECT_EQ(list.at(2)->name, "A");

    RecordingListener listener;
    manager->addProgramListener(&listener);
    manager->triggerProgramChange(1);
    // Note 3 has no entry, so it loads nothing and sends no notice; the events come only from note
    // 1.
    manager->triggerProgramChange(3);
    EXPECT_EQ(manager->getCurrentProgram()->name, "B");
    EXPECT_FLOAT_EQ(processor.byKey("volume")->getValue(), 0.5f);
    // The program-change notice comes before the restore notice.
    EXPECT_EQ(listener.events, (std::vector<std::string>{"change 1", "restored"}));
    manager->removeProgramListener(&listener);
}

TEST_F(ProgramManagerTest, PreviousAndNextWrapInsideTheBank)
{
    // User holds Alpha/A1, Alpha/A2 and Beta/B1, and Factory holds Alpha/F1.
    for (const char* name : {"A1", "A2"})
        writeText(user().getChildFile(juce::String(name) + ".patch"), presetText("Alpha", "me"));
    writeText(user().getChildFile("B1.patch"), presetText("Beta", "me"));
    writeText(factory().getChildFile("F1.patch"), presetText("Alpha", "me"));
    auto manager = makeManager();

    struct Case {
        const char* current;  // in bank User; null: none
        bool next;
        const char* expected;
    };
    // Stepping stays in the User bank and crosses categories (A2 → B1), wrapping at both ends;
    // with no current program, next gives the first program of the whole catalogue (F1, Factory
    // first) and previous gives the last (B1).
    const Case cases[] = {
        {"A1", true, "A2"}, {"A2", true, "B1"}, {"B1", true, "A1"},
        {"A1", false, "B1"}, {"B1", false, "A2"}, {nullptr, true, "F1"}, {nullptr, false, "B1"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.current != nullptr ? testCase.current : "none");
        if (testCase.current != nullptr)
            manager->setCurrentProgram("User", testCase.current[0] == 'A' ? "Alpha" : "Beta", testCase.current);
        else
            manager->setCurrentProgram("User", "Alpha", "not there");
        const Program* found = manager->getPrevOrNextProgram(testCase.next);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->name, testCase.expected);
    }
}

TEST_F(ProgramManagerTest, EmptyCatalogueHasNoNeighbours)
{
    auto manager = makeManager();
    EXPECT_EQ(manager->getPrevOrNextProgram(true), nullptr);
    EXPECT_EQ(manager->getPrevOrNextProgram(false), nullptr);
}

TEST_F(ProgramManagerTest, InitPatchLoadsOnceWhenTheFactoryHasIt)
{
    {
        auto manager = makeManager();
        processor.byKey("volume")->setValue(0.3f);
        // With no factory "House Wife" program this does nothing: the value stays and the flag
        // stays false.
        manager->restoreInitPatch();
        EXPECT_FALSE(manager->isInitPatchLoaded());
        EXPECT_FLOAT_EQ(processor.byKey("volume")->getValue(), 0.3f);
    }
    // The catalogue is built once per process, so without this reset the next manager would not
    // see the file written below.
    ProgramManagerBase::resetSharedCatalogue();
    writeText(factory().getChildFile("House Wife.patch"), presetText("Presets", "Ann", {{"volume", 0.625}}));
    auto manager = makeManager();
    // Loads the factory Presets/House Wife program as the init patch.
    manager->restoreInitPatch();
    EXPECT_TRUE(manager->isInitPatchLoaded());
    EXPECT_FLOAT_EQ(processor.byKey("volume")->getValue(), 0.625f);
    processor.byKey("volume")->setValue(0.1f);
    // Once the init patch has been loaded, a second call changes nothing.
    manager->restoreInitPatch();
    EXPECT_FLOAT_EQ(processor.byKey("volume")->getValue(), 0.1f);
}

// The base manager has no init preset and sets each parameter to its initial value instead.
TEST_F(ProgramManagerTest, BaseInitPatchRestoresInitValues)
{
    auto def = definition("swing");
    def.minimum = 0.0f;
    def.maximum = 100.0f;
    def.initValue = 25.0f;
    FakeProcessor own;
    own.definitions = {def};
    own.initializeAllParameters();
    ProgramManagerBase manager(&own);
    RecordingListener listener;
    manager.addProgramListener(&listener);
    manager.setProgramEdited(true);
    manager.restoreInitPatch();
    // The initial value is normalised into the range: (25 − 0) / (100 − 0) = 0.25.
    EXPECT_FLOAT_EQ(own.byKey("swing")->getValue(), 0.25f);
    EXPECT_EQ(manager.getCurrentProgram(), nullptr);
    EXPECT_FALSE(manager.isProgramEdited());
    pumpMessages();
    // As with a load, the restore notice is followed by the queued edited changes.
    EXPECT_EQ(listener.events, (std::vector<std::string>{"restored", "edited", "not edited"}));
}

TEST_F(ProgramManagerTest, EditedChangesFromOtherThreadsWaitForTheMessageThread)
{
    auto manager = makeManager();
    RecordingListener listener;
    manager->addProgramListener(&listener);
    // Simulates host automation calling from a thread other than the message thread.
    std::thread automation([&manager] { manager->setProgramEdited(true); });
    automation.join();
    // The flag itself changes at once; only the notification waits.
    EXPECT_TRUE(manager->isProgramEdited());
    EXPECT_TRUE(listener.events.empty());
    // Work queued on the processor is run here on the test thread, which delivers the single
    // "edited" notice.
    processor.deliverPendingWork();
    EXPECT_EQ(listener.events, (std::vector<std::string>{"edited"}));
    manager->removeProgramListener(&listener);
}

// The manager posts an edited notice and is destroyed before messages are pumped; the notice must
// be dropped rather than reach the dead manager's listeners.
TEST_F(ProgramManagerTest, EditedNotificationIsDroppedWhenTheManagerIsGone)
{
    RecordingListener listener;
    {
        ProgramManagerBase manager(&processor);
        manager.addProgramListener(&listener);
        manager.setProgramEdited(true);
    }
    pumpMessages();
    EXPECT_TRUE(listener.events.empty());
}

}  // namespace
}  // namespace tesk::test
