/*
 * Cleans every sample the kits play and levels the kits to those samples. prepareKitSamples
 * gathers the synthesized samples (when any layer names one) and the recorded files. It runs
 * removeDc on each, measures peakDb, and passes the peaks by sample name to levelKits. levelKits
 * rewrites each layer's volumeDb so its sample reaches the drum's design peak. The order is
 * required: the peak must be taken after cleaning, and levelKits fails for any layer whose sample
 * got no peak.
 */
#include "content/kitgen/KitLevels.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>

#include "content/kitgen/SynthKit.h"

namespace tarvo::content {

void removeDc(SampleAudio& sample) {
    int const channels = std::max(sample.channels, 1);
    // r is the high-pass pole, about 0.99929 at 44100 Hz; the max keeps a zero rate from dividing
    // by zero.
    double const r = 1.0 - 2.0 * 3.14159265358979323846 * 5.0 / double(std::max(sample.rate, 1));
    for (int c = 0; c < channels; ++c) {
        double lastIn = 0.0, lastOut = 0.0;
        for (size_t i = size_t(c); i < sample.frames.size(); i += size_t(channels)) {
            double const x = sample.frames[i];
            // y[n] = x[n] - x[n-1] + r · y[n-1], which passes changes but lets a constant offset
            // die away.
            double const y = x - lastIn + r * lastOut;
            lastIn = x;
            lastOut = y;
            sample.frames[i] = float(y);
        }
        // What the high-pass leaves of the average (its settling within a
        // sample this short) goes too, along a window that starts and ends
        // at zero so no step appears at either end.
        size_t const n = sample.frames.size() / size_t(channels);
        // With fewer than two frames there is no window to spread the mean over.
        if (n < 2)
            continue;
        double sum = 0.0;
        for (size_t i = size_t(c); i < sample.frames.size(); i += size_t(channels))
            sum += sample.frames[i];
        double const mean = sum / double(n);
        for (size_t k = 0; k < n; ++k) {
            // sin² averages 1/2 over the window, so subtracting 2 · mean · w² removes about n ·
            // mean in total, the leftover sum. The window is zero at the first frame, so no step
            // appears there.
            double const w = std::sin(3.14159265358979323846 * double(k) / double(n));
            sample.frames[k * size_t(channels) + size_t(c)] -= float(2.0 * mean * w * w);
        }
    }
}

double peakDb(SampleAudio const& sample) {
    float peak = 0.0f;
    for (float v : sample.frames)
        peak = std::max(peak, std::fabs(v));
    // Silence gives -200 instead of the log of zero.
    return peak > 0.0f ? 20.0 * std::log10(double(peak)) : -200.0;
}

bool levelKits(std::vector<Kit>& kits, std::map<std::string, double> const& peaks, std::string& error) {
    for (auto& kit : kits) {
        for (int drum = 0; drum < DrumCount; ++drum) {
            auto& sound = kit.sounds[size_t(drum)];
            if (!sound)
                continue;
            // The pan law lifts the nearer channel of a panned sound (up to
            // 3 dB at the side): the design level holds at the output.
            double const pan = std::clamp(sound->pan, 0.0, 1.0);
            double const spread = 0.828427 * (pan - pan * pan);
            // A centred sound (pan 0.5) gives 0.5 + 0.2071 = 0.7071, so 0 dB. A sound hard to one
            // side gives 1 + 0, so about 3.01 dB, which the target then subtracts.
            double const panDb = 20.0 * std::log10(std::max(1.0 - pan, pan) + spread) - 20.0 * std::log10(0.70710677);
            // For example, snare 1 at -8 dB with a trim of +2 dB, centred, aims at -6 dBFS; a
            // sample peaking at -3 dBFS then gets a layer volume of -3 dB.
            double const target = DrumPeakDb[size_t(drum)] + sound->volumeDb - panDb;
            for (auto& layers : sound->alternates) {
                for (auto& layer : layers) {
                    auto const found = peaks.find(layer.sample);
                    if (found == peaks.end()) {
                        error = "kit \"" + kit.name + "\": no level for sample " + layer.sample;
                        return false;
                    }
                    layer.volumeDb = target - found->second;
                }
            }
            // The trim now lives in every layer; since zones add the layer and sound volumes,
            // keeping the trim here would apply it twice.
            sound->volumeDb = 0.0;
        }
    }
    return true;
}

namespace {

// Sample files a kit may hold are small; anything beyond this is not a drum hit.
constexpr sf_count_t MaxSampleFrames = sf_count_t(60) * 192000;

bool readSound(std::string const& path, SampleAudio& out, std::string& error) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        // With a null handle, sf_strerror reports why the last sf_open failed.
        error = path + ": " + sf_strerror(nullptr);
        return false;
    }
    // The header is checked before anything is allocated, so a huge or broken file never sizes the
    // buffer.
    if (info.channels < 1 || info.channels > 8 || info.frames < 0 || info.frames > MaxSampleFrames ||
        info.samplerate < 1000) {
        sf_close(file);
        error = path + ": not a drum sample (channels, length or rate out of range)";
        return false;
    }
    out.rate = info.samplerate;
    out.channels = info.channels;
    out.frames.assign(size_t(info.frames) * size_t(info.channels), 0.0f);
    sf_count_t const read = sf_readf_float(file, out.frames.data(), info.frames);
    sf_close(file);
    // A short read, such as a truncated file, fails instead of leaving zeros at the end.
    if (read != info.frames) {
        error = path + ": cannot read every frame";
        return false;
    }
    return true;
}

bool usesSynth(std::vector<Kit> const& kits) {
    for (auto const& kit : kits)
        for (auto const& sound : kit.sounds)
            if (sound)
                for (auto const& layers : sound->alternates)
                    for (auto const& layer : layers)
                        if (layer.sample.rfind("synth/", 0) == 0)
                            return true;
    return false;
}

}  // namespace

bool prepareKitSamples(FactoryContent& content, std::vector<SampleAudio>& out, std::string& error) {
    out.clear();
    if (usesSynth(content.kits)) {
        for (auto const& s : synthesizeKitSamples()) {
            SampleAudio audio;
            audio.name = s.name;
            // The channel count stays at its default of 1, and 16-bit values are scaled into -1..1
            // by dividing by 32768.
            audio.rate = SynthSampleRate;
            audio.frames.reserve(s.frames.size());
            for (int16_t v : s.frames)
                audio.frames.push_back(float(v) / 32768.0f);
            out.push_back(std::move(audio));
        }
    }
    for (auto const& f : content.samples) {
        SampleAudio audio;
        audio.name = f.name;
        if (!readSound(f.path, audio, error))
            return false;
        out.push_back(std::move(audio));
    }
    // Peaks are keyed by sample name, so if two samples share a name, the later one's peak wins.
    std::map<std::string, double> peaks;
    for (auto& s : out) {
        removeDc(s);
        peaks[s.name] = peakDb(s);
    }
    return levelKits(content.kits, peaks, error);
}

}  // namespace tarvo::content
