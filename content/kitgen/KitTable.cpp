/*
 * Reads the JSON kit table and fills a FactoryContent with the kits to build, the recorded sample
 * files they use and the reasons any kit was left out. loadKitTable walks the "kits" array in
 * order, checks each keyswitch, and then either copies the sounds of synthKit or hands the entry
 * to loadRecordedKit. loadRecordedKit reads the kit folder's drumkit.xml, parses its instruments
 * and builds each mapped drum through recordedSound. Any failure stops the load with a message in
 * error, and out may then already hold the kits read before it.
 */
#include "content/kitgen/KitTable.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "content/kitgen/HydrogenKit.h"
#include "content/kitgen/SynthKit.h"

namespace tarvo::content {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Linear gain to decibels, floored at 0.001 so that a zero or negative gain gives -60 dB instead
// of the log of zero; gain 1 gives 0 dB and 0.5 about -6.02 dB.
double gainDb(double gain) { return 20.0 * std::log10(std::max(gain, 0.001)); }

// One line of text: runs of white space (line breaks included) become one blank.
std::string oneLine(std::string const& text) {
    // Leading blanks are never added because of the empty check below, so only a trailing blank
    // can remain.
    std::string out;
    for (char c : text) {
        bool const blank = std::isspace(static_cast<unsigned char>(c)) != 0;
        if (!blank)
            out += c;
        else if (!out.empty() && out.back() != ' ')
            out += ' ';
    }
    if (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// "GMRockKit by Glen MacArthur / Sebastian Moors, licence GPL": the kit's
// credit as its drumkit.xml words it.
std::string recordedKitCredit(HydrogenKitInfo const& info, std::string const& folder) {
    // Fields that are empty after collapsing fall back to the folder name or fixed wording, so the
    // credit always reads as a full phrase.
    std::string const name = oneLine(info.name), author = oneLine(info.author), license = oneLine(info.license);
    return (name.empty() ? folder : name) + " by " + (author.empty() ? "an author the kit does not name" : author) +
           ", licence " + (license.empty() ? "not named by the kit" : license);
}

constexpr char const* SynthKitCredit = "synthesized by tesk-kitgen (PM-TESK, GPL-3.0-or-later)";

// One drum sound from a recorded kit instrument: its layers keep their
// velocity splits; a lone sample is split into level bands.
KitSound recordedSound(HydrogenInstrument const& source, std::string const& folder, json const& mapping,
                       std::vector<double> const& singleLayerDb) {
    KitSound sound;
    sound.tune = mapping.value("tune", 0.0);
    // A trim against the drum's design level (the build levels every layer;
    // the kit's own instrument volume is not part of the design).
    sound.volumeDb = mapping.value("volume_db", 0.0);
    // The kit's pan runs -1..1 and is mapped to 0..1: -1 gives 0, 0 gives 0.5 and 1 gives 1; the
    // clamp bounds values outside that range.
    sound.pan = std::clamp((source.pan + 1.0) / 2.0, 0.0, 1.0);
    std::vector<KitLayer> layers;
    // A lone sample with a single_layer_db list is repeated once per entry in equal bands. With
    // three entries the bounds are 1/3, 2/3 and 1, giving 1..42, 43..84 and 85..127. Each band's
    // level is its entry plus the sample's own gain.
    if (source.layers.size() == 1 && !singleLayerDb.empty()) {
        std::vector<double> bounds;
        for (size_t i = 0; i < singleLayerDb.size(); ++i)
            bounds.push_back(double(i + 1) / double(singleLayerDb.size()));
        auto const ranges = velocityRanges(bounds);
        for (size_t i = 0; i < ranges.size(); ++i)
            layers.push_back({folder + "/" + source.layers[0].file, ranges[i].first, ranges[i].second,
                              singleLayerDb[i] + gainDb(source.layers[0].gain)});
    } else {
        // Each layer's max is its upper bound; velocityRanges returns one range per bound, so
        // ranges[i] belongs to layers[i].
        std::vector<double> bounds;
        for (auto const& l : source.layers)
            bounds.push_back(l.max);
        auto const ranges = velocityRanges(bounds);
        for (size_t i = 0; i < ranges.size(); ++i)
            layers.push_back({folder + "/" + source.layers[i].file, ranges[i].first, ranges[i].second,
                              gainDb(source.layers[i].gain)});
    }
    // Recorded sounds get a single alternate, so they have no round-robin variation.
    sound.alternates.push_back(std::move(layers));
    return sound;
}

// Returns false only on an error. It returns true with skipped set when the kit folder is missing
// and options do not require recorded kits.
bool loadRecordedKit(json const& entry, Kit& kit, KitTableOptions const& options, std::vector<double> const& singleLayerDb,
                     FactoryContent& out, bool& skipped, std::string& error) {
    std::string const folder = entry["hydrogen"].get<std::string>();
    fs::path const dir = fs::path(options.hydrogenDir) / folder;
    std::ifstream in(dir / "drumkit.xml", std::ios::binary);
    if (!in) {
        std::string const why = "kit \"" + kit.name + "\": " + (dir / "drumkit.xml").string() + " not found";
        // With requireRecorded a missing kit fails the whole table; otherwise the reason is
        // recorded and loadKitTable leaves the kit out.
        if (options.requireRecorded) {
            error = why + " (install the package hydrogen-data)";
            return false;
        }
        out.skipped.push_back(why);
        skipped = true;
        return true;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::vector<HydrogenInstrument> instruments;
    if (!parseHydrogenKit(text.str(), instruments, error)) {
        error = (dir / "drumkit.xml").string() + ": " + error;
        return false;
    }
    kit.credit = recordedKitCredit(readHydrogenKitInfo(text.str()), folder);
    auto const sounds = entry.find("sounds");
    if (sounds == entry.end() || !sounds->is_object()) {
        error = "kit \"" + kit.name + "\": \"sounds\" must map drum names to kit instruments";
        return false;
    }
    // Local to this kit: a sample file used by several drums is queued once, under the name
    // folder/file.
    std::set<std::string> files;
    for (auto const& [drum, mapping] : sounds->items()) {
        int const index = drumIndex(drum);
        if (index < 0 || !mapping.is_object() || !mapping.contains("from") || !mapping["from"].is_string()) {
            error = "kit \"" + kit.name + "\": \"" + drum + "\" is not a drum name with a \"from\" instrument";
            return false;
        }
        std::string const from = mapping["from"].get<std::string>();
        auto source = std::find_if(instruments.begin(), instruments.end(),
                                   [&](HydrogenInstrument const& i) { return i.name == from; });
        if (source == instruments.end()) {
            error = "kit \"" + kit.name + "\": " + folder + " has no instrument \"" + from + "\"";
            return false;
        }
        kit.sounds[size_t(index)] = recordedSound(*source, folder, mapping, singleLayerDb);
        for (auto const& l : source->layers)
            if (files.insert(l.file).second)
                out.samples.push_back({folder + "/" + l.file, (dir / l.file).string()});
    }
    return true;
}

}  // namespace

bool loadKitTable(std::string const& path, KitTableOptions const& options, FactoryContent& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    // Parsing with exceptions off yields a discarded value on malformed JSON, which the next check
    // reports.
    json const doc = json::parse(in, nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("kits") || !doc["kits"].is_array()) {
        error = path + ": not a kit table (a JSON object with \"kits\")";
        return false;
    }
    // at() and get<> throw json::exception for missing or mistyped fields; the handler turns that
    // into a message prefixed with the path.
    try {
        out.instrumentName = doc.value("instrument", std::string("Drums"));
        // With no single_layer_db, a one-layer instrument takes the else branch in recordedSound
        // and covers 1..127 with its one sample.
        std::vector<double> const singleLayerDb = doc.value("single_layer_db", std::vector<double>{});
        std::set<int> keyswitches;
        for (auto const& entry : doc["kits"]) {
            Kit kit;
            kit.name = entry.at("name").get<std::string>();
            kit.keyswitch = entry.at("keyswitch").get<int>();
            // Keyswitches must be 0..35, below FirstDrumKey, and no two kits may share one.
            if (kit.keyswitch < 0 || kit.keyswitch >= FirstDrumKey || !keyswitches.insert(kit.keyswitch).second) {
                error = "kit \"" + kit.name + "\": keyswitches must be distinct notes below the drum keys";
                return false;
            }
            bool skipped = false;
            // "synth" is checked first, so it wins when an entry has both it and "hydrogen".
            if (entry.value("synth", false)) {
                Kit synth = synthKit(kit.name, kit.keyswitch);
                // Only the sounds come from synthKit; the table's name and keyswitch stay.
                kit.sounds = synth.sounds;
                kit.credit = SynthKitCredit;
            } else if (entry.contains("hydrogen")) {
                if (!loadRecordedKit(entry, kit, options, singleLayerDb, out, skipped, error))
                    return false;
            } else {
                error = "kit \"" + kit.name + "\" needs \"synth\": true or a \"hydrogen\" folder";
                return false;
            }
            if (!skipped)
                out.kits.push_back(std::move(kit));
        }
    } catch (json::exception const& e) {
        error = path + ": " + e.what();
        return false;
    }
    // Also fails when every kit was skipped, even though out.skipped lists why.
    if (out.kits.empty()) {
        error = path + ": no kit left to build";
        return false;
    }
    return true;
}

}  // namespace tarvo::content
