/*
 * Parses a line-based phrase text into PhraseLibrary characters, each holding styles whose phrase
 * slots are note lists. Parser feeds each line through splitWords to statement, which builds the
 * current CharacterDef: styles, per-style transforms and marks, and phrase definitions with their
 * drum step lines. A following "character" line or the end of the text calls finishCharacter. That
 * resolves every slot of every style into a Phrase, from a step grid or a MIDI file, and moves the
 * character into the library. Errors go through fail, which prefixes the source name and line.
 */
#include "content/kitgen/PhraseLibrary.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "content/kitgen/KitSpec.h"
#include "tools/tesk-render/StandardMidiFile.h"

namespace tarvo::content {
namespace {

namespace fs = std::filesystem;

// Short names for the drum lines, in drum order.
constexpr std::array<char const*, DrumCount> DrumAbbreviations = {
    "kick", "kick2", "snare", "clap", "snare2", "tomlo", "hat", "tommid",
    "pedal", "tomhi", "open", "fx1", "fx2", "crash", "ride", "semi"};

// A phrase as a grid: per drum one digit per step (0 rest, 1..9 hits).
using Grid = std::array<std::vector<int>, DrumCount>;

// One style transform: op is one of the names accepted in statement, other is used only by swap,
// amount only by louder and softer, and steps only by add.
struct Transform {
    std::string op;
    int drum = -1, other = -1, amount = 0;
    std::vector<int> steps;
};

// slot and from are stored 0-based, with from -1 when the phrase starts from nothing; fill counts
// trailing steps; line is the source line, used by resolve for its messages.
struct PhraseDef {
    int slot = 0;
    PhraseKind kind = PhraseKind::Loop;
    std::string title;
    int bars = 0;  // 0: from the phrase it starts from, else 1
    int from = -1;
    int fill = 0;
    int style = -1;  // -1: every style
    int gain = 0;    // dB
    std::string midiPath;
    // Drum index and step digits in the order written; in resolve a later line for the same drum
    // overwrites an earlier one.
    std::vector<std::pair<int, std::vector<int>>> lines;
    int line = 0;
};

// transforms and marks each gain one list per style line, so index s lines up with styles[s].
struct CharacterDef {
    PhraseCharacter character;
    int grid = 16;
    std::vector<std::vector<Transform>> transforms;  // per style, on its base grooves
    std::vector<std::vector<Transform>> marks;       // per style, on every phrase ("all")
    std::vector<PhraseDef> phrases;
};

// Keeps the character being built in current_ and the current line in line_; error_ reaches the
// caller only when parse ends.
class Parser {
public:
    Parser(std::string name, std::string folder) : name_(std::move(name)), folder_(std::move(folder)) {}

    bool parse(std::string const& text, PhraseLibrary& library, std::string& error);

private:
    // Always returns false so callers can write return fail(...).
    bool fail(std::string const& why) {
        error_ = name_ + ":" + std::to_string(line_) + ": " + why;
        return false;
    }
    bool statement(std::vector<std::string> const& words);
    bool steps(std::vector<std::string> const& words, size_t from, std::vector<int>& out);
    bool finishCharacter(PhraseLibrary& library);
    bool resolve(CharacterDef const& c, int style, int slot, int depth, Grid& grid, Phrase& out);
    bool phraseFromMidi(CharacterDef const& c, PhraseDef const& def, Phrase& out);
    void applyTransforms(std::vector<Transform> const& transforms, Grid& grid) const;

    std::string name_, folder_, error_;
    int line_ = 0;
    std::optional<CharacterDef> current_;
};

// Words of a line; a double-quoted text is one word (without its quotes).
std::vector<std::string> splitWords(std::string const& line) {
    // A # outside quotes ends the line, while inside a quoted text it is kept; an unclosed quote
    // takes the rest of the line. Example: snare "Back beat" # x gives the words snare and Back
    // beat.
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == '#')
            break;
        if (std::isspace(static_cast<unsigned char>(line[i]))) {
            ++i;
            continue;
        }
        if (line[i] == '"') {
            size_t const end = line.find('"', i + 1);
            words.push_back(line.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1));
            i = end == std::string::npos ? line.size() : end + 1;
            continue;
        }
        size_t end = i;
        // A # right after a word ends that word, and the next pass of the outer loop stops at it.
        while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end])) && line[end] != '#')
            ++end;
        words.push_back(line.substr(i, end - i));
        i = end;
    }
    return words;
}

// The whole text must be a number in lo..hi; trailing characters such as "4x" are rejected, a stoi
// exception yields false, and out is left unchanged on failure.
bool toInt(std::string const& text, int lo, int hi, int& out) {
    try {
        size_t used = 0;
        int const v = std::stoi(text, &used);
        if (used != text.size() || v < lo || v > hi)
            return false;
        out = v;
        return true;
    } catch (...) {
        return false;
    }
}

// Joins all words from index from into one line; '|' is skipped as a visual bar mark. Example: the
// words 1..3, | and .2 give 1,0,0,3,0,2.
bool Parser::steps(std::vector<std::string> const& words, size_t from, std::vector<int>& out) {
    out.clear();
    for (size_t w = from; w < words.size(); ++w)
        for (char ch : words[w]) {
            if (ch == '|')
                continue;
            if (ch == '.')
                out.push_back(0);
            else if (ch >= '1' && ch <= '9')
                out.push_back(ch - '0');
            else
                return fail(std::string("step '") + ch + "' is neither '.' nor a digit 1..9");
        }
    if (out.empty())
        return fail("a drum line needs steps");
    return true;
}

bool Parser::statement(std::vector<std::string> const& words) {
    std::string const& head = words[0];
    if (head == "character") {
        // A character line must have exactly nine words, with the keywords in fixed places.
        if (words.size() != 9 || words[3] != "meter" || words[5] != "grid" || words[7] != "swing")
            return fail("expected: character ID \"Title\" meter N/D grid STEPS swing 0|8|16");
        CharacterDef c;
        c.character.id = words[1];
        c.character.title = words[2];
        size_t const slash = words[4].find('/');
        if (slash == std::string::npos || !toInt(words[4].substr(0, slash), 1, 32, c.character.numerator) ||
            !toInt(words[4].substr(slash + 1), 1, 32, c.character.denominator))
            return fail("meter must be N/D");
        int swing = 0;
        if (!toInt(words[6], 1, 192, c.grid) || !toInt(words[8], 0, 16, swing) || (swing != 0 && swing != 8 && swing != 16))
            return fail("grid must be 1..192 steps a bar and swing 0, 8 or 16");
        // Swing shifts by swingSteps grid units (3 in a compound meter, else 2) of an eighth
        // (swing 8) or a sixteenth (swing 16), since 4*PhraseTicksPerQuarter/swing is that note's
        // length in ticks.
        c.character.swingSteps = c.character.compound() ? 3 : 2;
        c.character.swingTicks = swing == 0 ? 0 : c.character.swingSteps * (4 * PhraseTicksPerQuarter / swing);
        current_ = std::move(c);
        return true;
    }
    if (!current_)
        return fail("\"" + head + "\" before the first character");
    CharacterDef& c = *current_;
    if (head == "style") {
        if (words.size() != 2)
            return fail("expected: style \"Title\"");
        // The empty transform and mark lists keep their indexes in step with styles.
        c.character.styles.push_back({words[1], {}});
        c.transforms.emplace_back();
        c.marks.emplace_back();
        return true;
    }
    // "all TRANSFORM": the style changes every phrase so, not only its grooves.
    bool const all = head == "all";
    std::vector<std::string> const transformWords = all ? std::vector<std::string>(words.begin() + 1, words.end()) : words;
    if (all && transformWords.empty())
        return fail("expected: all TRANSFORM ...");
    // The ops applyTransforms knows; a line starting with any of them, or with all followed by
    // one, is parsed as a transform.
    static std::vector<std::string> const TransformNames = {"swap", "double", "thin", "drop", "add", "louder", "softer", "noghosts"};
    if (std::string const& op = transformWords.empty() ? head : transformWords[0];
        std::find(TransformNames.begin(), TransformNames.end(), op) != TransformNames.end()) {
        auto const& w = transformWords;
        // Transforms attach to the last style line and are refused once the character has any
        // phrase.
        if (c.transforms.empty() || !c.phrases.empty())
            return fail("style transforms belong under a style line, before the phrases");
        Transform t;
        t.op = op;
        if (w.size() < 2 || (t.drum = phraseDrumIndex(w[1])) < 0)
            return fail(op + " needs a drum name");
        if (op == "swap" && (w.size() != 3 || (t.other = phraseDrumIndex(w[2])) < 0))
            return fail("expected: swap DRUM DRUM");
        if ((op == "louder" || op == "softer") && (w.size() != 3 || !toInt(w[2], 1, 8, t.amount)))
            return fail("expected: " + op + " DRUM 1..8");
        // steps sets the message itself on failure.
        if (op == "add" && !steps(w, 2, t.steps))
            return false;
        (all ? c.marks : c.transforms).back().push_back(std::move(t));
        return true;
    }
    if (all)
        return fail("all needs a transform (swap, double, thin, drop, add, louder, softer, noghosts)");
    // Words after the title are key/value pairs.
    if (head == "phrase") {
        PhraseDef def;
        def.line = line_;
        if (words.size() < 4 || !toInt(words[1], 1, PhraseSlots, def.slot))
            return fail("expected: phrase SLOT(1..14) loop|return|end \"Title\" ...");
        // Slots are stored 0-based.
        def.slot -= 1;
        if (words[2] == "loop")
            def.kind = PhraseKind::Loop;
        else if (words[2] == "return")
            def.kind = PhraseKind::Return;
        else if (words[2] == "end")
            def.kind = PhraseKind::End;
        else
            return fail("phrase kind must be loop, return or end");
        def.title = words[3];
        for (size_t w = 4; w < words.size(); w += 2) {
            if (w + 1 >= words.size())
                return fail("\"" + words[w] + "\" needs a value");
            std::string const& key = words[w];
            std::string const& value = words[w + 1];
            bool ok = true;
            // The midi path is taken relative to the phrase file's folder. A style is matched by
            // title among the styles declared so far, so a phrase cannot name a later style.
            if (key == "bars")
                ok = toInt(value, 1, 16, def.bars);
            else if (key == "from")
                ok = toInt(value, 1, PhraseSlots, def.from), def.from -= 1;
            else if (key == "fill")
                ok = toInt(value, 1, 192 * 16, def.fill);
            else if (key == "gain")
                ok = toInt(value, -24, 24, def.gain);
            else if (key == "midi")
                def.midiPath = (fs::path(folder_) / value).string();
            else if (key == "style") {
                auto const& styles = c.character.styles;
                auto it = std::find_if(styles.begin(), styles.end(), [&](PhraseStyle const& s) { return s.title == value; });
                ok = it != styles.end();
                def.style = int(it - styles.begin());
            } else
                return fail("unknown phrase option \"" + key + "\"");
            if (!ok)
                return fail("bad value \"" + value + "\" for " + key);
        }
        c.phrases.push_back(std::move(def));
        return true;
    }
    // Any other first word must be a drum abbreviation; the line is added to the most recent
    // phrase.
    int const drum = phraseDrumIndex(head);
    if (drum < 0)
        return fail("unknown statement or drum \"" + head + "\"");
    if (c.phrases.empty())
        return fail("a drum line outside a phrase");
    std::vector<int> line;
    if (!steps(words, 1, line))
        return false;
    c.phrases.back().lines.emplace_back(drum, std::move(line));
    return true;
}

// Transforms run in list order, each on one drum line, and assume every line has the same length,
// which resolve ensures. Example of swap hat open: hat 5,0 and open 0,7 become open 5,7 and hat
// 0,0, keeping the louder value per step.
void Parser::applyTransforms(std::vector<Transform> const& transforms, Grid& grid) const {
    for (Transform const& t : transforms) {
        std::vector<int>& line = grid[size_t(t.drum)];
        size_t const n = line.size();
        if (t.op == "swap") {
            std::vector<int>& to = grid[size_t(t.other)];
            for (size_t i = 0; i < n; ++i)
                to[i] = std::max(to[i], line[i]);
            std::fill(line.begin(), line.end(), 0);
        } else if (t.op == "double") {
            // A hit between two hits, a little softer than the one before.
            std::vector<int> const before = line;
            // Works on pairs of steps and reads from the copy so added hits never chain; (i+2)%n
            // wraps to the line's start. Example 7,0,5,0 becomes 7,4,5,2.
            for (size_t i = 0; i + 1 < n; i += 2)
                if (before[i] > 0 && before[i + 1] == 0 && before[(i + 2) % n] > 0)
                    line[i + 1] = std::max(1, before[i] - 3);
        } else if (t.op == "thin") {
            // Clears the second step of every pair.
            for (size_t i = 1; i < n; i += 2)
                line[i] = 0;
        } else if (t.op == "drop") {
            std::fill(line.begin(), line.end(), 0);
        } else if (t.op == "add") {
            // Fills only rests, repeating the add pattern cyclically; existing hits stay.
            for (size_t i = 0; i < n && !t.steps.empty(); ++i)
                if (line[i] == 0)
                    line[i] = t.steps[i % t.steps.size()];
        } else if (t.op == "louder" || t.op == "softer") {
            // The clamp keeps a hit between 1 and 9, so it never turns into a rest; rests are left
            // alone.
            int const d = t.op == "louder" ? t.amount : -t.amount;
            for (int& v : line)
                if (v > 0)
                    v = std::clamp(v + d, 1, 9);
        } else if (t.op == "noghosts") {
            // Levels 1 to 3 count as ghost notes and are removed.
            for (int& v : line)
                if (v <= 3)
                    v = 0;
        }
    }
}

// Each note-on with nonzero velocity on keys 36..51 becomes a note. Its length runs to the first
// later note-off, or zero-velocity note-on, with the same key number on any channel. Without one
// the length is a sixteenth.
bool Parser::phraseFromMidi(CharacterDef const& c, PhraseDef const& def, Phrase& out) {
    StandardMidiFile file;
    std::string why;
    if (!readMidiFile(def.midiPath, file, why))
        return fail(def.midiPath + ": " + why);
    if (file.ticksPerQuarter <= 0)
        return fail(def.midiPath + ": SMPTE timing is not a musical phrase");
    // Rescales file ticks to PhraseTicksPerQuarter, multiplying in 64 bits before the integer
    // division; at 480 ticks a quarter, tick 240 becomes half of PhraseTicksPerQuarter.
    auto const toTicks = [&](uint64_t t) { return int(t * PhraseTicksPerQuarter / uint64_t(file.ticksPerQuarter)); };
    int last = 0;
    for (size_t i = 0; i < file.events.size(); ++i) {
        MidiFileEvent const& e = file.events[i];
        int const drum = int(e.data1) - FirstDrumKey;
        if ((e.status & 0xF0) != 0x90 || e.data2 == 0 || drum < 0 || drum >= DrumCount)
            continue;
        int length = PhraseTicksPerQuarter / 4;
        for (size_t j = i + 1; j < file.events.size(); ++j) {
            MidiFileEvent const& off = file.events[j];
            if (off.data1 == e.data1 && ((off.status & 0xF0) == 0x80 || ((off.status & 0xF0) == 0x90 && off.data2 == 0))) {
                length = std::max(1, toTicks(off.tick) - toTicks(e.tick));
                break;
            }
        }
        out.notes.push_back({toTicks(e.tick), drum, e.data2, length});
        last = std::max(last, toTicks(e.tick));
    }
    if (out.notes.empty())
        return fail(def.midiPath + ": no drum notes on keys 36 to 51");
    // Without an explicit bar count, whole bars are taken up to the latest start: a last note
    // starting in the third bar gives 3. Notes at or past the end are then dropped, so a shorter
    // explicit count cuts them.
    out.bars = def.bars > 0 ? def.bars : last / c.character.barTicks() + 1;
    std::erase_if(out.notes, [&](PhraseNote const& n) { return n.tick >= out.bars * c.character.barTicks(); });
    return true;
}

// A definition for this style wins, the last one if there are several; otherwise the first
// definition for every style is used.
bool Parser::resolve(CharacterDef const& c, int style, int slot, int depth, Grid& grid, Phrase& out) {
    PhraseDef const* def = nullptr;
    for (auto const& d : c.phrases)
        if (d.slot == slot && (d.style == style || (d.style < 0 && def == nullptr)))
            def = &d;
    if (def == nullptr)
        return fail("phrase " + std::to_string(slot + 1) + " of \"" + c.character.id + "\" is missing");
    line_ = def->line;
    // A chain of from references longer than the slot count must loop back on itself.
    if (depth > PhraseSlots)
        return fail("phrase " + std::to_string(slot + 1) + " starts from itself");
    out.title = def->title;
    out.kind = def->kind;
    out.gainDb = def->gain;
    if (!def->midiPath.empty()) {
        // Clearing the grid marks a MIDI phrase, so a phrase starting from it is rejected below.
        for (auto& l : grid)
            l.clear();
        return phraseFromMidi(c, *def, out);
    }
    if (def->from >= 0) {
        Phrase base;
        if (!resolve(c, style, def->from, depth + 1, grid, base))
            return false;
        if (grid[0].empty())
            return fail("a phrase can start only from a step phrase");
        // The recursive call moved line_ to the base phrase's line; it is restored for this
        // phrase's messages.
        line_ = def->line;
        out.title = def->title;
        out.kind = def->kind;
        out.gainDb = def->gain;
        out.bars = def->bars > 0 ? def->bars : base.bars;
    } else {
        out.bars = def->bars > 0 ? def->bars : 1;
    }
    // total is bars times grid steps; resize pads a shorter base with rests or cuts a longer one.
    // Two bars at grid 16 give 32 steps.
    size_t const total = size_t(out.bars * c.grid);
    for (auto& l : grid)
        l.resize(total, 0);
    // A fill clears its trailing steps on every drum. Lines no longer than the fill are then
    // right-aligned into that tail: with 16 steps, fill 4 and a four-step line, it lands on steps
    // 12..15.
    if (def->fill > 0) {
        if (size_t(def->fill) > total)
            return fail("fill is longer than the phrase");
        for (auto& l : grid)
            std::fill(l.end() - def->fill, l.end(), 0);
    }
    for (auto const& [drum, steps] : def->lines) {
        if (steps.size() == total)
            grid[size_t(drum)] = steps;
        else if (def->fill > 0 && steps.size() <= size_t(def->fill))
            std::copy(steps.begin(), steps.end(), grid[size_t(drum)].end() - long(steps.size()));
        else
            return fail(std::string(DrumAbbreviations[size_t(drum)]) + " has " + std::to_string(steps.size()) +
                        " steps; the phrase has " + std::to_string(total));
    }
    // Groove transforms apply only to loops that start from nothing and serve every style; phrases
    // derived from them inherit the changes through the base grid.
    if (def->from < 0 && def->style < 0 && def->kind == PhraseKind::Loop)
        applyTransforms(c.transforms[size_t(style)], grid);
    // The style's marks go on the finished phrase, once.
    if (depth == 0 && def->style < 0)
        applyTransforms(c.marks[size_t(style)], grid);

    // finishCharacter has checked that the grid divides the bar, so stepTicks is exact. Level d
    // becomes velocity 14*d+1, so 1 gives 15 and 9 gives 127. Notes are ordered by step, then
    // drum.
    int const stepTicks = c.character.barTicks() / c.grid;
    out.notes.clear();
    for (size_t step = 0; step < total; ++step)
        for (int drum = 0; drum < DrumCount; ++drum)
            if (int const d = grid[size_t(drum)][step]; d > 0)
                out.notes.push_back({int(step) * stepTicks, drum, 14 * d + 1, stepTicks});
    return true;
}

// Every slot of every style must resolve, so each slot needs a definition for that style or for
// all styles.
bool Parser::finishCharacter(PhraseLibrary& library) {
    if (!current_)
        return true;
    CharacterDef& c = *current_;
    if (c.character.styles.empty())
        return fail("character \"" + c.character.id + "\" has no style");
    if (c.character.barTicks() % c.grid != 0)
        return fail("grid " + std::to_string(c.grid) + " does not divide the bar");
    for (size_t s = 0; s < c.character.styles.size(); ++s)
        for (int slot = 0; slot < PhraseSlots; ++slot) {
            Grid grid;
            Phrase phrase;
            if (!resolve(c, int(s), slot, 0, grid, phrase))
                return false;
            c.character.styles[s].slots[size_t(slot)] = std::move(phrase);
        }
    library.characters.push_back(std::move(c.character));
    current_.reset();
    return true;
}

// line_ counts from 1. A character line first finishes the previous character, then statement
// starts the new one; reading stops at the first error.
bool Parser::parse(std::string const& text, PhraseLibrary& library, std::string& error) {
    std::istringstream in(text);
    std::string line;
    bool ok = true;
    while (ok && std::getline(in, line)) {
        ++line_;
        auto const words = splitWords(line);
        if (words.empty())
            continue;
        if (words[0] == "character")
            ok = finishCharacter(library);
        ok = ok && statement(words);
    }
    ok = ok && finishCharacter(library);
    if (!ok)
        error = error_;
    return ok;
}

}  // namespace

// Counts the slots that hold a phrase.
int PhraseLibrary::phraseCount() const {
    int n = 0;
    for (auto const& c : characters)
        for (auto const& s : c.styles)
            for (auto const& p : s.slots)
                n += p.has_value();
    return n;
}

int phraseDrumIndex(std::string const& name) {
    for (int i = 0; i < DrumCount; ++i)
        if (name == DrumAbbreviations[size_t(i)])
            return i;
    return -1;
}

bool parsePhraseText(std::string const& text, std::string const& folder, std::string const& name,
                     PhraseLibrary& library, std::string& error) {
    // A fresh Parser for each text, so a character never spans two texts, while the library only
    // grows.
    Parser parser(name, folder);
    return parser.parse(text, library, error);
}

// The file's own folder becomes the base for midi paths.
bool readPhraseFile(std::string const& path, PhraseLibrary& library, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return parsePhraseText(text.str(), fs::path(path).parent_path().string(), path, library, error);
}

bool readPhraseFolder(std::string const& folder, PhraseLibrary& library, std::string& error) {
    std::vector<fs::path> files;
    std::error_code ec;
    // Only .txt files directly inside the folder are read; when listing fails, ec is set and is
    // reported below.
    for (auto const& entry : fs::directory_iterator(folder, ec))
        if (entry.path().extension() == ".txt")
            files.push_back(entry.path());
    if (ec) {
        error = "cannot list " + folder + ": " + ec.message();
        return false;
    }
    // Sorting gives a fixed reading order. The first failing file stops the loop, keeping the
    // characters read before it.
    std::sort(files.begin(), files.end());
    for (auto const& f : files)
        if (!readPhraseFile(f.string(), library, error))
            return false;
    return true;
}

}  // namespace tarvo::content
