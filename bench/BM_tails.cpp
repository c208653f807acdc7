// Tail cost of every effect, filter, per-voice utility and oscillator the
// module registry builds. Each type, with its defaults and its longest
// ringing settings (feedback, decay, release and resonance turned up), takes
// signal; then it is timed on active blocks (signal in) and on tail blocks
// (silence in), window by window, for at least half a minute of audio after
// the signal or until the effect falls asleep. A tail dearer than an active block
// points at denormal numbers left in the state; "tail_x_active" is the
// dearest run of tail windows against the median active window; an
// effect whose tail lasts a few blocks is timed over many short tails
// instead (0: no tail at all, asleep as soon as its input is).
// Flush-to-zero stays off here, as a host may leave it: what is measured is
// the engine's own flushing. The last line lists every type above 1.2.
// Compare figures of one run, never across machines.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "bench/BenchBlock.h"
#include "engine/dsp/Bus.h"
#include "engine/dsp/effects/Effect.h"
#include "engine/model/Context.h"
#include "engine/model/ModuleFactory.h"
#include "engine/model/TextSink.h"
#include "tests/support/FilterHarness.h"

using namespace tarvo;

namespace {

using bench_block::Frames;
constexpr float Rate = 44100.0f;
// A timed window holds at least this many blocks (1.45 s of audio) and lasts
// at least this long, so a cheap type is not timed on the clock's noise.
constexpr int MinWindowBlocks = 1000;
constexpr double MinWindowNanos = 3e6;
constexpr int ActiveWindows = 5;
constexpr double TailSeconds = 30.0;
constexpr int MinTailWindows = 8;
constexpr double Limit = 1.2;

using bench_block::Quiet;
using bench_block::threadNanos;

float const* input(int channel, bool signal) {
    static float const zeros[2][Frames] = {};
    return signal ? bench_block::noise().data[channel] : zeros[channel];
}

// Turns up whatever makes a type ring longest: 0.9 of each range (a
// reverb's "Time" too). Returns the names of the parameters it turned up.
std::string lengthenTail(Module& module, char const* type) {
    bool const reverb = std::strstr(type, "Reverb") != nullptr;
    std::string turned;
    static char const* const Ringing[] = {"Feedback", "Decay", "Release", "Resonance"};
    Param const* table = module.getParameterList();
    for (int i = 0; table[i].name != nullptr; ++i) {
        Param const& p = table[i];
        if (p.count != 1 || (p.type != Param::Normalized && p.type != Param::Real))
            continue;
        bool const rings =
            std::any_of(std::begin(Ringing), std::end(Ringing), [&](char const* word) { return std::strstr(p.name, word); })
            || (reverb && std::strcmp(p.name, "Time") == 0);
        if (!rings)
            continue;
        module.setNumber(i, p.type == Param::Normalized ? 0.9 : p.min + 0.9 * (p.max - p.min));
        turned += (turned.empty() ? "" : ", ") + std::string(p.name);
    }
    return turned;
}

// One block of a type with signal or silence in.
class Unit {
public:
    virtual ~Unit() = default;
    virtual void block(bool signal) = 0;
    virtual bool asleep() const { return false; }
    std::string lengthened;  // the parameters turned up for a long tail
};

// An effect through its bus interface; silence is an inactive bus.
class EffectUnit : public Unit {
public:
    explicit EffectUnit(char const* type) : bus(nullptr, 2, Frames) {
        context.setSampleRate(Rate);
        effect.reset(static_cast<Effect*>(ModuleFactory::create(type, nullptr, -1)));
        lengthened = lengthenTail(*effect, type);
        effect->initAudio(&context);
    }
    ~EffectUnit() override { Module::destruct(effect.release()); }
    void block(bool signal) override {
        // Signal is mixed into the bus; silence reaches an effect as an
        // inactive bus nobody wrote to, which the effect zeroes itself.
        if (signal) {
            std::memcpy(bus.channels[0], input(0, true), sizeof(float) * Frames);
            std::memcpy(bus.channels[1], input(1, true), sizeof(float) * Frames);
        }
        bus.activeMask = signal ? 3 : 0;
        effect->renderAudio(&bus, Frames);
        benchmark::ClobberMemory();
    }
    bool asleep() const override { return effect->isIdle(); }

private:
    Context context;
    Bus bus;
    std::unique_ptr<Effect> effect;
};

// A filter, utility or oscillator alone, as a voice's chain runs it.
class FilterUnit : public Unit {
public:
    explicit FilterUnit(char const* type) : rig(type, Rate) {
        lengthened = lengthenTail(*rig.filter, type);
        rig.start(Frames);
        for (auto& channel : channels)
            channel.assign(Frames, 0.0f);
    }
    void block(bool signal) override {
        for (int c = 0; c < 2; ++c) {
            std::memcpy(channels[c].data(), input(c, signal), sizeof(float) * Frames);
            pointers[c] = channels[c].data();
        }
        int count = 2;
        rig.filter->render(&rig.state, pointers, Frames, count);
        rig.voice.modSourceWrites.clear();  // the stand-in voice records them
        benchmark::ClobberMemory();
    }

private:
    filter_harness::FilterRig rig;
    std::vector<float> channels[2];
    float* pointers[2] = {};
};

// The reference that shows what the figures catch: a one-pole low-pass
// that never flushes its state, which sinks into denormal numbers (and
// sticks there) within seconds of silence.
class UnflushedOnePole : public Unit {
public:
    void block(bool signal) override {
        for (int c = 0; c < 2; ++c) {
            float const* x = input(c, signal);
            float y = state[c];
            for (int i = 0; i < Frames; ++i) {
                y += 0.001f * (x[i] - y);
                out[c][i] = y;
            }
            state[c] = y;
        }
        benchmark::ClobberMemory();
    }

private:
    float state[2] = {};
    float out[2][Frames] = {};
};

// Nanoseconds per block over one window of `blocks`; a tail window ends
// early when the effect falls asleep (its idle blocks are not tail blocks).
// Zero when no block was rendered. Adds the blocks rendered to `total`.
double window(Unit& unit, bool signal, int blocks, long& total) {
    int rendered = 0;
    double const start = threadNanos();
    for (; rendered < blocks; ++rendered) {
        bool const asleep = unit.asleep();  // asked in both modes, so both pay for it
        if (asleep && !signal)
            break;
        unit.block(signal);
    }
    double const took = threadNanos() - start;
    total += rendered;
    return rendered > 0 ? took / rendered : 0.0;
}

double median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + long(values.size() / 2), values.end());
    return values[values.size() / 2];
}

struct Figures {
    std::string lengthened;
    double activeNs = 0.0;
    double tailNs = 0.0;
    double tailSeconds = 0.0;
    double ratio() const { return activeNs > 0.0 ? tailNs / activeNs : 0.0; }
};

// A tail of a few blocks, timed over many rounds of signal and tail: each
// round times its last signal blocks and its tail blocks as two groups of
// the same size on a fine clock, so both carry the same clock cost.
Figures shortTails(Unit& unit, int tailBlocks, int windowBlocks) {
    using Clock = std::chrono::steady_clock;
    int const group = std::max(tailBlocks, 1);
    int const lead = std::max(64, group);
    std::vector<double> active, tail;
    long rendered = 0;
    while (rendered < windowBlocks || tail.size() < 50) {
        for (int b = 0; b < lead - group; ++b)
            unit.block(true);
        auto const t0 = Clock::now();
        for (int b = 0; b < group; ++b)
            unit.block(true);
        auto const t1 = Clock::now();
        int n = 0;
        for (; !unit.asleep(); ++n)
            unit.block(false);
        auto const t2 = Clock::now();
        active.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / group);
        if (n > 0)
            tail.push_back(std::chrono::duration<double, std::nano>(t2 - t1).count() / n);
        rendered += n;
    }
    Figures figures;
    figures.activeNs = median(active);
    figures.tailNs = median(tail);
    figures.tailSeconds = double(rendered) * Frames / Rate;
    return figures;
}

constexpr char const* Reference = "reference: unflushed one-pole";

Figures measureOnce(std::string const& type, bool isEffect) {
    std::unique_ptr<Unit> unit;
    if (type == Reference)
        unit = std::make_unique<UnflushedOnePole>();
    else if (isEffect)
        unit = std::make_unique<EffectUnit>(type.c_str());
    else
        unit = std::make_unique<FilterUnit>(type.c_str());
    Figures figures;
    figures.lengthened = unit->lengthened;
    // A second of signal first, which also tells the window's length.
    long activeBlocks = 0;
    long tailBlocks = 0;
    double const firstNs = window(*unit, true, int(Rate / Frames), activeBlocks);
    int const blocks = int(std::clamp(MinWindowNanos / std::max(firstNs, 1.0), double(MinWindowBlocks), 1e6));
    std::vector<double> active;
    for (int w = 0; w < ActiveWindows; ++w)
        active.push_back(window(*unit, true, blocks, activeBlocks));
    figures.activeNs = median(active);
    int const tailWindows = std::max(MinTailWindows, int(TailSeconds * Rate / (double(blocks) * Frames)) + 1);
    std::vector<double> tail;
    for (int w = 0; w < tailWindows && !unit->asleep(); ++w) {
        long const before = tailBlocks;
        double const ns = window(*unit, false, blocks, tailBlocks);
        if (w == 0 && unit->asleep() && tailBlocks < blocks / 4) {
            Figures shortOnes = shortTails(*unit, int(tailBlocks), blocks);
            shortOnes.lengthened = figures.lengthened;
            return shortOnes;
        }
        // A short last window (the effect fell asleep early in it) is timed
        // on too few blocks to count.
        if (w == 0 || tailBlocks - before >= blocks / 4)
            tail.push_back(ns);
    }
    // The dearest stretch of three windows in a row, by its median: state
    // stuck in denormal numbers stays dear from window to window, while one
    // window disturbed by a neighbour's burst on a shared machine does not.
    if (tail.size() < 3) {
        figures.tailNs = *std::max_element(tail.begin(), tail.end());
    } else {
        for (size_t w = 1; w + 1 < tail.size(); ++w)
            figures.tailNs = std::max(figures.tailNs, median({tail[w - 1], tail[w], tail[w + 1]}));
    }
    figures.tailSeconds = double(tailBlocks) * Frames / Rate;
    return figures;
}

// Flush-to-zero and denormals-are-zero on for its lifetime, as the plug-in's
// render has them: a tail that stays dear with them on is not stalling on
// denormals.
class FlushToZero {
public:
    FlushToZero() {
#if defined(__SSE__)
        saved = _mm_getcsr();
        _mm_setcsr(saved | 0x8040u);
#endif
    }
    ~FlushToZero() {
#if defined(__SSE__)
        _mm_setcsr(saved);
#endif
    }
    FlushToZero(FlushToZero const&) = delete;
    FlushToZero& operator=(FlushToZero const&) = delete;

private:
    unsigned saved = 0;
};

struct Result {
    double ratio = 0.0;
    double ratioWithFlush = 0.0;  // measured only for a ratio above the limit
};

std::map<std::string, Result>& results() {
    static std::map<std::string, Result> byType;
    return byType;
}

// A type above the limit is measured again, up to twice: a real denormal
// stall shows every time, a neighbour's burst on a shared machine does not.
void measureTail(benchmark::State& state, std::string const& type, bool isEffect) {
    Quiet quiet;
    setTextSink(&quiet);
    for (auto _ : state) {
        Figures best = measureOnce(type, isEffect);
        int attempts = 1;
        for (; attempts < 3 && best.ratio() > Limit && type != Reference; ++attempts)
            if (Figures const again = measureOnce(type, isEffect); again.ratio() < best.ratio())
                best = again;
        if (!best.lengthened.empty())
            state.SetLabel(best.lengthened);
        state.counters["active_ns"] = best.activeNs;
        state.counters["tail_ns"] = best.tailNs;
        state.counters["tail_x_active"] = best.ratio();
        state.counters["tail_seconds"] = best.tailSeconds;
        state.counters["attempts"] = attempts;
        Result& result = results()[type];
        result.ratio = best.ratio();
        if (result.ratio > Limit) {
            FlushToZero const flushing;
            result.ratioWithFlush = measureOnce(type, isEffect).ratio();
            state.counters["tail_x_active_ftz"] = result.ratioWithFlush;
        }
    }
    setTextSink(nullptr);
}

void registerEveryType() {
    benchmark::RegisterBenchmark("BM_TailReference/UnflushedOnePole",
                                 [](benchmark::State& state) { measureTail(state, Reference, false); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    for (std::string const& type : ModuleFactory::catalogue()) {
        ModuleFamily const family = ModuleFactory::familyOf(type.c_str());
        if ((family != ModuleFamily::Effect && family != ModuleFamily::Filter) || !ModuleFactory::hasClass(type.c_str()))
            continue;
        bool const isEffect = family == ModuleFamily::Effect;
        benchmark::RegisterBenchmark(("BM_Tail/" + type).c_str(),
                                     [type, isEffect](benchmark::State& state) { measureTail(state, type, isEffect); })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
}

// One line: every type above the limit, with its ratio when flush-to-zero
// is on (about the same: the extra cost is not denormals).
void printSummary() {
    std::string above;
    for (auto const& [type, result] : results())
        if (type != Reference && result.ratio > Limit) {
            char figure[64];
            std::snprintf(figure, sizeof figure, " %.2f (%.2f with flush-to-zero)", result.ratio, result.ratioWithFlush);
            above += " " + type + figure;
        }
    auto const reference = results().find(Reference);
    bool const withReference = reference != results().end();
    std::printf("tails measured: %zu types; above %.1fx an active block:%s\n",
                results().size() - (withReference ? 1 : 0), Limit, above.empty() ? " none" : above.c_str());
    if (withReference)
        std::printf("the %s, to compare: %.2f (%.2f with flush-to-zero)\n", Reference, reference->second.ratio,
                    reference->second.ratioWithFlush);
}

}  // namespace

int main(int argc, char** argv) {
    registerEveryType();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    return 0;
}
