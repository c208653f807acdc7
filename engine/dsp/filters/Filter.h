#pragma once
// The per-voice chain's contract. A Filter module holds settings; each voice
// holds one FilterState per chain slot with that voice's modulation inputs
// (first, one per modulatable parameter in table order) and the filter's
// memory. The voice's routings accumulate into the inputs every slice; the
// filter reads them in render and resets them: additive inputs to 0,
// multiplicative ones to 1. A filter sees its voice only through VoiceInfo,
// so the DSP code depends on nothing of the voice engine.
//
// Threads: init, render and free run on the audio thread; settings change on
// the message thread or as single stores on the audio thread.

#include <cstdint>

#include "engine/model/Module.h"

namespace tarvo {

class Filter;

struct FilterState {
    static constexpr int Values = 46;

    Filter* filter = nullptr;
    // Modulation inputs first, then the filter's memory.
    float values[Values] = {};
};

// The voice as a filter sees it.
class VoiceInfo {
public:
    enum Info { InfoContext = 0, InfoEvent = 1, InfoKey = 2, InfoVelocity = 3 };

    virtual ~VoiceInfo() = default;
    // The voice's current pitch in octaves (key, tune and pitch modulation),
    // updated every slice; `keepAlive` keeps a voice whose sample has ended
    // playing while a generator uses the pitch.
    virtual float const* getPitch(bool keepAlive) = 0;
    // 0 the Context, 1 the ScriptEvent, 2 the note's key, 3 its velocity (as
    // pointers to them; key and velocity are ints, 0..127).
    virtual void const* getInfo(int what) const = 0;
    // The voice's extra buffer when it holds at least `bytes`, else null.
    virtual void* getMemoryBuffer(int bytes) = 0;
    // index < 0: event parameter -index - 1; index >= 0: controller `index`.
    virtual void setModSource(int index, float value) = 0;
};

class Filter : public Module {
public:
    static constexpr int RoutingsIndex = 2;  // the ModRoutings list of every chain module

    explicit Filter(Module* parent) : Module(parent) {}
    ~Filter() override { destroyChildren(); }

    virtual void initAudio(class Context* context, int maxBlock);
    // Note start: clears the state, sets the multiplicative inputs to 1.
    virtual void init(FilterState* state, VoiceInfo* voice, float samplePeriod) = 0;
    // Processes `n` frames of `channels` in place; may change the channel count.
    virtual void render(FilterState* state, float** channels, int n, int& channelCount) = 0;
    virtual void free(FilterState* state);
    virtual int getRequiredMemoryBufferBytes() const;

    ModuleList* routings() const { return getList(RoutingsIndex); }
    // Modulation inputs, computed from the parameter table when it is bound.
    int modInputCount() const { return modInputs_; }
    bool inputMultiplies(int input) const {
        return input >= 0 && input < 64 && ((multiplyMask_ >> input) & 1u) != 0;
    }
    // Fresh inputs for the next slice: additive 0, multiplicative 1.
    void resetInputs(FilterState* state) const;

protected:
    // Binds the table (see Module::initParams) and counts the modulation inputs.
    void initParams(Param const* table, void* const* storage, bool applyDefaults);

private:
    int modInputs_ = 0;
    uint64_t multiplyMask_ = 0;
};

}  // namespace tarvo
