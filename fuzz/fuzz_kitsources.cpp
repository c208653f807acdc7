// Any text as the content builder's sources: a drum kit's drumkit.xml and a
// phrase library text. Each is read or refused with a message; nothing is
// read outside the text. Phrase texts name MIDI files relative to a folder
// that does not exist, so the file system plays no part.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "content/kitgen/HydrogenKit.h"
#include "content/kitgen/PhraseLibrary.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    std::string const text(reinterpret_cast<char const*>(data), size);
    std::string error;

    (void)tarvo::content::readHydrogenKitInfo(text);
    std::vector<tarvo::content::HydrogenInstrument> instruments;
    if (!tarvo::content::parseHydrogenKit(text, instruments, error) && error.empty())
        __builtin_trap();

    error.clear();
    tarvo::content::PhraseLibrary library;
    if (!tarvo::content::parsePhraseText(text, "/nonexistent-fuzz-folder", "fuzz.txt", library, error) &&
        error.empty())
        __builtin_trap();
    return 0;
}
