#pragma once
// Shared by the fuzz targets: the engine's messages about the input it
// refuses go nowhere, so runs are neither slowed nor flooded by them.

#include "engine/model/TextSink.h"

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

}  // namespace fuzz_support
