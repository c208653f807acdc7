#include "content/kitgen/KitDescription.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace tarvo::content {
namespace {

// Description strings are single-quoted; a backslash escapes the next character.
std::string quoted(std::string const& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "'";
}

std::string number(double value) {
    char text[32];
    snprintf(text, sizeof text, "%.4f", value);
    std::string s = text;
    while (s.size() > 1 && s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    return s;
}

// Voice groups: 0 holds every voice (the instrument's polyphony); 1 the
// drums; then one per hi-hat, all in exclusive group 1.
constexpr int DrumVoiceGroup = 1;
int hihatVoiceGroup(int drum) {
    int n = 0;
    for (int i = 0; i < drum; ++i)
        n += isHihat(i);
    return DrumVoiceGroup + 1 + n;
}

void writeVoiceGroups(std::ostringstream& out) {
    out << "  'Voice Groups': [\n"
        << "    { 'Module': 'VoiceGroup', 'Name': 'Kit', 'Max Voices': 128, 'Fade Time': 10 },\n"
        << "    { 'Module': 'VoiceGroup', 'Name': 'Drums', 'Max Voices': 96, 'Fade Time': " << DrumReleaseFadeMs
        << " }";
    for (int drum = 0; drum < DrumCount; ++drum)
        if (isHihat(drum))
            out << ",\n    { 'Module': 'VoiceGroup', 'Name': " << quoted(DrumNames[size_t(drum)])
                << ", 'Max Voices': 8, 'Exclusive Group': 1, 'Fade Time': " << HihatChokeFadeMs << " }";
    out << "\n  ],\n";
}

// The alternate positions that play take `take` of a sound with `takes`
// alternates while the instrument cycles through `cycle` positions.
std::vector<int> positionsOf(int take, int takes, int cycle) {
    std::vector<int> positions;
    for (int p = 1; p <= cycle; ++p)
        if ((p - 1) % takes == take)
            positions.push_back(p);
    return positions;
}

// Keyswitch and alternate conditions: (kit And turn p1) Or (kit And turn p2)...
void writeConditions(std::ostringstream& out, int keyswitch, std::vector<int> const& positions) {
    std::string const kit = "{ 'Module': 'ConditionKeyswitch', 'From': " + std::to_string(keyswitch) +
                            ", 'To': " + std::to_string(keyswitch);
    out << "      'Conditions': [";
    if (positions.empty()) {
        out << " " << kit << " } ],\n";
        return;
    }
    for (size_t i = 0; i < positions.size(); ++i) {
        out << (i ? "," : "") << "\n        " << kit << ", 'Next Condition': 'And' },"
            << " { 'Module': 'ConditionAlternate', 'Position': " << positions[i] << ", 'Next Condition': 'Or' }";
    }
    out << "\n      ],\n";
}

void writeZones(std::ostringstream& out, std::vector<KitLayer> const& layers, KitSound const& sound, int key) {
    out << "      'Zones': [";
    bool first = true;
    for (auto const& layer : layers) {
        if (layer.highVel < layer.lowVel)
            continue;
        out << (first ? "" : ",") << "\n        { 'Module': 'Zone', 'Sample': " << quoted(layer.sample)
            << ", 'Root Key': " << key << ", 'Low Key': " << key << ", 'High Key': " << key
            << ", 'Low Vel': " << layer.lowVel << ", 'High Vel': " << layer.highVel;
        if (double const db = layer.volumeDb + sound.volumeDb; db != 0.0)
            out << ", 'Volume': " << number(std::clamp(db, -36.0, 36.0));
        if (sound.pan != 0.5)
            out << ", 'Pan': " << number(std::clamp(sound.pan, 0.0, 1.0));
        if (sound.tune != 0.0)
            out << ", 'Tune': " << number(sound.tune);
        out << " }";
        first = false;
    }
    out << "\n      ]\n";
}

// Each drum's envelope for the script's "decay": an ADSR multiplying the
// group's volume. Per note the script lifts its sustain to 1 (decay 100: the
// envelope stays exactly 1 and the hit plays as recorded) or leaves it at 0
// and moves the decay and release times down from their 16 s and 32 s
// through event parameter 0 (then the hit decays to silence and its voice
// ends). A note-off releases from where the hit is.
void writeDecayEnvelope(std::ostringstream& out) {
    out << "      'ModSources': [ { 'Module': 'ModSourceADSR', 'Name': 'Decay', 'Attack': 0, 'Hold': 0,"
           " 'Decay': 1, 'Sustain': 0, 'Release': 1, 'ModRoutings': [\n"
        << "        { 'Module': 'ModRouting', 'Source': 'Event Param 0', 'Dest': 'Decay', 'Depth': 1 },\n"
        << "        { 'Module': 'ModRouting', 'Source': 'Event Param 0', 'Dest': 'Release', 'Depth': 1 },\n"
        << "        { 'Module': 'ModRouting', 'Source': 'Event Param 1', 'Dest': 'Sustain', 'Depth': 1 } ] } ],\n"
        << "      'ModRoutings': [ { 'Module': 'ModRouting', 'Source': 'Mod 1', 'Dest': 'Volume', 'Depth': 1 } ],\n";
}

// The script's "filter": a low-pass on each drum group, driven for every
// group at once by one controller that the script sets (the instrument's
// parameter smoothing holds only a few entries, so moving each group's
// Cutoff would glide some and jump the others). The filter sits at 25 kHz
// with Resonance 16 % (Q about 0.7); the routing takes the controller
// inverted over 7 octaves (depth 0.824879² = 7·ln 2/ln 1250 of the cutoff
// range) and smooths it over 50 ms (Smooth 0.2329: 0.01·e^(6.909·s) s), so
// controller 0 leaves it open and 1 brings it down to 195 Hz. It starts
// bypassed: "filter" at 100 plays the kit as if the filter were not there.
// The script's curve and bypass switching are described in drums.txt; the
// script addresses the filter as the first of the group's chain, and the
// whole list stays on one line.
constexpr int KitFilterController = 102;

void writeKitFilter(std::ostringstream& out) {
    out << "      'Filters': [ { 'Module': 'FilterLP12', 'Bypass': 'On', 'Cutoff': 1, 'Resonance': 0.16,"
           " 'ModRoutings': [ { 'Module': 'ModRouting', 'Source': 'MIDI CC', 'CC': "
        << KitFilterController
        << ", 'Invert': 'On', 'Depth': 0.824879, 'Smooth': 0.2329, 'Dest': 'Cutoff' } ] } ],\n";
}

void writeArrayModules(std::ostringstream& out, char const* list, char const* module, std::vector<NamedData> const& files) {
    out << "  '" << list << "': [";
    for (size_t i = 0; i < files.size(); ++i) {
        out << (i ? "," : "") << "\n    { 'Module': '" << module << "', 'Name': " << quoted(files[i].name) << ", 'Data': [";
        for (size_t k = 0; k < files[i].data.size(); ++k)
            out << (k ? "," : "") << files[i].data[k];
        out << "] }";
    }
    out << "\n  ],\n";
}

// The drums' reverb: one effect bus with a convolution that every drum group
// feeds and that passes the dry kit unchanged (Dry 1 and Mix 0.5 give a dry
// gain of exactly 1). It starts bypassed with the second impulse (the
// hall); the script's "reverb" sets Wet and Bypass.
void writeReverbBus(std::ostringstream& out, std::string const& impulses) {
    out << "  'FX Busses': [ { 'Module': 'EffectBus', 'Name': 'Reverb', 'Effects': [\n"
        << "    { 'Module': 'EffectConvolution', 'Bypass': 1, 'Impulse': " << quoted(impulses)
        << ", 'Select Impulse': 2, 'Dry': 1, 'Wet': 0, 'Mix': 0.5 } ] } ],\n";
}

// A drum group's output: the reverb bus (effect bus 1) when there is one.
void writeReverbSend(std::ostringstream& out) { out << "      'Output': -1,\n"; }

}  // namespace

std::string describeInstrument(std::string const& name, std::vector<Kit> const& kits, DrumContent const* drums) {
    // Every note moves the instrument's round-robin turn through 1..cycle, so
    // a sound with n takes plays take (turn - 1) mod n.
    int cycle = 1;
    for (auto const& kit : kits)
        for (auto const& sound : kit.sounds)
            if (sound)
                cycle = std::max(cycle, int(sound->alternates.size()));

    std::ostringstream out;
    out << "{\n  'Module': 'Instrument',\n  'Name': " << quoted(name) << ",\n";
    if (!kits.empty())
        out << "  'Default Keyswitch': " << kits.front().keyswitch << ",\n";
    // Who made each kit: the description format has no comments, so the
    // credits travel in the instrument's free text for editors.
    std::string credits;
    for (auto const& kit : kits)
        if (!kit.credit.empty())
            credits += (credits.empty() ? "Kits: " : "; ") + kit.name + ": " + kit.credit;
    if (!credits.empty())
        out << "  'Editor Data': " << quoted(credits + ".") << ",\n";
    writeVoiceGroups(out);
    if (drums != nullptr) {
        writeArrayModules(out, "MIDI Files", "MidiFile", drums->midiFiles);
        writeArrayModules(out, "Data Files", "DataFile", drums->dataFiles);
        out << "  'Scripts': [ { 'Module': 'Script', 'Script Path': 'scripts/drums.txt', 'Script': " << quoted(drums->script) << " } ],\n";
    }
    bool const reverb = drums != nullptr && !drums->impulses.empty();
    if (reverb)
        writeReverbBus(out, drums->impulses);
    out << "  'Groups': [";
    bool firstGroup = true;
    for (auto const& kit : kits) {
        for (int drum = 0; drum < DrumCount; ++drum) {
            auto const& sound = kit.sounds[size_t(drum)];
            if (!sound)
                continue;
            int const takes = int(sound->alternates.size());
            for (int take = 0; take < takes; ++take) {
                std::string groupName = kit.name;
                groupName.append(" ").append(DrumNames[size_t(drum)]);
                if (takes > 1)
                    groupName.append(" ").append(std::to_string(take + 1));
                out << (firstGroup ? "" : ",") << "\n    {\n      'Module': 'Group', 'Name': " << quoted(groupName)
                    << ", 'Voice Group': " << (isHihat(drum) ? hihatVoiceGroup(drum) : DrumVoiceGroup) << ",\n";
                writeConditions(out, kit.keyswitch, takes > 1 ? positionsOf(take, takes, cycle) : std::vector<int>{});
                if (drums != nullptr)
                    writeDecayEnvelope(out);  // the script's "decay" drives it
                if (drums != nullptr)
                    writeKitFilter(out);  // the script's "filter" drives it
                if (reverb)
                    writeReverbSend(out);
                writeZones(out, sound->alternates[size_t(take)], *sound, FirstDrumKey + drum);
                out << "    }";
                firstGroup = false;
            }
        }
    }
    out << "\n  ]\n}\n";
    return out.str();
}

}  // namespace tarvo::content
