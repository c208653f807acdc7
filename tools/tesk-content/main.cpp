// tesk-content: the content author's tool.
//   tesk-content build MANIFEST -o FILE.blob
//   tesk-content info FILE.blob
//   tesk-content verify FILE.blob
//   tesk-content extract FILE.blob NAME -o FILE.wav

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/content/ContainerSampleReader.h"
#include "engine/content/TEBlobFileReader.h"
#include "engine/content/TEContentManager.h"
#include "engine/model/Description.h"
#include "engine/model/Module.h"
#include "engine/model/TextSink.h"
#include "tools/tesk-content/Build.h"
#include "tools/tesk-content/SoundFiles.h"
#include "tesk/Version.h"

namespace {

// Returns 2, the exit code main uses for every malformed command line.
int usage() {
    fprintf(stderr,
            "usage: tesk-content build MANIFEST -o FILE.blob\n"
            "       tesk-content info FILE.blob\n"
            "       tesk-content verify FILE.blob\n"
            "       tesk-content extract FILE.blob NAME -o FILE.wav\n");
    return 2;
}

// Engine messages go to standard error so that they never mix with reports.
class StderrSink final : public tarvo::ITextSink {
public:
    // Engine debug text is dropped; only errors are shown.
    void debugText(char const*, int) override {}
    void errorText(char const* text, int line) override {
        // A negative line means the message has no line number to append.
        if (line >= 0)
            fprintf(stderr, " %s (line: %d)\n", text, line);
        else
            fprintf(stderr, "%s\n", text);
    }
};

// Keeps the objects a container needs alive together. The adapter points at the reader, and the
// content manager uses the adapter. The member order destroys the content manager first, then the
// adapter, then the reader. The object must not move after open, because it hands out pointers to
// its own members.
struct OpenContainer {
    tarvo::TEBlobFileReader reader;
    std::unique_ptr<tarvo::BlobAccessAdapter> adapter;
    tarvo::TEContentManager content;
    // The sample records that open fills. It stays empty if open fails.
    std::vector<tarvo::BlobSampleIndex> index;

    // Prints the reason before returning false. A path the reader rejects goes through perror. A
    // container that fails to initialise or to list its samples shows the content manager's last
    // error.
    bool open(std::string const& path) {
        if (!reader.setPath(path)) {
            perror(path.c_str());
            return false;
        }
        adapter = std::make_unique<tarvo::BlobAccessAdapter>(&reader);
        content.setBlobAccessAdapter(adapter.get());
        if (!content.initialise() || !content.getSampleIndex(&index)) {
            fprintf(stderr, "tesk-content: %s: %s\n", path.c_str(), content.lastError().c_str());
            return false;
        }
        return true;
    }
};

// Decodes a sample in pieces so that memory stays bounded for long samples.
bool decodeSample(tarvo::IContentManager& content, tarvo::BlobSampleIndex const& record, std::vector<float>* keep) {
    tarvo::ContainerSampleReader reader(content, record);
    // Pieces are 65536 frames. With `keep` null, only one piece's buffer of frames times channels
    // floats is held at a time.
    constexpr int Piece = 256 * 256;
    std::vector<float> buffer;
    for (int start = 0; start < record.frames; start += Piece) {
        int const end = std::min(record.frames, start + Piece);
        // The last piece may be short: 150000 frames give pieces ending at 65536, 131072 and
        // 150000.
        buffer.resize(size_t(end - start) * record.channels);
        // Any failing piece stops the decode, and `keep` may then hold only the earlier pieces.
        if (!reader.readFloats(buffer.data(), start, end))
            return false;
        // With `keep` set, every piece is appended, so the whole sample ends up there in frame
        // order.
        if (keep)
            keep->insert(keep->end(), buffer.begin(), buffer.end());
    }
    return true;
}

// Prints the header fields, each instrument's size and totals over all samples. Returns 1 only
// when the container does not open.
int info(std::string const& path) {
    OpenContainer c;
    if (!c.open(path))
        return 1;
    auto& content = c.content;
    printf("version      %d.%d.%d\n", content.versionMajor(), content.versionMinor(), content.versionPatch());
    printf("uuid         %s\n", content.getContentSetUUID().c_str());
    printf("instruments  %zu\n", content.instruments().size());
    for (auto const& instrument : content.instruments())
        printf("  %-40s %10d bytes\n", instrument.name.c_str(), instrument.size);
    // The totals are 64-bit so that sums over many samples do not wrap.
    unsigned long long frames = 0, decoded = 0, compressed = 0, stored = 0;
    int compressedCount = 0;
    for (auto const& r : c.index) {
        frames += unsigned(r.frames);
        // The uncompressed size follows from the format: 48000 stereo 24-bit frames give 48000*2*3
        // = 288000 bytes.
        decoded += (unsigned long long)r.frames * r.channels * (r.bits / 8);
        if (r.compressed) {
            ++compressedCount;
            // Compressed samples add header plus data size; plain samples add data plus start
            // size.
            compressed += r.headerSize + r.dataSize;
        } else {
            stored += r.dataSize + r.startSize;
        }
    }
    printf("samples      %zu (%d compressed)\n", c.index.size(), compressedCount);
    printf("total frames %llu\n", frames);
    printf("audio bytes  %llu uncompressed, %llu stored (%llu in compressed samples, %llu plain)\n", decoded,
           compressed + stored, compressed, stored);
    return 0;
}

// Sample names as the engine's sample pool compares them: ASCII letters in
// either case and both slashes are alike.
std::string sampleKey(char const* name) {
    // For example, "Kit\Snare.WAV" and "kit/snare.wav" give the same key.
    std::string key(name);
    for (char& ch : key)
        ch = ch == '\\' ? '/' : char(std::tolower(static_cast<unsigned char>(ch)));
    return key;
}

// The first zone in the tree whose sample the container does not hold, or null.
char const* missingZoneSample(tarvo::Module* module, std::set<std::string> const& held, int depth = 0) {
    // Gives up below 64 levels of nesting and treats anything deeper as having no missing sample.
    if (module == nullptr || depth > 64)
        return nullptr;
    // A zone without a Sample parameter, or with an empty name, never counts as missing.
    if (module->isType("Zone")) {
        int const index = module->findParameter("Sample");
        char const* name = index >= 0 ? module->getText(index) : nullptr;
        if (name != nullptr && name[0] != 0 && held.count(sampleKey(name)) == 0)
            return name;
    }
    // Only list-type parameters hold child modules. Children are searched depth first in list
    // order, and the first missing name found is returned.
    for (int i = 0; i < module->getParameterCount(); ++i) {
        if (module->getParameterList()[i].type != tarvo::Param::Modules)
            continue;
        if (tarvo::ModuleList* list = module->getList(i)) {
            for (tarvo::Module* child : *list)
                if (char const* missing = missingZoneSample(child, held, depth + 1))
                    return missing;
        }
    }
    return nullptr;
}

// Runs three checks and fails with exit code 1 at the first problem. Each instrument state must
// deserialize, each zone's sample must be held, and each sample must decode in full.
int verify(std::string const& path) {
    OpenContainer c;
    if (!c.open(path))
        return 1;
    // Keys of all held samples, normalised the same way zone names are before the lookup.
    std::set<std::string> held;
    for (auto const& record : c.index)
        held.insert(sampleKey(record.name));
    for (auto const& name : c.content.getInstrumentIdentifiers()) {
        std::string const text = c.content.getInstrumentState(name);
        // An empty state is handled like one that fails to deserialize.
        tarvo::Module* module = text.empty() ? nullptr : tarvo::deserialize(text.c_str(), nullptr);
        if (!module) {
            fprintf(stderr, "tesk-content: %s: instrument \"%s\" does not read\n", path.c_str(), name.c_str());
            return 1;
        }
        if (char const* missing = missingZoneSample(module, held)) {
            fprintf(stderr, "tesk-content: %s: instrument \"%s\" plays sample \"%s\", which the container does not hold\n",
                    path.c_str(), name.c_str(), missing);
            // The module is destructed on both the failing and the passing path.
            tarvo::Module::destruct(module);
            return 1;
        }
        tarvo::Module::destruct(module);
    }
    // Runs only after every instrument passes. Decoding without `keep` holds one piece per sample.
    for (auto const& record : c.index) {
        if (!decodeSample(c.content, record, nullptr)) {
            fprintf(stderr, "tesk-content: %s: sample \"%s\" does not decode\n", path.c_str(), record.name);
            return 1;
        }
    }
    printf("%s: %zu instruments and %zu samples are fine\n", path.c_str(), c.content.instruments().size(),
           c.index.size());
    return 0;
}

// Exports the first sample whose name matches exactly as a WAV at the sample's own width. Unlike
// verify, case and slash direction matter here. Returns 1 when nothing matches or a read or write
// fails.
int extract(std::string const& path, std::string const& name, std::string const& output) {
    OpenContainer c;
    if (!c.open(path))
        return 1;
    for (auto const& record : c.index) {
        if (name != record.name)
            continue;
        std::string error;
        // Float samples and plain integer samples are read back as raw bytes. Only compressed
        // integer samples take the decode path further down.
        if (record.bits == 32 || !record.compressed) {
            // Stored samples go back byte for byte.
            uint64_t const bytes = uint64_t(record.frames) * record.channels * (record.bits / 8);
            std::vector<uint8_t> raw(bytes);
            tarvo::ContainerSampleReader reader(c.content, record);
            // Sizes above UINT32_MAX are refused because the byte count is passed as 32 bits.
            if (bytes > UINT32_MAX || !reader.readBytes(raw.data(), 0, uint32_t(bytes))) {
                fprintf(stderr, "tesk-content: sample \"%s\" cannot be read\n", name.c_str());
                return 1;
            }
            std::vector<int> integers;
            std::vector<float> floats;
            size_t const values = size_t(record.frames) * record.channels;
            if (record.bits == 32) {
                floats.resize(values);
                std::memcpy(floats.data(), raw.data(), values * 4);
            } else {
                int const width = record.bits / 8;
                for (size_t i = 0; i < values; ++i) {
                    uint8_t const* p = raw.data() + i * width;
                    // Assembles a value of 2 or 3 bytes, low byte first.
                    uint32_t v = p[0] | (p[1] << 8) | (width == 3 ? p[2] << 16 : 0);
                    // Shifting up and then arithmetically down sign-extends: the 24-bit bytes FF
                    // FF FF give 0xFFFFFF, which becomes -1.
                    integers.push_back(int32_t(v << (32 - record.bits)) >> (32 - record.bits));
                }
            }
            // writeWav takes an integer rate, so the float rate is rounded. `floats` is empty for
            // integer samples and `integers` is empty for float ones, and writeWav reads only the
            // one that matches bits.
            if (!tesk::writeWav(output, record.channels, int(std::lround(record.sampleRate)), record.bits,
                                record.frames, integers.data(), floats.data(), error)) {
                fprintf(stderr, "tesk-content: %s: %s\n", output.c_str(), error.c_str());
                return 1;
            }
            return 0;
        }
        std::vector<float> decoded;
        if (!decodeSample(c.content, record, &decoded)) {
            fprintf(stderr, "tesk-content: sample \"%s\" does not decode\n", name.c_str());
            return 1;
        }
        // Decoded values are exact multiples of 2^-(bits-1): scale back.
        std::vector<int> integers(decoded.size());
        // scale is 2^(bits-1), which is 32768 at 16 bits, so a decoded 0.5 becomes 16384.
        float const scale = std::ldexp(1.0f, record.bits - 1);
        for (size_t i = 0; i < decoded.size(); ++i)
            integers[i] = int(std::lrint(decoded[i] * scale));
        if (!tesk::writeWav(output, record.channels, int(std::lround(record.sampleRate)), record.bits, record.frames,
                            integers.data(), nullptr, error)) {
            fprintf(stderr, "tesk-content: %s: %s\n", output.c_str(), error.c_str());
            return 1;
        }
        return 0;
    }
    // Reached only when no record name matches.
    fprintf(stderr, "tesk-content: %s: no sample named \"%s\"\n", path.c_str(), name.c_str());
    return 1;
}

}  // namespace

// Engine messages go to standard error for the whole run before dispatching. Each command checks
// its argument count and whether -o was given; any other combination prints usage.
int main(int argc, char** argv) {
    if (tesk::printVersionIfAsked(argc, argv, "tesk-content"))
        return 0;
    StderrSink sink;
    tarvo::setTextSink(&sink);
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string output;
    // Only the first -o and its value are removed, wherever they appear. A later -o stays among
    // the arguments and so fails the count checks.
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "-o") {
            output = args[i + 1];
            args.erase(args.begin() + long(i), args.begin() + long(i) + 2);
            break;
        }
    }
    if (args.empty())
        return usage();
    std::string const& command = args[0];
    if (command == "build" && args.size() == 2 && !output.empty())
        return tesk::buildContainer(args[1], output);
    if (command == "info" && args.size() == 2 && output.empty())
        return info(args[1]);
    if (command == "verify" && args.size() == 2 && output.empty())
        return verify(args[1]);
    if (command == "extract" && args.size() == 3 && !output.empty())
        return extract(args[1], args[2], output);
    return usage();
}
