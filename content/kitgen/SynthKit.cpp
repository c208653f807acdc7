/*
 * Renders a synthesized drum kit from fixed recipes and describes it as a Kit whose sample names
 * match the rendered audio. Each recipe pairs a drum with a generator built from three layers:
 * exponential sine sweeps, filtered noise and summed square waves, each shaped by exponential
 * decay. synthesizeKitSamples renders every velocity layer and round-robin take of each recipe and
 * converts it to 16-bit frames. synthKit walks the same recipe table and uses the same sampleName,
 * so the two outputs agree as long as both keep doing so. All noise comes from a seeded xorshift
 * generator, so repeated runs give the same samples.
 */
#include "content/kitgen/SynthKit.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace tarvo::content {
namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double Rate = SynthSampleRate;

// A fixed pseudo-random sequence (xorshift32): the same noise on every build,
// unlike std::rand or the distributions of the standard library.
class Noise {
public:
    // A zero state would make xorshift return zero forever, so seed 0 is replaced by a nonzero
    // constant.
    explicit Noise(uint32_t seed) : state_(seed ? seed : 0x9E3779B9u) {}
    double next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        // state_ spans 0..4294967295; dividing by 2^31 gives 0..<2, so the result lies in [-1, 1).
        return double(state_) / 2147483648.0 - 1.0;
    }

private:
    uint32_t state_;
};

// How hard a sound is struck (0..1) and which round-robin take it is.
struct Strike {
    double intensity;
    int take;
};

using Signal = std::vector<double>;

// Length truncates to whole samples, e.g. 0.35 s gives 15435 samples at 44100 Hz.
Signal silence(double seconds) { return Signal(size_t(seconds * Rate), 0.0); }

double decay(double t, double seconds) { return std::exp(-t / seconds); }

// A sine whose frequency glides exponentially from `from` to `to`.
void addSweep(Signal& out, double from, double to, double glide, double amp, double decaySeconds) {
    double phase = 0.0;
    for (size_t i = 0; i < out.size(); ++i) {
        double const t = double(i) / Rate;
        // f starts at `from` and approaches `to`, with about 37% of the gap left after `glide`
        // seconds. For the first kick, 160 to 48 Hz with glide 0.03, f is about 89 Hz at 30 ms.
        double const f = to + (from - to) * std::exp(-t / glide);
        // Phase is accumulated rather than computed as f·t, so the changing frequency never causes
        // a jump in the waveform.
        phase += 2.0 * Pi * f / Rate;
        out[i] += amp * std::sin(phase) * decay(t, decaySeconds);
    }
}

// Noise through a one-pole high-pass (cut) and low-pass (tone) pair.
void addNoise(Signal& out, Noise& noise, double highPassHz, double lowPassHz, double amp, double decaySeconds,
              double startSeconds = 0.0) {
    double const hp = std::exp(-2.0 * Pi * highPassHz / Rate);
    double const lp = 1.0 - std::exp(-2.0 * Pi * lowPassHz / Rate);
    double lastIn = 0.0, lastHp = 0.0, low = 0.0;
    // Writing starts at startSeconds and the envelope time restarts there. The filter state starts
    // at zero on each call, so later bursts do not continue earlier ones.
    for (size_t i = size_t(startSeconds * Rate); i < out.size(); ++i) {
        double const t = double(i) / Rate - startSeconds;
        double const x = noise.next();
        // One-pole high-pass: the output follows changes in the input and decays by hp each
        // sample.
        double const high = hp * (lastHp + x - lastIn);
        lastIn = x;
        lastHp = high;
        // One-pole low-pass on the high-passed noise: each sample moves a fraction lp of the way
        // toward its input.
        low += lp * (high - low);
        out[i] += amp * low * decay(t, decaySeconds);
    }
}

// Six detuned square waves at inharmonic ratios: the metallic body of hats,
// cymbals and cowbells.
void addMetal(Signal& out, double base, double amp, double decaySeconds, double highPassHz) {
    static constexpr double Ratios[] = {1.0, 1.4471, 1.6170, 1.9265, 2.5028, 2.6637};
    double const hp = std::exp(-2.0 * Pi * highPassHz / Rate);
    double lastIn = 0.0, lastHp = 0.0;
    for (size_t i = 0; i < out.size(); ++i) {
        double const t = double(i) / Rate;
        double sum = 0.0;
        for (double r : Ratios)
            sum += std::fmod(t * base * r, 1.0) < 0.5 ? 1.0 : -1.0;
        // Dividing by six keeps the sum of the six squares within [-1, 1] before the high-pass.
        double const high = hp * (lastHp + sum / 6.0 - lastIn);
        lastIn = sum / 6.0;
        lastHp = high;
        out[i] += amp * high * decay(t, decaySeconds);
    }
}

// A short fade at the end so no sample stops on a step.
void fadeTail(Signal& s) {
    // At most 441 samples (10 ms). A shorter signal is faded over its whole length.
    size_t const n = std::min(s.size(), size_t(Rate * 0.01));
    for (size_t i = 0; i < n; ++i)
        s[s.size() - 1 - i] *= double(i) / double(n);
}

// Maps intensity 0..1 to an output gain of 0.25..1.0, applied on top of each generator's own
// intensity shaping.
double level(Strike s) { return 0.25 + 0.75 * s.intensity; }
uint32_t seed(char const* name, Strike s) {
    uint32_t h = 2166136261u;
    for (char const* p = name; *p; ++p)
        h = (h ^ uint8_t(*p)) * 16777619u;
    // Mixing in take and intensity (truncated to thousandths) gives every layer and take its own
    // noise, while the same strike always gets the same noise.
    return h ^ uint32_t(s.take * 7919 + int(s.intensity * 1000));
}

Signal kick(Strike s, double from, double to, double body) {
    Signal out = silence(body + 0.15);
    // Harder strikes start the sweep higher: intensity 0.35 starts at 0.935·from, intensity 1 at
    // from.
    addSweep(out, from * (0.9 + 0.1 * s.intensity), to, 0.03, 0.9, body);
    Noise noise(seed("kick", s));
    addNoise(out, noise, 1500, 8000, 0.25 * s.intensity, 0.004);  // beater click, brighter when hit harder
    return out;
}

Signal snare(Strike s, double tone, double snappy, double length) {
    Signal out = silence(length);
    addSweep(out, tone * 1.4, tone, 0.01, 0.55, 0.07);
    // Adding the tone to the seed makes snares with different tones use different noise.
    Noise noise(seed("snare", s) + uint32_t(tone));
    addNoise(out, noise, 900, 3000 + 6000 * s.intensity, snappy * (0.6 + 0.4 * s.intensity), 0.09 + 0.05 * s.intensity);
    return out;
}

Signal clap(Strike s) {
    Signal out = silence(0.35);
    Noise noise(seed("clap", s));
    // Three short noise bursts spaced 9 ms apart for take 0 and 11 ms for take 1, followed by a
    // longer tail. All draw from one generator, so the bursts differ from each other.
    double const spread = 0.009 + 0.002 * s.take;
    for (int burst = 0; burst < 3; ++burst)
        addNoise(out, noise, 800, 2600, 0.7, 0.006, burst * spread);
    addNoise(out, noise, 800, 2400, 0.5, 0.08, 3 * spread);
    return out;
}

Signal hat(Strike s, double decaySeconds, double length) {
    Signal out = silence(length);
    addMetal(out, 317.0 + 6.0 * s.take, 0.7, decaySeconds, 6000);
    // Adding the length in milliseconds to the seed separates the noise of the closed, pedal, half
    // and open hats.
    Noise noise(seed("hat", s) + uint32_t(length * 1000));
    addNoise(out, noise, 7000, 16000, 0.35 + 0.2 * s.intensity, decaySeconds * 0.8);
    return out;
}

Signal tom(Strike s, double pitch) {
    Signal out = silence(0.7);
    addSweep(out, pitch * (1.5 + 0.2 * s.intensity), pitch, 0.05, 0.85, 0.28);
    Noise noise(seed("tom", s) + uint32_t(pitch));
    addNoise(out, noise, 300, 2500, 0.1 * s.intensity, 0.03);
    return out;
}

Signal cymbal(Strike s, double base, double decaySeconds, double noiseAmount) {
    Signal out = silence(decaySeconds * 1.6);
    addMetal(out, base, 0.45, decaySeconds, 3500);
    Noise noise(seed("cymbal", s) + uint32_t(base));
    addNoise(out, noise, 4500, 14000, noiseAmount, decaySeconds * 0.9);
    return out;
}

Signal cowbell(Strike) {
    Signal out = silence(0.4);
    // from equals to, so the pitch is constant. The Strike is ignored, so layers differ only by
    // the gain applied in synthesizeKitSamples.
    addSweep(out, 800, 800, 1, 0.35, 0.12);
    addSweep(out, 540, 540, 1, 0.45, 0.16);
    return out;
}

Signal clave(Strike) {
    Signal out = silence(0.12);
    addSweep(out, 2500, 2500, 1, 0.8, 0.02);
    return out;
}

struct SoundRecipe {
    char const* drum;  // one of DrumNames
    char const* file;  // file name stem
    int layers;        // velocity layers
    int takes;         // round-robin alternates
    double pan;
    std::function<Signal(Strike)> make;
};

std::vector<SoundRecipe> const& recipes() {
    // Built once on first use. Its order sets the order of synthesizeKitSamples' output, and both
    // public functions iterate it.
    static std::vector<SoundRecipe> const table = {
        {"bass drum 1", "kick1", 3, 1, 0.5, [](Strike s) { return kick(s, 160, 48, 0.32); }},
        {"bass drum 2", "kick2", 3, 1, 0.5, [](Strike s) { return kick(s, 210, 62, 0.16); }},
        {"snare 1", "snare1", 3, 2, 0.45, [](Strike s) { return snare(s, 185, 0.75, 0.35); }},
        {"clap", "clap", 2, 2, 0.55, [](Strike s) { return clap(s); }},
        {"snare 2", "snare2", 2, 1, 0.45, [](Strike s) { return snare(s, 260, 0.55, 0.25); }},
        {"tom low", "tom_low", 2, 1, 0.65, [](Strike s) { return tom(s, 82); }},
        {"hihat 1", "hat_closed", 3, 2, 0.4, [](Strike s) { return hat(s, 0.035, 0.15); }},
        {"tom mid", "tom_mid", 2, 1, 0.5, [](Strike s) { return tom(s, 110); }},
        {"hihat 2", "hat_pedal", 2, 1, 0.4, [](Strike s) { return hat(s, 0.06, 0.2); }},
        {"tom high", "tom_high", 2, 1, 0.35, [](Strike s) { return tom(s, 147); }},
        {"hihat 3", "hat_open", 2, 1, 0.4, [](Strike s) { return hat(s, 0.35, 0.7); }},
        {"fx 1", "cowbell", 1, 1, 0.6, [](Strike s) { return cowbell(s); }},
        {"fx 2", "clave", 1, 1, 0.4, [](Strike s) { return clave(s); }},
        {"cymbal 1", "crash", 2, 1, 0.3, [](Strike s) { return cymbal(s, 420, 0.9, 0.45); }},
        {"cymbal 2", "ride", 2, 1, 0.7, [](Strike s) { return cymbal(s, 610, 0.7, 0.15); }},
        {"hihat 4", "hat_half", 2, 1, 0.4, [](Strike s) { return hat(s, 0.15, 0.4); }},
    };
    return table;
}

std::string sampleName(SoundRecipe const& r, int layer, int take) {
    // Layer and take are 1-based in the name: snare1 layer 2, take 1 becomes
    // "synth/snare1_v3_a2.wav".
    return std::string("synth/") + r.file + "_v" + std::to_string(layer + 1) + "_a" + std::to_string(take + 1) + ".wav";
}

// A single layer plays at full intensity, which also avoids dividing by zero. Three layers give
// 0.35, 0.675 and 1.0.
double intensityOf(int layer, int layers) { return layers == 1 ? 1.0 : 0.35 + 0.65 * double(layer) / double(layers - 1); }

}  // namespace

std::vector<SynthSample> synthesizeKitSamples() {
    std::vector<SynthSample> samples;
    for (auto const& r : recipes()) {
        for (int layer = 0; layer < r.layers; ++layer) {
            for (int take = 0; take < r.takes; ++take) {
                // Each recipe yields layers × takes samples: a snare1 recipe with 3 layers and 2
                // takes gives 6.
                Strike const strike{intensityOf(layer, r.layers), take};
                Signal s = r.make(strike);
                fadeTail(s);
                SynthSample out{sampleName(r, layer, take), {}};
                out.frames.reserve(s.size());
                // Each later take is 4% quieter, so alternates differ slightly in level as well as
                // in noise.
                double const gain = level(strike) * (1.0 - 0.04 * take);
                for (double v : s)
                    out.frames.push_back(int16_t(std::lround(std::clamp(v * gain, -1.0, 1.0) * 32767.0)));
                samples.push_back(std::move(out));
            }
        }
    }
    return samples;
}

Kit synthKit(std::string const& name, int keyswitch) {
    Kit kit;
    kit.name = name;
    kit.keyswitch = keyswitch;
    for (auto const& r : recipes()) {
        KitSound sound;
        sound.pan = r.pan;
        std::vector<double> bounds;
        for (int layer = 0; layer < r.layers; ++layer)
            bounds.push_back(double(layer + 1) / double(r.layers));
        auto const ranges = velocityRanges(bounds);
        // One alternate per take, each holding all velocity layers of that take, named exactly as
        // synthesizeKitSamples names them.
        for (int take = 0; take < r.takes; ++take) {
            std::vector<KitLayer> layers;
            for (int layer = 0; layer < r.layers; ++layer)
                layers.push_back({sampleName(r, layer, take), ranges[size_t(layer)].first, ranges[size_t(layer)].second, 0.0});
            sound.alternates.push_back(std::move(layers));
        }
        kit.sounds[size_t(drumIndex(r.drum))] = std::move(sound);
    }
    return kit;
}

}  // namespace tarvo::content
