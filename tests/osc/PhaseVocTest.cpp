// The phase vocoder alone, fed by a stand-in voice: pitch held while the
// duration changes, level at speed 1, silence, a short hit, frozen ends with
// hostile decay and damping, formant shifting of band-limited input, and
// pulling that allocates nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/dsp/filters/osc/FilterTimestretch.h"
#include "engine/dsp/filters/osc/PhaseVoc.h"
#include "tests/osc/OscMeasure.h"
#include "tests/support/AllocationCounter.h"

namespace {

using tarvo::PhaseVoc;
using tarvo::PhaseVocInput;
using tarvo::PhaseVocShared;

constexpr double Rate = 44100.0;

struct Samples : PhaseVocInput {
    explicit Samples(std::vector<float> d) : data(std::move(d)) {}
    int phaseVocInput(float* out, int& frames) override {
        int const left = int(data.size() - at);
        frames = std::max(0, std::min(frames, left));
        std::copy(data.begin() + ptrdiff_t(at), data.begin() + ptrdiff_t(at) + frames, out);
        at += size_t(frames);
        return frames;
    }
    std::vector<float> data;
    size_t at = 0;
};

struct Vocoder {
    explicit Vocoder(std::vector<float> input, float speed = 1.0f) : source(std::move(input)) {
        voc->init(shared.get(), &source, 1);
        voc->setSpeed(speed);
        voc->setSmoothing(0.2f + 0.01f * (25.0f * 25.0f + 25.0f));  // Smoothing 25 %
    }
    // Everything until the stream ends (or `limit` frames).
    std::vector<float> drain(size_t limit = 1 << 22) {
        std::vector<float> out;
        float block[64];
        float* p[2] = {block, block};
        while (out.size() < limit) {
            int const got = voc->pull(p, 64);
            out.insert(out.end(), block, block + got);
            if (got < 64)
                break;
        }
        return out;
    }

    std::unique_ptr<PhaseVocShared> shared = std::make_unique<PhaseVocShared>();
    Samples source;
    std::unique_ptr<PhaseVoc> voc = std::make_unique<PhaseVoc>();
};

double rms(std::vector<float> const& x, size_t from, size_t to) {
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(to - from));
}

// A 440 Hz tone keeps its pitch within 0.5 % while the note lasts
// input/speed plus at most eight dry frames of tail.
TEST(PhaseVoc, KeepsPitchWhileChangingDuration) {
    size_t const length = size_t(2 * Rate);
    for (float speed : {0.5f, 0.75f, 1.0f, 1.5f, 2.0f}) {
        Vocoder v(filter_harness::sine(440.0, Rate, length, 0.5), speed);
        std::vector<float> const out = v.drain();
        double const expected = double(length) / speed;
        EXPECT_GE(double(out.size()), expected - 64.0) << "speed " << speed;
        EXPECT_LE(double(out.size()), expected + 8.0 * 512.0 / speed + 512.0) << "speed " << speed;
        std::vector<float> const middle(out.begin() + ptrdiff_t(out.size() / 4), out.begin() + ptrdiff_t(out.size() / 2));
        double const hz = osc_test::peakHz(middle, 0, Rate, 440.0, 8.0);
        EXPECT_NEAR(hz / 440.0, 1.0, 0.005) << "speed " << speed;
        for (float x : out)
            ASSERT_TRUE(std::isfinite(x));
        if (speed == 1.0f) {
            double const db = 20.0 * std::log10(rms(out, length / 4, length / 2) / rms(v.source.data, length / 4, length / 2));
            EXPECT_NEAR(db, 0.0, 1.0);
            EXPECT_NEAR(out[100], v.source.data[100], 0.01f) << "the start is not faded in";
        }
    }
}

// Digital silence in gives exact silence out (a silent bin's phase is 0, not
// 0/0); a 300-frame hit, shorter than one frame, plays from its first sample
// and ends.
TEST(PhaseVoc, SilenceAndShortHits) {
    Vocoder silent(std::vector<float>(20000, 0.0f), 0.75f);
    for (float x : silent.drain())
        ASSERT_EQ(x, 0.0f);

    std::vector<float> hit(300);
    for (size_t i = 0; i < hit.size(); ++i)
        hit[i] = float(std::sin(0.3 * double(i)) * std::exp(-0.01 * double(i)));
    Vocoder v(hit, 1.0f);
    std::vector<float> const out = v.drain();
    EXPECT_TRUE(v.voc->ended());
    EXPECT_LE(out.size(), hit.size() + 8 * 512 + 512);
    for (size_t i = 0; i < 50; ++i)
        EXPECT_NEAR(out[i], hit[i], 0.01f) << i;
}

// A frozen end fades and stops once no magnitude reaches 10^-6, whatever End
// Decay and End Damping (with their inputs) come to.
TEST(PhaseVoc, FreezeAlwaysEnds) {
    struct Case {
        float decay, damping;
    };
    for (Case c : {Case{0.5f, 1.0f}, Case{0.9f, 0.2f}, Case{1e-6f, 1.0f}, Case{0.0f, 1.0f}, Case{-0.7f, -3.0f},
                   Case{0.7f, 5.0f}}) {
        Vocoder v(filter_harness::sine(440.0, Rate, 6000, 0.5), 1.0f);
        v.voc->setFreeze(true, c.decay, c.damping);
        std::vector<float> const out = v.drain(size_t(120 * Rate));
        EXPECT_TRUE(v.voc->ended()) << "decay " << c.decay << " damping " << c.damping;
        EXPECT_TRUE(v.voc->frozen());
        for (float x : out)
            ASSERT_TRUE(std::isfinite(x)) << "decay " << c.decay;
    }
}

// Formant shifting a band-limited tone: the envelope's tails underflow to 0
// high up; the ratio guard keeps every sample finite.
TEST(PhaseVoc, FormantShiftOfBandLimitedInputStaysFinite) {
    for (float factor : {0.5f, 2.0f, 4.0f}) {
        Vocoder v(filter_harness::sine(200.0, Rate, 20000, 0.5), 1.0f);
        v.voc->setFormant(factor);
        std::vector<float> const out = v.drain();
        double energy = 0.0;
        for (float x : out) {
            ASSERT_TRUE(std::isfinite(x)) << factor;
            energy += double(x) * x;
        }
        EXPECT_GT(energy, 1.0) << factor;
    }
}

TEST(PhaseVoc, PullingAllocatesNothing) {
    Vocoder v(filter_harness::sine(440.0, Rate, 30000, 0.5), 0.6f);
    v.voc->setFreeze(true, 0.5f, 0.5f);
    v.voc->setFormant(1.5f);
    float block[64];
    float* p[2] = {block, block};
    allocation_counter::start();
    for (int i = 0; i < 1000 && v.voc->pull(p, 64) == 64; ++i) {
    }
    EXPECT_EQ(allocation_counter::stop(), 0);
}

}  // namespace

namespace {

// A voice that can hand its sample reading to the time-stretcher.
struct StretchVoice : filter_harness::FakeVoice, tarvo::IPhaseVocVoice {
    explicit StretchVoice(std::vector<float> data) : samples(std::move(data)) {}
    int phaseVocChannels() const override { return channels; }
    PhaseVocInput* phaseVocSource() override { return &samples; }
    void installPhaseVoc(PhaseVoc* vocoder) override { installed = vocoder; }
    int phaseVocRootKey() const override { return 60; }
    float phaseVocZoneTempo() const override { return 0.0f; }
    Samples samples;
    int channels = 1;
    PhaseVoc* installed = nullptr;
};

// The filter installs a vocoder only where it can work; otherwise the voice
// keeps playing its sample and the chain's audio passes untouched.
TEST(FilterTimestretch, InstallsAVocoderOnlyWhereItCan) {
    using tarvo::FilterTimestretch;
    struct Case {
        char const* what;
        int memoryBytes;
        int bypass;
        int channels;
        bool installed;
    };
    for (Case c : {Case{"memory", -1, 0, 1, true}, Case{"no memory buffer", 0, 0, 1, false},
                   Case{"bypassed", -1, 1, 1, false}, Case{"three channels", -1, 0, 3, false}}) {
        filter_harness::FilterRig rig("FilterTimestretch", float(Rate));
        StretchVoice voice(filter_harness::sine(440.0, Rate, 20000, 0.5));
        voice.context = &rig.context;
        voice.memoryBytes = c.memoryBytes;
        voice.channels = c.channels;
        rig.set(FilterTimestretch::kBypass, c.bypass);
        rig.set(FilterTimestretch::kSpeed, 0.25);  // 50 %
        rig.filter->initAudio(&rig.context, 64);
        rig.state = {};
        rig.filter->init(&rig.state, &voice, rig.context.samplePeriod);
        EXPECT_EQ(voice.installed != nullptr, c.installed) << c.what;
        std::vector<std::vector<float>> ch(2, filter_harness::sine(300.0, Rate, 128));
        std::vector<float> const original = ch[0];
        rig.render(ch, 1);
        EXPECT_EQ(ch[0], original) << c.what;
        if (voice.installed != nullptr) {
            size_t total = 0;
            float block[64];
            float* p[2] = {block, block};
            for (int got = 64; got == 64; total += size_t(got))
                got = voice.installed->pull(p, 64);
            EXPECT_GE(total, 2u * 20000u) << "Speed 50 % doubles the duration";
            EXPECT_LE(total, 2u * 20000u + 16u * 512u + 512u);
            rig.filter->free(&rig.state);
            EXPECT_EQ(voice.installed, nullptr) << "free gives the voice its sample back";
        }
    }
}

}  // namespace
