#pragma once
// Preallocated voices and the polyphony rules of voice groups: allocation with
// stealing, per-key limits, exclusive (choke) groups, and freeing.
//
// Threads: allocation, fading and freeing on the audio thread; growing the
// pool (updateMaxPolyphony, perVoiceExtraBuffer) on the message thread before
// audio starts or under the render lock.

#include <memory>
#include <vector>

#include "engine/model/Param.h"

namespace tarvo {

class Context;
class Group;
class StreamBuffer;
class Voice;
class VoiceGroup;

class VoicePool {
public:
    VoicePool();
    ~VoicePool();
    VoicePool(VoicePool const&) = delete;
    VoicePool& operator=(VoicePool const&) = delete;

    // The instrument's "Voice Groups" list descriptor (its first entry is voice group 0).
    void setVoiceGroups(ParamValue const* voiceGroups) { voiceGroups_ = voiceGroups; }
    // Grows the pool to M + M/10 + 10 voices, M = voice group 0's "Max Voices". Never shrinks.
    void updateMaxPolyphony();
    // true: voices created; false: voice group 0's "Max Voices".
    int getMaxPolyphony(bool created) const;
    void perVoiceExtraBuffer(int bytes);

    // A voice attached to `group`, voice group `voiceGroupIndex` (0: only voice
    // group 0) and key, ready for Voice::noteOn; null only before the pool has voices.
    Voice* allocVoice(Group* group, int voiceGroupIndex, double key, Context* context);
    void freeVoice(Voice* voice);
    void freeAll();
    void stopVoicesUsingSample(StreamBuffer const* buffer);

    VoiceGroup* voiceGroup(int index) const;
    int voiceGroupCount() const;
    Voice* sounding() const;  // head of voice group 0's list, newest first

private:
    void steal(VoiceGroup* vg, bool isGroupZero, double key);
    void detach(Voice* voice);
    Voice* takeForImmediateUse();

    std::vector<std::unique_ptr<Voice>> voices_;
    Voice* free_ = nullptr;
    Voice* sounding_ = nullptr;  // voice group 0's list
    int extraBytes_ = 0;
    uint32_t serial_ = 0;
    ParamValue const* voiceGroups_ = nullptr;
};

}  // namespace tarvo
