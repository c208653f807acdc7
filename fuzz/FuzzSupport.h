#pragma once
// Shared by the fuzz targets: the engine's messages about the input it
// refuses go nowhere, so runs are neither slowed nor flooded by them.

#include "engine/model/TextSink.h"
#include "engine/script/ScriptLimits.h"

#include <cstdint>

namespace fuzz_support {

class SilentSink final : public tarvo::ITextSink {
public:
    void debugText(char const*, int) override {}
    void errorText(char const*, int) override {}
};

// Installs the silent sink (once per process).
inline void silenceEngineText() {
    static SilentSink sink;
    static bool const installed = (tarvo::setTextSink(&sink), true);
    (void)installed;
}

// Script bounds far below a host's, so each input runs in milliseconds.
inline tarvo::ScriptLimits scriptLimits(int64_t workPerRun, int tokens, int64_t arrayBytes) {
    tarvo::ScriptLimits limits;
    limits.maxWorkPerRun = workPerRun;
    limits.maxTokens = tokens;
    limits.maxArrayBytes = arrayBytes;
    return limits;
}

}  // namespace fuzz_support
