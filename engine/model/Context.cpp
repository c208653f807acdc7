/*
 * Allocates the two scratch pools in the constructor and frees them in the destructor. Buffers are
 * handed out stack-like: take gives the next free slot and return just lowers the count, so
 * buffers must be returned in reverse order of taking. They are not re-zeroed on return. setTempo
 * and setSampleRate recompute the beat timing and bump syncCounter.
 */
#include "engine/model/Context.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace tarvo {
namespace {

// One zeroed, 16-byte aligned block carved into `count` buffers of `frames` floats.
void carve(float*& memory, float**& buffers, int count, int frames) {
    // For pool A: 8 buffers × 128 frames × 4 bytes = 4096 bytes in one block.
    size_t const bytes = sizeof(float) * size_t(count) * size_t(frames);
    memory = static_cast<float*>(::operator new(bytes, std::align_val_t{16}));
    std::memset(memory, 0, bytes);
    buffers = new float*[count];
    for (int i = 0; i < count; ++i)
        buffers[i] = memory + size_t(i) * size_t(frames);
}

void release(float* memory, float** buffers) {
    ::operator delete(memory, std::align_val_t{16});
    delete[] buffers;
}

}  // namespace

Context::Context() {
    carve(scratchMemoryA, scratchA, scratchCountA, ScratchFramesA);
    carve(scratchMemoryB, scratchB, scratchCountB, ScratchFramesB);
    setTempo(120.0);
    syncCounter = 1;
}

Context::~Context() {
    release(scratchMemoryA, scratchA);
    release(scratchMemoryB, scratchB);
}

void Context::setTempo(double bpm) {
    tempo = bpm;
    // At 120 bpm and 44100 Hz: 120 / 2,646,000 beats per sample, so 22050 samples per beat.
    beatsPerSample = tempo / (double(sampleRate) * 60.0);
    // A zero tempo gives 0 samples per beat instead of a division by zero.
    samplesPerBeat = beatsPerSample > 0.0 ? 1.0 / beatsPerSample : 0.0;
    ++syncCounter;
}

void Context::setSampleRate(float rate) {
    // Zero, negative and NaN rates are ignored.
    if (!(rate > 0.0f))
        return;
    sampleRate = rate;
    samplePeriod = 1.0f / rate;
    // Recomputes the beat values for the new rate and bumps syncCounter.
    setTempo(tempo);
}

float* Context::takeScratchA() { return scratchInUseA < scratchCountA ? scratchA[scratchInUseA++] : nullptr; }
void Context::returnScratchA() { if (scratchInUseA > 0) --scratchInUseA; }
float* Context::takeScratchB() { return scratchInUseB < scratchCountB ? scratchB[scratchInUseB++] : nullptr; }
void Context::returnScratchB() { if (scratchInUseB > 0) --scratchInUseB; }

}  // namespace tarvo
