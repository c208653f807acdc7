// Feeds arbitrary text to the script compiler and runs what compiles: "on init"
// and then every other callback once, each with a small work bound. Scripts
// come from the content file, so no input may crash, hang or exhaust the host.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/script/CompiledScript.h"
#include "engine/script/Parser.h"
#include "engine/script/ScriptInterface.h"
#include "engine/script/VM.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    fuzz_support::silenceEngineText();
    if (size > 65536)
        return 0;
    std::string const source(reinterpret_cast<char const*>(data), size);  // stops at a NUL in use
    tarvo::ScriptLimits const limits = fuzz_support::scriptLimits(2000000, 200000, 16 << 20);
    tarvo::ScriptInterface names;
    tarvo::CompiledScript compiled;
    tarvo::Parser parser(limits);
    char status[tarvo::SCRIPT_STRING_BYTES] = {};
    if (!parser.parse(source.c_str(), "A,B", &names, nullptr, compiled, status))
        return 0;
    tarvo::VM vm;
    vm.setStatusText(status);
    vm.setProgram(&compiled);
    vm.setInterface(&names);
    vm.setLimits(limits);
    for (int type = 0; type < tarvo::SCRIPT_CALLBACK_TYPES; ++type) {
        int position = compiled.callbackEntries[type];
        // Follow waits a few times, as the event layer would resume them.
        for (int resumes = 0; position > 0 && resumes < 4; ++resumes) {
            int wait = 0;
            position = vm.run(position, wait);
        }
    }
    return 0;
}
