#pragma once
// What effect buses, effects and effect modulators need from the instrument
// that owns them: destination buses, its random generator and its controller
// table. The instrument implements it; tests plug in a small stand-in, so the
// effect code builds and tests without the voice engine.
//
// Threads: audio thread (render path), message thread for forgetSubtree.

#include <cstdint>

namespace tarvo {

class Bus;
class Module;

class IEffectHost {
public:
    // The bus an output code names (0 default output, n > 0 output bus n,
    // n < 0 effect bus -n); output buses multiply `gain` by the master gain.
    virtual Bus* getBus(int output, float& gain) const = 0;
    // 31 random bits from the instrument's generator.
    virtual uint32_t nextRandom() = 0;
    // Where the normalised value of a controller lives (0..127, 128 pitch bend,
    // 129 channel aftertouch); never null for a valid number.
    virtual float const* controllerSlot(int controller) const = 0;
    // Sets controller 0..127 from inside the engine (normalised value 0..1).
    virtual void writeController(int controller, float normalized) = 0;
    // The module is about to be destroyed: forget every reference into it.
    virtual void forgetSubtree(Module* root) = 0;

protected:
    ~IEffectHost() = default;
};

}  // namespace tarvo
