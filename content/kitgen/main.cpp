// tesk-kitgen: generates the sources of the factory content.
//   tesk-kitgen content --kits FILE.json --out DIR [--hydrogen DIR] [--require-recorded]
//                       [--script FILE --phrases DIR]
//       writes the synthesized kit's samples, the instrument description (with
//       the drum script and the phrase library when given), the manifest for
//       `tesk-content build` and one demo groove per kit
//   tesk-kitgen phrases DIR
//       checks a phrase library and prints its characters, styles and counts
//   tesk-kitgen groove [--bars N] [--tempo BPM] [--keyswitch KEY] -o FILE.mid
//       writes a drum groove alone (for benchmarks and tests)

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <sndfile.h>
#include <string>
#include <vector>

#include "content/kitgen/DemoGroove.h"
#include "content/kitgen/DrumContent.h"
#include "content/kitgen/Impulses.h"
#include "content/kitgen/KitDescription.h"
#include "content/kitgen/KitLevels.h"
#include "content/kitgen/KitTable.h"
#include "content/kitgen/SynthKit.h"
#include "tesk/Version.h"

namespace {

namespace fs = std::filesystem;
using namespace tarvo::content;

int usage() {
    fprintf(stderr,
            "usage: tesk-kitgen content --kits FILE.json --out DIR [--hydrogen DIR] [--require-recorded]\n"
            "                           [--script FILE --phrases DIR]\n"
            "       tesk-kitgen phrases DIR\n"
            "       tesk-kitgen groove [--bars N] [--tempo BPM] [--keyswitch KEY] -o FILE.mid\n");
    // Returns 1 so callers can return it directly as the exit status.
    return 1;
}

bool writeFile(fs::path const& path, void const* data, size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<char const*>(data), std::streamsize(size));
    // The stream state covers both a failed open and a failed write.
    if (!out) {
        fprintf(stderr, "tesk-kitgen: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

bool writeWav24(fs::path const& path, SampleAudio const& sample) {
    SF_INFO info{};
    info.samplerate = sample.rate;
    info.channels = sample.channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        fprintf(stderr, "tesk-kitgen: %s: %s\n", path.c_str(), sf_strerror(nullptr));
        return false;
    }
    // Full scale stays full scale: no sample is clipped by the conversion.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // sample.frames holds interleaved values, so the frame count is values / channels. max(…, 1)
    // guards against zero channels.
    sf_count_t const frames = sf_count_t(sample.frames.size()) / std::max(sample.channels, 1);
    // Succeeds only if libsndfile writes every frame.
    bool const ok = sf_writef_float(file, sample.frames.data(), frames) == frames;
    sf_close(file);
    if (!ok)
        fprintf(stderr, "tesk-kitgen: cannot write %s\n", path.c_str());
    return ok;
}

// File names for a kit: lower case letters and digits, others as '-'.
std::string fileStem(std::string const& kitName) {
    std::string out;
    for (char c : kitName)
        out += std::isalnum(static_cast<unsigned char>(c)) ? char(std::tolower(static_cast<unsigned char>(c))) : '-';
    return out;
}

bool readText(std::string const& path, std::string& out) {
    // Opened in binary mode so the text reaches the parser byte for byte. The function fails only
    // if the file cannot be opened.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    out = text.str();
    return true;
}

void printLibrary(PhraseLibrary const& library) {
    for (auto const& c : library.characters) {
        printf("%-12s %d/%d", c.title.c_str(), c.numerator, c.denominator);
        for (auto const& s : c.styles) {
            int n = 0;
            for (auto const& p : s.slots)
                n += p.has_value();
            // The number of the style's 14 slots that hold a phrase.
            printf("  %s: %d", s.title.c_str(), n);
        }
        printf("\n");
    }
    printf("%zu characters, %d phrases\n", library.characters.size(), library.phraseCount());
}

int makeContent(std::string const& kitsPath, fs::path const& outDir, KitTableOptions const& options,
                std::string const& scriptPath, std::string const& phraseDir) {
    FactoryContent content;
    std::string error;
    // Any failure stops with exit status 1. Files already written stay in the output folder.
    if (!loadKitTable(kitsPath, options, content, error)) {
        fprintf(stderr, "tesk-kitgen: %s\n", error.c_str());
        return 1;
    }
    // Kits that were left out are reported but are not an error.
    for (auto const& why : content.skipped)
        fprintf(stderr, "tesk-kitgen: left out %s\n", why.c_str());

    // Every sample cleaned and measured, the kits levelled to them; the
    // cleaned samples are what the container holds.
    std::vector<SampleAudio> prepared;
    if (!prepareKitSamples(content, prepared, error)) {
        fprintf(stderr, "tesk-kitgen: %s\n", error.c_str());
        return 1;
    }
    nlohmann::json samples = nlohmann::json::array();
    for (auto const& s : prepared) {
        fs::path file = outDir / "samples" / s.name;
        file.replace_extension(".wav");
        std::error_code ec;
        // Errors here are ignored. A folder that cannot be created shows up as a write failure in
        // writeWav24.
        fs::create_directories(file.parent_path(), ec);
        if (!writeWav24(file, s))
            return 1;
        // The manifest lists each written file under the sample's container name.
        samples.push_back({{"file", file.string()}, {"name", s.name}});
    }
    // The drums' reverb plays impulse responses we synthesize ourselves.
    if (!scriptPath.empty()) {
        // Impulses are written only with a drum script, the same condition that later fills
        // drums.impulses.
        for (auto const& impulse : synthesizeImpulses()) {
            fs::path const file = outDir / "samples" / (impulse.name + ".wav");
            std::error_code ec;
            fs::create_directories(file.parent_path(), ec);
            if (!writeWav24(file, impulse))
                return 1;
            samples.push_back({{"file", file.string()}, {"name", impulse.name}});
        }
    }

    DrumContent drums;
    bool const withDrums = !scriptPath.empty();
    if (withDrums) {
        std::string scriptTemplate;
        PhraseLibrary library;
        if (!readText(scriptPath, scriptTemplate)) {
            fprintf(stderr, "tesk-kitgen: cannot read %s\n", scriptPath.c_str());
            return 1;
        }
        // The phrase folder is read only when a script is given; main rejects a script without
        // phrases and phrases without a script.
        if (!readPhraseFolder(phraseDir, library, error) ||
            !buildDrumContent(scriptTemplate, content.kits, library, drums, error)) {
            fprintf(stderr, "tesk-kitgen: %s\n", error.c_str());
            return 1;
        }
        drums.impulses = impulseList();
        printf("tesk-kitgen: %zu characters, %d phrases\n", library.characters.size(), library.phraseCount());
    }
    // Without a script the description gets no drum content at all (a null pointer).
    std::string const description = describeInstrument(content.instrumentName, content.kits, withDrums ? &drums : nullptr);
    if (!writeFile(outDir / "TEInstrument.desc", description.data(), description.size()))
        return 1;
    // One instrument whose description file is named relative to the manifest, plus every sample
    // written above.
    nlohmann::json const manifest = {
        {"instruments", {{{"name", content.instrumentName}, {"file", "TEInstrument.desc"}}}},
        {"samples", samples},
    };
    std::string const manifestText = manifest.dump(2) + "\n";
    if (!writeFile(outDir / "manifest.json", manifestText.data(), manifestText.size()))
        return 1;

    // One groove per kit, and the list of kits (file stem and keyswitch, one
    // kit a line) for scripts that render them.
    std::string kitList;
    for (auto const& kit : content.kits) {
        std::string const stem = fileStem(kit.name);
        // Every kit gets the same 8-bar groove at tempo 100; only the keyswitch changes, and it is
        // also written to kits.txt.
        auto const midi = writeMidiFile(grooveNotes({8, 100.0, kit.keyswitch}), 100.0, GrooveTicksPerQuarter);
        if (!writeFile(outDir / ("demo-" + stem + ".mid"), midi.data(), midi.size()))
            return 1;
        kitList += stem + " " + std::to_string(kit.keyswitch) + "\n";
    }
    if (!writeFile(outDir / "kits.txt", kitList.data(), kitList.size()))
        return 1;
    printf("tesk-kitgen: %zu kits, %zu samples in %s\n", content.kits.size(), samples.size(), outDir.c_str());
    return 0;
}

bool parseNumber(char const* text, double lo, double hi, double& out) {
    char* end = nullptr;
    out = std::strtod(text, &end);
    // The whole text must be a number within [lo, hi]: "12x" and "" fail, and "4.5" passes (then
    // --bars truncates it to 4).
    return end != text && *end == 0 && out >= lo && out <= hi;
}

}  // namespace

int main(int argc, char** argv) {
    // Checked before the command, so a version request succeeds with any other arguments.
    if (tesk::printVersionIfAsked(argc, argv, "tesk-kitgen"))
        return 0;
    if (argc < 2)
        return usage();
    std::string const command = argv[1];
    if (command == "content") {
        std::string kits, out, script, phrases;
        KitTableOptions options;
        // Default folder, replaced by --hydrogen.
        options.hydrogenDir = "/usr/share/hydrogen/data/drumkits";
        for (int i = 2; i < argc; ++i) {
            std::string const a = argv[i];
            if (a == "--kits" && i + 1 < argc)
                kits = argv[++i];
            else if (a == "--out" && i + 1 < argc)
                out = argv[++i];
            else if (a == "--hydrogen" && i + 1 < argc)
                options.hydrogenDir = argv[++i];
            else if (a == "--script" && i + 1 < argc)
                script = argv[++i];
            else if (a == "--phrases" && i + 1 < argc)
                phrases = argv[++i];
            else if (a == "--require-recorded")
                options.requireRecorded = true;
            else
                return usage();
        }
        // --kits and --out are required; --script and --phrases must come together or not at all.
        if (kits.empty() || out.empty() || script.empty() != phrases.empty())
            return usage();
        return makeContent(kits, out, options, script, phrases);
    }
    // Exactly one argument, the folder. Any other count falls through to usage.
    if (command == "phrases" && argc == 3) {
        PhraseLibrary library;
        std::string error;
        if (!readPhraseFolder(argv[2], library, error)) {
            fprintf(stderr, "tesk-kitgen: %s\n", error.c_str());
            return 1;
        }
        printLibrary(library);
        return 0;
    }
    if (command == "groove") {
        GrooveOptions options;
        std::string out;
        for (int i = 2; i < argc; ++i) {
            std::string const a = argv[i];
            double value = 0;
            // argv[++i] consumes the value even if it fails to parse. Then no other branch matches
            // the option, so a bad value ends in usage.
            if (a == "--bars" && i + 1 < argc && parseNumber(argv[++i], 1, 10000, value))
                options.bars = int(value);
            else if (a == "--tempo" && i + 1 < argc && parseNumber(argv[++i], 10, 1000, value))
                options.tempo = value;
            else if (a == "--keyswitch" && i + 1 < argc && parseNumber(argv[++i], 0, 127, value))
                options.keyswitch = int(value);
            else if (a == "-o" && i + 1 < argc)
                out = argv[++i];
            else
                return usage();
        }
        if (out.empty())
            return usage();
        // Options that were not given keep their GrooveOptions defaults.
        auto const midi = writeMidiFile(grooveNotes(options), options.tempo, GrooveTicksPerQuarter);
        return writeFile(out, midi.data(), midi.size()) ? 0 : 1;
    }
    return usage();
}
