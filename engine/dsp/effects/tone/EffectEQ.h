#pragma once
// A four-band equaliser: a low and a high shelf (with contour bumps) and two
// peaking bands, then an output gain.
//
// Gains map a 0..1 value to G(x) = e^(4.6 (x - 0.5)) (about +/-20 dB). Every
// band is fed the sum of the current and the previous input sample (a zero at
// Nyquist that tames the top octave), so its factor is h(x) = (G(x) - 1) / 2,
// exactly 0 within 0.001 of the centre.
//
// - Shelves: two one-pole low-passes per side on that sum. The low corner
//   2 pi 50 16^LowFreq T moves down as Low Gain rises (by e^(-2.3 (x - 0.5))),
//   so the shelf reaches half its gain in dB at the Low Freq setting; the high
//   coefficient is a fit in High Gain with the same aim for High Freq. The
//   contours add the difference of a faster and a slower pole: a bump just
//   inside the shelf corner.
// - Peaking bands: a state-variable resonator whose bandwidth
//   bw = (0.185 / (h + 0.65) + 0.075) W' narrows as the band boosts (0.36 W' at
//   0 dB, about 0.11 W' at +20 dB, 1.0 W' at -20 dB), W' = W for Type "I" and
//   2.8 W - 1.2 for "II". The frequency coefficient puts the peak exactly at
//   40 400^Freq Hz.
//
// Smoothing: the low factor, both shelf coefficients and the band values glide
// once per block (a band moves one of factor, frequency, width per block, in
// that order, until all settle); the high factor and the output gain ramp per
// sample. With every gain centred no stage runs and the output is the input,
// bit for bit (a band only runs in the block in which its values settle).
//
// Denormals: the peaking bands add 10^-8 inside their resonators; the shelf
// states are flushed to 0 below 10^-8 at the end of every block.
//
// Tail: a quarter of a second.
//
// Threads: renderAudio on the audio thread; parameterChanged from any thread
// (it only raises flags that the next block reads).

#include <atomic>
#include <cstdint>

#include "engine/dsp/blocks/Ramp.h"
#include "engine/dsp/effects/Effect.h"
#include "engine/dsp/effects/tone/Glide.h"

namespace tarvo {

class EffectEQ : public Effect {
public:
    enum Index {
        kLowGain = kFirstOwn,
        kLowFreq,
        kMid1Gain,
        kMid1Freq,
        kMid1Width,
        kMid2Gain,
        kMid2Freq,
        kMid2Width,
        kHighGain,
        kHighFreq,
        kOutput,
        kLowContour,
        kHighContour,
        kType,
        kCount
    };
    enum Type { TypeI, TypeII };

    explicit EffectEQ(Module* parent);
    void initAudio(Context* context) override;
    void renderAudio(Bus* bus, int n) override;
    // From a frequency value, a width value and a factor: stores the band's
    // bandwidth coefficient in bw and returns its frequency coefficient.
    float setBand(float& bw, float freqValue, float widthValue, float factor) const;

    // G(x) and h(x) of the header comment.
    static float gain(double x);
    static float factor(double x);

    double lowGain = 0.5;
    double lowFreq = 0.25;
    double mid1Gain = 0.5;
    double mid1Freq = 0.5;
    double mid1Width = 0.5;
    double mid2Gain = 0.5;
    double mid2Freq = 0.6902;
    double mid2Width = 0.5;
    double highGain = 0.5;
    double highFreq = 0.75;
    double output = 0.5;
    double lowContour = 0.0;
    double highContour = 0.0;
    int32_t type = TypeI;

protected:
    void parameterChanged(int index) override;

private:
    struct ShelfChannel {
        float x1 = 0.0f, a1 = 0.0f, a2 = 0.0f, b1 = 0.0f, b2 = 0.0f;
    };
    struct BandChannel {
        float x1 = 0.0f, s1 = 0.0f, s2 = 0.0f;
    };
    struct Band {
        std::atomic<bool> changed{true};
        bool dirty = true;
        Glide factor, freq, width;
        float f = 0.0f, bw = 0.0f;
        BandChannel channel[2];
    };

    void renderShelves(float* const* io, int n, bool snap);
    void renderBand(Band& band, double gainValue, double freqValue, double widthValue, float* const* io, int n,
                    bool snap);

    std::atomic<bool> shelvesChanged_{true};
    Glide lowFactor_, lowCoef_, highCoef_;
    Ramp highFactor_;
    ShelfChannel shelf_[2];
    Band mid_[2];
    Ramp outputGain_;
};

}  // namespace tarvo
