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
      parameters(std::make_unique<juce::GenericAudioProcessorEditor>(processor))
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
    stopTimer();
    keyboardState.removeListener(this);
    // A key still held or queued stops: the audio thread sends its note-off.
    if (latestRequest != 0 || !queued.empty())
        owner.getKeyboardStateManager().uiNoteRequest.store(0);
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
    enqueue(KeyboardStateManager::packNoteRequest(note, velocity7));
}

void InterimEditor::handleNoteOff(juce::MidiKeyboardState*, int, int note, float)
{
    // Only the sounding key's release ends it: a key pressed since then has
    // taken over (the audio thread already sent the older key's note-off).
    if (latestRequest != 0 && (latestRequest & 0xFF) == note)
        enqueue(0);
}

void InterimEditor::enqueue(int request)
{
    latestRequest = request;
    queued.push_back(request);
    advanceRequests();
}

void InterimEditor::advanceRequests()
{
    auto& keys = owner.getKeyboardStateManager();
    const juce::uint32 now = juce::Time::getMillisecondCounter();
    while (!queued.empty()) {
        const int current = keys.uiNoteRequest.load();
        const bool acted = keys.lastSentNote.load() == current;
        if (!acted && now - storedAt < static_cast<juce::uint32>(ACKNOWLEDGE_TIMEOUT_MS))
            break;
        keys.uiNoteRequest.store(queued.front());
        queued.pop_front();
        storedAt = now;
    }
    if (queued.empty())
        stopTimer();
    else if (!isTimerRunning())
        startTimer(POLL_INTERVAL_MS);
}

}  // namespace tesk
