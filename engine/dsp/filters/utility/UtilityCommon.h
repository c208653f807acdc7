#pragma once
// What the per-voice utility processors share:
//
//  - stateMemory<M>(state, inputs): the filter's memory record M laid over the
//    floats of a FilterState after its modulation inputs (from an even float,
//    so doubles and pointers inside M are aligned). M must be trivially
//    copyable and fit; initMemory() placement-constructs it at note start.
//  - findHost(module): the instrument as an IEffectHost, found by walking the
//    module's parents (a filter sits in a group, the group in the instrument).
//    Null for a module made alone, as in tests.
//  - Extra VoiceInfo::getInfo codes the send needs: the voice's modulated
//    volume (including the centre pan factor 0.7071), its pan 0..1, its
//    group's output gain, each as a float, and the position of the piece
//    being rendered in the engine block (int). A voice that does not answer
//    gives null: the send then assumes volume 0.7071, pan 0.5, gain 1 and
//    the context's block offset.
//  - mixIntoBus(): adds a voice's samples into a bus channel at the piece's
//    offset; a channel that held no signal is zeroed first and marked active,
//    which is also what wakes a sleeping effect bus.
//  - FallbackRandom: xorshift32 for a module that has no instrument (tests);
//    inside an instrument every random number comes from its generator.
//
// Threads: audio thread (stateMemory, FallbackRandom); findHost at initAudio.

#include <cstdint>
#include <new>
#include <type_traits>

#include "engine/dsp/Bus.h"
#include "engine/dsp/EffectHost.h"
#include "engine/dsp/filters/Filter.h"
#include "engine/model/Context.h"

namespace tarvo {

enum VoiceMixInfo {
    InfoVolume = 4,       // float: modulated volume times the centre pan factor
    InfoPan = 5,          // float: modulated pan 0..1
    InfoGroupGain = 6,    // float: the group's output gain
    InfoPieceOffset = 7,  // int: where the rendered piece starts in the engine block
};

constexpr int memoryOffset(int inputs) { return (inputs + 1) & ~1; }

template <class M>
constexpr bool fitsState(int inputs) {
    return sizeof(M) <= sizeof(float) * size_t(FilterState::Values - memoryOffset(inputs));
}

template <class M>
M& stateMemory(FilterState* state, int inputs) {
    static_assert(std::is_trivially_copyable_v<M> && alignof(M) <= 8);
    return *std::launder(reinterpret_cast<M*>(state->values + memoryOffset(inputs)));
}

template <class M>
M& initMemory(FilterState* state, int inputs) {
    static_assert(std::is_trivially_copyable_v<M> && alignof(M) <= 8);
    return *new (state->values + memoryOffset(inputs)) M{};
}

inline IEffectHost* findHost(Module* module) {
    for (Module* m = module ? module->getParent() : nullptr; m != nullptr; m = m->getParent())
        if (auto* host = dynamic_cast<IEffectHost*>(m))
            return host;
    return nullptr;
}

// Adds source[i]·(from + step·(i + 1)) into `channel` of `bus` from `offset`.
inline void mixIntoBus(Bus& bus, int channel, int offset, float const* source, int n, float from, float step) {
    if (channel >= bus.channelCount || offset < 0 || offset >= bus.length)
        return;
    n = n < bus.length - offset ? n : bus.length - offset;
    float* out = bus.channels[channel];
    if (!bus.isActive(channel)) {
        for (int i = 0; i < bus.length; ++i)
            out[i] = 0.0f;
        bus.setActive(channel);
    }
    out += offset;
    if (step == 0.0f) {
        for (int i = 0; i < n; ++i)
            out[i] += source[i] * from;
    } else {
        for (int i = 0; i < n; ++i)
            out[i] += source[i] * (from + step * float(i + 1));
    }
}

// Where a voice's piece starts in the engine block.
inline int pieceOffset(VoiceInfo* voice, Context const* context) {
    if (voice != nullptr)
        if (auto const* offset = static_cast<int const*>(voice->getInfo(InfoPieceOffset)))
            return *offset;
    return context != nullptr ? context->blockOffset : 0;
}

// Random bits for a module without an instrument (31 bits, like the
// instrument's generator).
struct FallbackRandom {
    uint32_t state = 0x9E3779B9u;
    uint32_t next31() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state >> 1;
    }
};

}  // namespace tarvo
