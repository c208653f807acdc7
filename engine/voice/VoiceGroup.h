#pragma once
// A shared voice budget: groups that name it draw their voices from it, with
// its stealing rule, per-key limit and exclusive (choke) group.

#include <cstdint>

#include "engine/model/Module.h"

namespace tarvo { class Voice; }

namespace tarvo {

class VoiceGroup : public Module {
public:
    enum Index {
        kModule, kName, kMaxVoices, kPerKeyVoices, kVoices, kVoiceStealing, kPreferReleased, kExclusiveGroup,
        kFadeTime, kCount
    };
    enum Stealing { Oldest, Newest, Highest, Lowest, Quietest };

    explicit VoiceGroup(Module* parent);
    void setParameter(int index, ParamValue& value) override;

    TextValue name;
    int32_t maxVoices = 32;
    int32_t perKeyVoices = 0;
    int32_t voices = 0;
    int32_t voiceStealing = Oldest;
    int32_t preferReleased = 1;
    int32_t exclusiveGroup = 0;
    int32_t fadeTime = 10;

    Voice* voiceList = nullptr;  // its sounding voices, newest first
};

}  // namespace tarvo
