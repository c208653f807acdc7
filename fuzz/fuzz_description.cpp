// Feeds arbitrary text to the description reader. Whatever it accepts must
// write back to a text that reads again and writes back identically.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/model/Description.h"
#include "engine/model/Module.h"
#include "fuzz/FuzzSupport.h"

namespace {

std::string writeText(tarvo::Module* module) {
    int length = 0;
    char* text = tarvo::serialize(module, length);
    std::string result(text, size_t(length));
    delete[] text;
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    fuzz_support::silenceEngineText();
    std::string text(reinterpret_cast<char const*>(data), size);
    tarvo::Module* module = tarvo::deserialize(text.c_str(), nullptr);
    if (module == nullptr)
        return 0;
    std::string const first = writeText(module);
    tarvo::Module::destruct(module);

    tarvo::Module* again = tarvo::deserialize(first.c_str(), nullptr);
    if (again == nullptr)
        std::abort();  // the writer produced something the reader refuses
    std::string const second = writeText(again);
    tarvo::Module::destruct(again);
    if (second != first)
        std::abort();  // writing is not a fixed point
    return 0;
}
