// The drummer editor's keyboard in process and headless: keys reach the audio
// thread through the processor's keyboard request, a click shorter than a
// block still sounds, and key 36 sits where StandaloneNote.sh clicks.

#include "TestSupport.h"
#include "tests/te/BuiltContent.h"

#include "editor/ZeravuzEditor.h"
#include "editor/ZeravuzKeyboard.h"
#include "plugin/base/KeyboardStateManager.h"
#include "plugin/te/ContentLocator.h"
#include "plugin/te/ZeravuzAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <thread>

namespace tesk::test {
namespace {

constexpr double RATE = 48000.0;
constexpr int BLOCK = 512;

class EditorKeyboardTest : public IsolatedTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(useBuiltContent());
        processor = std::make_unique<ZeravuzAudioProcessor>();
        processor->initializeAllParameters();  // as the plug-in's factory function does
        processor->setRateAndBufferSizeDetails(RATE, BLOCK);
        processor->prepareToPlay(RATE, BLOCK);
        editor.reset(dynamic_cast<editor::ZeravuzEditor*>(processor->createEditorIfNeeded()));
        ASSERT_NE(editor, nullptr);
        ASSERT_NE(editor->getKeyboard(), nullptr);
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
    editor::ZeravuzKeyboard& keyboard() { return *editor->getKeyboard(); }
    NoteRequestQueue& queue() { return editor->getNoteRequests(); }

    // Mouse events straight to the keyboard at a key's upper part (velocity
    // from the height: y 0 gives 127).
    void press(int key, float y = 0.0f)
    {
        const float x = static_cast<float>(keyboard().keyX(key) + 2);
        keyboard().mouseDown(event(x, y));
    }
    void release() { keyboard().mouseUp(event(0.0f, 0.0f)); }
    juce::MouseEvent event(float x, float y)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent(source, {x, y}, juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                &keyboard(), &keyboard(), now, {x, y}, now, 1, false);
    }

    std::unique_ptr<ZeravuzAudioProcessor> processor;
    std::unique_ptr<editor::ZeravuzEditor> editor;
};

TEST_F(EditorKeyboardTest, AClickShorterThanABlockStillSounds)
{
    EXPECT_EQ(render(4), 0.0f);
    // Press and release before the audio thread runs once.
    press(36);
    release();
    const int request = KeyboardStateManager::packNoteRequest(36, 127);
    EXPECT_EQ(keys().uiNoteRequest.load(), request);
    EXPECT_EQ(queue().size(), 1) << "the release waits for the audio thread";
    EXPECT_EQ(processor->getLastOneShotKeyPressed(), 36);

    EXPECT_GT(render(1), 0.0f) << "the kick starts in the first block";
    EXPECT_EQ(keys().lastSentNote.load(), request);

    queue().advance();  // the timer's work
    EXPECT_EQ(keys().uiNoteRequest.load(), 0);
    EXPECT_EQ(queue().size(), 0);
    EXPECT_GT(render(8), 0.01f) << "a one-shot rings on after its key is released";
    EXPECT_EQ(keys().lastSentNote.load(), 0);
}

TEST_F(EditorKeyboardTest, ANewKeyTakesOverAndTheOldKeysReleaseIsIgnored)
{
    press(36);
    render(1);
    // Dragging onto the next key takes over from the first without a release.
    keyboard().mouseDrag(event(static_cast<float>(keyboard().keyX(38) + 2), 0.0f));
    render(1);
    const int snare = KeyboardStateManager::packNoteRequest(38, 127);
    EXPECT_EQ(keys().lastSentNote.load(), snare);
    EXPECT_EQ(processor->getLastOneShotKeyPressed(), 38);
    release();
    render(1);
    queue().advance();
    EXPECT_EQ(keys().uiNoteRequest.load(), 0);
}

TEST_F(EditorKeyboardTest, WithoutAudioTheQueueMovesOnAfterItsTimeout)
{
    press(60);
    release();
    EXPECT_EQ(queue().size(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(NoteRequestQueue::ACKNOWLEDGE_TIMEOUT_MS + 50));
    queue().advance();
    EXPECT_EQ(queue().size(), 0);
    EXPECT_EQ(keys().uiNoteRequest.load(), 0);
    EXPECT_EQ(processor->getLastOneShotKeyPressed(), 36) << "a phrase key is no one-shot: a new instance's key stays";
}

TEST_F(EditorKeyboardTest, ClosingTheEditorReleasesAHeldKey)
{
    press(40);
    render(1);
    EXPECT_NE(keys().lastSentNote.load(), 0);
    processor->editorBeingDeleted(editor.get());
    editor.reset();
    EXPECT_EQ(keys().uiNoteRequest.load(), 0);
    render(1);
    EXPECT_EQ(keys().lastSentNote.load(), 0);
}

// StandaloneNote.sh clicks key 36 at this point of the window: x 58, y 533,
// near the key's top, so it plays loud.
TEST_F(EditorKeyboardTest, KeyThirtySixIsWhereTheStandaloneTestClicks)
{
    EXPECT_EQ(editor->getBounds(), juce::Rectangle<int>(0, 0, 1096, 632));
    const auto click = juce::Point<int>(58, 533) - keyboard().getPosition();
    EXPECT_EQ(keyboard().keyAt(click.toFloat()), 36);
    EXPECT_GE(keyboard().velocityAt(36, static_cast<float>(click.y)), 110);
}

}  // namespace
}  // namespace tesk::test
