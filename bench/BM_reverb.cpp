// The space effects' costs, each next to a baseline measured in the same run:
// - EffectConvolution with a 2 s stereo impulse at 48 kHz against
//   zita-convolver on the same impulse and input: process CPU time (every
//   thread, both run partitions in threads of their own) per second of audio.
// - EffectReverb and EffectNonLinearReverb per 64-sample block against a
//   plain four-line Householder feedback delay network of our own (no
//   diffusers, no filters), and each one active against asleep.
// Figures are counters; compare those of one run with each other.
#include <benchmark/benchmark.h>

#include <sched.h>
#include <time.h>
#include <zita-convolver.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/dsp/Bus.h"
#include "engine/dsp/convolution/ImpulseSource.h"
#include "engine/dsp/effects/Effect.h"
#include "engine/dsp/effects/reverb/EffectConvolution.h"
#include "engine/model/Context.h"
#include "engine/model/ModuleFactory.h"

namespace {

// BLOCKS_PER_SECOND is 48000 / 64 = 750 with no remainder, so 750 blocks are exactly one second of
// audio, the unit the convolution counters are divided by.
constexpr int RATE = 48000;
constexpr int BLOCK = 64;
constexpr int BLOCKS_PER_SECOND = RATE / BLOCK;

// This is CPU time summed over every thread of the process. Work that a convolver hands to its own
// threads is therefore charged to the timed section as well, which the convolution comparison
// relies on.
double processSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// This counts only the calling thread's CPU time. Work on other threads stays out of the
// single-threaded reverb figures.
double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Deterministic noise in -1..1.
struct Noise {
    // The fixed seed gives every Noise object the same sequence in every run. That makes inputs
    // and impulses repeatable.
    uint32_t state = 12345;
    float next()
    {
        // This is a linear congruential step. Unsigned arithmetic wraps modulo 2^32 by definition,
        // so the overflow is intended.
        state = state * 1664525u + 1013904223u;
        // The bits are read as a signed 32-bit value and scaled by 1/2^31, which gives a result in
        // [-1, 1). For example, a state of 0x80000000 becomes -2147483648 and maps to exactly
        // -1.0.
        return float(int32_t(state)) * (1.0f / 2147483648.0f);
    }
};

// The requested name is ignored and the stored ImpulseData is handed back every time. The effect
// thus loads the in-memory impulse, and the call never reports failure.
struct OneImpulse final : tarvo::IImpulseSource {
    tarvo::ImpulseData data;
    bool readImpulse(char const*, tarvo::ImpulseData& out, std::string&) override
    {
        out = data;
        return true;
    }
};

// One effect on its own bus, created by type name.
struct Solo {
    // The bus has two channels of BLOCK frames each. The sample rate is set on the context here,
    // but initAudio is left to the caller, which must set parameters first.
    explicit Solo(char const* type) : bus(nullptr, 2, BLOCK)
    {
        context.setSampleRate(float(RATE));
        effect.reset(static_cast<tarvo::Effect*>(tarvo::ModuleFactory::create(type, nullptr, -1)));
    }
    // The pointer is released before Module::destruct so the unique_ptr does not delete the effect
    // a second time.
    ~Solo() { tarvo::Module::destruct(effect.release()); }
    void block(float const* left, float const* right)
    {
        // A null left pointer means a silent block. Mask 0 marks no channel as carrying signal,
        // and the channel buffers are left as they were.
        if (left == nullptr) {
            bus.activeMask = 0;
        } else {
            std::copy_n(left, BLOCK, bus.channels[0]);
            std::copy_n(right, BLOCK, bus.channels[1]);
            // Mask 3 sets the bits of channels 0 and 1. Right must be non-null whenever left is.
            bus.activeMask = 3;
        }
        effect->renderAudio(&bus, BLOCK);
    }
    tarvo::Context context;
    tarvo::Bus bus;
    std::unique_ptr<tarvo::Effect> effect;
};

// ---- convolution against zita-convolver ----

void BM_ConvolutionAgainstZita(benchmark::State& state)
{
    // The impulse is 2 s at 48 kHz, that is 96000 frames.
    constexpr int FRAMES = 2 * RATE;
    Noise noise;
    std::vector<float> h[2];
    for (auto& channel : h) {
        // The noise is shaped by exp(-3 i / FRAMES), which falls to about 0.05 at the last frame.
        // Both channels draw from one generator in turn, so they differ.
        channel.resize(FRAMES);
        for (int i = 0; i < FRAMES; ++i)
            channel[size_t(i)] = noise.next() * std::exp(-3.0f * float(i) / float(FRAMES)) * 0.01f;
    }
    std::vector<float> input[2];
    for (auto& channel : input) {
        // Each channel holds one second of input, that is 48000 samples or 750 blocks.
        channel.resize(RATE);
        for (float& x : channel)
            x = noise.next() * 0.5f;
    }

    OneImpulse source;
    source.data.channels = 2;
    source.data.frames = FRAMES;
    source.data.sampleRate = RATE;
    // The engine's impulse data is interleaved frame by frame as left then right. Zita instead
    // takes each channel as its own array.
    for (int i = 0; i < FRAMES; ++i) {
        source.data.samples.push_back(h[0][size_t(i)]);
        source.data.samples.push_back(h[1][size_t(i)]);
    }
    Solo ours("EffectConvolution");
    // The source must be attached before the impulse is named. The name "ir" reaches readImpulse,
    // which ignores it.
    tarvo::attachImpulseSource(ours.effect.get(), &source);
    ours.effect->setText(tarvo::EffectConvolution::kImpulse, "ir");
    // Dry 0 and wet 1 leave only the convolved signal, matching zita's output.
    ours.effect->setNumber(tarvo::EffectConvolution::kDry, 0.0);
    ours.effect->setNumber(tarvo::EffectConvolution::kWet, 1.0);
    ours.effect->initAudio(&ours.context);
    auto* conv = static_cast<tarvo::EffectConvolution*>(ours.effect.get());

    Convproc zita;
    // The && chain stops at the first nonzero return. start_process runs zita's larger partitions
    // in threads of its own at normal scheduling.
    bool zitaReady = zita.configure(2, 2, FRAMES, BLOCK, BLOCK, Convproc::MAXPART, 0.0f) == 0
                     && zita.impdata_create(0, 0, 1, h[0].data(), 0, FRAMES) == 0
                     && zita.impdata_create(1, 1, 1, h[1].data(), 0, FRAMES) == 0
                     && zita.start_process(0, SCHED_OTHER) == 0;
    // The check compares impulseFrames against 96000 to confirm the effect took the whole impulse.
    // The source is detached before returning because it is a local.
    if (!zitaReady || conv->impulseFrames() != FRAMES) {
        state.SkipWithError("a convolver could not be set up");
        tarvo::detachImpulseSource(ours.effect.get());
        return;
    }

    double oursCpu = 0.0, zitaCpu = 0.0;
    // One iteration puts one second of audio through each convolver in turn.
    for (auto _ : state) {
        double const start = processSeconds();
        for (int b = 0; b < BLOCKS_PER_SECOND; ++b)
            ours.block(input[0].data() + b * BLOCK, input[1].data() + b * BLOCK);
        double const middle = processSeconds();
        for (int b = 0; b < BLOCKS_PER_SECOND; ++b) {
            std::copy_n(input[0].data() + b * BLOCK, BLOCK, zita.inpdata(0));
            std::copy_n(input[1].data() + b * BLOCK, BLOCK, zita.inpdata(1));
            // process(true) waits for zita's background partitions to catch up. That wait falls
            // inside zita's timed span.
            zita.process(true);
            benchmark::DoNotOptimize(zita.outdata(0)[0]);
        }
        // Both sums are in seconds of CPU. Each is later divided by iterations, which equal
        // seconds of audio.
        zitaCpu += processSeconds() - middle;
        oursCpu += middle - start;
    }
    // Processing is stopped before cleanup, and the impulse source is detached before `source`
    // goes out of scope.
    zita.stop_process();
    zita.cleanup();
    tarvo::detachImpulseSource(ours.effect.get());
    double const seconds = double(state.iterations());
    state.counters["ours_ms_per_s"] = 1000.0 * oursCpu / seconds;
    state.counters["zita_ms_per_s"] = 1000.0 * zitaCpu / seconds;
    // A value above 1 means the effect cost more CPU than zita for the same audio.
    state.counters["ours_over_zita"] = oursCpu / zitaCpu;
}
BENCHMARK(BM_ConvolutionAgainstZita)->MinTime(3.0)->Unit(benchmark::kMillisecond);

// ---- reverbs against a plain feedback delay network ----

// Four delay lines of 0.2 s * 0.8409^k with a Householder feedback at a fixed
// gain: the bare network the reverbs build on.
class PlainNetwork {
public:
    PlainNetwork()
    {
        // The length is carried as a double and truncated only when a line is sized. The four
        // lines get 9600, 8072, 6788 and 5708 samples.
        double length = 0.2 * RATE;
        for (auto& line : lines_) {
            line.assign(size_t(length), 0.0f);
            length *= 0.8409;
        }
    }
    void block(float* left, float* right)
    {
        for (int i = 0; i < BLOCK; ++i) {
            float y[4];
            for (int k = 0; k < 4; ++k)
                y[k] = lines_[k][size_t(write_[k])];
            // Line k is written with g * (0.5 * sum - y[k]) plus half the input. The feedback is
            // therefore the Householder reflection scaled by -g, and g = 0.8 below 1 makes it
            // decay.
            float const s = (gain_ * (y[0] + y[1] + y[2] + y[3]) + left[i] + right[i]) * 0.5f;
            for (int k = 0; k < 4; ++k) {
                lines_[k][size_t(write_[k])] = s - gain_ * y[k];
                // The write index moves downward and wraps from 0 to size - 1.
                write_[k] = write_[k] == 0 ? int(lines_[k].size()) - 1 : write_[k] - 1;
            }
            // Each output is the difference of a pair of lines. Output overwrites the input
            // buffers in place.
            left[i] = y[0] - y[3];
            right[i] = y[1] - y[2];
        }
    }

private:
    std::vector<float> lines_[4];
    int write_[4] = {};
    float gain_ = 0.8f;
};

void reverbAgainstNetwork(benchmark::State& state, char const* type)
{
    constexpr int BLOCKS = 1000;
    Noise noise;
    // The input is laid out block by block: block b has its left half at 2b * BLOCK and its right
    // half at (2b + 1) * BLOCK.
    std::vector<float> input(size_t(2 * BLOCK * BLOCKS));
    for (float& x : input)
        x = noise.next() * 0.5f;
    Solo effect(type);
    effect.effect->initAudio(&effect.context);
    Solo asleep(type);
    asleep.effect->initAudio(&asleep.context);
    // Let the second one ring out until it stops working.
    std::vector<float> l(BLOCK, 0.1f), r(BLOCK, 0.1f);
    // One block at 0.1 wakes the effect. It is then fed silence for up to 60 * 750 = 45000 blocks
    // until isIdle reports true.
    asleep.block(l.data(), r.data());
    for (int b = 0; b < 60 * BLOCKS_PER_SECOND && !asleep.effect->isIdle(); ++b)
        asleep.block(nullptr, nullptr);
    if (!asleep.effect->isIdle()) {
        state.SkipWithError("the effect did not fall asleep within a minute");
        return;
    }
    PlainNetwork network;
    // The network works in place, so it gets copies and `input` stays unchanged for later
    // iterations.
    std::vector<float> a(BLOCK), c(BLOCK);

    double effectCpu = 0.0, networkCpu = 0.0, asleepCpu = 0.0;
    for (auto _ : state) {
        double const t0 = threadSeconds();
        for (int b = 0; b < BLOCKS; ++b)
            effect.block(input.data() + 2 * b * BLOCK, input.data() + (2 * b + 1) * BLOCK);
        double const t1 = threadSeconds();
        for (int b = 0; b < BLOCKS; ++b) {
            std::copy_n(input.data() + 2 * b * BLOCK, BLOCK, a.data());
            std::copy_n(input.data() + (2 * b + 1) * BLOCK, BLOCK, c.data());
            network.block(a.data(), c.data());
            benchmark::DoNotOptimize(a[0]);
        }
        double const t2 = threadSeconds();
        // The idle instance keeps receiving silent blocks, which measures the asleep path.
        for (int b = 0; b < BLOCKS; ++b)
            asleep.block(nullptr, nullptr);
        double const t3 = threadSeconds();
        effectCpu += t1 - t0;
        networkCpu += t2 - t1;
        asleepCpu += t3 - t2;
    }
    // Dividing by iterations * 1000 turns the summed seconds into cost per 64-sample block.
    double const blocks = double(state.iterations()) * BLOCKS;
    state.counters["effect_ns_per_block"] = 1e9 * effectCpu / blocks;
    state.counters["network_ns_per_block"] = 1e9 * networkCpu / blocks;
    state.counters["asleep_ns_per_block"] = 1e9 * asleepCpu / blocks;
    state.counters["effect_over_network"] = effectCpu / networkCpu;
    state.counters["active_over_asleep"] = effectCpu / asleepCpu;
}

void BM_ReverbAgainstNetwork(benchmark::State& state) { reverbAgainstNetwork(state, "EffectReverb"); }
void BM_NonLinearReverbAgainstNetwork(benchmark::State& state)
{
    reverbAgainstNetwork(state, "EffectNonLinearReverb");
}
BENCHMARK(BM_ReverbAgainstNetwork)->MinTime(2.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NonLinearReverbAgainstNetwork)->MinTime(2.0)->Unit(benchmark::kMillisecond);

}  // namespace
