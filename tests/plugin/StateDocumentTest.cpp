// The state document: what is written, how it is read back, and what a
// damaged or foreign document does (nothing harmful).

#include "TestSupport.h"

#include "plugin/base/ProgramFiles.h"
#include "plugin/base/ProgramManager.h"
#include "plugin/base/StableJson.h"

namespace tesk::test {
namespace {

// Save-and-restore tests for the processor's state text: stateText writes through
// getStateInformation, restoreStateText feeds the same bytes back through setStateInformation, and
// StableJson::parse turns saved text into objects that the tests can inspect. Every processor is
// built from one parameter list by describe, and the lists differ only in persistence flags, so
// host-state and preset output can be compared member by member. Damaged, deep, oversized and
// non-UTF-8 input is checked to leave values as they were. A ProgramManager is attached where
// restored program names matter, and it is always detached before it goes out of scope. Each of
// the three flag sets below leaves out exactly one of published, host-stored and preset-stored.
constexpr int HOST_ONLY = DSPParameter::PUBLISHED_TO_HOST | DSPParameter::STORED_IN_HOST_STATE;
constexpr int PRESET_ONLY = DSPParameter::PUBLISHED_TO_HOST | DSPParameter::STORED_IN_PRESETS;
constexpr int UNPUBLISHED = DSPParameter::STORED_IN_HOST_STATE | DSPParameter::STORED_IN_PRESETS;

class StateDocumentTest : public IsolatedTest {
protected:
    // Five parameters: "volume" is plain, "kit" has three named steps, and the last three each
    // miss one persistence flag. MIDI learn is sized from getNumDSPParameters, so it must be
    // initialised after initializeAllParameters has built the parameters.
    static void describe(FakeProcessor& processor)
    {
        processor.definitions = {
            definition("volume"),
            definition("kit", DSPParameter::ALL_PERSISTENCE, {"Rock", "Jazz", "Funk"}),
            definition("swing", HOST_ONLY),
            definition("style", PRESET_ONLY),
            definition("scratch", UNPUBLISHED),
        };
        processor.initializeAllParameters();
        processor.getMidiLearnManager().init(processor.getNumDSPParameters());
    }

    // A parse error fails the current test through EXPECT, but the parsed value is still returned,
    // so callers should also check its shape before using it.
    static juce::var parse(const juce::String& text)
    {
        juce::String error;
        auto value = StableJson::parse(text, error);
        EXPECT_TRUE(error.isEmpty()) << error;
        return value;
    }

    static std::vector<juce::String> memberNames(const juce::var& object)
    {
        std::vector<juce::String> names;
        // getDynamicObject gives null for anything that is not an object, so a non-object yields
        // an empty list. Names come back in stored order, which the tests compare exactly.
        if (auto* dynamic = object.getDynamicObject())
            for (const auto& member : dynamic->getProperties())
                names.push_back(member.name.toString());
        return names;
    }

    static std::vector<juce::String> keysOf(const juce::var& document)
    {
        std::vector<juce::String> keys;
        for (const auto& entry : *document["dsp_settings"].getArray())
            keys.push_back(entry["key"].toString());
        return keys;
    }
};

// The value 1/3 has no short decimal form, so this round trip shows that the written number
// rebuilds the same float.
TEST_F(StateDocumentTest, SaveRestoreSaveIsByteIdentical)
{
    FakeProcessor first;
    describe(first);
    first.byKey("volume")->setValue(0.1f);
    first.byKey("kit")->setValue(0.5f);
    first.byKey("swing")->setValue(1.0f / 3.0f);
    first.byKey("scratch")->setValue(0.7f);
    first.getMidiLearnManager().assign(first.getParameterIndex("swing"), 21);
    // "scratch" is not published to the host, yet its controller still has to survive the round
    // trip.
    first.getMidiLearnManager().assign(first.getParameterIndex("scratch"), 22);
    auto* product = new juce::DynamicObject();
    product->setProperty("view", "mixer");
    first.productState = juce::var(product);
    const auto saved = first.stateText();

    FakeProcessor second;
    describe(second);
    second.restoreStateText(saved);
    // The fake writes productState but restores into restoredProductState, so the value is copied
    // across before saving again.
    second.productState = second.restoredProductState;
    EXPECT_EQ(second.stateText(), saved);
    EXPECT_EQ(second.getMidiLearnManager().getAssignedCC(second.getParameterIndex("scratch")), 22);
    EXPECT_EQ(second.restoredProductState["view"].toString(), "mixer");

    // Restoring onto a processor that already holds this state must give the same text again.
    second.restoreStateText(saved);
    EXPECT_EQ(second.stateText(), saved);
}

// collectStateInformation(true, false) builds the host document and (false, true) builds the
// preset document. "swing" is host-only and "style" is preset-only, so each appears in just one of
// them.
TEST_F(StateDocumentTest, HostStateAndPresetHoldTheirOwnMembers)
{
    FakeProcessor processor;
    describe(processor);
    processor.byKey("kit")->setValue(1.0f);
    // Index 0 is "volume", so only its entry should carry a "cc" member.
    processor.getMidiLearnManager().assign(0, 7);

    const auto host = processor.collectStateInformation(true, false);
    EXPECT_EQ(memberNames(host), (std::vector<juce::String>{"general_program_information", "dsp_settings"}));
    EXPECT_EQ(memberNames(host["general_program_information"]),
              (std::vector<juce::String>{"category", "author", "bank", "name", "is_edited"}));
    EXPECT_EQ(keysOf(host), (std::vector<juce::String>{"volume", "kit", "swing", "scratch"}));
    const auto& volume = (*host["dsp_settings"].getArray())[0];
    EXPECT_EQ(memberNames(volume), (std::vector<juce::String>{"index", "key", "value", "cc"}));
    EXPECT_EQ(static_cast<int>(volume["cc"]), 7);
    // "kit" has no controller, so it has no "cc" member. With value 1.0 over three steps it names
    // the last step, "Funk".
    const auto& kit = (*host["dsp_settings"].getArray())[1];
    EXPECT_EQ(memberNames(kit), (std::vector<juce::String>{"index", "key", "value", "step"}));
    EXPECT_EQ(kit["step"].toString(), "Funk");

    // Presets drop the program's bank, name and edited flag, and they drop controllers too, so the
    // entries hold only index, key and value.
    const auto preset = processor.collectStateInformation(false, true);
    EXPECT_EQ(memberNames(preset["general_program_information"]), (std::vector<juce::String>{"category", "author"}));
    EXPECT_EQ(keysOf(preset), (std::vector<juce::String>{"volume", "kit", "style", "scratch"}));
    EXPECT_EQ(memberNames((*preset["dsp_settings"].getArray())[0]),
              (std::vector<juce::String>{"index", "key", "value"}));
}

// 0.1f stored as a float is not exactly 0.1, yet it must be written as 0.1 and not with its full
// double expansion. The newline after it shows that "value" is the entry's last member.
TEST_F(StateDocumentTest, NumbersAreWrittenInTheirShortestForm)
{
    FakeProcessor processor;
    describe(processor);
    processor.byKey("volume")->setValue(0.1f);
    const auto text = processor.stateText();
    EXPECT_TRUE(text.contains("\"value\": 0.1\n")) << text;
    EXPECT_TRUE(text.contains("\"index\": 0,")) << text;
    EXPECT_TRUE(text.contains("\n")) << "multi-line text";
}

// Index 0 belongs to "volume", but the key "swing" decides which parameter is set, so "volume"
// keeps its initial 0.
TEST_F(StateDocumentTest, StaleIndexRestoresByKey)
{
    FakeProcessor processor;
    describe(processor);
    processor.restoreStateText(R"({"dsp_settings": [{"index": 0, "key": "swing", "value": 0.5}]})");
    EXPECT_FLOAT_EQ(processor.byKey("swing")->getValue(), 0.5f);
    EXPECT_EQ(processor.byKey("volume")->getValue(), 0.0f);
}

// A known step name beats the number. "Funk" at value 0.0 restores to 1.0, the third of three
// steps. An unknown name, or a step member that is not text, leaves the saved number in force.
TEST_F(StateDocumentTest, StepNameDecidesWhenTheListChanged)
{
    struct Case {
        const char* what;
        const char* entry;
        float expected;
    };
    const Case cases[] = {
        {"name moved to another position", R"({"key": "kit", "value": 0.0, "step": "Funk"})", 1.0f},
        {"name at its position", R"({"key": "kit", "value": 0.5, "step": "Jazz"})", 0.5f},
        {"name no longer exists", R"({"key": "kit", "value": 0.5, "step": "Disco"})", 0.5f},
        {"step member that is not text", R"({"key": "kit", "value": 0.5, "step": 2})", 0.5f},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        FakeProcessor processor;
        describe(processor);
        processor.restoreStateText(juce::String(R"({"dsp_settings": [)") + testCase.entry + "]}");
        EXPECT_FLOAT_EQ(processor.byKey("kit")->getValue(), testCase.expected);
    }
}

// A "step" member on a continuous parameter has no list to search: the
// numeric value stands, and restoring does not walk 2^31 step positions.
// A stepped value that an automating thread changes between two reads: once
// moving, the first read gives step 1 of three, every later read step 2.
class MovingParameter : public StepNamedParameter {
public:
    using StepNamedParameter::StepNamedParameter;
    float getValue() const override { return reads < 0 || ++reads == 1 ? 0.5f : 1.0f; }
    mutable int reads = -1;  // -1: not moving yet
};

class MovingProcessor : public FakeProcessor {
public:
    // Builds one "kit" parameter whose step reads are scripted. Its change callback does nothing,
    // so no DSP writes are recorded.
    void retrieveAllDspParameters() override
    {
        auto def = definition("kit", DSPParameter::ALL_PERSISTENCE, {"Rock", "Jazz", "Funk"});
        def.dspIndex = 100;
        addDSPParameter(std::make_unique<MovingParameter>(*this, std::move(def), [](DSPParameter*) {}));
    }
};

// The name has to come from the value already read. getPersistentStepName with step -1 calls
// getValue again, and here that second read gives 1.0, which names "Funk".
TEST_F(StateDocumentTest, SavedStepNamesTheSavedValueWhileAutomationMovesIt)
{
    // A restore prefers the name: a name read after the value moved would
    // bring back another step than the one saved beside it.
    MovingProcessor processor;
    processor.initializeAllParameters();
    auto* moving = dynamic_cast<MovingParameter*>(processor.byKey("kit"));
    ASSERT_NE(moving, nullptr);
    // Movement starts only after initialisation, so reads made while building the parameter all
    // see 0.5.
    moving->reads = 0;
    const auto document = parse(processor.stateText());
    ASSERT_NE(document["dsp_settings"].getArray(), nullptr);
    const auto& entry = (*document["dsp_settings"].getArray())[0];
    EXPECT_EQ(static_cast<double>(entry["value"]), 0.5);
    EXPECT_EQ(entry["step"].toString(), "Jazz");
}

// Each case restores a step name "B" onto a parameter that either has no usable step list or has a
// single step. The number 0.625 must stand, and the step-name lookup must run fewer than ten
// times, which rules out a walk over the resolution's positions.
TEST_F(StateDocumentTest, StepMemberOnContinuousOrSingleStepParameterKeepsTheNumber)
{
    struct Case {
        const char* what;
        int resolution;
        std::vector<juce::String> names;
    };
    const Case cases[] = {
        {"continuous", 0, {}},
        {"resolution out of range", 5000, {"A", "B"}},
        {"a single step", 1, {"Only"}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        FakeProcessor processor;
        auto def = definition("drive");
        def.stepNames = testCase.names;
        def.resolution = testCase.resolution;
        processor.definitions = {def};
        processor.initializeAllParameters();
        // stepNameCalls exists only on StepNamedParameter, so the test stops here if the fake
        // built plain DSPParameter objects.
        auto* drive = dynamic_cast<StepNamedParameter*>(processor.byKey("drive"));
        ASSERT_NE(drive, nullptr);
        processor.restoreStateText(R"({"dsp_settings": [{"key": "drive", "value": 0.625, "step": "B"}]})");
        EXPECT_FLOAT_EQ(processor.byKey("drive")->getValue(), 0.625f);
        EXPECT_LT(drive->stepNameCalls, 10);
    }
}

// Input that is empty, not JSON, or not an object at the top leaves both the value and the
// controller alone. Once an object document is accepted, a host restore clears every controller,
// even when dsp_settings is unusable. A value is taken only from a number under a text key, and it
// is clamped to 0..1: 7 becomes 1, -2.5 becomes 0 and 1e300 becomes 1. Controllers are restored
// only when they are whole numbers from 0 to 127.
TEST_F(StateDocumentTest, MalformedDocumentsChangeNothingHarmful)
{
    struct Case {
        const char* what;
        const char* text;
        float volume;  // expected afterwards; starts at 0.25
        int cc;        // controller of "volume" afterwards; starts with 5
    };
    const Case cases[] = {
        {"empty text", "", 0.25f, 5},
        {"not JSON", "{dsp_settings", 0.25f, 5},
        {"an array", "[1, 2]", 0.25f, 5},
        {"a number", "42", 0.25f, 5},
        {"a text", "\"volume\"", 0.25f, 5},
        {"null", "null", 0.25f, 5},
        {"settings not an array", R"({"dsp_settings": 5})", 0.25f, -1},
        {"elements not objects", R"({"dsp_settings": [1, "x", null, [], true]})", 0.25f, -1},
        {"key missing", R"({"dsp_settings": [{"value": 1}]})", 0.25f, -1},
        {"key not text", R"({"dsp_settings": [{"key": 0, "value": 1}]})", 0.25f, -1},
        {"value not a number", R"({"dsp_settings": [{"key": "volume", "value": "1"}]})", 0.25f, -1},
        {"value missing", R"({"dsp_settings": [{"key": "volume"}]})", 0.25f, -1},
        {"value above 1", R"({"dsp_settings": [{"key": "volume", "value": 7}]})", 1.0f, -1},
        {"value below 0", R"({"dsp_settings": [{"key": "volume", "value": -2.5}]})", 0.0f, -1},
        {"value beyond float range", R"({"dsp_settings": [{"key": "volume", "value": 1e300}]})", 1.0f, -1},
        {"controller 128", R"({"dsp_settings": [{"key": "volume", "value": 0.5, "cc": 128}]})", 0.5f, -1},
        {"controller -2 must not arm learning", R"({"dsp_settings": [{"key": "volume", "value": 0.5, "cc": -2}]})",
         0.5f, -1},
        {"controller not whole", R"({"dsp_settings": [{"key": "volume", "value": 0.5, "cc": 3.5}]})", 0.5f, -1},
        {"controller as text", R"({"dsp_settings": [{"key": "volume", "value": 0.5, "cc": "7"}]})", 0.5f, -1},
        {"controller 127", R"({"dsp_settings": [{"key": "volume", "value": 0.5, "cc": 127}]})", 0.5f, 127},
        {"general information not an object",
         R"({"general_program_information": [1], "product_specific_state": 3, "dsp_settings": []})", 0.25f, -1},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        FakeProcessor processor;
        describe(processor);
        // The manager is declared after the processor, so it is destroyed first. Clearing the
        // processor's pointer at the end of each pass keeps the processor from holding a dangling
        // manager.
        ProgramManager manager(&processor);
        processor.setProgramManager(&manager);
        processor.byKey("volume")->setValue(0.25f);
        processor.getMidiLearnManager().assign(0, 5);
        processor.restoreStateText(testCase.text);
        EXPECT_FLOAT_EQ(processor.byKey("volume")->getValue(), testCase.volume);
        EXPECT_EQ(processor.getMidiLearnManager().getAssignedCC(0), testCase.cc);
        // No case may leave MIDI learning armed, including the negative controller -2.
        EXPECT_EQ(processor.getMidiLearnManager().getLearnTarget(), -1);
        EXPECT_TRUE(processor.restoredProductState.isVoid());
        processor.setProgramManager(nullptr);
    }
}

// JUCE's parser recurses once per nesting level: 100,000 nested arrays would
// overflow the host's stack. Deep or huge documents are refused before it.
TEST_F(StateDocumentTest, DeepOrHugeDocumentsAreRefusedAndChangeNothing)
{
    // Wraps depth arrays around inner in a "deep" member of the volume entry, so an accepted
    // document still sets volume to 0.5.
    const auto nested = [](int depth, const juce::String& inner) {
        return R"({"dsp_settings": [{"key": "volume", "value": 0.5, "deep": )" + juce::String::repeatedString("[", depth)
               + inner + juce::String::repeatedString("]", depth) + "}]}";
    };
    // The document's own levels: the object, the settings array, the entry.
    const int own = 3;
    struct Case {
        const char* what;
        juce::String text;
        float volume;
    };
    // The document's own three levels plus MAX_DEPTH - own arrays reach exactly MAX_DEPTH, which
    // is accepted; one more array is refused. The padding string alone is MAX_BYTES long, so the
    // whole text exceeds the size bound.
    const Case cases[] = {
        {"100,000 nested arrays", nested(100000, ""), 0.25f},
        {"one level past the bound", nested(StableJson::MAX_DEPTH - own + 1, ""), 0.25f},
        {"exactly at the bound", nested(StableJson::MAX_DEPTH - own, ""), 0.5f},
        {"brackets inside a text do not nest", nested(1, "\"" + juce::String::repeatedString("[{\\\"", 5000) + "\""), 0.5f},
        {"larger than the size bound",
         R"({"dsp_settings": [{"key": "volume", "value": 0.5}], "pad": ")"
             + juce::String::repeatedString("x", static_cast<int>(StableJson::MAX_BYTES)) + "\"}",
         0.25f},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        juce::String error;
        StableJson::parse(testCase.text, error);
        // A volume of 0.5 marks the cases the parser must accept, so the parser's verdict and the
        // processor's outcome are checked against one expectation.
        EXPECT_EQ(error.isEmpty(), testCase.volume == 0.5f) << error;
        FakeProcessor processor;
        describe(processor);
        processor.byKey("volume")->setValue(0.25f);
        const auto bytes = testCase.text.toStdString();
        // Calls setStateInformation with the raw bytes, because a juce::String round trip would
        // not carry them unchanged.
        processor.setStateInformation(bytes.data(), static_cast<int>(bytes.size()));
        EXPECT_FLOAT_EQ(processor.byKey("volume")->getValue(), testCase.volume);
    }
}

// Host state and preset files are bytes from outside: JUCE's strings read
// past a multi-byte character cut off at the end, so text that is not UTF-8
// is refused before it becomes a string (found by fuzzing the state door).
TEST_F(StateDocumentTest, TextThatIsNotUtf8IsRefusedAndChangesNothing)
{
    const std::string document = R"({"dsp_settings": [{"key": "volume", "value": 0.5, "name": "X"}]})";
    // Splices the bytes under test into the "name" member, so only that text decides acceptance.
    const auto withName = [&](const std::string& name) {
        std::string text = document;
        text.replace(text.find("\"X\""), 3, "\"" + name + "\"");
        return text;
    };
    struct Case {
        const char* what;
        std::string bytes;
        bool accepted;
    };
    const Case cases[] = {
        {"stray byte, then a two-byte character cut off at the end", "\x88\xd6", false},
        {"lead byte at the very end", document + "\xd6", false},
        {"stray continuation byte", withName("\x88"), false},
        {"overlong slash", withName("\xc0\xaf"), false},
        {"overlong three-byte form", withName("\xe0\x80\xaf"), false},
        {"surrogate half", withName("\xed\xa0\x80"), false},
        {"past U+10FFFF", withName("\xf4\x90\x80\x80"), false},
        {"lead byte F5", withName("\xf5\x80\x80\x80"), false},
        {"four-byte character cut to three", withName("\xf0\x9f\x8e"), false},
        {"plain UTF-8 (e acute, euro, emoji)", withName("\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5"), true},
        {"byte order mark in front", "\xef\xbb\xbf" + document, true},
    };
    // The same bytes are checked three ways: by the UTF-8 check, by a host restore, and by reading
    // them as a preset file.
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        EXPECT_EQ(StableJson::isWellFormedUtf8(reinterpret_cast<const unsigned char*>(testCase.bytes.data()),
                                               testCase.bytes.size()),
                  testCase.accepted);

        FakeProcessor processor;
        describe(processor);
        processor.byKey("volume")->setValue(0.25f);
        processor.setStateInformation(testCase.bytes.data(), static_cast<int>(testCase.bytes.size()));
        EXPECT_FLOAT_EQ(processor.byKey("volume")->getValue(), testCase.accepted ? 0.5f : 0.25f);

        // One file in the isolated root is overwritten on every pass.
        const auto file = environment.root().getChildFile("preset.json");
        ASSERT_TRUE(file.replaceWithData(testCase.bytes.data(), testCase.bytes.size()));
        if (testCase.accepted) {
            EXPECT_NO_THROW(ProgramFiles::readPresetDocument(file));
        } else {
            try {
                ProgramFiles::readPresetDocument(file);
                ADD_FAILURE() << "a preset that is not UTF-8 was read";
            } catch (const ProgramError& error) {
                EXPECT_TRUE(error.message().endsWith("is invalid: the text is not UTF-8")) << error.message();
            }
        }
    }
}

// Unpublished parameters take indices after the published ones. An empty settings array must clear
// the mappings in both directions, from parameter to controller and from controller to parameter.
TEST_F(StateDocumentTest, HostRestoreClearsEveryLearnedController)
{
    FakeProcessor processor;
    describe(processor);
    auto& learn = processor.getMidiLearnManager();
    const int scratch = processor.getParameterIndex("scratch");
    ASSERT_GE(scratch, static_cast<int>(processor.getParameters().size())) << "an unpublished index";
    learn.assign(scratch, 30);
    learn.assign(0, 31);
    processor.restoreStateText(R"({"dsp_settings": []})");
    EXPECT_EQ(learn.getAssignedCC(scratch), -1);
    EXPECT_EQ(learn.getAssignedCC(0), -1);
    EXPECT_EQ(learn.getAssignedParam(30, false), -1);
    EXPECT_EQ(learn.getAssignedParam(31, false), -1);
}

// "level" is published but not stored in presets, so its value of 1 is skipped. A preset's "cc" is
// ignored, and the controller already learned for "volume" (12) is kept.
TEST_F(StateDocumentTest, PresetRestoreKeepsLearnedControllersAndSkipsUnstoredParameters)
{
    FakeProcessor processor;
    auto meterLike = definition("level", DSPParameter::PUBLISHED_TO_HOST);
    processor.definitions = {definition("volume"), meterLike};
    processor.initializeAllParameters();
    processor.getMidiLearnManager().init(processor.getNumDSPParameters());
    processor.getMidiLearnManager().assign(0, 12);
    juce::String error;
    const auto preset = StableJson::parse(
        R"({"dsp_settings": [{"key": "volume", "value": 0.5, "cc": 40}, {"key": "level", "value": 1}]})", error);
    processor.processStateInformation(preset.getDynamicObject(), false);
    EXPECT_FLOAT_EQ(processor.byKey("volume")->getValue(), 0.5f);
    EXPECT_EQ(processor.byKey("level")->getValue(), 0.0f);
    EXPECT_EQ(processor.getMidiLearnManager().getAssignedCC(0), 12);
}

// Counts restores and records each edited-flag change in the order it arrives.
class RecordingListener : public IProgramListener {
public:
    void programRestored() override { ++restored; }
    void programEditedChanged(bool edited) override { editedChanges.push_back(edited); }
    int restored = 0;
    std::vector<bool> editedChanges;
};

// The preset file supplies the category and the author "Ann", which the host state itself never
// carries.
TEST_F(StateDocumentTest, HostStateNamesTheProgramAndItsEditedFlag)
{
    writeText(environment.dataHome().getChildFile("Ardvo/PM-TESK/Presets/Tight.patch"), presetText("Rock", "Ann"));
    FakeProcessor processor;
    describe(processor);
    ProgramManager manager(&processor);
    processor.setProgramManager(&manager);
    // Runs after the preset file is written and after the manager is attached to the processor.
    manager.initialize();
    RecordingListener listener;
    manager.addProgramListener(&listener);

    // Bank, category and name select the written preset, and the edited flag is restored with it.
    processor.restoreStateText(R"({"general_program_information": {"bank": "User", "category": "Rock",
        "name": "Tight", "is_edited": true}, "dsp_settings": []})");
    ASSERT_NE(manager.getCurrentProgram(), nullptr);
    EXPECT_EQ(manager.getCurrentProgram()->name, "Tight");
    EXPECT_TRUE(manager.isProgramEdited());
    EXPECT_EQ(listener.restored, 1);

    const auto saved = parse(processor.stateText());
    EXPECT_EQ(saved["general_program_information"]["name"].toString(), "Tight");
    // The author comes from the matched program, since the restored document had none.
    EXPECT_EQ(saved["general_program_information"]["author"].toString(), "Ann");
    EXPECT_EQ(saved["general_program_information"]["category"].toString(), "Rock");
    EXPECT_TRUE(static_cast<bool>(saved["general_program_information"]["is_edited"]));

    // A name with no matching program leaves no current program. The name is kept as the unknown
    // program name, and the edited flag resets.
    processor.restoreStateText(R"({"general_program_information": {"name": "Gone"}, "dsp_settings": []})");
    EXPECT_EQ(manager.getCurrentProgram(), nullptr);
    EXPECT_EQ(manager.getUnknownProgramName(), "Gone");
    EXPECT_FALSE(manager.isProgramEdited());
    EXPECT_EQ(listener.restored, 2);

    // Edited-flag changes are delivered through the message queue, so they are seen only after
    // pumping. They arrive in order: set, then cleared.
    pumpMessages();
    EXPECT_EQ(listener.editedChanges, (std::vector<bool>{true, false}));
    manager.removeProgramListener(&listener);
    processor.setProgramManager(nullptr);
}

}  // namespace
}  // namespace tesk::test
