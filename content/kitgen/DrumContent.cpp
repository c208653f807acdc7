/*
 * Builds the drum content from a kit list and a phrase library. buildDrumContent first checks the
 * template's generated-block markers and the library's shape, then rewrites that block with menu
 * and constant declarations. It then walks every character, style and slot, turning each present
 * phrase into a MIDI data array through phraseMidiData. Alongside, it fills three tables: phrase
 * map, phrase info and character feel. Each map entry is a MIDI file index, since both are
 * appended in the same loop. word packs four byte fields into one int32, and scriptText quotes
 * titles for the script.
 */
#include "content/kitgen/DrumContent.h"

#include <algorithm>

namespace tarvo::content {
namespace {

// Only the low byte of each argument is kept, the last argument in the top byte: word(0x40, 36,
// 0x99, 0) gives 0x00992440.
int32_t word(int dataTwo, int dataOne, int status, int track) {
    return int32_t(uint32_t(dataTwo & 0xFF) | uint32_t(dataOne & 0xFF) << 8 | uint32_t(status & 0xFF) << 16 |
                   uint32_t(track & 0xFF) << 24);
}

// Script strings are double-quoted; a quote in a title would end one early.
std::string scriptText(std::string const& text) {
    std::string out;
    for (char c : text)
        out += c == '"' ? '\'' : c;
    return "\"" + out + "\"";
}

}  // namespace

std::vector<int32_t> phraseMidiData(Phrase const& phrase, int numerator, int denominator) {
    struct Event {
        int tick;
        bool on;
        int key, velocity;
    };
    std::vector<Event> events;
    for (auto const& n : phrase.notes) {
        events.push_back({n.tick, true, FirstDrumKey + n.drum, n.velocity});
        // The note-off lands at least one tick after its note-on, so a zero or negative length
        // still yields an ordered on/off pair.
        events.push_back({n.tick + std::max(1, n.length), false, FirstDrumKey + n.drum, 0});
    }
    // In time; at one tick note-offs first, so a note ending where the next
    // of its key starts ends first.
    std::stable_sort(events.begin(), events.end(),
                     [](Event const& a, Event const& b) { return a.tick != b.tick ? a.tick < b.tick : !a.on && b.on; });
    // Leading tick 0, then a word with the denominator in the low byte, the numerator above it and
    // 1 in the top byte, as the header pair.
    std::vector<int32_t> data = {0, word(denominator, numerator, 0, 1)};
    for (auto const& e : events) {
        data.push_back(e.tick);
        data.push_back(word(e.velocity, e.key, e.on ? 0x99 : 0x89, 0));
    }
    return data;
}

bool buildDrumContent(std::string const& scriptTemplate, std::vector<Kit> const& kits, PhraseLibrary const& library,
                      DrumContent& out, std::string& error) {
    out = DrumContent{};
    std::string const beginMark = "{ @begin generated", endMark = "{ @end generated }";
    size_t const begin = scriptTemplate.find(beginMark);
    size_t const end = scriptTemplate.find(endMark);
    // Requiring the end mark after the begin mark keeps the later substr splice in order.
    if (begin == std::string::npos || end == std::string::npos || end < begin) {
        error = "the drum script has no generated block";
        return false;
    }
    if (library.characters.empty() || kits.empty()) {
        error = "no phrases or no kits";
        return false;
    }
    size_t const styles = library.characters.front().styles.size();
    for (auto const& c : library.characters)
        if (c.styles.size() != styles) {
            error = "character \"" + c.id + "\" has " + std::to_string(c.styles.size()) + " styles, the first has " +
                    std::to_string(styles);
            return false;
        }
    // The menus can hold at most 6 characters in the editor's buttons.
    if (library.characters.size() > 6) {
        error = "at most 6 characters";
        return false;
    }

    // With no newline before the mark, rfind gives npos and the +1 wraps to 0, so the indent is
    // everything from the template's start.
    size_t const lineStart = scriptTemplate.rfind('\n', begin) + 1;
    std::string const indent = scriptTemplate.substr(lineStart, begin - lineStart);
    std::string block = beginMark + ": written by tesk-kitgen }\n";
    auto line = [&](std::string const& text) { block += indent + text + "\n"; };
    line("declare ui_menu $kit");
    std::string keys;
    for (auto const& kit : kits) {
        line("add_menu_item($kit, " + scriptText(kit.name) + ", " + std::to_string(kit.keyswitch) + ")");
        keys += (keys.empty() ? "" : ", ") + std::to_string(kit.keyswitch);
    }
    line("declare %kit_keys[" + std::to_string(kits.size()) + "] := (" + keys + ")");
    line("declare ui_menu $character");
    for (size_t i = 0; i < library.characters.size(); ++i)
        line("add_menu_item($character, " + scriptText(library.characters[i].title) + ", " + std::to_string(i) + ")");
    line("declare ui_menu $style");
    for (size_t i = 0; i < styles; ++i)
        line("add_menu_item($style, " + scriptText(library.characters.front().styles[i].title) + ", " + std::to_string(i) + ")");
    line("declare const $KITS := " + std::to_string(kits.size()));
    line("declare const $CHARACTERS := " + std::to_string(library.characters.size()));
    line("declare const $STYLES := " + std::to_string(styles));
    // Trailing indent keeps the end mark at its original column, because the splice below resumes
    // the template at the end mark.
    block += indent;
    out.script = scriptTemplate.substr(0, begin) + block + scriptTemplate.substr(end);

    NamedData map{"phrase map", {}}, info{"phrase info", {}}, feel{"character feel", {}};
    for (auto const& c : library.characters) {
        feel.data.insert(feel.data.end(), {c.swingTicks, c.swingSteps, c.hostTicksPerBar()});
        for (auto const& s : c.styles)
            for (int slot = 0; slot < PhraseSlots; ++slot) {
                auto const& phrase = s.slots[size_t(slot)];
                if (!phrase) {
                    // Per character, the map holds PhraseSlots entries for each style in order; -1
                    // marks an empty slot.
                    map.data.push_back(-1);
                    continue;
                }
                map.data.push_back(int32_t(out.midiFiles.size()));
                // kind + 8 bars + 256 (gain in dB + 32)
                info.data.push_back(int32_t(phrase->kind) + 8 * phrase->bars + 256 * (std::clamp(phrase->gainDb, -24, 24) + 32));
                out.midiFiles.push_back({c.id + "/" + s.title + "/" + std::to_string(slot + 1) + " " + phrase->title,
                                         phraseMidiData(*phrase, c.numerator, c.denominator)});
            }
    }
    out.dataFiles = {std::move(map), std::move(info), std::move(feel)};
    return true;
}

}  // namespace tarvo::content
