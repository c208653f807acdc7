// Generator costs in nanoseconds per voice-frame: 64 voices of one chain
// generator rendering 64-frame stereo blocks, next to a naive saw loop of our
// own over the same voices measured in the same run (the "x_naive_saw"
// counter is the ratio). Time-stretch: CPU milliseconds per second of output
// at speeds 0.5, 1 and 2 for our phase vocoder and, where installed, Rubber
// Band in real-time mode on the same input, each with the pitch error of its
// output ("x_rubberband" on ours is the CPU ratio). The sample oscillator's
// resampler: nanoseconds per stereo output frame at ratios 0.5, 1, 2.3 and
// 16 beside a plain linear interpolation loop of our own over the same
// source ("x_linear"). Compare figures of one run, never across machines.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>
#include <vector>

#include "engine/dsp/filters/Filter.h"
#include "engine/dsp/filters/osc/FilterWavetableOsc.h"
#include "engine/dsp/filters/osc/PhaseVoc.h"
#include "engine/dsp/filters/osc/SampleOscInterp.h"
#include "engine/dsp/filters/osc/Wavetable.h"
#include "tests/osc/OscMeasure.h"

#ifdef TESK_HAVE_RUBBERBAND
#include <rubberband/RubberBandStretcher.h>
#endif
#include "engine/model/Context.h"
#include "engine/model/ModuleFactory.h"

using namespace tarvo;

namespace {

// Shared by the generator, naive saw and resampler loops, so every per-voice-frame figure divides
// by the same 64 × 64 = 4096 frames per block.
constexpr int Voices = 64;
constexpr int Frames = 64;

// Reads the calling thread's CPU clock, so time the thread spends descheduled is not counted;
// seconds are scaled by 1e9 and the nanosecond field added.
double threadNanos() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

// A minimal voice for Filter::init and render: a fixed pitch, key 60, velocity 100 and a context
// pointer. getInfo answers InfoContext with the context, InfoKey with the key and any other
// request with the velocity.
struct BenchVoice : VoiceInfo {
    float pitch = 0.0f;
    Context* context = nullptr;
    int key = 60;
    int velocity = 100;
    std::vector<float> memory;
    float const* getPitch(bool) override { return &pitch; }
    void const* getInfo(int what) const override {
        return what == InfoContext ? static_cast<void const*>(context) : what == InfoKey ? &key : &velocity;
    }
    // Grows only when a request exceeds the current size; assign zeroes the buffer and may move
    // it, so a pointer handed out earlier is stale after a larger request. The extra float covers
    // byte counts that are not a multiple of sizeof(float), e.g. 10 bytes gives 3 floats.
    void* getMemoryBuffer(int bytes) override {
        if (memory.size() * sizeof(float) < size_t(bytes))
            memory.assign(size_t(bytes) / sizeof(float) + 1, 0.0f);
        return memory.data();
    }
    void setModSource(int, float) override {}
};

// Nanoseconds per voice-frame of a naive saw over the same voices.
double naiveSawNanos(int64_t blocks) {
    // Starting phases are spread over one cycle (voice 3 starts at 3/64), and increments rise with
    // the voice from 0.001 to 0.064 cycles per frame.
    std::vector<float> phase(Voices), inc(Voices);
    for (int v = 0; v < Voices; ++v) {
        phase[size_t(v)] = float(v) / Voices;
        inc[size_t(v)] = 0.001f * float(v + 1);
    }
    float out[2][Frames];
    // The block count comes from the generator's iterations; the clamp keeps this baseline between
    // 200 and 20000 blocks whatever that count was.
    blocks = std::clamp<int64_t>(blocks, 200, 20000);
    double const start = threadNanos();
    for (int64_t b = 0; b < blocks; ++b)
        for (int v = 0; v < Voices; ++v) {
            float p = phase[size_t(v)];
            for (int i = 0; i < Frames; ++i) {
                p += inc[size_t(v)];
                // Every increment is below 1, so subtracting 1 once keeps the phase in [0, 1).
                p -= p >= 1.0f ? 1.0f : 0.0f;
                // Maps phase 0..1 to a ramp falling from 1 to -1.
                float const x = 1.0f - 2.0f * p;
                out[0][i] += x;
                out[1][i] += x;
            }
            phase[size_t(v)] = p;
            benchmark::DoNotOptimize(out);
        }
    // Averages over blocks × 64 voices × 64 frames; e.g. 200 blocks are 819200 voice-frames.
    return (threadNanos() - start) / double(blocks * Voices * Frames);
}

void generator(benchmark::State& state, char const* type) {
    Context context;
    context.setSampleRate(48000.0f);
    // One module instance serves all 64 voices; each voice keeps its own FilterState.
    std::unique_ptr<Filter> filter(static_cast<Filter*>(ModuleFactory::create(type, nullptr, -1)));
    std::unique_ptr<Wavetable> table;
    // A wavetable oscillator is given a table made through the same factory, plus fixed smooth and
    // wave settings, before initAudio runs.
    if (auto* wavetableOsc = dynamic_cast<FilterWavetableOsc*>(filter.get())) {
        table.reset(static_cast<Wavetable*>(ModuleFactory::create("Wavetable", nullptr, -1)));
        wavetableOsc->setWavetable(table.get());
        wavetableOsc->setNumber(FilterWavetableOsc::kSmooth, 1);
        wavetableOsc->setNumber(FilterWavetableOsc::kWave, 0.4);
    }
    // initAudio comes before any per-voice init, which needs the context's sample period.
    filter->initAudio(&context, Frames);
    std::vector<BenchVoice> voices(Voices);
    std::vector<FilterState> states(Voices);
    for (int v = 0; v < Voices; ++v) {
        voices[size_t(v)].context = &context;
        // Pitches run from -1 for voice 0 up to about 1.95 for voice 63 (-1 + 3 × 63/64).
        voices[size_t(v)].pitch = -1.0f + 3.0f * float(v) / Voices;
        states[size_t(v)].filter = filter.get();
        filter->init(&states[size_t(v)], &voices[size_t(v)], context.samplePeriod);
    }
    // Every voice renders into the same two buffers; only the time spent matters, not the audio.
    float buffers[2][Frames] = {};
    double const start = threadNanos();
    int64_t blocks = 0;
    for (auto _ : state) {
        for (int v = 0; v < Voices; ++v) {
            float* channels[2] = {buffers[0], buffers[1]};
            // count is passed by reference, so it is reset to 2 before each render call.
            int count = 2;
            filter->render(&states[size_t(v)], channels, Frames, count);
        }
        benchmark::DoNotOptimize(buffers);
        ++blocks;
    }
    // The max keeps the divisor at least one block's worth of voice-frames when no iteration ran.
    double const perFrame = (threadNanos() - start) / double(std::max<int64_t>(1, blocks) * Voices * Frames);
    state.counters["ns_per_voice_frame"] = perFrame;
    // The naive saw runs after the timed loop, over a block count that matches the generator's
    // wherever the clamp allows.
    state.counters["x_naive_saw"] = perFrame / naiveSawNanos(blocks);
    for (int v = 0; v < Voices; ++v)
        filter->free(&states[size_t(v)]);
    // Each state is freed first; the module and the table are then released from their unique_ptrs
    // and handed to Module::destruct.
    Module::destruct(filter.release());
    Module::destruct(table.release());
}

// The stretch input: two seconds of a 440 Hz tone with two overtones.
constexpr double StretchRate = 44100.0;
// Built once on first call and shared by every stretch run and every Feed: 88200 mono samples.
std::vector<float> const& stretchInput() {
    static std::vector<float> const input = [] {
        std::vector<float> x(size_t(2 * StretchRate));
        for (size_t i = 0; i < x.size(); ++i) {
            double const t = double(i) / StretchRate;
            x[i] = float(0.4 * std::sin(2 * M_PI * 440 * t) + 0.15 * std::sin(2 * M_PI * 880 * t) +
                         0.08 * std::sin(2 * M_PI * 1320 * t));
        }
        return x;
    }();
    return input;
}

// Outputs shorter than 8192 frames report 100 %. Otherwise only the second quarter of the output
// is analysed, and the peak is compared to 440 Hz: a peak at 444.4 Hz gives 1 %.
double pitchErrorPercent(std::vector<float> const& out) {
    if (out.size() < 8192)
        return 100.0;
    std::vector<float> const middle(out.begin() + ptrdiff_t(out.size() / 4), out.begin() + ptrdiff_t(out.size() / 2));
    return 100.0 * (osc_test::peakHz(middle, 0, StretchRate, 440.0, 8.0) / 440.0 - 1.0);
}

// Hands out consecutive slices of the shared input, tracking the read position in at; once the
// input is used up it returns 0 frames.
struct Feed : PhaseVocInput {
    int phaseVocInput(float* out, int& frames) override {
        std::vector<float> const& x = stretchInput();
        frames = std::max(0, std::min(frames, int(x.size() - at)));
        std::copy(x.begin() + ptrdiff_t(at), x.begin() + ptrdiff_t(at) + frames, out);
        at += size_t(frames);
        return frames;
    }
    size_t at = 0;
};

std::vector<float> stretchOurs(PhaseVocShared& shared, PhaseVoc& voc, float speed) {
    Feed feed;
    voc.init(&shared, &feed, 1);
    voc.setSpeed(speed);
    // Evaluates to 0.2 + 0.01 × 650 = 6.7.
    voc.setSmoothing(0.2f + 0.01f * (25.0f * 25.0f + 25.0f));
    std::vector<float> out;
    // Room for the input length over the speed plus slack; e.g. 88200 / 0.5 + 8192 = 184592.
    out.reserve(size_t(stretchInput().size() / speed) + 8192);
    float block[512];
    float* p[1] = {block};
    // The first pull returning fewer than 512 frames ends the loop; that last partial block is
    // still appended.
    for (int got = 512; got == 512;) {
        got = voc.pull(p, 512);
        out.insert(out.end(), block, block + got);
    }
    return out;
}

#ifdef TESK_HAVE_RUBBERBAND
std::vector<float> stretchRubberBand(float speed) {
    using RubberBand::RubberBandStretcher;
    // Rubber Band's time ratio is output length over input length, hence 1 / speed; the pitch
    // scale stays 1.
    RubberBandStretcher rb(size_t(StretchRate), 1, RubberBandStretcher::OptionProcessRealTime, 1.0 / speed, 1.0);
    std::vector<float> const& x = stretchInput();
    std::vector<float> out;
    out.reserve(size_t(x.size() / speed) + 8192);
    float block[512];
    for (size_t at = 0; at < x.size(); at += 512) {
        size_t const n = std::min<size_t>(512, x.size() - at);
        float const* in[1] = {x.data() + at};
        // The final flag is set on the last chunk so the stretcher flushes its remaining output.
        rb.process(in, n, at + n >= x.size());
        // Drains everything available after each process call, in chunks of at most 512 frames.
        for (int avail = rb.available(); avail > 0; avail = rb.available()) {
            float* o[1] = {block};
            size_t const got = rb.retrieve(o, std::min<size_t>(512, size_t(avail)));
            out.insert(out.end(), block, block + got);
        }
    }
    return out;
}
#endif

// frames / StretchRate is seconds of output; e.g. 5e6 ns for 88200 frames (2 s) gives 2.5 ms per
// second.
double msPerSecond(double nanos, size_t frames) { return nanos / 1e6 / (double(frames) / StretchRate); }

void stretch(benchmark::State& state) {
    // The argument is the speed × 100, so 50 means 0.5.
    float const speed = float(state.range(0)) / 100.0f;
    auto shared = std::make_unique<PhaseVocShared>();
    auto voc = std::make_unique<PhaseVoc>();
    double nanos = 0.0;
    size_t frames = 0;
    std::vector<float> last;
    for (auto _ : state) {
        double const start = threadNanos();
        // Only the last output is kept for the pitch check, while frames adds up every run's
        // length.
        last = stretchOurs(*shared, *voc, speed);
        nanos += threadNanos() - start;
        frames += last.size();
    }
    double const ours = msPerSecond(nanos, frames);
    state.counters["cpu_ms_per_audio_s"] = ours;
    state.counters["pitch_error_pct"] = pitchErrorPercent(last);
#ifdef TESK_HAVE_RUBBERBAND
    // Rubber Band runs once after the loop, so x_rubberband compares our average against a single
    // run.
    double const start = threadNanos();
    std::vector<float> const reference = stretchRubberBand(speed);
    double const theirs = msPerSecond(threadNanos() - start, reference.size());
    state.counters["rubberband_ms_per_audio_s"] = theirs;
    state.counters["rubberband_pitch_error_pct"] = pitchErrorPercent(reference);
    state.counters["x_rubberband"] = ours / theirs;
#endif
}

}  // namespace

// The resampler over 64 voices' worth of 64-frame stereo blocks; the argument
// is the ratio × 10.
void resampler(benchmark::State& state) {
    float const increment = float(state.range(0)) / 10.0f;
    // Enough source for one block at this ratio plus two frames for the interpolation neighbours:
    // 2.3 × 64 = 147.2, which gives 148 + 2 = 150.
    int const sourceFrames = int(std::ceil(increment * Frames)) + 2;
    // Interleaved stereo: two floats per frame.
    std::vector<float> source(size_t(sourceFrames) * 2);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = float(std::sin(0.05 * double(i)));
    std::vector<SampleOscInterp> voices(Voices);
    for (SampleOscInterp& v : voices)
        v.prime(source.data(), source.data() + 2, 2, 0.0f);
    float left[Frames], right[Frames];
    double const start = threadNanos();
    int64_t blocks = 0;
    for (auto _ : state) {
        for (SampleOscInterp& v : voices) {
            // framesNeeded is timed along with render; its result is only kept from being
            // optimised away.
            int const need = v.framesNeeded(Frames, increment);
            v.render(left, right, Frames, source.data(), 2, increment);
            benchmark::DoNotOptimize(need);
            benchmark::DoNotOptimize(left);
            benchmark::DoNotOptimize(right);
        }
        ++blocks;
    }
    double const ours = (threadNanos() - start) / double(std::max<int64_t>(1, blocks) * Voices * Frames);

    // Plain linear interpolation of the same source at the same ratio.
    std::vector<float> phase(Voices, 0.0f);
    int64_t const linearBlocks = std::clamp<int64_t>(blocks, 200, 20000);
    double const linearStart = threadNanos();
    for (int64_t b = 0; b < linearBlocks; ++b)
        for (int v = 0; v < Voices; ++v) {
            float p = phase[size_t(v)];
            for (int i = 0; i < Frames; ++i) {
                // k is the whole source frame and f the fraction; a[2] and a[3] are the next
                // interleaved frame.
                int const k = int(p);
                float const f = p - float(k);
                float const* a = &source[size_t(k) * 2];
                left[i] = a[0] + f * (a[2] - a[0]);
                right[i] = a[1] + f * (a[3] - a[1]);
                p += increment;
            }
            // Only the fraction is carried over, so each block starts inside the first frame and k
            // stays within the source. At ratio 16, k reaches at most 1008, below the 1026 frames.
            phase[size_t(v)] = p - float(int(p));
            benchmark::DoNotOptimize(left);
            benchmark::DoNotOptimize(right);
        }
    double const linear = (threadNanos() - linearStart) / double(linearBlocks * Voices * Frames);
    state.counters["ns_per_voice_frame"] = ours;
    // A ratio above 1 means the resampler costs more per frame than the plain loop.
    state.counters["x_linear"] = ours / linear;
}

BENCHMARK_CAPTURE(generator, analog, "FilterAnalogOsc");
BENCHMARK_CAPTURE(generator, super, "FilterSuperOsc");
BENCHMARK_CAPTURE(generator, sine, "FilterSineOsc");
BENCHMARK_CAPTURE(generator, fm, "FilterFMOsc");
BENCHMARK_CAPTURE(generator, wavetable, "FilterWavetableOsc");
// Ratios 0.5, 1, 2.3 and 16.
BENCHMARK(resampler)->Arg(5)->Arg(10)->Arg(23)->Arg(160);
// Speeds 0.5, 1 and 2.
BENCHMARK(stretch)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
