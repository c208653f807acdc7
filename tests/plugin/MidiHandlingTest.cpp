// The processor's own MIDI handling: held keys, wheels, learned controllers,
// program change, and the on-screen keyboard's requests.

#include "TestSupport.h"

#include "plugin/base/ProgramManager.h"

namespace tesk::test {
namespace {

// Parameters are volume at index 0, an inverted mute at 1, and hidden at 2, which is stored only
// in presets; the learn table is sized to them.
class MidiHandlingTest : public IsolatedTest {
protected:
    MidiHandlingTest()
    {
        auto inverted = definition("mute");
        inverted.inverted = true;
        processor.definitions = {definition("volume"), inverted, definition("hidden", DSPParameter::STORED_IN_PRESETS)};
        processor.initializeAllParameters();
        // The learn table is sized only after the parameters exist, because its size comes from
        // the parameter count.
        processor.getMidiLearnManager().init(processor.getNumDSPParameters());
    }

    bool send(std::initializer_list<int> bytes)
    {
        std::vector<juce::uint8> raw;
        for (int byte : bytes)
            raw.push_back(static_cast<juce::uint8>(byte));
        // Returns whether the processor consumed the message.
        return processor.handleMidiMessage(raw.data(), static_cast<int>(raw.size()));
    }

    FakeProcessor processor;
};

TEST_F(MidiHandlingTest, TableOfEvents)
{
    auto& keys = processor.getKeyboardStateManager();
    auto& learn = processor.getMidiLearnManager();
    // Volume gets controller 7 and mute gets 64.
    learn.assign(0, 7);
    learn.assign(1, 64);
    learn.assign(2, 1);  // controller 1 is the modulation wheel: never learned

    struct Case {
        const char* what;
        std::vector<int> bytes;
        bool consumed;
        std::vector<int> heldAfter;
    };
    // Rows run in order on one processor, so each row's held keys follow from the rows above.
    // Velocity 0 acts as a release, and 0x93 is another channel that still holds its key.
    // Controllers 123 and 120 clear held keys but are not consumed, and 121 does nothing. A data
    // byte above 127, and a first byte without a status bit, pass through untouched.
    const Case cases[] = {
        {"note on holds the key", {0x90, 60, 100}, false, {60}},
        {"note on, other channel", {0x93, 62, 1}, false, {60, 62}},
        {"velocity 0 releases", {0x90, 60, 0}, false, {62}},
        {"note off releases", {0x80, 62, 64}, false, {}},
        {"note on again", {0x90, 40, 90}, false, {40}},
        {"learned controller 7 is consumed", {0xB0, 7, 127}, true, {40}},
        {"unlearned controller passes", {0xB0, 10, 5}, false, {40}},
        {"modulation wheel passes", {0xB0, 1, 127}, false, {40}},
        {"all notes off clears and passes", {0xB0, 123, 0}, false, {}},
        {"note on", {0x90, 41, 90}, false, {41}},
        {"all sound off clears and passes", {0xB0, 120, 0}, false, {}},
        {"controller above 119 is ignored", {0xB0, 121, 0}, false, {}},
        {"pitch bend passes", {0xE0, 0, 96}, false, {}},
        {"malformed data byte passes untouched", {0xB0, 7, 200}, false, {}},
        {"running status is not read", {0x07, 7, 0}, false, {}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        std::vector<juce::uint8> raw(testCase.bytes.begin(), testCase.bytes.end());
        EXPECT_EQ(processor.handleMidiMessage(raw.data(), static_cast<int>(raw.size())), testCase.consumed);
        auto held = keys.getHeldKeys();
        std::sort(held.begin(), held.end());
        EXPECT_EQ(held, testCase.heldAfter);
    }
    // Volume took 127 as 1, and the wheel's 127 set modulation to 1. The bend of LSB 0 and MSB 96
    // is 12288, which maps to (12288 − 8192) / 8192 = 0.5. Hidden stays 0 because the controller 1
    // it was given is never learned.
    EXPECT_FLOAT_EQ(processor.byKey("volume")->getValue(), 1.0f);
    EXPECT_FLOAT_EQ(keys.currentModulation.load(), 1.0f);
    EXPECT_FLOAT_EQ(keys.currentPitch.load(), 0.5f);
    EXPECT_EQ(processor.byKey("hidden")->getValue(), 0.0f);
}

TEST_F(MidiHandlingTest, InvertedParameterTakesControllerUpsideDown)
{
    // Mute is inverted, so controller value 127 gives 0 and value 0 gives 1; each message is
    // consumed.
    processor.getMidiLearnManager().assign(1, 64);
    EXPECT_TRUE(send({0xB0, 64, 127}));
    EXPECT_EQ(processor.byKey("mute")->getValue(), 0.0f);
    EXPECT_TRUE(send({0xB0, 64, 0}));
    EXPECT_EQ(processor.byKey("mute")->getValue(), 1.0f);
}

TEST_F(MidiHandlingTest, LearnTakesTheNextControllerAndItsValue)
{
    auto& learn = processor.getMidiLearnManager();
    learn.assign(1, 7);
    // Parameter 1 already holds controller 7; LEARN_NEXT arms parameter 0.
    learn.assign(0, MidiLearnManager::LEARN_NEXT);
    // The modulation wheel does not complete a learn.
    EXPECT_FALSE(send({0xB0, 1, 10}));
    EXPECT_EQ(learn.getLearnTarget(), 0);

    // Learn-and-steal: controller 7 moves from "mute" to "volume".
    EXPECT_TRUE(send({0xB0, 7, 127}));
    EXPECT_EQ(learn.getAssignedCC(0), 7);
    EXPECT_EQ(learn.getAssignedCC(1), MidiLearnManager::NO_CONTROLLER);
    EXPECT_EQ(learn.getLearnTarget(), -1);
    EXPECT_FLOAT_EQ(processor.byKey("volume")->getValue(), 1.0f);
    EXPECT_EQ(processor.byKey("mute")->getValue(), 0.0f);
}

TEST_F(MidiHandlingTest, LearningOnTheAudioPathAllocatesNothing)
{
    std::vector<int> told;
    auto& learn = processor.getMidiLearnManager();
    // Callbacks are queued and run only when pending work is delivered.
    learn.setMidiLearnedCallback([&told](int index) { told.push_back(index); });
    learn.assign(1, 7);
    // Delivers the notification from the setup assign, so only the learn's own notifications are
    // collected below.
    processor.deliverPendingWork();
    told.clear();
    learn.assign(0, MidiLearnManager::LEARN_NEXT);

    const juce::uint8 controller[] = {0xB0, 7, 64};
    long allocations = -1;
    {
        // AllocationCounter counts heap allocations made within its scope; a learn handled on the
        // audio path must make none.
        AllocationCounter counter;
        EXPECT_TRUE(processor.handleMidiMessage(controller, 3));
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_TRUE(told.empty()) << "callbacks wait for the message thread";

    // Both parameter 0, which gained controller 7, and parameter 1, which lost it, are notified.
    processor.deliverPendingWork();
    std::sort(told.begin(), told.end());
    EXPECT_EQ(told, (std::vector<int>{0, 1}));
}

TEST_F(MidiHandlingTest, ShortEventsAreCompletedBeforeReading)
{
    // A two-byte program change followed in memory by bytes that must not be
    // read: the copy stops after the event's own length.
    const juce::uint8 programChange[] = {0xC0, 5};
    // The event is padded to three bytes with zeros, so {0xC0, 5} becomes {0xC0, 5, 0}; the
    // program change is not consumed but is kept as pending program 5.
    const auto completed = PluginProcessorBase::completeMidiEvent(programChange, 2);
    EXPECT_EQ(completed, (PluginProcessorBase::MidiBytes{0xC0, 5, 0}));
    EXPECT_FALSE(processor.handleMidiMessage(programChange, 2));
    EXPECT_EQ(processor.getPendingMidiProgramChange(), 5);

    const juce::uint8 single[] = {0xFE};
    EXPECT_EQ(PluginProcessorBase::completeMidiEvent(single, 1), (PluginProcessorBase::MidiBytes{0xFE, 0, 0}));
    EXPECT_FALSE(processor.handleMidiMessage(single, 1));
    // A null pointer or a zero length is refused and not consumed.
    EXPECT_FALSE(processor.handleMidiMessage(nullptr, 3));
    EXPECT_FALSE(processor.handleMidiMessage(single, 0));

    // A two-byte event through JUCE's own message class.
    const auto message = juce::MidiMessage::channelPressureChange(1, 20);
    EXPECT_EQ(message.getRawDataSize(), 2);
    EXPECT_FALSE(processor.handleMidiMessage(message.getRawData(), message.getRawDataSize()));
}

TEST_F(MidiHandlingTest, SameProgramNumberTwiceIsPassedOnOnce)
{
    // The pending program is returned once and then -1. A repeat of the last number, 3, is not
    // made pending again, while a new number, 4, is.
    EXPECT_EQ(processor.getPendingMidiProgramChange(), -1);
    send({0xC0, 3});
    EXPECT_EQ(processor.getPendingMidiProgramChange(), 3);
    EXPECT_EQ(processor.getPendingMidiProgramChange(), -1);
    send({0xC0, 3});
    EXPECT_EQ(processor.getPendingMidiProgramChange(), -1);
    send({0xC0, 4});
    EXPECT_EQ(processor.getPendingMidiProgramChange(), 4);
}

// Without an editor the processor's own timer hands the program change to the
// program manager, which loads the listed preset.
TEST_F(MidiHandlingTest, ProgramChangeReachesTheProgramManagerWithoutAnEditor)
{
    // The settings file maps program 9 to the preset Loud in the User bank, under the isolated
    // environment's data and config homes.
    const auto presets = environment.dataHome().getChildFile("Ardvo/PM-TESK/Presets");
    writeText(presets.getChildFile("Loud.patch"), presetText("Rock", "me", {{"volume", 0.875}}));
    writeText(environment.configHome().getChildFile("Ardvo/PM-TESK/Settings/ProgramChange.json"),
              R"([{"bank": "User", "name": "Loud", "midi_note": 9}])");
    ProgramManager manager(&processor);
    processor.setProgramManager(&manager);
    manager.initialize();

    send({0xC0, 9});
    // Pumping for three timer intervals gives the processor's timer time to fire and pass program
    // 9 on to the manager.
    pumpMessages(3 * PluginProcessorBase::PENDING_WORK_INTERVAL_MS);
    ASSERT_NE(manager.getCurrentProgram(), nullptr);
    EXPECT_EQ(manager.getCurrentProgram()->name, "Loud");
    EXPECT_FLOAT_EQ(processor.byKey("volume")->getValue(), 0.875f);
    // The manager is a local, so the processor's pointer to it is cleared before the manager goes
    // out of scope.
    processor.setProgramManager(nullptr);
}

// While an editor is open its own timer collects program changes; the
// processor leaves them alone.
TEST_F(MidiHandlingTest, ProgramChangeWaitsForTheEditorWhileOneIsOpen)
{
    writeText(environment.dataHome().getChildFile("Ardvo/PM-TESK/Presets/Soft.patch"),
              presetText("Rock", "me", {{"volume", 0.125}}));
    writeText(environment.configHome().getChildFile("Ardvo/PM-TESK/Settings/ProgramChange.json"),
              R"([{"bank": "User", "name": "Soft", "midi_note": 2}])");
    ProgramManager manager(&processor);
    processor.setProgramManager(&manager);
    manager.initialize();

    // With an editor open, delivering pending work leaves program 2 pending for the editor rather
    // than loading it.
    processor.provideEditor = true;
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    send({0xC0, 2});
    processor.deliverPendingWork();
    EXPECT_EQ(manager.getCurrentProgram(), nullptr);
    EXPECT_EQ(processor.getPendingMidiProgramChange(), 2);

    // The processor is told before the editor is destroyed. Program 2 was already the last number
    // seen, so sending it again loads nothing.
    processor.editorBeingDeleted(editor.get());
    editor.reset();
    send({0xC0, 2});
    processor.deliverPendingWork();
    EXPECT_EQ(manager.getCurrentProgram(), nullptr) << "the same number again is not passed on";
    processor.setProgramManager(nullptr);
}

TEST_F(MidiHandlingTest, KeyboardRequestsBecomeMidiInOrder)
{
    auto& keys = processor.getKeyboardStateManager();
    juce::AudioBuffer<float> audio(2, 16);
    juce::MidiBuffer midi;

    // Each block turns the keyboard's requests into MIDI, and a new note first releases the
    // previous one with note-off velocity 64. Pitch 1 becomes bend 0x7F 0x7F and -1 becomes 0 0,
    // while modulation 0.5 becomes controller 1 at 63 (0.5 × 127 = 63.5, dropped to 63).
    keys.uiNoteRequest = KeyboardStateManager::packNoteRequest(60, 100);
    keys.uiPitchRequest = 1.0f;
    keys.uiModulationRequest = 0.5f;
    processor.processBlock(audio, midi);
    keys.uiNoteRequest = KeyboardStateManager::packNoteRequest(62, 90);
    processor.processBlock(audio, midi);
    keys.uiNoteRequest = 0;
    keys.uiPitchRequest = -1.0f;
    processor.processBlock(audio, midi);
    processor.processBlock(audio, midi);  // nothing new: nothing sent

    // Within the first block the note comes first, then the bend, then the modulation.
    const std::vector<MidiEvent> expected = {
        {0x90, 60, 100}, {0xE0, 0x7F, 0x7F}, {0xB0, 1, 63},
        {0x80, 60, 64}, {0x90, 62, 90},
        {0x80, 62, 64}, {0xE0, 0, 0},
    };
    EXPECT_EQ(processor.uiMidi, expected);
    EXPECT_FLOAT_EQ(keys.currentPitch.load(), -1.0f);
    EXPECT_FLOAT_EQ(keys.currentModulation.load(), 0.5f);
}

TEST(KeyboardStateManager, ChangeCounterCountsRealChangesOnly)
{
    KeyboardStateManager keys;
    struct Step {
        enum { Add, Remove, RemoveAll } action;
        int key;
        int counterAfter;
    };
    // The counter moves only on a real change. Repeating 60, removing 61 while it is not held, and
    // adding the out-of-range keys 128 and -1 each leave it as it was, while RemoveAll with 61
    // held adds one.
    const Step steps[] = {
        {Step::Add, 60, 1}, {Step::Add, 60, 1}, {Step::Remove, 61, 1}, {Step::Add, 61, 2},
        {Step::Add, 128, 2}, {Step::Add, -1, 2}, {Step::Remove, 60, 3}, {Step::RemoveAll, 0, 4},
    };
    for (const auto& step : steps) {
        if (step.action == Step::Add)
            keys.add(step.key);
        else if (step.action == Step::Remove)
            keys.remove(step.key);
        else
            keys.removeAll();
        EXPECT_EQ(keys.getChangeCounter(), step.counterAfter);
    }
    EXPECT_EQ(keys.getHeldKeyCount(), 0);
    // 61 stays the last added key after everything is released, because 128 and -1 were refused.
    EXPECT_EQ(keys.getLastAddedKey(), 61);
}

}  // namespace
}  // namespace tesk::test
