#include "engine/voice/Instrument.h"

#include "engine/model/TextSink.h"

namespace tarvo {
namespace {

constexpr uint32_t Reinit = 0xC0000000u;
constexpr uint32_t Locked = 0x20000000u;

constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, Param::String, Param::StyleFixed, "Instrument", nullptr},
    {"Name", nullptr, 0, 0, 0, 0, 1, Param::String, Param::StylePlain, nullptr, nullptr},
    {"Blob Number", nullptr, 0, 1, 999, 0, 1, Param::Integer, Param::StylePlain, "None", nullptr},
    {"Blob Path", nullptr, 0, 0, 0, 0, 1, Param::String, Param::StylePlain, nullptr, nullptr},
    {"Volume", "dB", -100, 0.629960525, 12.04, 0, 1, Param::Normalized, Param::StyleCubeDb, nullptr, nullptr},
    {"Tune", nullptr, -36, 0, 36, 0, 1, Param::Real, Param::StyleDecimals2, nullptr, nullptr},
    {"Output", nullptr, 1, 1, 999, 0, 1, Param::Integer, Param::StylePlain, nullptr, nullptr},
    {"Voices", nullptr, 0, 0, 999, 0, 1, Param::Integer, Param::StyleStatus, nullptr, nullptr},
    {"Sustain Pedal", nullptr, 0, 1, 3, 0, 1, Param::Integer, Param::StylePlain, "Off|On|Latch|Damper", nullptr},
    {"Glide", nullptr, 0, 0, 2, 0, 1, Param::Integer, Param::StylePlain, "Off|On|Auto", nullptr},
    {"Default Keyswitch", nullptr, 0, 36, 127, 0, 1, Param::Integer, Param::StyleNote, nullptr, nullptr},
    {"Pitch Bend Range", "semi", 0, 12, 96, 0, 1, Param::Integer, Param::StylePlain, nullptr, nullptr},
    {"Active Events", nullptr, 0, 0, 99999, 0, 1, Param::Integer, Param::StyleStatus, nullptr, nullptr},
    {"Script Defines", nullptr, 0, 0, 0, 0, 1, Param::String, Param::StylePlain, nullptr, nullptr},
    {"Overview Size", "points", 0, 0, 4000, 0, 1, Param::Integer, Param::StylePlain, "-", nullptr},
    {"Version", nullptr, 0, 0, 0, 0, 1, Param::String, Param::StyleInternal, nullptr, nullptr},
    {"Editor Data", nullptr, 0, 0, 0, 0, 1, Param::String, Param::StyleInternal, nullptr, nullptr},
    {"Groups", nullptr, 0, 0, 0, Reinit, 0, Param::Modules, Param::StylePlain, nullptr, nullptr},
    {"Mappings", nullptr, 0, 0, 0, Reinit, 0, Param::Modules, Param::StylePlain, nullptr, nullptr},
    {"Voice Groups", nullptr, 0, 0, 0, Reinit, 0, Param::Modules, Param::StylePlain, nullptr, nullptr},
    {"FX Busses", nullptr, 0, 0, 0, Locked, 0, Param::Modules, Param::StylePlain, nullptr, nullptr},
    {"Wavetables", nullptr, 0, 0, 0, Reinit, 0, Param::Modules, Param::StylePlain, nullptr, nullptr},
    {"MIDI Files", nullptr, 0, 0, 0, Locked, 0, Param::Modules, Param::StylePlain, nullptr, nullptr},
    {"Data Files", nullptr, 0, 0, 0, Locked, 0, Param::Modules, Param::StylePlain, nullptr, nullptr},
    {"Scripts", nullptr, 0, 0, 0, Reinit, 0, Param::Modules, Param::StylePlain, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Param::Integer, 0, nullptr, nullptr},
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == Instrument::kCount + 1);

}  // namespace

Instrument::Instrument(Module* parent) : Module(parent) {
    void* const storage[] = {nullptr, &name, &blobNumber, &blobPath, &volume, &tune, &output, &voices,
                             &sustainPedal, &glide, &defaultKeyswitch, &pitchBendRange, &activeEvents,
                             &scriptDefines, &overviewSize, &version, &editorData, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    static_assert(sizeof(storage) / sizeof(storage[0]) == kCount);
    initParams(kParams, storage, false);
    version.set(EngineVersion);
}

Instrument::~Instrument() { destroyChildren(); }

void Instrument::setParameter(int index, ParamValue& value) { storeClamped(index, value); }

int64_t Instrument::versionNumber(char const* text) {
    if (text == nullptr)
        return 0;
    int64_t parts[3] = {0, 0, 0};
    int part = 0;
    for (char const* p = text; *p != 0; ++p) {
        if (*p == '.') {
            if (++part == 3)
                break;
        } else if (*p >= '0' && *p <= '9' && parts[part] < 100000) {
            parts[part] = parts[part] * 10 + (*p - '0');
        }
    }
    return parts[0] * 65536 + parts[1] * 256 + parts[2];
}

bool Instrument::checkVersion() const {
    if (version.get() == nullptr)
        return true;
    if (versionNumber(version.get()) <= versionNumber(EngineVersion))
        return true;
    debugText(version.get());
    errorText("Instrument version is later than 1.1.8!");
    return false;
}

}  // namespace tarvo
