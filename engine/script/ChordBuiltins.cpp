// Chord and interval recognition over a pitch-class array (such as
// KEY_DOWN_OCT): entry i is the bit set of the octaves in which pitch class i
// sounds, 0 when it is absent.
#include <algorithm>
#include <bit>

#include "engine/script/BuiltinSupport.h"
#include "engine/script/EventBuiltins.h"
#include "engine/script/UIControl.h"

namespace tarvo {
namespace {

struct Chord {
    int root = -1;
    int type = -1;
};

// Bits i and i + 12 for every pitch class present.
uint32_t pitchClassSet(int32_t const* entries) {
    uint32_t set = 0;
    for (int i = 0; i < 12; ++i)
        if (entries[i] != 0)
            set |= (1u << i) | (1u << (i + 12));
    return set;
}

// The root with the highest score wins, the lower pitch class on equal scores.
Chord chordHelper(uint32_t set, int favoured) {
    Chord best;
    int bestScore = 0;
    for (int r = 0; r < 12; ++r) {
        if ((set & (1u << r)) == 0)
            continue;
        auto const has = [&](int k) { return (set & (1u << (r + k))) != 0; };
        int const h = r == favoured ? 1 : 0;
        bool const fifth = has(7);
        int const c = h + (fifth ? 2 : 0);
        int t = 0, s = c - 2;
        if (has(4)) {
            if (has(11)) t = 4, s = c;
            else if (has(10)) t = 3, s = c;
            else if (has(9) && fifth) t = 2, s = c;
            else if (has(8)) t = 6, s = h;
            else if (has(6)) t = 5, s = h;
            else t = 1, s = c - 2;
        } else if (has(3)) {
            if (has(11)) t = 10, s = c;
            else if (has(10) && !has(6)) t = 9, s = c;
            else if (has(10)) t = 11, s = h + 2;
            else if (has(9)) t = 8, s = c;
            else if (has(6)) t = 12, s = h;
            else t = 7, s = c - 2;
        } else if (has(5)) {
            t = 14;
        } else if (has(2)) {
            t = 13;
        } else {
            bool strong = false;
            if (fifth) {
                t = has(9) ? 2 : has(10) ? 3 : has(11) ? 4 : 0;
                strong = t != 0;
            } else {
                t = has(11) ? 4 : has(10) ? 3 : has(6) ? 5 : 0;
                strong = t != 0;
            }
            s = strong ? c : c - 4;
        }
        if (best.root < 0 || s > bestScore) {
            best = Chord{r, t};
            bestScore = s;
        }
    }
    return best;
}

// The pitch class sounding lowest (lowest octave bit; the lower class on a tie).
int lowestSounding(int32_t const* entries) {
    int bass = -1, bassOctave = 64;
    for (int i = 0; i < 12; ++i) {
        if (entries[i] == 0)
            continue;
        int const octave = std::countr_zero(uint32_t(entries[i]));
        if (octave < bassOctave) {
            bass = i;
            bassOctave = octave;
        }
    }
    return bass;
}

void store(Variable* variable, int element, int32_t value) {
    if (variable == nullptr || variable->isConst)
        return;
    if (int32_t* slot = variable->intAt(variable->kind == Variable::IntegerArray ? element : 0)) {
        int32_t const previous = *slot;
        *slot = value;
        if (variable->control != nullptr)
            variable->control->valueStored(previous, value);
    }
}

// The pitch-class array: at least 12 integers.
int32_t const* entriesOf(Variable* array) {
    return array != nullptr && array->kind == Variable::IntegerArray && array->count >= 12 ? array->ints : nullptr;
}

}  // namespace

void builtinIdentifyChord(VM* vm, int& top) {
    BuiltinArgs a(vm, top, 2);
    int32_t const* entries = entriesOf(a.variable(1));
    Chord chord;
    if (entries != nullptr) {
        int favoured = 0;
        int32_t value = std::max(entries[0], 0);
        for (int i = 1; i < 12; ++i)
            if (entries[i] != 0 && entries[i] > value) {
                favoured = i;
                value = entries[i];
            }
        chord = chordHelper(pitchClassSet(entries), favoured);
    }
    store(a.variable(0), a.element(0), chord.root);
    a.result(chord.type);
}

// The favoured pitch class is the one sounding lowest, which is also the bass
// reported when the chord's root lies elsewhere.
void builtinIdentifyChordAndBass(VM* vm, int& top) {
    BuiltinArgs a(vm, top, 3);
    int32_t const* entries = entriesOf(a.variable(2));
    Chord chord;
    int bass = -1;
    if (entries != nullptr) {
        bass = lowestSounding(entries);
        chord = chordHelper(pitchClassSet(entries), bass);
        if (bass < 0)
            bass = chord.root;
    }
    store(a.variable(0), a.element(0), chord.root);
    store(a.variable(1), a.element(1), bass);
    a.result(chord.type);
}

// Two pitch classes: the interval in semitones (1..11) upwards from the one
// sounding lowest, which goes into the variable. Otherwise -1 and -1.
void builtinIdentifyInterval(VM* vm, int& top) {
    BuiltinArgs a(vm, top, 2);
    int32_t const* entries = entriesOf(a.variable(1));
    int interval = -1, lower = -1;
    if (entries != nullptr && std::popcount(pitchClassSet(entries) & 0xFFFu) == 2) {
        lower = lowestSounding(entries);
        for (int k = 1; k < 12; ++k)
            if (entries[(lower + k) % 12] != 0)
                interval = k;
    }
    store(a.variable(0), a.element(0), interval < 0 ? -1 : lower);
    a.result(interval);
}

}  // namespace tarvo
