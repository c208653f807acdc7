#pragma once
// The root of a module tree: lists of groups, mappings, voice groups, effect
// buses, wavetables, MIDI files, data files and scripts. Its parent is the
// sample pool. Event handling and rendering grow here with the voice engine.

#include <cstdint>

#include "engine/model/Module.h"

namespace tarvo {

class Instrument : public Module {
public:
    enum Index {
        kModule, kName, kBlobNumber, kBlobPath, kVolume, kTune, kOutput, kVoices, kSustainPedal, kGlide,
        kDefaultKeyswitch, kPitchBendRange, kActiveEvents, kScriptDefines, kOverviewSize, kVersion,
        kEditorData, kGroups, kMappings, kVoiceGroups, kFxBusses, kWavetables, kMidiFiles, kDataFiles,
        kScripts, kCount
    };

    // The description version this engine writes and fully understands.
    static constexpr char const* EngineVersion = "1.1.8";

    explicit Instrument(Module* parent);
    ~Instrument() override;
    void setParameter(int index, ParamValue& value) override;

    // False (with a message) when the instrument's "Version" is later than the engine's.
    bool checkVersion() const;
    // major * 65536 + minor * 256 + patch of a version text; null reads as 0.
    static int64_t versionNumber(char const* text);

    TextValue name;
    int32_t blobNumber = 1;
    TextValue blobPath;
    double volume = 0.0;
    double tune = 0.0;
    int32_t output = 1;
    int32_t voices = 0;
    int32_t sustainPedal = 1;
    int32_t glide = 0;
    int32_t defaultKeyswitch = 36;
    int32_t pitchBendRange = 12;
    int32_t activeEvents = 0;
    TextValue scriptDefines;
    int32_t overviewSize = 0;
    TextValue version;
    TextValue editorData;
};

}  // namespace tarvo
