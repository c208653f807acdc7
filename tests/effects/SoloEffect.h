#pragma once
// One effect on its own two-channel bus, fed block by block from whole
// signals, for measuring responses against the formulas.

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/dsp/Bus.h"
#include "engine/dsp/effects/Effect.h"
#include "engine/model/Context.h"
#include "engine/model/ModuleFactory.h"

struct SoloEffect {
    explicit SoloEffect(char const* type, float rate = 44100.0f) : bus(nullptr, 2, 64) {
        context.setSampleRate(rate);
        effect.reset(static_cast<tarvo::Effect*>(tarvo::ModuleFactory::create(type, nullptr, -1)));
    }
    ~SoloEffect() { tarvo::Module::destruct(effect.release()); }
    void set(int index, double value) { effect->setNumber(index, value); }
    void start() { effect->initAudio(&context); }

    // Runs left/right through the effect in blocks of `block`; the outputs
    // replace the inputs. `between(sample)` runs before each block.
    template <class F>
    void run(std::vector<float>& left, std::vector<float>& right, int block, F between) {
        size_t const total = left.size();
        for (size_t at = 0; at < total; at += size_t(block)) {
            int const n = int(std::min(total - at, size_t(block)));
            between(int(at));
            std::copy_n(left.begin() + long(at), n, bus.channels[0]);
            std::copy_n(right.begin() + long(at), n, bus.channels[1]);
            bus.activeMask = 3;
            effect->renderAudio(&bus, n);
            std::copy_n(bus.channels[0], n, left.begin() + long(at));
            std::copy_n(bus.channels[1], n, right.begin() + long(at));
        }
    }
    void run(std::vector<float>& left, std::vector<float>& right, int block = 64) {
        run(left, right, block, [](int) {});
    }

    tarvo::Context context;
    tarvo::Bus bus;
    std::unique_ptr<tarvo::Effect> effect;
};
