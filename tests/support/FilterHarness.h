#pragma once
// One chain module outside a voice: a bare Filter made by the registry, a
// stand-in voice that answers its VoiceInfo questions, and render helpers over
// plain channel vectors. Enough to test a filter, utility or generator alone.

#include <cmath>
#include <memory>
#include <vector>

#include "engine/dsp/filters/Filter.h"
#include "engine/model/Context.h"
#include "engine/model/ModuleFactory.h"

namespace filter_harness {

// The voice as the filter sees it. Pitch in octaves; memory sized on demand
// (memoryBytes < 0: as much as the filter asks for, 0: none).
struct FakeVoice : tarvo::VoiceInfo {
    float pitch = 0.0f;
    bool keptAlive = false;
    tarvo::Context* context = nullptr;
    void const* event = nullptr;
    int key = 60;
    int velocity = 100;
    std::vector<float> memory;  // floats keep the buffer aligned for float use
    int memoryBytes = -1;
    std::vector<std::pair<int, float>> modSourceWrites;

    float const* getPitch(bool keepAlive) override {
        keptAlive = keptAlive || keepAlive;
        return &pitch;
    }
    void const* getInfo(int what) const override {
        switch (what) {
            case InfoContext: return context;
            case InfoEvent: return event;
            case InfoKey: return &key;
            case InfoVelocity: return &velocity;
            default: return nullptr;
        }
    }
    void* getMemoryBuffer(int bytes) override {
        if (memoryBytes >= 0 && bytes > memoryBytes)
            return nullptr;
        if (memory.size() * sizeof(float) < size_t(bytes))
            memory.assign((size_t(bytes) + sizeof(float) - 1) / sizeof(float), 0.0f);
        return memory.data();
    }
    void setModSource(int index, float value) override { modSourceWrites.emplace_back(index, value); }
};

struct FilterRig {
    explicit FilterRig(char const* type, float sampleRate = 44100.0f) {
        context.setSampleRate(sampleRate);
        voice.context = &context;
        filter.reset(static_cast<tarvo::Filter*>(tarvo::ModuleFactory::create(type, nullptr, -1)));
    }
    ~FilterRig() {
        if (started)
            filter->free(&state);
        tarvo::Module::destruct(filter.release());
    }
    FilterRig(FilterRig const&) = delete;
    FilterRig& operator=(FilterRig const&) = delete;

    void set(int index, double value) { filter->setNumber(index, value); }
    // Note start, as a voice does it.
    void start(int maxBlock = 64) {
        filter->initAudio(&context, maxBlock);
        state = {};
        state.filter = filter.get();
        filter->init(&state, &voice, context.samplePeriod);
        started = true;
    }
    // Renders `channels` in place in blocks of `block`; returns the channel
    // count the chain would see afterwards. Buffers must hold two channels
    // when the filter may widen a mono voice.
    int render(std::vector<std::vector<float>>& channels, int channelCount, int block = 64) {
        size_t const n = channels[0].size();
        std::vector<float*> pointers(channels.size());
        for (size_t at = 0; at < n; at += size_t(block)) {
            int const len = int(std::min(n - at, size_t(block)));
            for (size_t c = 0; c < channels.size(); ++c)
                pointers[c] = channels[c].data() + at;
            int count = channelCount;
            filter->render(&state, pointers.data(), len, count);
            if (at + size_t(block) >= n)
                return count;
        }
        return channelCount;
    }
    float& input(int i) { return state.values[i]; }

    tarvo::Context context;
    FakeVoice voice;
    std::unique_ptr<tarvo::Filter> filter;
    tarvo::FilterState state;
    bool started = false;
};

// A sine of `hz` at `rate`, `n` samples.
inline std::vector<float> sine(double hz, double rate, size_t n, double amplitude = 1.0) {
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = float(amplitude * std::sin(2.0 * 3.14159265358979323846 * hz * double(i) / rate));
    return out;
}

// RMS of the second half of a signal (past the filter's settling).
inline double settledRms(std::vector<float> const& x) {
    double sum = 0.0;
    size_t const from = x.size() / 2;
    for (size_t i = from; i < x.size(); ++i)
        sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(x.size() - from));
}

}  // namespace filter_harness
