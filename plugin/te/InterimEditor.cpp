#include "plugin/te/InterimEditor.h"

#include "plugin/base/KeyboardStateManager.h"
#include "plugin/te/ZeravuzAudioProcessor.h"

#include <algorithm>
#include <cmath>

namespace tesk {
namespace {

constexpr int WHITE_KEYS = 28;  // keys 36-83: four octaves
constexpr int LAST_ONE_SHOT_KEY = 51;

}  // namespace

InterimEditor::InterimEditor(ZeravuzAudioProcessor& processor)
    : juce::AudioProcessorEditor(processor),
      owner(processor),
      parameters(std::make_unique<juce::GenericAudioProcessorEditor>(processor)),
      requests(processor.getKeyboardStateManager())
{
    addAndMakeVisible(*parameters);

    keyboard.setAvailableRange(LOWEST_KEY, HIGHEST_KEY);
    keyboard.setScrollButtonsVisible(false);
    keyboard.setKeyWidth(static_cast<float>(WHITE_KEY_WIDTH));
    keyboard.setLowestVisibleKey(LOWEST_KEY);
    addAndMakeVisible(keyboard);
    keyboardState.addListener(this);

    const int width = std::max(parameters->getWidth(), WHITE_KEYS * WHITE_KEY_WIDTH);
    setSize(width, parameters->getHeight() + KEYBOARD_HEIGHT);
}

InterimEditor::~InterimEditor()
{
    keyboardState.removeListener(this);
}

void InterimEditor::paint(juce::Graphics& g)
{
    g.fillAll(getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
}

void InterimEditor::resized()
{
    auto area = getLocalBounds();
    auto keys = area.removeFromBottom(KEYBOARD_HEIGHT);
    parameters->setBounds(area);
    // The keys fill the width: key 36 at the left edge, key 83 at the right.
    keyboard.setKeyWidth(static_cast<float>(keys.getWidth()) / static_cast<float>(WHITE_KEYS));
    keyboard.setBounds(keys);
    keyboard.setLowestVisibleKey(LOWEST_KEY);
}

void InterimEditor::handleNoteOn(juce::MidiKeyboardState*, int, int note, float velocity)
{
    // Velocity 0 would be a note-off: the softest press is 1.
    const int velocity7 = std::clamp(static_cast<int>(std::lround(velocity * 127.0f)), 1, 127);
    if (note >= LOWEST_KEY && note <= LAST_ONE_SHOT_KEY)
        owner.setLastOneShotKeyPressed(note);
    requests.enqueue(KeyboardStateManager::packNoteRequest(note, velocity7));
}

void InterimEditor::handleNoteOff(juce::MidiKeyboardState*, int, int note, float)
{
    // Only the sounding key's release ends it: a key pressed since then has
    // taken over (the audio thread already sent the older key's note-off).
    if (requests.latest() != 0 && (requests.latest() & 0xFF) == note)
        requests.enqueue(0);
}

}  // namespace tesk
