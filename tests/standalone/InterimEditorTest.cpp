// The interim editor's on-screen keyboard, in process and headless: keys reach
// the audio thread through the processor's keyboard request, a click shorter
// than a block still sounds, and the keyboard sits where StandaloneNote.sh
// clicks.

#include "TestSupport.h"
#include "tests/te/BuiltContent.h"

#include "plugin/base/KeyboardStateManager.h"
#include "plugin/te/ContentLocator.h"
#include "plugin/te/InterimEditor.h"
#include "plugin/te/ZeravuzAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <thread>

namespace tesk::test {
namespace {

constexpr double RATE = 48000.0;
constexpr int BLOCK = 512;

class InterimEditorTest : public IsolatedTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(useBuiltContent());
        processor = std::make_unique<ZeravuzAudioProcessor>();
        processor->setRateAndBufferSizeDetails(RATE, BLOCK);
        processor->prepareToPlay(RATE, BLOCK);
        editor.reset(dynamic_cast<InterimEditor*>(processor->createEditorIfNeeded()));
        ASSERT_NE(editor, nullptr);
    }
    void TearDown() override
    {
        if (editor != nullptr) {
            processor->editorBeingDeleted(editor.get());
            editor.reset();
        }
        processor.reset();
        unsetenv(ContentLocator::CONTENT_ENVIRONMENT_VARIABLE);
    }

    // Peak of `blocks` blocks of output.
    float render(int blocks)
    {
        juce::AudioBuffer<float> buffer(2, BLOCK);
        juce::MidiBuffer midi;
        float peak = 0.0f;
        for (int i = 0; i < blocks; ++i) {
            midi.clear();
            processor->processBlock(buffer, midi);
            peak = std::max(peak, buffer.getMagnitude(0, BLOCK));
        }
        return peak;
    }

    KeyboardStateManager& keys() { return processor->getKeyboardStateManager(); }

    std::unique_ptr<ZeravuzAudioProcessor> processor;
    std::unique_ptr<InterimEditor> editor;
};

TEST_F(InterimEditorTest, AClickShorterThanABlockStillSounds)
{
    EXPECT_EQ(render(4), 0.0f);
    // Press and release before the audio thread runs once.
    editor->getKeyboardState().noteOn(1, 36, 1.0f);
    editor->getKeyboardState().noteOff(1, 36, 0.0f);
    const int request = KeyboardStateManager::packNoteRequest(36, 127);
    EXPECT_EQ(keys().uiNoteRequest.load(), request);
    EXPECT_EQ(editor->getQueuedRequestCount(), 1) << "the release waits for the audio thread";
    EXPECT_EQ(processor->getLastOneShotKeyPressed(), 36);

    EXPECT_GT(render(1), 0.0f) << "the kick starts in the first block";
    EXPECT_EQ(keys().lastSentNote.load(), request);

    editor->advanceRequests();  // the timer's work
    EXPECT_EQ(keys().uiNoteRequest.load(), 0);
    EXPECT_EQ(editor->getQueuedRequestCount(), 0);
    EXPECT_GT(render(8), 0.01f) << "a one-shot rings on after its key is released";
    EXPECT_EQ(keys().lastSentNote.load(), 0);
}

TEST_F(InterimEditorTest, ANewKeyTakesOverAndTheOldKeysReleaseIsIgnored)
{
    editor->getKeyboardState().noteOn(1, 36, 0.5f);
    render(1);
    editor->getKeyboardState().noteOn(1, 38, 0.5f);
    render(1);
    const int snare = KeyboardStateManager::packNoteRequest(38, 64);
    EXPECT_EQ(keys().lastSentNote.load(), snare);
    editor->getKeyboardState().noteOff(1, 36, 0.0f);
    editor->advanceRequests();
    EXPECT_EQ(keys().uiNoteRequest.load(), snare) << "releasing the older key leaves the newer one held";
    editor->getKeyboardState().noteOff(1, 38, 0.0f);
    EXPECT_EQ(keys().uiNoteRequest.load(), 0);
    EXPECT_EQ(processor->getLastOneShotKeyPressed(), 38);
}

TEST_F(InterimEditorTest, WithoutAudioTheQueueMovesOnAfterItsTimeout)
{
    editor->getKeyboardState().noteOn(1, 60, 1.0f);
    editor->getKeyboardState().noteOff(1, 60, 0.0f);
    EXPECT_EQ(editor->getQueuedRequestCount(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(InterimEditor::ACKNOWLEDGE_TIMEOUT_MS + 50));
    editor->advanceRequests();
    EXPECT_EQ(editor->getQueuedRequestCount(), 0);
    EXPECT_EQ(keys().uiNoteRequest.load(), 0);
    EXPECT_EQ(processor->getLastOneShotKeyPressed(), 36) << "a phrase key is no one-shot: a new instance's key stays";
}

TEST_F(InterimEditorTest, ClosingTheEditorReleasesAHeldKey)
{
    editor->getKeyboardState().noteOn(1, 40, 1.0f);
    render(1);
    EXPECT_NE(keys().lastSentNote.load(), 0);
    processor->editorBeingDeleted(editor.get());
    editor.reset();
    EXPECT_EQ(keys().uiNoteRequest.load(), 0);
    render(1);
    EXPECT_EQ(keys().lastSentNote.load(), 0);
}

// StandaloneNote.sh clicks key 36 from the window's geometry alone: the
// middle of the first of 28 white keys, a quarter of the keyboard's height
// above the bottom edge.
TEST_F(InterimEditorTest, TheKeyboardFillsTheBottomWhereTheStandaloneTestClicks)
{
    const auto bounds = editor->getLocalBounds();
    auto& keyboard = editor->getKeyboard();
    EXPECT_EQ(keyboard.getBounds(), bounds.withTop(bounds.getBottom() - InterimEditor::KEYBOARD_HEIGHT));
    EXPECT_GE(bounds.getWidth(), 28 * InterimEditor::WHITE_KEY_WIDTH);
    // Without a window JUCE finds no key under a point: compare with the keys' rectangles.
    const juce::Point<float> click{static_cast<float>(bounds.getWidth() / 56),
                                   static_cast<float>(InterimEditor::KEYBOARD_HEIGHT - InterimEditor::KEYBOARD_HEIGHT / 4)};
    EXPECT_TRUE(keyboard.getRectangleForKey(36).contains(click));
    EXPECT_FALSE(keyboard.getRectangleForKey(37).contains(click)) << "below the black keys";
    EXPECT_FLOAT_EQ(keyboard.getRectangleForKey(36).getX(), 0.0f);
    // Every key is on screen: the last white key ends at the right edge.
    EXPECT_NEAR(keyboard.getRectangleForKey(83).getRight(), static_cast<float>(bounds.getWidth()), 1.0f);
}

}  // namespace
}  // namespace tesk::test
