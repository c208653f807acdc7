// The convolution effect in an instrument: wet output against direct
// convolution with the rate gain, the Quality limit, impulse switching off
// the audio thread (no allocation, "Calculating..." until the swap), refusals
// that keep the previous impulse, reloads on a rate change, offline waits.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/dsp/convolution/ImpulseSource.h"
#include "engine/dsp/effects/reverb/EffectConvolution.h"
#include "tests/effects/EffectRig.h"
#include "tests/support/AllocationCounter.h"

namespace tarvo {
namespace {

// Serves impulses from an in-memory map by name, copying the stored data out. An unknown name sets
// error to "unknown", returns false and leaves out untouched.
struct FakeSource final : IImpulseSource {
    std::map<std::string, ImpulseData> impulses;
    bool readImpulse(char const* name, ImpulseData& out, std::string& error) override {
        auto it = impulses.find(name);
        if (it == impulses.end()) {
            error = "unknown";
            return false;
        }
        out = it->second;
        return true;
    }
    // A single 1 at `at` in each channel (channel c at at + c).
    void addClick(std::string const& name, int channels, int at, double rate) {
        ImpulseData d;
        d.channels = channels;
        // Setting frames to at + channels leaves room for the last channel's one at at + channels
        // - 1. Samples are interleaved, so two channels at 1000 give 1002 frames, with left's one
        // at frame 1000 and right's at 1001.
        d.frames = at + channels;
        d.sampleRate = rate;
        d.samples.assign(size_t(d.frames * channels), 0.0f);
        for (int c = 0; c < channels; ++c)
            d.samples[size_t((at + c) * channels + c)] = 1.0f;
        impulses[name] = d;
    }
};

// An instrument with one effect bus holding one convolution, served by `source`.
struct ConvolutionRig {
    ConvolutionRig(std::string const& settings, FakeSource& source, float rate = 44100.0f, int block = 64)
        : rig(instrumentWith("{ 'Module':'EffectBus', 'Output':2, 'Effects':[ { 'Module':'EffectConvolution', " +
                             settings + " } ] }"),
              rate),
          block(block) {
        // The source is attached and the render block size set before initAudio; the destructor
        // detaches from the same pool.
        attachImpulseSource(&rig.pool, &source);
        rig.context.renderBlockSize = block;
        rig.instrument->initAudio(&rig.context);
    }
    ~ConvolutionRig() { detachImpulseSource(&rig.pool); }

    // The description places exactly one EffectConvolution at bus 0, slot 0, which this cast
    // depends on.
    EffectConvolution& effect() { return *static_cast<EffectConvolution*>(rig.effect(0, 0)); }

    // Runs both channels through in engine blocks; returns what reached the output.
    void run(std::vector<float>& left, std::vector<float>& right) {
        // Steps by whole blocks; every signal length used here (16384, 8192, 44160) is a multiple
        // of both 64 and 32.
        for (size_t at = 0; at < left.size(); at += size_t(block))
            runBlock(left.data() + at, right.data() + at);
    }
    // Feeds bus 0's input, renders one block and copies output bus 1 back over the same buffers; a
    // channel the bus reports inactive is read as zeros.
    void runBlock(float* left, float* right) {
        EffectRig::feed(rig.bus(0)->input(), left, right, block);
        rig.render(block);
        Bus const& out = rig.output(1);
        for (int i = 0; i < block; ++i) {
            left[i] = out.isActive(0) ? out.channels[0][i] : 0.0f;
            right[i] = out.isActive(1) ? out.channels[1][i] : 0.0f;
        }
    }
    // Where the first sample above 0.5 lies after a click at 0 (or -1).
    int echoOfClick(int length = 8192) {
        // Clicks both channels at 0 and scans left only. With a single-one impulse the result is
        // that impulse's left delay, or -1 if nothing arrives within length.
        std::vector<float> l(size_t(length), 0.0f), r = l;
        l[0] = r[0] = 1.0f;
        run(l, r);
        for (size_t i = 0; i < l.size(); ++i)
            if (std::fabs(l[i]) > 0.5f)
                return int(i);
        return -1;
    }

    EffectRig rig;
    int block;
};

// Dry 0 and Wet 1 make the output the convolution alone, and Quality 1 keeps the full band, as the
// Quality test shows.
std::string const WetOnly = "'Dry':0, 'Wet':1, 'Decay':0.5, 'Quality':1";

TEST(EffectConvolution, WetIsTheDirectConvolutionTimesTheRateGain) {
    for (int block : {64, 32}) {
        for (float rate : {44100.0f, 48000.0f}) {
            SCOPED_TRACE(std::to_string(block) + " at " + std::to_string(int(rate)));
            FakeSource source;
            std::mt19937 generator(5);
            std::uniform_real_distribution<float> u(-1.0f, 1.0f);
            ImpulseData h;
            h.channels = 2;
            // 6080 frames reach 2048 samples past the 4032-sample head at block 64. The decay runs
            // over the interleaved index, so it is about e^-1.5 by the last frame.
            h.frames = 6080;
            h.sampleRate = rate;
            for (int i = 0; i < 2 * h.frames; ++i)
                h.samples.push_back(u(generator) * std::exp(-float(i) / 8000.0f));
            source.impulses["hall"] = h;
            ConvolutionRig c("'Impulse':'hall', " + WetOnly, source, rate, block);
            EXPECT_EQ(c.effect().mode, EffectConvolution::Stereo);
            std::vector<float> x(16384, 0.0f);
            for (int i = 1000; i < 3500; ++i)
                x[size_t(i)] = u(generator);
            std::vector<float> left = x, right = x;
            c.run(left, right);
            // At 44100 the gain is 1; at 48000 it is sqrt(0.91875), about 0.9585, even though the
            // impulse's rate equals the engine rate.
            double const gain = std::sqrt(44100.0 / rate);
            double peak = 0.0, error = 0.0;
            for (int t = 0; t < int(x.size()); ++t) {
                double want[2] = {0.0, 0.0};
                // The reference sums over the 1000..3500 burst and the impulse's frames only,
                // reading channel ch interleaved at (t - s) * 2 + ch.
                for (int s = 1000; s < 3500 && s <= t; ++s)
                    if (t - s < h.frames)
                        for (int ch = 0; ch < 2; ++ch)
                            want[ch] += double(x[size_t(s)]) * h.samples[size_t((t - s) * 2 + ch)] * gain;
                peak = std::max(peak, std::fabs(want[0]));
                error = std::max(error, std::fabs(want[0] - left[size_t(t)]));
                error = std::max(error, std::fabs(want[1] - right[size_t(t)]));
            }
            EXPECT_LT(20.0 * std::log10(error / peak), -90.0);
        }
    }
}

TEST(EffectConvolution, QualityRemovesContentAboveItsFrequency) {
    FakeSource source;
    // A mono one-sample click at 0 makes the wet output the input, limited only by Quality.
    source.addClick("unit", 1, 0, 44100.0);
    auto level = [&](double quality, double hertz) {
        ConvolutionRig c("'Impulse':'unit', 'Dry':0, 'Wet':1, 'Decay':0.5, 'Quality':" + std::to_string(quality),
                         source);
        // 44160 samples are 690 blocks of 64. The first 4410 samples (0.1 s) are skipped, and a
        // unit sine averages 0.5 in power, so the return is the wet level against the input, in
        // dB.
        std::vector<float> l(44160), r;
        for (size_t i = 0; i < l.size(); ++i)
            l[i] = float(std::sin(2.0 * std::numbers::pi * hertz * double(i) / 44100.0));
        r = l;
        c.run(l, r);
        double energy = 0.0;
        for (size_t i = 4410; i < l.size(); ++i)
            energy += double(l[i]) * l[i];
        return 10.0 * std::log10(energy / (0.5 * double(l.size() - 4410)));
    };
    EXPECT_NEAR(level(1.0, 15000.0), 0.0, 0.05);
    // Quality 0: 2 kHz; 0.5: 6.3 kHz.
    EXPECT_LT(level(0.0, 15000.0), -20.0);
    // 300 Hz and 3 kHz lie below the two limits, so they pass within 1 dB while 15 kHz drops by
    // more than 20 dB.
    EXPECT_GT(level(0.0, 300.0), -1.0);
    EXPECT_LT(level(0.5, 15000.0), -20.0);
    EXPECT_GT(level(0.5, 3000.0), -1.0);
}

TEST(EffectConvolution, SwitchingImpulsesPreparesOffTheAudioThread) {
    FakeSource source;
    source.addClick("near", 1, 0, 44100.0);
    // far is stereo with ones at 1000 and 1001, so loading it moves mode to Stereo and the left
    // echo to 1000.
    source.addClick("far", 2, 1000, 44100.0);
    ImpulseData broken;
    broken.channels = 1;
    broken.frames = 10;
    broken.sampleRate = 0.0;
    broken.samples.assign(10, 1.0f);
    source.impulses["broken"] = broken;
    // Names are split at | with the surrounding spaces dropped. Selection numbers count from 1, so
    // 2 is far, 3 is broken and 4 is past the end.
    ConvolutionRig c("'Impulse':'near | far|broken', " + WetOnly, source);
    EffectConvolution& fx = c.effect();
    EXPECT_EQ(fx.samplePaths(), (std::vector<std::string>{"near", "far", "broken"}));
    EXPECT_EQ(fx.mode, EffectConvolution::Mono);
    EXPECT_EQ(c.echoOfClick(), 0);

    // The audio thread asks, shows "Calculating..." and swaps without allocating.
    std::vector<float> l(64, 0.0f), r(64, 0.0f);
    // Counting covers the request, the Calculating blocks and the swap, and expects no allocation
    // in any of them.
    allocation_counter::start();
    fx.setNumber(EffectConvolution::kSelectImpulse, 2);
    c.runBlock(l.data(), r.data());
    int const first = fx.mode;
    int blocks = 0;
    // Each block sleeps 1 ms to give preparation time, and the 5000-block cap turns a load that
    // never ends into a failure instead of a hang. The buffers are cleared because runBlock writes
    // its output into them.
    while (fx.mode == EffectConvolution::Calculating && blocks < 5000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        l.assign(64, 0.0f);
        r.assign(64, 0.0f);
        c.runBlock(l.data(), r.data());
        ++blocks;
    }
    EXPECT_EQ(allocation_counter::stop(), 0);
    EXPECT_EQ(first, EffectConvolution::Calculating);
    EXPECT_EQ(fx.mode, EffectConvolution::Stereo);
    EXPECT_EQ(c.echoOfClick(), 1000);

    // Beyond the list, and an impulse with sample rate 0: the current one stays.
    for (int select : {4, 3}) {
        fx.setNumber(EffectConvolution::kSelectImpulse, select);
        blocks = 0;
        // The do-while renders at least one block, even if the request never shows Calculating.
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            l.assign(64, 0.0f);
            r.assign(64, 0.0f);
            c.runBlock(l.data(), r.data());
        } while (fx.mode == EffectConvolution::Calculating && ++blocks < 5000);
        EXPECT_EQ(fx.mode, EffectConvolution::Stereo) << select;
        EXPECT_EQ(c.echoOfClick(), 1000) << select;
    }

    // A new sample rate reloads and resamples.
    c.rig.context.setSampleRate(96000.0f);
    // initAudio at 96 kHz reloads far and resamples it to ceil(1002 * 96000 / 44100) =
    // ceil(2181.2) = 2182 frames. The echo moves to 1000 * 2.1769, about 2177, within one sample.
    c.rig.instrument->initAudio(&c.rig.context);
    EXPECT_EQ(fx.impulseFrames(), int(std::ceil(1002.0 * 96000.0 / 44100.0)));
    EXPECT_NEAR(c.echoOfClick(), 1000.0 * 96000.0 / 44100.0, 1.0);
}

TEST(EffectConvolution, OfflineRendersWaitForTheNewImpulse) {
    FakeSource source;
    source.addClick("near", 1, 0, 44100.0);
    source.addClick("far", 1, 3000, 44100.0);
    ConvolutionRig c("'Impulse':'near|far', " + WetOnly, source);
    // With offline rendering the very first click already echoes at 3000, so the new impulse is in
    // place before any audio is produced; far is mono here, hence Mono.
    c.rig.context.offlineRendering = true;
    c.effect().setNumber(EffectConvolution::kSelectImpulse, 2);
    EXPECT_EQ(c.echoOfClick(), 3000);
    EXPECT_EQ(c.effect().mode, EffectConvolution::Mono);
}

TEST(ImpulseResampling, SineKeepsItsFrequencyAtTheNewRate) {
    ImpulseData d;
    d.channels = 1;
    d.frames = 48000;
    d.sampleRate = 48000.0;
    for (int i = 0; i < d.frames; ++i)
        d.samples.push_back(float(std::sin(2.0 * std::numbers::pi * 1000.0 * i / 48000.0)));
    resampleImpulse(d, 44100.0);
    ASSERT_EQ(d.frames, 44100);
    double error = 0.0;
    // The first and last 1000 samples are skipped so edge effects do not count; -60 dB means every
    // error is below 0.001.
    for (int i = 1000; i < 43000; ++i)
        error = std::max(error, std::fabs(d.samples[size_t(i)] - std::sin(2.0 * std::numbers::pi * 1000.0 * i / 44100.0)));
    EXPECT_LT(20.0 * std::log10(error), -60.0);
}

}  // namespace
}  // namespace tarvo
