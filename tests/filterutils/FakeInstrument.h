#pragma once
// A stand-in for the instrument above a chain module: the buses a send or a
// downmix mixes into, a counting random generator, and a sample zone the
// modulation waveform reads. The filter under test gets it as its parent.

#include <memory>
#include <vector>

#include "engine/dsp/Bus.h"
#include "engine/dsp/EffectHost.h"
#include "engine/dsp/filters/utility/WaveformSource.h"
#include "engine/model/Module.h"

namespace filterutils {

struct FakeInstrument : tarvo::Module, tarvo::IEffectHost, tarvo::IWaveformSource {
    FakeInstrument() : tarvo::Module(nullptr) {
        for (int i = 0; i < 2; ++i)
            effectBuses.push_back(std::make_unique<tarvo::Bus>(nullptr, 2, 64));
        output = std::make_unique<tarvo::Bus>(nullptr, 2, 64);
        for (auto* bus : {effectBuses[0].get(), effectBuses[1].get(), output.get()})
            bus->activeMask = 0;
    }

    // Effect buses -1 and -2, anything else the output with the master gain.
    tarvo::Bus* getBus(int code, float& gain) const override {
        if (code < 0 && -code <= int(effectBuses.size()))
            return effectBuses[size_t(-code - 1)].get();
        gain *= masterGain;
        return output.get();
    }
    uint32_t nextRandom() override {
        ++randomCalls;
        state = state * 1103515245u + 12345u;
        return state >> 1;
    }
    float const* controllerSlot(int) const override { return &controller; }
    void writeController(int, float value) override { controller = value; }
    void forgetSubtree(tarvo::Module*) override {}

    bool acquireWaveform(int mappingNumber, tarvo::VoiceInfo const&, int keyOffset,
                         tarvo::WaveformRegion& region) override {
        askedMapping = mappingNumber;
        askedOffset = keyOffset;
        if (mappingNumber != 1)
            return false;
        region = zone;
        region.sample = &frames;
        ++held;
        return true;
    }
    void readWaveformFrame(tarvo::WaveformRegion const& region, int64_t frame, float* out) override {
        if (frame < region.start || frame >= region.start + region.length)
            ++readsOutside;
        size_t const at = size_t(frame) * size_t(region.channels);
        out[0] = frames.at(at);
        if (region.channels == 2)
            out[1] = frames.at(at + 1);
    }
    void releaseWaveform(tarvo::WaveformRegion& region) override {
        region.sample = nullptr;
        --held;
    }

    std::vector<std::unique_ptr<tarvo::Bus>> effectBuses;
    std::unique_ptr<tarvo::Bus> output;
    float masterGain = 0.5f;
    int randomCalls = 0;
    uint32_t state = 1;
    float controller = 0.0f;

    std::vector<float> frames;  // interleaved like the region's channels
    tarvo::WaveformRegion zone;
    int askedMapping = 0;
    int askedOffset = -99;
    int held = 0;
    int readsOutside = 0;
};

}  // namespace filterutils
