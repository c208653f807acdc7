#pragma once
// The editor until the drummer editor exists: JUCE's generic parameter editor
// above an on-screen keyboard (keys 36-83: one-shots 36-51, phrases 60-83).
//
// Keys reach the audio thread through the processor's keyboard request
// (KeyboardStateManager::uiNoteRequest), which processBlock turns into MIDI
// without a lock or an allocation. That request holds one note at a time and
// the audio thread compares it with what it sent last, once a block: a note
// pressed and released within one block would never sound, so the editor's
// requests wait in a NoteRequestQueue.
//
// Message thread only.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include "plugin/base/NoteRequestQueue.h"

#include <memory>

namespace tesk {

class ZeravuzAudioProcessor;

class InterimEditor : public juce::AudioProcessorEditor,
                      private juce::MidiKeyboardState::Listener {
public:
    static constexpr int LOWEST_KEY = 36;
    static constexpr int HIGHEST_KEY = 83;
    static constexpr int WHITE_KEY_WIDTH = 24;
    static constexpr int KEYBOARD_HEIGHT = 90;
    static constexpr int ACKNOWLEDGE_TIMEOUT_MS = NoteRequestQueue::ACKNOWLEDGE_TIMEOUT_MS;

    explicit InterimEditor(ZeravuzAudioProcessor& processor);
    ~InterimEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    juce::MidiKeyboardState& getKeyboardState() { return keyboardState; }
    juce::MidiKeyboardComponent& getKeyboard() { return keyboard; }
    // Requests not yet handed to the audio thread (tests).
    int getQueuedRequestCount() const { return requests.size(); }

    // Hands queued requests on as far as the audio thread has caught up; the
    // timer calls it, tests may too.
    void advanceRequests() { requests.advance(); }

private:
    void handleNoteOn(juce::MidiKeyboardState*, int channel, int note, float velocity) override;
    void handleNoteOff(juce::MidiKeyboardState*, int channel, int note, float velocity) override;

    ZeravuzAudioProcessor& owner;
    std::unique_ptr<juce::GenericAudioProcessorEditor> parameters;
    juce::MidiKeyboardState keyboardState;
    juce::MidiKeyboardComponent keyboard{keyboardState, juce::MidiKeyboardComponent::horizontalKeyboard};
    NoteRequestQueue requests;
};

}  // namespace tesk
