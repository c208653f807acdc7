#pragma once
// An instrument read from a description, with a render context and two
// stereo output buses: enough engine to push signal into effect buses, render
// them block by block and look at what reaches the outputs.

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/dsp/Bus.h"
#include "engine/dsp/EffectBus.h"
#include "engine/dsp/effects/Effect.h"
#include "engine/dsp/effects/EffectMod.h"
#include "engine/model/Context.h"
#include "engine/model/Description.h"
#include "engine/voice/Instrument.h"
#include "engine/voice/SamplePool.h"
#include "engine/voice/VoicePool.h"

struct EffectRig {
    static constexpr int Frames = tarvo::EffectBus::BlockFrames;

    explicit EffectRig(std::string const& description, float sampleRate = 44100.0f) {
        pool.adoptVoicePool(new tarvo::VoicePool, [](tarvo::VoicePool* p) { delete p; });
        context.setSampleRate(sampleRate);
        for (int i = 0; i < 2; ++i) {
            outputBuses.push_back(std::make_unique<tarvo::Bus>(nullptr, 2, Frames));
            outputTable[i] = outputBuses.back().get();
        }
        context.outputs = outputTable;
        context.outputCount = 2;
        instrument = static_cast<tarvo::Instrument*>(tarvo::deserialize(description.c_str(), &pool));
        if (instrument != nullptr) {
            instrument->seedRandom(12345);
            instrument->initAudio(&context);
        }
    }
    ~EffectRig() { tarvo::Module::destruct(instrument); }

    tarvo::EffectBus* bus(int i) const {
        return static_cast<tarvo::EffectBus*>(instrument->getList(tarvo::Instrument::kFxBusses)->at(i));
    }
    tarvo::Effect* effect(int busIndex, int i) const {
        return static_cast<tarvo::Effect*>(bus(busIndex)->getList(tarvo::EffectBus::kEffects)->at(i));
    }
    tarvo::Bus& output(int i) const { return *outputTable[i]; }

    // Writes a block into channels 0 and 1 of a bus (adding to what is there).
    static void feed(tarvo::Bus& target, float const* left, float const* right, int n) {
        for (int c = 0; c < 2; ++c) {
            float const* source = c == 0 ? left : right;
            if (!target.isActive(c))
                std::fill(target.channels[c], target.channels[c] + Frames, 0.0f);
            for (int i = 0; i < n; ++i)
                target.channels[c][i] += source[i];
            target.setActive(c);
        }
    }
    static void feedConstant(tarvo::Bus& target, float value, int n) {
        std::vector<float> block(static_cast<size_t>(n), value);
        feed(target, block.data(), block.data(), n);
    }

    // One engine block: outputs start empty, the effect buses render, the clock moves.
    void render(int n = Frames) {
        for (auto& out : outputBuses)
            out->activeMask = 0;
        instrument->renderEffects(n);
        context.sampleCounter += n;
        context.songPosition += n * context.beatsPerSample;
    }

    tarvo::SamplePool pool;
    tarvo::Context context;
    std::vector<std::unique_ptr<tarvo::Bus>> outputBuses;
    tarvo::Bus* outputTable[2] = {};
    tarvo::Instrument* instrument = nullptr;
};

// An instrument with the given effect buses ("{...},{...}").
inline std::string instrumentWith(std::string const& buses) {
    return "{ 'Module':'Instrument', 'Name':'fx', 'FX Busses':[ " + buses + " ] }";
}
