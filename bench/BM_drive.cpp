// Drive and colour effect costs per 64-sample stereo block while they process
// signal, each next to a bare tanh waveshaper over the same block measured in
// the same run (the "x_tanh" counter is the ratio); and the guitar amplifiers
// per second of audio at 44.1 kHz (4x oversampling) and 192 kHz (1x), against
// a second of the same tanh. Compare figures of one run, never across
// machines.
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
#include "engine/dsp/effects/drive/EffectGuitarAmps.h"
#include "engine/model/Context.h"
#include "engine/model/ModuleFactory.h"
#include "engine/model/TextSink.h"
#include "bench/TanhBaseline.h"

using namespace tarvo;

namespace {

using namespace tanh_baseline;

char const* const kEffects[] = {"EffectSaturation", "EffectDistortion", "EffectMultiDistortion",
                                "EffectGrunge",     "EffectLoFi",       "EffectGuitarAmps"};
constexpr int kEffectCount = int(sizeof(kEffects) / sizeof(kEffects[0]));

void BM_Tanh(benchmark::State& state) {
    Bus bus(nullptr, 2, Frames);
    measure(state, 1, [&] {
        tanhBlock(bus);
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_Tanh);

void BM_DriveBlock(benchmark::State& state) {
    Solo s(kEffects[state.range(0)], 44100.0f);
    state.SetLabel(kEffects[state.range(0)]);
    measure(state, 1, [&] {
        copyInto(s.bus);
        s.effect->renderAudio(&s.bus, Frames);
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_DriveBlock)->DenseRange(0, kEffectCount - 1);

// One second of audio through each amplifier model at 44.1 kHz (x4) and
// 192 kHz (x1), against one second of the tanh block at that rate.
void BM_GuitarAmpSecond(benchmark::State& state) {
    float const rate = state.range(1) == 0 ? 44100.0f : 192000.0f;
    Solo s("EffectGuitarAmps", rate);
    s.effect->setNumber(EffectGuitarAmps::kModel, double(state.range(0)));
    static char const* const names[] = {"F", "V", "M", "M HOT"};
    state.SetLabel(std::string(names[state.range(0)]) + (state.range(1) == 0 ? " 44.1 kHz" : " 192 kHz"));
    int const blocks = int(rate) / Frames;
    measure(state, blocks, [&] {
        for (int b = 0; b < blocks; ++b) {
            copyInto(s.bus);
            s.effect->renderAudio(&s.bus, Frames);
        }
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_GuitarAmpSecond)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace
