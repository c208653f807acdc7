// SPDX-License-Identifier: GPL-3.0-or-later
// Rhythm and pitch effect costs per 64-sample stereo block while they process
// signal, each next to a bare tanh waveshaper over the same block measured in
// the same run (the "x_tanh" counter is the ratio): the grain pitch shifter
// and the beat cutter at their defaults (the host playing at 120 bpm), and the
// grain pitch shifter at its densest grain rate (Density 4 x, Grain Size
// 8 ms: a grain every 44 samples, eight at once) with De-Glitch off and on.
// Compare figures of one run, never across machines.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <string>

#include "engine/dsp/Bus.h"
#include "engine/dsp/effects/Effect.h"
#include "engine/dsp/effects/rhythm/EffectGrainPitch.h"
#include "engine/model/Context.h"
#include "engine/model/ModuleFactory.h"
#include "engine/model/TextSink.h"
#include "bench/TanhBaseline.h"

using namespace tarvo;

namespace {

using namespace tanh_baseline;

char const* const kEffects[] = {"EffectGrainPitch", "EffectBeatCutter"};
constexpr int kEffectCount = int(sizeof(kEffects) / sizeof(kEffects[0]));

void BM_Tanh(benchmark::State& state) {
    Bus bus(nullptr, 2, Frames);
    measure(state, 1, [&] {
        tanhBlock(bus);
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_Tanh);

// The song moves on with every block, so the cutter crosses its steps.
void runBlock(Solo& s) {
    copyInto(s.bus);
    s.effect->renderAudio(&s.bus, Frames);
    s.context.songPosition += Frames * s.context.beatsPerSample;
    benchmark::ClobberMemory();
}

void BM_RhythmBlock(benchmark::State& state) {
    Solo s(kEffects[state.range(0)], 44100.0f, true);
    state.SetLabel(kEffects[state.range(0)]);
    measure(state, 1, [&] { runBlock(s); });
}
BENCHMARK(BM_RhythmBlock)->DenseRange(0, kEffectCount - 1);

void BM_GrainPitchDensest(benchmark::State& state) {
    Solo s("EffectGrainPitch", 44100.0f, true);
    s.effect->setNumber(EffectGrainPitch::kDensity, 1.0);
    s.effect->setNumber(EffectGrainPitch::kGrainSize, 0.0);
    s.effect->setNumber(EffectGrainPitch::kDelay, 0.3);
    s.effect->setNumber(EffectGrainPitch::kDeGlitch, double(state.range(0)));
    state.SetLabel(state.range(0) != 0 ? "De-Glitch on" : "De-Glitch off");
    measure(state, 1, [&] { runBlock(s); });
}
BENCHMARK(BM_GrainPitchDensest)->Arg(0)->Arg(1);

}  // namespace
