#pragma once
// A set of waves given by their spectra, rendered for playback at every
// resolution, for FilterWavetableOsc.
//
// "Waves" list: [H, W, then W waves × H words]. H harmonics per wave (a power
// of two, 1…1024), W waves (1…1024), H·W at most MaxWords. Word j of a wave
// holds harmonic j + 1 (there is no DC term): its low signed 16-bit half is
// the cosine part, its high half the sine part, each scaled by 2⁻¹⁶. A wave
// plays as 4·Σ(a·cos + b·sin), so the default saw, square and triangle peak at
// ±1. The top harmonic H is the Nyquist term of the longest level; only its
// sine part survives the half-sample rotation and it is weighted by 1.55.
// Lists that break these rules are refused with a message and the previous
// rendering stays. Storing element 0 of "Waves" starts a new list (a
// description writes the list from its first element on).
//
// A new wavetable holds H = 32, W = 4: saw, square, triangle, sine.
//
// Spectra come from the "Waves" list, the presets and the editing members;
// there is no import of spectra from audio (nothing asks for one, and its
// analysis would have no agreed form).
//
// Rendering (`update`): every wave at lengths 2H, H, … 2, the level of length t
// holding harmonics up to t/2 with each harmonic k boosted by 1 + (1.48·k/t)²
// and delayed by half a sample (the playback's held steps and cubic smoothing
// take that back). Level t of wave e lives at float offset t·(W + e) of one
// 64-byte-aligned buffer of 4·H·W floats.
//
// Threads: the list, the editing members and `update` run on the message
// thread (update allocates and transforms). A finished rendering is published
// with one atomic store. Voices take it with `acquire` at the start of a block
// and give it back with `release` at its end; they never keep it longer. An
// update frees the renderings it replaced once no voice is inside a block, so
// a rendering is never freed under a reader; replaced renderings still in use
// wait for the next update or the destructor (the module is destroyed under
// the render lock).

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/model/Module.h"

namespace tarvo {

class Wavetable : public Module {
public:
    enum Index { kName = 1, kWaves, kCount };
    enum Preset { Silence, ZeroPhase, Saw, Square, Triangle, Sine, Reverse, Interpolate, InterpolateLogMagPhase };
    static constexpr int MaxHarmonics = 1024;
    static constexpr int MaxWaves = 1024;
    static constexpr int MaxWords = 65536;  // H·W

    // One published rendering.
    struct Rendering {
        int harmonics = 0;  // H
        int waves = 0;      // W
        float* data = nullptr;
        std::unique_ptr<float[]> storage;

        // Level of length t (2H, H, … 2) of wave e.
        float const* level(int t, int e) const { return data + size_t(t) * size_t(waves + e); }
    };

    explicit Wavetable(Module* parent);
    // The instrument's wavetable number `number` (0-based): the first ancestor
    // of `from` with a "Wavetables" list holds it. Null when there is none.
    static Wavetable* find(Module const* from, int number);
    ~Wavetable() override;
    void setParameter(int index, ParamValue& value) override;

    // Renders the list and publishes it; false (with a message) when the list
    // is refused. Every wave is rendered whatever `wave` names (−1 = all): a
    // rendering is published whole.
    bool update(int wave = -1);
    // Whether the list changed since the last update.
    bool isStale() const { return stale_; }

    // Audio thread, once per block each: the current rendering (or null).
    Rendering const* acquire() const;
    void release() const;

    // Editing the spectra (message thread). Waves are 0-based.
    int getNumSpectra() const;
    int getNumHarmonics() const;
    void getMagPhase(int wave, int harmonic, float& magnitude, float& phase) const;
    void setMagPhase(int wave, int harmonic, float magnitude, float phase);
    void presetSpectra(int first, int count, Preset preset);
    void insertSpectra(int at, int count);
    void deleteSpectra(int at, int count);
    void resizeSpectra(int harmonics);
    std::vector<int32_t> const& getRawData() const { return words_; }

    TextValue name;

private:
    // Checks [H, W, words]; fills the message and returns false when refused.
    bool validate(char* message, int size) const;
    void syncDescriptor();
    int32_t& word(int wave, int harmonic) { return words_[2 + size_t(wave) * size_t(words_[0]) + size_t(harmonic)]; }
    int32_t word(int wave, int harmonic) const { return words_[2 + size_t(wave) * size_t(words_[0]) + size_t(harmonic)]; }

    std::vector<int32_t> words_;
    bool stale_ = true;
    bool overflowReported_ = false;
    std::atomic<Rendering*> current_{nullptr};
    mutable std::atomic<int> readers_{0};
    std::vector<std::unique_ptr<Rendering>> retired_;
    std::unique_ptr<Rendering> owned_;  // the one current_ points at
};

}  // namespace tarvo
