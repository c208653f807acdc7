/*
 * Builds a sample container from a JSON manifest. readManifest resolves the instrument description
 * files and the sample files or folders it names, relative to the manifest's folder, and rejects
 * bad or duplicate entries before anything is written. buildContainer then drives
 * tarvo::ContainerWriter in a fixed order: begin with the header, the instruments and the sample
 * count, then one addSample per sample in manifest order, then finish. Everything goes to a
 * ".partial" file, which is renamed over the target only after all steps succeed.
 */
#include "tools/tesk-content/Build.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>
#include <unistd.h>

#include "engine/content/MonolithWriter.h"
#include "engine/content/TEContentManager.h"
#include "tools/tesk-content/SoundFiles.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace tesk {

namespace {

// One sample to store. name must be unique under poolKey, and compress only asks for compression,
// which buildContainer still skips for 32-bit data.
struct SampleEntry {
    std::string name;  // inside the container
    fs::path file;
    bool compress = true;
};

// patch is 0..255 and sampleStartsMsec is at most 60000; instruments carry the name and the full
// description text.
struct Manifest {
    int patch = 0;
    int sampleStartsMsec = 0;
    std::vector<tarvo::ContainerInstrument> instruments;
    std::vector<SampleEntry> samples;
};

std::string newUuid() {
    // Seeds from two random_device draws joined into 64 bits, then takes 128 bits from the
    // generator.
    std::random_device device;
    std::mt19937_64 rng((uint64_t(device()) << 32) ^ device());
    uint64_t const high = rng(), low = rng();
    char text[40];
    // Version 4 (random) with the RFC 4122 variant.
    snprintf(text, sizeof text, "%08x-%04x-4%03x-%04x-%012llx", unsigned(high >> 32), unsigned(high >> 16) & 0xFFFF,
             unsigned(high) & 0xFFF, unsigned(0x8000 | (low >> 48 & 0x3FFF)),
             (unsigned long long)(low & 0xFFFFFFFFFFFFull));
    return text;
}

bool isSoundFile(fs::path const& path) {
    std::string ext = path.extension().string();
    // Lowercasing the extension lets ".WAV" and ".Flac" count too.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".wav" || ext == ".aif" || ext == ".aiff" || ext == ".flac";
}

// Sample names compare like the engine's pool does: ASCII case-insensitive,
// with '/' and '\\' equal.
std::string poolKey(std::string name) {
    // Example: "Drums\Kick.WAV" gives "drums/kick.wav".
    for (char& c : name)
        c = c == '\\' ? '/' : char(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

bool readManifest(std::string const& path, Manifest& manifest, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open the manifest";
        return false;
    }
    // Parsing without exceptions yields a discarded value on syntax errors instead of throwing.
    json const doc = json::parse(in, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        error = "the manifest is not a JSON object";
        return false;
    }
    // Every relative path in the manifest resolves against this folder.
    fs::path const base = fs::path(path).parent_path();
    // Copies a string value into out; returns false, leaving out unchanged, when the key is
    // missing or not a string.
    auto text = [](json const& object, char const* key, std::string& out) {
        auto it = object.find(key);
        if (it == object.end() || !it->is_string())
            return false;
        out = it->get<std::string>();
        return true;
    };
    if (doc.contains("patch")) {
        // Negative or fractional numbers fail is_number_unsigned.
        if (!doc["patch"].is_number_unsigned() || doc["patch"].get<unsigned>() > 255) {
            error = "\"patch\" must be a number 0..255";
            return false;
        }
        manifest.patch = int(doc["patch"].get<unsigned>());
    }
    if (doc.contains("sample_starts_msec")) {
        if (!doc["sample_starts_msec"].is_number_unsigned()) {
            error = "\"sample_starts_msec\" must be a non-negative number";
            return false;
        }
        // Larger values are clamped to 60000 rather than rejected.
        manifest.sampleStartsMsec = int(std::min(doc["sample_starts_msec"].get<unsigned>(), 60000u));
    }
    auto instruments = doc.find("instruments");
    if (instruments == doc.end() || !instruments->is_array() || instruments->empty()) {
        error = "\"instruments\" must list at least one instrument";
        return false;
    }
    for (auto const& entry : *instruments) {
        tarvo::ContainerInstrument instrument;
        std::string file;
        if (!entry.is_object() || !text(entry, "name", instrument.name) || !text(entry, "file", file)) {
            error = "every instrument needs \"name\" and \"file\"";
            return false;
        }
        // Each instrument's description file is read whole, byte for byte, into instrument.text.
        std::ifstream description(base / file, std::ios::binary);
        if (!description) {
            error = "instrument \"" + instrument.name + "\": cannot read " + (base / file).string();
            return false;
        }
        std::ostringstream content;
        content << description.rdbuf();
        instrument.text = content.str();
        manifest.instruments.push_back(std::move(instrument));
    }
    auto samples = doc.find("samples");
    if (samples != doc.end() && !samples->is_array()) {
        error = "\"samples\" must be an array";
        return false;
    }
    // Without "samples" the loop runs over an empty array, so a manifest may list instruments
    // only.
    for (auto const& entry : samples != doc.end() ? *samples : json::array()) {
        bool compress = true;
        // "compress" is checked for any object entry before its kind is known, and defaults to
        // true.
        if (entry.is_object() && entry.contains("compress")) {
            if (!entry["compress"].is_boolean()) {
                error = "\"compress\" must be true or false";
                return false;
            }
            compress = entry["compress"].get<bool>();
        }
        std::string name, file, folder, prefix;
        if (entry.is_object() && text(entry, "file", file)) {
            // Without "name", the file's name, stripped of folders, becomes the sample name.
            if (!text(entry, "name", name))
                name = fs::path(file).filename().string();
            manifest.samples.push_back({name, base / file, compress});
        } else if (entry.is_object() && text(entry, "folder", folder)) {
            text(entry, "prefix", prefix);
            std::error_code ec;
            std::vector<fs::path> files;
            // Lists only the folder's top level; errors land in ec instead of throwing.
            for (auto const& item : fs::directory_iterator(base / folder, ec))
                if (item.is_regular_file() && isSoundFile(item.path()))
                    files.push_back(item.path());
            if (ec) {
                error = "cannot list folder " + (base / folder).string() + ": " + ec.message();
                return false;
            }
            // Sorting by path gives the samples a fixed order regardless of the directory listing
            // order.
            std::sort(files.begin(), files.end());
            for (auto const& f : files)
                manifest.samples.push_back({prefix + f.filename().string(), f, compress});
        } else {
            error = "every sample entry needs \"file\" (and optionally \"name\") or \"folder\"";
            return false;
        }
    }
    std::set<std::string> seen;
    for (auto const& s : manifest.samples) {
        // Names must be non-empty and shorter than BlobSampleIndex::NameBytes.
        if (s.name.empty() || s.name.size() >= tarvo::BlobSampleIndex::NameBytes) {
            error = "sample name \"" + s.name + "\" is empty or longer than 251 bytes";
            return false;
        }
        // insert reports false when an equal key is already in the set.
        if (!seen.insert(poolKey(s.name)).second) {
            error = "sample name \"" + s.name + "\" is used twice (names ignore case and slash direction)";
            return false;
        }
    }
    return true;
}

}  // namespace

int buildContainer(std::string const& manifestPath, std::string const& outputPath) {
    Manifest manifest;
    std::string error;
    if (!readManifest(manifestPath, manifest, error)) {
        fprintf(stderr, "tesk-content: %s: %s\n", manifestPath.c_str(), error.c_str());
        return 1;
    }
    // Write next to the target and rename at the end, so a failed build
    // never leaves a half-written container under the real name.
    std::string const partial = outputPath + ".partial";
    FILE* out = fopen(partial.c_str(), "wb");
    if (!out) {
        perror(partial.c_str());
        return 1;
    }
    // Every failure after the file is open goes through here: print the message, close and delete
    // the partial file, and return exit status 1. A leading newline on a terminal keeps the
    // message off the progress line.
    auto abandon = [&](std::string const& message) {
        fprintf(stderr, "%stesk-content: %s\n", isatty(2) ? "\n" : "", message.c_str());
        fclose(out);
        remove(partial.c_str());
        return 1;
    };

    tarvo::ContainerHeader header;
    header.major = 1;
    header.minor = 1;
    header.patch = manifest.patch;
    header.uuid = newUuid();
    header.sampleStartsMsec = manifest.sampleStartsMsec;
    tarvo::ContainerWriter writer(out);
    // Writer calls return 0 on success, otherwise an errno value for strerror.
    if (int code = writer.begin(header, manifest.instruments, manifest.samples.size()))
        return abandon(std::string("cannot write: ") + strerror(code));

    // Progress is shown only when stderr is a terminal.
    bool const progress = isatty(2);
    uint64_t compressedSamples = 0;
    for (size_t k = 0; k < manifest.samples.size(); ++k) {
        auto const& entry = manifest.samples[k];
        if (progress)
            fprintf(stderr, "\r\033[K[%zu/%zu] %s", k + 1, manifest.samples.size(), entry.name.c_str());
        tarvo::MonolithSample sample;
        if (!readSoundFile(entry.file.string(), sample, error))
            return abandon("sample \"" + entry.name + "\" (" + entry.file.string() + "): " + error);
        sample.name = entry.name;
        // 32-bit samples are always stored uncompressed; compressedSamples counts the ones that
        // were compressed.
        bool const compress = entry.compress && sample.bits != 32;
        compressedSamples += compress;
        if (int code = writer.addSample(sample, compress))
            return abandon("sample \"" + entry.name + "\": cannot write: " + strerror(code));
    }
    if (progress)
        fprintf(stderr, "\r\033[K");
    if (int code = writer.finish())
        return abandon(std::string("cannot finish: ") + strerror(code));
    // fclose is checked as well because buffered data is flushed there; the rename happens only
    // after it succeeds.
    if (fclose(out) != 0 || rename(partial.c_str(), outputPath.c_str()) != 0) {
        perror(outputPath.c_str());
        remove(partial.c_str());
        return 1;
    }
    printf("%s: version 1.1.%d, uuid %s, %zu instruments, %zu samples (%llu compressed), %llu bytes of samples\n",
           outputPath.c_str(), manifest.patch, header.uuid.c_str(), manifest.instruments.size(),
           manifest.samples.size(), (unsigned long long)compressedSamples,
           (unsigned long long)writer.samples()->sectionBytes());
    return 0;
}

}  // namespace tesk
