#pragma once
// The render context shared by every module of one engine instance: sample
// rate, tempo, transport, block bookkeeping and small scratch buffers.
//
// Threads: created and sized on the message thread; during rendering only the
// audio thread writes it (transport sync runs at block start on that thread).

#include <cstdint>

namespace tarvo {

class Bus;

class Context {
public:
    static constexpr int ScratchCountA = 8;
    static constexpr int ScratchFramesA = 128;
    static constexpr int ScratchCountB = 8;
    static constexpr int ScratchFramesB = 64;

    Context();
    ~Context();
    Context(Context const&) = delete;
    Context& operator=(Context const&) = delete;

    void setTempo(double bpm);
    void setSampleRate(float rate);

    // Scratch buffers (zeroed, 16-byte aligned). Null when the pool is empty.
    float* takeScratchA();
    void returnScratchA();
    float* takeScratchB();
    void returnScratchB();

    int scratchCountA = ScratchCountA;
    int scratchInUseA = 0;
    float** scratchA = nullptr;
    float* scratchMemoryA = nullptr;
    int scratchCountB = ScratchCountB;
    int scratchInUseB = 0;
    float** scratchB = nullptr;
    float* scratchMemoryB = nullptr;

    Bus** outputs = nullptr;  // owned by the facade
    int outputCount = 0;

    float sampleRate = 44100.0f;
    float samplePeriod = 1.0f / 44100.0f;
    int timeSigNumerator = 4;
    int timeSigDenominator = 4;
    bool playing = false;
    int renderBlockSize = 64;
    // The host renders faster than real time: work prepared in the
    // background is waited for, so renders repeat exactly. Audio thread.
    bool offlineRendering = false;
    int blockOffset = 0;
    double tempo = 120.0;
    double beatsPerSample = 120.0 / (60.0 * 44100.0);
    double samplesPerBeat = 22050.0;
    double barStart = 0.0;
    double scriptBarStart = -1.0;
    double songPosition = 0.0;
    int64_t sampleCounter = 0;  // 64-bit: never wraps in a session
    int32_t syncCounter = 1;
};

}  // namespace tarvo
