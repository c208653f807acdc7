// tesk-desc: checks and formats instrument description files.
//
//   tesk-desc check FILE    read FILE, print the engine's messages; exit 1 on error
//   tesk-desc format FILE   write FILE's canonical text to standard output
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/model/Description.h"
#include "engine/model/Module.h"
#include "engine/model/TextSink.h"
#include "engine/voice/Instrument.h"
#include "tesk/Version.h"

namespace {

// Files above 256 MiB are refused before any content is read.
constexpr std::streamoff MaxDescriptionBytes = 256ll * 1024 * 1024;

// Prints like the default sinks and remembers the line of the first failure.
class ToolSink : public tarvo::ITextSink {
public:
    explicit ToolSink(FILE* out) : out_(out) {}
    void debugText(char const* text, int line) override { print(text, line); }
    void errorText(char const* text, int line) override {
        print(text, line);
        // Only the first error sets the line. A number after "at line " in the text wins, else the
        // sink's line argument, else 0.
        if (firstErrorLine < 0) {
            char const* at = std::strstr(text, "at line ");
            firstErrorLine = at ? std::atoi(at + 8) : (line >= 0 ? line : 0);
        }
    }
    // Stays -1 until the first error arrives.
    int firstErrorLine = -1;

private:
    void print(char const* text, int line) {
        if (line >= 0)
            std::fprintf(out_, " %s (line: %d)\n", text, line);
        else
            std::fprintf(out_, "%s\n", text);
    }
    FILE* out_;
};

// Reads the whole file into `text`. Prints the reason and returns false when the file cannot be
// opened, is too large, reads short or contains a NUL byte.
bool readFile(char const* path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "tesk-desc: cannot open %s\n", path);
        return false;
    }
    in.seekg(0, std::ios::end);
    std::streamoff const size = in.tellg();
    if (size < 0 || size > MaxDescriptionBytes) {
        std::fprintf(stderr, "tesk-desc: %s is not a readable description (size)\n", path);
        return false;
    }
    in.seekg(0);
    text.assign(size_t(size), '\0');
    in.read(text.data(), size);
    if (in.gcount() != size) {
        std::fprintf(stderr, "tesk-desc: short read on %s\n", path);
        return false;
    }
    // A NUL would silently cut the text short once it is passed on through c_str().
    if (text.find('\0') != std::string::npos) {
        std::fprintf(stderr, "tesk-desc: %s contains a NUL byte: not a description\n", path);
        return false;
    }
    return true;
}

int usage() {
    std::fprintf(stderr,
                 "usage: tesk-desc check FILE    read a description and report its errors\n"
                 "       tesk-desc format FILE   print the description's canonical text\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (tesk::printVersionIfAsked(argc, argv, "tesk-desc"))
        return 0;
    if (argc != 3)
        return usage();
    std::string const command = argv[1];
    if (command != "check" && command != "format")
        return usage();
    std::string text;
    if (!readFile(argv[2], text))
        return 1;

    // Messages go to stderr when the canonical text owns stdout.
    ToolSink sink(command == "format" ? stderr : stdout);
    // The sink is installed before deserialize so parse errors reach it and set firstErrorLine. It
    // is removed before it goes out of scope.
    tarvo::setTextSink(&sink);
    tarvo::Module* module = tarvo::deserialize(text.c_str(), nullptr);
    int status = 0;
    if (module == nullptr) {
        int const line = sink.firstErrorLine > 0 ? sink.firstErrorLine : 1;
        std::fprintf(stderr, "%s:%d: error: not a valid instrument description\n", argv[2], line);
        status = 1;
    } else if (command == "check") {
        // Only an Instrument gets the version check; other module types go straight to ok.
        if (auto* instrument = dynamic_cast<tarvo::Instrument*>(module); instrument && !instrument->checkVersion())
            std::fprintf(stderr, "%s: warning: written by a later engine version\n", argv[2]);
        std::printf("%s: ok (%s)\n", argv[2], module->getTypeName());
    } else {
        int length = 0;
        // Exactly `length` bytes are written, so the buffer needs no terminator.
        char* canonical = tarvo::serialize(module, length);
        std::fwrite(canonical, 1, size_t(length), stdout);
        delete[] canonical;
    }
    // Called on all three paths, including with null after a failed parse.
    tarvo::Module::destruct(module);
    tarvo::setTextSink(nullptr);
    return status;
}
