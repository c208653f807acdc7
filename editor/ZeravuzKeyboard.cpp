// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/ZeravuzKeyboard.h"

#include "plugin/base/KeyboardStateManager.h"
#include "plugin/te/ZeravuzAudioProcessor.h"
#include "ui/PluginEditorBase.h"
#include "ui/controls/ImageFrames.h"

#include <cmath>

namespace tesk::editor {
namespace {

// Right edges of the keys of one section (the last key takes the rest).
constexpr int UPPER_BOUNDS[11] = {24, 47, 72, 95, 120, 144, 167, 192, 211, 240, 264};
// The lower part of a key has only white keys: the repeated bounds give black keys' indices no
// width, so offset 45 passes 40 and 40 and lands on index 2, the D key.
constexpr int LOWER_BOUNDS[11] = {40, 40, 80, 80, 120, 160, 160, 208, 208, 248, 248};
// Number of phrase positions counted upward from FIRST_PHRASE_KEY; update folds larger values back
// into its range.
constexpr int PHRASE_POSITIONS = 31;
// Offsets from FIRST_PHRASE_KEY that fall on black keys; these positions choose a style instead of
// a phrase.
constexpr int BLACK_PHRASE_POSITIONS[] = {1, 3, 6, 8, 10, 13, 15, 18, 20, 22, 25, 27, 30};
// The lamp strip sits LAMP_INSET pixels in from a key's left edge and from the top.
constexpr int LAMP_WIDTH = 14, LAMP_HEIGHT = 2, LAMP_INSET = 4;

}  // namespace

ZeravuzKeyboard::ZeravuzKeyboard(ui::PluginEditorBase* owner, juce::DynamicObject* declared, DSPParameter* bound)
    : ui::JSKeyboard(owner, declared, bound)
{
    // Range and black-key height come from the declaration, with the layout's values as defaults.
    lowKey = getInt("low_key", 36);
    highKey = getInt("high_key", 83);
    blackHeight = juce::jlimit(0, std::max(0, getHeight()), getInt("black_height", 37));
    if (owner != nullptr) {
        auto& processor = owner->getProcessor();
        // The queued phrase and the 16 solo states are separate parameters found by name:
        // "solostate1" to "solostate16".
        queued = processor.getDSPParameter(processor.getParameterIndex("phraseinque"));
        for (int i = 0; i < INSTRUMENTS; ++i)
            soloStates[i] = processor.getDSPParameter(processor.getParameterIndex("solostate" + juce::String(i + 1)));
    }
    // Shows the bound parameter's current value before its first change.
    if (parameter != nullptr)
        update(parameter->currentUIValue());
    setOpaque(false);
}

ZeravuzKeyboard::~ZeravuzKeyboard()
{
    stopTimer();
}

ZeravuzAudioProcessor* ZeravuzKeyboard::product() const
{
    // Null without an editor or when the editor's processor is of another type.
    return getEditor() != nullptr ? dynamic_cast<ZeravuzAudioProcessor*>(&getEditor()->getProcessor()) : nullptr;
}

int ZeravuzKeyboard::keyAt(juce::Point<float> p) const
{
    if (p.x < 0.0f || p.y < 0.0f || p.x >= static_cast<float>(getWidth()) || p.y >= static_cast<float>(getHeight()))
        return -1;
    // Sections are searched from the last backward: x 300 stops at section 1, start 288, offset
    // 12.
    const int x = static_cast<int>(std::floor(p.x));
    int section = SECTIONS - 1;
    while (section > 0 && x < SECTION_START[section])
        --section;
    const int offset = x - SECTION_START[section];
    if (offset >= KEYS_WIDTH)
        return -1;
    // Above blackHeight black keys count; below it only white ones. Offset 12 below gives index 0,
    // so section 1 yields key 48.
    const auto& bounds = p.y < static_cast<float>(blackHeight) ? UPPER_BOUNDS : LOWER_BOUNDS;
    // Index 11 stays when the offset passes every bound: the last key takes the rest.
    int index = 11;
    for (int k = 0; k < 11; ++k)
        if (bounds[k] > offset) {
            index = k;
            break;
        }
    const int key = 36 + 12 * section + index;
    // A key outside the declared range counts as no key.
    return key >= lowKey && key <= highKey ? key : -1;
}

int ZeravuzKeyboard::keyX(int key) const
{
    if (key < 36 || key > 83)
        return -1;
    // Example: key 50 is section 1, index 2, so 288 + 2 × 24 = 336.
    return SECTION_START[(key - 36) / 12] + keyOffset((key - 36) % 12);
}

juce::String ZeravuzKeyboard::focusPrefix(int key)
{
    if (isBlack(key))
        return {};
    switch (key) {
        // The C keys carry their octave number in the image names.
        case 36: return "C1";
        case 48: return "C2";
        case 60: return "C3";
        case 72: return "C4";
        default: break;
    }
    static const char* names[12] = {"C", "", "D", "", "E", "F", "", "G", "", "A", "", "H"};
    return names[key % 12];
}

bool ZeravuzKeyboard::isBlackPhrasePosition(int p)
{
    for (const int black : BLACK_PHRASE_POSITIONS)
        if (p == black)
            return true;
    return false;
}

void ZeravuzKeyboard::update(float plainValue)
{
    const int oldStyle = styleKey, oldPhrase = phraseKey;
    if (!std::isfinite(plainValue) || plainValue < 0.0f) {
        phraseKey = -1;
    } else {
        // Rounds to the nearest position; values above 23 fold into 24-34, e.g. 40 gives (40 − 24)
        // % 11 + 24 = 29.
        int p = static_cast<int>(std::floor(plainValue + 0.5f));
        if (p > 23)
            p = (p - 24) % 11 + 24;
        // A black position sets only styleKey, any other only phraseKey, so a phrase and a style
        // are shown at once.
        if (p >= 0 && p < PHRASE_POSITIONS && isBlackPhrasePosition(p))
            styleKey = FIRST_PHRASE_KEY + p;
        else
            phraseKey = FIRST_PHRASE_KEY + p;
    }
    // Repaints only when one of the two keys changed.
    if (oldStyle != styleKey || oldPhrase != phraseKey)
        repaint();
}

void ZeravuzKeyboard::tick()
{
    if (getEditor() != nullptr) {
        // The state manager's counter changes when the held keys do, so held keys from MIDI
        // repaint without a mouse event.
        const int counter = getEditor()->getProcessor().getKeyboardStateManager().getChangeCounter();
        if (counter != lastCounter) {
            lastCounter = counter;
            repaint();
        }
    }
    // A phrase waiting for the bar line blinks until it plays.
    const int index = queued != nullptr ? static_cast<int>(std::floor(queued->currentUIValue() + 0.5f)) : -1;
    const int key = index >= 0 ? FIRST_PHRASE_KEY + index : -1;
    if (key != queuedKey) {
        queuedKey = key;
        repaint();
    }
    // The blink timer runs while a queued phrase differs from the playing one; stopping it clears
    // blinkOn so the lamp is not left lit.
    if (queuedKey >= 0 && queuedKey != phraseKey) {
        if (!isTimerRunning())
            startTimer(BLINK_MS);
    } else if (isTimerRunning()) {
        stopTimer();
        blinkOn = false;
        repaint();
    }
}

void ZeravuzKeyboard::timerCallback()
{
    blinkOn = !blinkOn;
    // Only the queued key's lamp is repainted on each blink.
    if (const int x = keyX(queuedKey); x >= 0)
        repaint(x + LAMP_INSET, LAMP_INSET, LAMP_WIDTH, LAMP_HEIGHT);
}

void ZeravuzKeyboard::checkSoloStates()
{
    std::bitset<INSTRUMENTS> now;
    for (int i = 0; i < INSTRUMENTS; ++i)
        now[static_cast<size_t>(i)] = soloStates[i] != nullptr && soloStates[i]->currentUIValue() != 0.0f;
    // The bitset is always stored, but a repaint is requested only when the number of soloed
    // instruments changes.
    const bool countChanged = now.count() != soloed.count();
    soloed = now;
    if (countChanged)
        repaint();
}

// ---- playing ----

void ZeravuzKeyboard::press(juce::Point<float> p)
{
    const int key = keyAt(p);
    // A drag staying on one key queues one note, not one per mouse move.
    if (key < 0 || key == pressedKey || getEditor() == nullptr)
        return;
    pressedKey = key;
    // The velocity depends on the vertical position within the key.
    getEditor()->getNoteRequests().enqueue(KeyboardStateManager::packNoteRequest(key, velocityAt(key, p.y)));
    // Only the lowest 16 keys are instruments and change the one shown in the editor.
    if (key >= lowKey && key < lowKey + INSTRUMENTS)
        if (auto* processor = product())
            processor->setLastOneShotKeyPressed(key);
    repaint();
}

void ZeravuzKeyboard::mouseDown(const juce::MouseEvent& event)
{
    // When triggerContextMenu handles the click, no note is played.
    if (triggerContextMenu(event))
        return;
    press(event.position);
}

void ZeravuzKeyboard::mouseDrag(const juce::MouseEvent& event)
{
    press(event.position);
}

void ZeravuzKeyboard::mouseUp(const juce::MouseEvent&)
{
    // A request is queued only when a press had queued a note.
    if (pressedKey >= 0 && getEditor() != nullptr)
        getEditor()->getNoteRequests().enqueue(0);
    pressedKey = -1;
    repaint();
}

// ---- painting ----

void ZeravuzKeyboard::drawKeyImage(juce::Graphics& g, int key, const juce::String& file, int y)
{
    const int x = keyX(key);
    if (x < 0 || getEditor() == nullptr)
        return;
    const auto* image = getEditor()->lookupImage(file);
    if (image == nullptr)
        return;
    const int section = (key - 36) / 12;
    juce::Graphics::ScopedSaveState saved(g);
    // Clipped to the key's section, so an image at its edge does not cover the next section.
    g.reduceClipRegion(SECTION_START[section], 0, SECTION_WIDTH[section], getHeight());
    g.drawImage(image->image, juce::Rectangle<int>(x, y, image->logicalWidth(), image->logicalHeight()).toFloat());
}

void ZeravuzKeyboard::paint(juce::Graphics& g)
{
    // No opaque background: the window's key bed shows between the keys.
    std::vector<int> held = getEditor() != nullptr ? getEditor()->getProcessor().getKeyboardStateManager().getHeldKeys() : std::vector<int>{};
    // The key under the mouse counts as held as well.
    if (pressedKey >= 0)
        held.push_back(pressedKey);
    const auto isHeld = [&held](int key) { return std::find(held.begin(), held.end(), key) != held.end(); };

    // White keys are drawn first so the black ones lie on top.
    for (const bool black : {false, true})
        for (int key = lowKey; key <= highKey; ++key)
            if (isBlack(key) == black) {
                const juce::String file = juce::String(black ? "Key Dark " : "Key Light ") + (isHeld(key) ? "Pressed.png" : "Normal.png");
                drawKeyImage(g, key, file, 0);
            }

    if (auto* processor = product()) {
        const int oneShot = processor->getLastOneShotKeyPressed();
        if (oneShot >= lowKey && oneShot < lowKey + INSTRUMENTS)
            drawKeyImage(g, oneShot, focusPrefix(oneShot) + " Instrument Fokused.png", FOCUS_Y);
    }
    if (styleKey >= 0)
        drawKeyImage(g, styleKey, focusPrefix(styleKey) + " Style Fokused.png", FOCUS_Y);

    // Lamps over the phrase keys: lit for the playing phrase, blinking for
    // the one waiting for the bar line.
    for (int key = std::max(lowKey, FIRST_PHRASE_KEY); key <= highKey; ++key) {
        const int x = keyX(key);
        // Only white keys inside the layout get a phrase lamp.
        if (x < 0 || isBlack(key))
            continue;
        const bool lit = key == phraseKey || (key == queuedKey && blinkOn);
        const auto lamp = juce::Rectangle<float>(static_cast<float>(x + LAMP_INSET), static_cast<float>(LAMP_INSET),
                                                 static_cast<float>(LAMP_WIDTH), static_cast<float>(LAMP_HEIGHT));
        // The lamp is a gradient from dark to pink when lit or grey when not; a lit lamp also gets
        // a solid core 2 pixels narrower on each side.
        g.setGradientFill(juce::ColourGradient(juce::Colour(12, 12, 20).withAlpha(static_cast<juce::uint8>(81)), lamp.getX(), lamp.getY(),
                                               lit ? juce::Colour(255, 0, 102).withAlpha(static_cast<juce::uint8>(81))
                                                   : juce::Colour(119, 119, 124).withAlpha(static_cast<juce::uint8>(81)),
                                               lamp.getRight(), lamp.getY(), false));
        g.fillRect(lamp);
        if (lit) {
            g.setColour(juce::Colour(255, 0, 102));
            g.fillRect(lamp.reduced(2.0f, 0.0f));
        }
    }

    // Soloed instruments: a lamp over their keys.
    g.setColour(juce::Colour(0xFFFFD400));
    // Solo lamps take the same place as phrase lamps, over the first 16 keys from lowKey.
    for (int i = 0; i < INSTRUMENTS; ++i)
        if (soloed[static_cast<size_t>(i)])
            if (const int x = keyX(lowKey + i); x >= 0)
                g.fillRect(x + LAMP_INSET, LAMP_INSET, LAMP_WIDTH, LAMP_HEIGHT);
}

}  // namespace tesk::editor
