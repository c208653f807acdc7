// The segment engine run by hand: each source class fills its segments, a
// running copy (ModSrc) advances in 64-sample slices, and its values are
// compared with the shapes and times the parameters stand for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/dsp/modulation/ModSourceADSR.h"
#include "engine/dsp/modulation/ModSourceCustom.h"
#include "engine/dsp/modulation/ModSourceLFO.h"
#include "engine/dsp/modulation/ModSourceStepSeq.h"
#include "engine/dsp/modulation/ModSrc.h"
#include "engine/model/Context.h"
#include "engine/model/RandomSource.h"

namespace {

using namespace tarvo;

// At 48 kHz a 64-sample slice lasts about 1.333 ms. The timing tolerances below are whole slices.
constexpr double Rate = 48000.0;
constexpr int Slice = 64;
constexpr double SliceSeconds = Slice / Rate;

// The sample rate and tempo are set before preInit so the copy starts from them. update(0, 0)
// yields the starting value before any time passes.
struct Runner {
    explicit Runner(ModSource& source) {
        context.setSampleRate(float(Rate));
        context.setTempo(120.0);
        random.seed(7);
        copy.preInit(&source, &context, &random);
        copy.restart();
        copy.update(0.0, 0.0);
    }
    // Advances `seconds` in slices; returns the value at the end of each slice.
    std::vector<float> run(double seconds) {
        std::vector<float> values;
        // The slice count is rounded: 1.0 s gives 750 slices, 0.3 s gives 225.
        for (int i = 0; i < int(std::lround(seconds / SliceSeconds)); ++i) {
            // The second argument turns the slice into beats through the context's per-sample beat
            // rate, so tempo-synced sources advance with the tempo set above.
            copy.update(SliceSeconds, SliceSeconds * context.beatsPerSample * Rate);
            values.push_back(copy.output());
        }
        return values;
    }
    // The value after `seconds` (rounded to slices).
    float after(double seconds) {
        auto const v = run(seconds);
        // A duration under half a slice runs no slices, so the current output is returned
        // unchanged.
        return v.empty() ? copy.output() : v.back();
    }
    Context context;
    RandomSource random;
    ModSrc copy;
};

// Seconds from the start until the value first reaches `level` (rising) or
// falls to it (falling); -1 when it never does.
double firstTime(std::vector<float> const& values, float level, bool rising) {
    // Each value is read at the end of its slice, so index i reports time (i + 1) slices.
    for (size_t i = 0; i < values.size(); ++i)
        if (rising ? values[i] >= level : values[i] <= level)
            return double(i + 1) * SliceSeconds;
    return -1.0;
}

TEST(ModSourceADSR, KnobTimesFollowTheLogLaw) {
    struct Case {
        double x, seconds;
    };
    // At 0.01 the time equals the knob itself, and the top of the knob is 16 s. The tolerance is
    // 0.2 % of each expected time.
    for (Case c : {Case{0.25, 0.0598}, Case{0.5, 0.385}, Case{0.75, 2.483}, Case{0.01, 0.01}, Case{1.0, 16.0}})
        EXPECT_NEAR(ModSourceADSR::knobSeconds(c.x), c.seconds, c.seconds * 0.002) << c.x;
}

TEST(ModSourceADSR, AttackDecayAndReleaseLastTheirTimes) {
    ModSourceADSR adsr(nullptr);
    adsr.setNumber(ModSourceADSR::kAttack, 0.25);       // 0.0598 s
    adsr.setNumber(ModSourceADSR::kDecay, 0.5);         // 0.385 s
    adsr.setNumber(ModSourceADSR::kSustain, 0.5);       // level 0.125
    adsr.setNumber(ModSourceADSR::kRelease, 0.75);      // 2.483 s, run as 4.966 s
    Runner r(adsr);
    auto const attack = r.run(1.0);
    size_t const peak = size_t(std::max_element(attack.begin(), attack.end()) - attack.begin());
    // The peak lies somewhere inside its slice, so its end time may be off by up to one slice.
    EXPECT_NEAR(double(peak + 1) * SliceSeconds, 0.0598, SliceSeconds) << "the attack ends at its peak";
    EXPECT_GT(attack[peak], 0.99f);
    // The decay reaches the sustain level 0.385 s after the attack.
    std::vector<float> const decay(attack.begin() + long(peak), attack.end());
    EXPECT_NEAR(double(peak) * SliceSeconds + firstTime(decay, 0.125f + 1e-4f, false), 0.0598 + 0.385,
                2 * SliceSeconds);
    EXPECT_NEAR(attack.back(), 0.125f, 1e-4f) << "sustain holds";
    r.copy.release();
    auto const release = r.run(6.0);
    EXPECT_EQ(r.copy.finished, 1);
    // The release reaches zero at twice the knob time, 4.966 s, matching the "run as" note above.
    EXPECT_NEAR(firstTime(release, 0.0f, false), 2 * 2.483, 2 * SliceSeconds);
    // Index 3375 is 4.5 s into the release, before the 4.966 s end, where the value must still be
    // above zero.
    EXPECT_GT(release[size_t(4.5 / SliceSeconds)], 0.0f) << "still releasing before 2 x Release";
}

TEST(ModSourceADSR, SustainZeroFinishesAtTheSustain) {
    ModSourceADSR adsr(nullptr);
    adsr.setNumber(ModSourceADSR::kDecay, 0.5);
    Runner r(adsr);
    auto const values = r.run(0.3);
    // At 0.3 s the 0.385 s decay is still running. After a further 0.2 s it has reached the zero
    // sustain and the copy reports finished.
    EXPECT_EQ(r.copy.finished, 0);
    EXPECT_GT(values.back(), 0.0f);
    r.run(0.2);
    EXPECT_EQ(r.copy.finished, 1) << "finished once the decay reached 0";
    EXPECT_EQ(r.copy.output(), 0.0f);
}

// A 5 ms segment whose time input is 0.001: f = 0.07 * 0.005 + 0.0093 =
// 0.00965, times e^0.00745 = 0.009722, mapped back (f - 0.0093) / 0.07 = 6.03 ms.
TEST(ModSourceADSR, TimeInputOnAShortSegmentMapsBackExactly) {
    ModSourceADSR adsr(nullptr);
    adsr.setNumber(ModSourceADSR::kAttack, 0.005);  // below 0.01 the knob is the time itself
    ModSrc copy;
    Context context;
    copy.preInit(&adsr, &context, nullptr);
    copy.slots[1 + 1] = 0.001f;  // input slot 1: "Attack"
    copy.restart();
    EXPECT_NEAR(copy.length, 0.00603, 0.00001);
    // The map is continuous where its linear part meets the logarithmic one.
    for (double t : {0.0099, 0.01, 0.0101})
        EXPECT_NEAR(ModSrc::scaledTime(t, 1e-8), t, 1e-7) << t;
    EXPECT_NEAR(ModSrc::scaledTime(0.005, 1e-8), 0.005, 1e-7);
}

TEST(ModSourceCustom, DefaultShapeRisesSustainsAndReleases) {
    ModSourceCustom custom(nullptr);
    EXPECT_TRUE(custom.holdAtSustain);
    Runner r(custom);
    // The default shape peaks near 1 at 0.25 s, falls to 0.5 by 0.5 s and holds there until
    // release() is called.
    EXPECT_NEAR(r.after(0.25), 1.0f, 0.02f);
    EXPECT_NEAR(r.after(0.5), 0.5f, 0.01f);
    EXPECT_NEAR(r.after(1.0), 0.5f, 1e-4f) << "held at the sustain";
    r.copy.release();
    auto const release = r.run(0.6);
    // Index 374 is the slice ending 0.5 s into the release, by which time the value is back at
    // zero.
    EXPECT_NEAR(release[size_t(0.5 / SliceSeconds) - 1], 0.0f, 1e-3f);
    EXPECT_EQ(r.copy.finished, 1);
}

// Counts, loop points, curves and times from outside data: nothing reads
// past the table, loops, or turns into infinity or not-a-number.
TEST(ModSourceCustom, HostileCurvesStayFinite) {
    struct Case {
        char const* what;
        // Each pair is (index, value) given to kCurve. By the case names, indices 0 to 2 carry the
        // count, loop start and loop end, and the rest carry per-segment values.
        std::vector<std::pair<int, double>> values;
    };
    std::vector<Case> const cases = {
        {"count 17", {{0, 17}, {1, 0}, {2, 17}}},
        {"loop past the count", {{0, 3}, {1, 9}, {2, 12}}},
        {"loop end before start", {{0, 4}, {1, 3}, {2, 1}}},
        {"tiny curve", {{0, 2}, {1, 0}, {2, 2}, {3, 0}, {4, 0.1}, {5, 1e-9}, {6, 1}, {7, 0.1}, {8, 1e-9}}},
        {"huge curve", {{0, 2}, {1, 0}, {2, 2}, {3, 0}, {4, 0.1}, {5, 1000}, {6, 1}, {7, 0.1}, {8, -1000}}},
        {"negative times", {{0, 3}, {1, 1}, {2, 2}, {4, -5}, {7, -1}, {10, -0.5}}},
        {"zero-length loop", {{0, 3}, {1, 0}, {2, 3}, {4, 0}, {7, 0}, {10, 0}, {6, 1}}},
    };
    for (Case const& c : cases) {
        ModSourceCustom custom(nullptr);
        for (auto [index, value] : c.values)
            custom.setNumber(ModSourceCustom::kCurve, value, index);
        Runner r(custom);
        auto values = r.run(2.0);
        r.copy.release();
        auto const released = r.run(2.0);
        values.insert(values.end(), released.begin(), released.end());
        for (float v : values)
            ASSERT_TRUE(std::isfinite(v) && std::fabs(v) <= 1000.0f) << c.what << ": " << v;
        // The count and loop end are checked after running, so any clamping has to hold inside the
        // source object itself.
        EXPECT_LE(custom.segmentCount, ModSourceCustom::MaxCount) << c.what;
        EXPECT_LE(custom.loopEnd, custom.segmentCount) << c.what;
    }
}

TEST(ModSourceLFO, SquareHoldsEachHalfCycle) {
    for (bool unipolar : {false, true}) {
        ModSourceLFO lfo(nullptr);
        lfo.setNumber(ModSourceLFO::kWave, ModSourceLFO::Square);
        lfo.setNumber(ModSourceLFO::kUnipolar, unipolar ? 1 : 0);
        // By the mapping at kRate below, hz = 0.01 * 10^(4x): the default knob 0.5 gives 0.01 *
        // 100 = 1 Hz.
        ASSERT_NEAR(lfo.rate, 1.0, 1e-12) << "Rate 0.5 is 1 Hz";
        Runner r(lfo);
        auto const values = r.run(2.0);
        float const high = 1.0f, low = unipolar ? 0.0f : -1.0f;
        for (size_t i = 0; i < values.size(); ++i) {
            double const t = double(i + 1) * SliceSeconds;
            double const phase = std::fmod(t, 1.0);
            // The slices within one slice of a 0, 0.5 or 1 s edge are skipped, since their end
            // value depends on where the edge falls.
            if (std::fabs(phase - 0.5) < SliceSeconds || phase < SliceSeconds || phase > 1.0 - SliceSeconds)
                continue;  // the slice that holds the edge
            EXPECT_EQ(values[i], phase < 0.5 ? high : low) << "t = " << t << " unipolar " << unipolar;
        }
    }
}

TEST(ModSourceLFO, SinePeaksAtAQuarterAndThreeQuarters) {
    ModSourceLFO lfo(nullptr);
    Runner r(lfo);
    auto const values = r.run(1.0);
    // 0.25 s is 187.5 slices, which rounds to 188. Index 187 is that slice, ending at about 0.2507
    // s.
    size_t const quarter = size_t(std::lround(0.25 / SliceSeconds)) - 1;
    size_t const threeQuarters = size_t(std::lround(0.75 / SliceSeconds)) - 1;
    EXPECT_NEAR(values[quarter], 1.0f, 1e-3f);
    EXPECT_NEAR(values[threeQuarters], -1.0f, 1e-3f);
    for (float v : values)
        EXPECT_LE(std::fabs(v), 1.0f + 1e-6f);
}

TEST(ModSourceLFO, SyncedRatesSnapToMusicalPeriods) {
    struct Case {
        double hz;        // what the Rate knob shows
        double perBeat;   // cycles per beat once synced
    };
    // Each expected rate is the reciprocal of the shown hertz, snapped to a musical fraction:
    // 1/0.33 = 3.03 becomes 3, and 1/0.67 = 1.49 becomes 1.5.
    for (Case c : {Case{0.33, 3.0}, Case{1.5, 1.0 / 1.5}, Case{0.25, 4.0}, Case{0.67, 1.5}}) {
        ModSourceLFO lfo(nullptr);
        // This line inverts hz = 0.01 * 10^(4x), so the knob shows exactly c.hz before sync is
        // switched on.
        lfo.setNumber(ModSourceLFO::kRate, std::log10(c.hz / 0.01) / 4.0);
        int const before = lfo.changeCounter;
        lfo.setNumber(ModSourceLFO::kSync, 1);
        EXPECT_NE(lfo.changeCounter, before) << "running copies restart";
        EXPECT_NEAR(lfo.rate, c.perBeat, 1e-9) << c.hz;
    }
}

TEST(ModSource, MusicalRatioSnapsFractions) {
    struct Case {
        double in, out;
    };
    // Values near simple fractions snap onto them: 0.12 becomes 1/8, 0.17 becomes 1/6, 2.38
    // becomes 19/8. Exact fractions are left as they are.
    for (Case c : {Case{0.12, 0.125}, Case{0.17, 1.0 / 6}, Case{0.33, 1.0 / 3}, Case{2.38, 2.375},
                   Case{0.62, 0.625}, Case{1.66, 1.0 + 2.0 / 3}, Case{0.83, 5.0 / 6}, Case{0.87, 0.875},
                   Case{1.5, 1.5}, Case{0.25, 0.25}, Case{3.0, 3.0}})
        EXPECT_NEAR(ModSource::musicalRatio(c.in), c.out, 1e-12) << c.in;
}

TEST(ModSourceStepSeq, FourStepsLoopOverTheFirstFour) {
    ModSourceStepSeq seq(nullptr);
    seq.setNumber(ModSourceStepSeq::kSteps, 4);
    for (int step = 0; step < ModSourceStepSeq::MaxSteps; ++step)
        seq.setNumber(ModSourceStepSeq::kSequence, step < 4 ? double(3 * step) : 12.0, step);
    seq.setNumber(ModSourceStepSeq::kRate, 0.25);  // half a beat per step
    ASSERT_NEAR(seq.rate, 2.0, 1e-12);
    Runner r(seq);  // 120 bpm: a step lasts 0.25 s
    auto const values = r.run(3.0);
    for (size_t i = 0; i < values.size(); ++i) {
        double const t = double(i + 1) * SliceSeconds;
        double const inStep = std::fmod(t, 0.25);
        if (inStep < SliceSeconds || inStep > 0.25 - SliceSeconds)
            continue;
        int const step = int(t / 0.25) % 4;
        EXPECT_FLOAT_EQ(values[i], float(3 * step) / 12.0f) << "t = " << t;
    }
}

// Without retrigger the phase follows the running clock: hours into a
// session (past the 32-bit sample counter) it is where the clock says.
TEST(ModSourceLFO, FreeRunningPhaseSurvivesLongSessions) {
    ModSourceLFO lfo(nullptr);
    lfo.setNumber(ModSourceLFO::kRetrigger, 0);
    // 2^31 is just past the signed 32-bit range, and 2^40 samples is about 265 days at 48 kHz.
    for (int64_t samples : {int64_t(0), int64_t(1) << 31, (int64_t(1) << 33) + 12000, int64_t(1) << 40}) {
        Context context;
        context.setSampleRate(float(Rate));
        context.sampleCounter = samples;
        ModSrc copy;
        copy.preInit(&lfo, &context, nullptr);
        // The reference counter sits at the same phase within the default 1 Hz cycle. Matching
        // outputs show that the phase comes from the full 64-bit counter. The 2e-3 tolerance
        // covers rounding to a whole sample.
        double const phase = std::fmod(double(samples) / Rate, 1.0);
        Context reference;
        reference.setSampleRate(float(Rate));
        reference.sampleCounter = int64_t(std::lround(phase * Rate));
        ModSrc expected;
        expected.preInit(&lfo, &reference, nullptr);
        EXPECT_NEAR(copy.output(), expected.output(), 2e-3f) << samples;
        EXPECT_LE(std::fabs(copy.output()), 1.0f) << samples;
    }
}

TEST(ModSourceLFO, RandomLevelsComeFromTheSeededGenerator) {
    auto draw = [](uint64_t seed) {
        ModSourceLFO lfo(nullptr);
        lfo.setNumber(ModSourceLFO::kWave, ModSourceLFO::Random);
        Context context;
        context.setSampleRate(float(Rate));
        RandomSource random;
        random.seed(seed);
        ModSrc copy;
        copy.preInit(&lfo, &context, &random);
        std::vector<float> cycles;
        for (int i = 0; i < 8; ++i) {
            // One second at the default 1 Hz is one full cycle, so each update should land on a
            // fresh random level.
            copy.update(1.0, 0.0);  // one cycle per update at 1 Hz
            cycles.push_back(copy.output());
        }
        return cycles;
    };
    // The same seed must give the same eight levels and a different seed a different sequence. The
    // range check accepts (-1, 1].
    auto const a = draw(11), b = draw(11), c = draw(12);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    for (float v : a)
        EXPECT_TRUE(v > -1.0f && v <= 1.0f) << v;
}

}  // namespace
