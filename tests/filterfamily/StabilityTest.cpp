// A second of full-scale noise, then nine of silence, at the settings that
// ring hardest and at every host rate: the output stays finite and bounded,
// and the ring never grows once the input has stopped (self-oscillation may
// hold its level). A comb at ±100 % is a nearly lossless loop that sums the
// noise, hence its wider bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "engine/dsp/filters/FilterComb.h"
#include "engine/dsp/filters/FilterLadder.h"
#include "engine/dsp/filters/FilterMultiMode.h"
#include "engine/dsp/filters/FilterStateVariable.h"
#include "tests/filterfamily/FilterTestSupport.h"

namespace {

using filter_harness::FilterRig;
using tarvo::FilterComb;
using tarvo::FilterLadder;
using tarvo::FilterMultiMode;
using tarvo::FilterStateVariable;

struct Case {
    std::string name;
    char const* type;
    std::vector<std::pair<int, double>> settings;
    float bound = 100.0f;
};

std::vector<Case> cases() {
    std::vector<Case> list;
    // Peak Limit 1…18 at full resonance (negative damping), at a low, a
    // middle and a high cutoff, on the low-pass and the band-pass integrator.
    double const cutoffs[] = {0.05, 0.549, 0.97};
    for (int p = 1; p <= 18; ++p) {
        int const mode = p % 2 == 0 ? FilterMultiMode::ModeLP24 : FilterMultiMode::ModeBP;
        list.push_back({"MultiMode p" + std::to_string(p), "FilterMultiMode",
                        {{FilterMultiMode::kResonance, 1.0},
                         {FilterMultiMode::kPeakLimit, p},
                         {FilterMultiMode::kMode, mode},
                         {FilterMultiMode::kCutoff, cutoffs[p % 3]}}});
    }
    for (double res : {0.86, 1.0})
        for (double cutoff : {0.2, 0.9})
            list.push_back({"Ladder " + std::to_string(res), "FilterLadder",
                            {{FilterLadder::kResonance, res}, {FilterLadder::kCutoff, cutoff}}});
    for (double lowHigh : {0.0, 0.5, 1.0})
        for (double cutoff : {0.2, 1.0})
            list.push_back({"StateVariable " + std::to_string(lowHigh), "FilterStateVariable",
                            {{FilterStateVariable::kResonance, 1.0},
                             {FilterStateVariable::kLowHigh, lowHigh},
                             {FilterStateVariable::kCutoff, cutoff}}});
    for (double fb : {0.0, 1.0})
        for (int mixMode : {FilterComb::MixPre, FilterComb::MixPost})
            list.push_back({"Comb " + std::to_string(fb), "FilterComb",
                            {{FilterComb::kFeedback, fb},
                             {FilterComb::kMixMode, mixMode},
                             {FilterComb::kTune, fb > 0.5 ? 0.1 : 0.9}},
                            1e4f});
    return list;
}

TEST(FilterFamily, HardestSettingsStayFiniteForTenSeconds) {
    for (float rate : {44100.0f, 48000.0f, 96000.0f, 192000.0f}) {
        size_t const second = size_t(rate);
        std::vector<float> input = filter_family::noise(10 * second, 1.0f);
        std::fill(input.begin() + std::ptrdiff_t(second), input.end(), 0.0f);
        for (Case const& c : cases()) {
            FilterRig rig(c.type, rate);
            for (auto const& [index, value] : c.settings)
                rig.set(index, value);
            rig.start();
            std::vector<std::vector<float>> io{input};
            rig.render(io, 1);
            float peak = 0.0f;
            bool finite = true;
            for (float y : io[0]) {
                finite = finite && std::isfinite(y);
                peak = std::max(peak, std::fabs(y));
            }
            EXPECT_TRUE(finite) << c.name << " at " << rate;
            EXPECT_LT(peak, c.bound) << c.name << " at " << rate;
            auto rms = [&](size_t from) {
                double sum = 0.0;
                for (size_t i = from; i < from + second; ++i)
                    sum += double(io[0][i]) * io[0][i];
                return std::sqrt(sum / double(second));
            };
            EXPECT_LE(rms(9 * second), 2.0 * rms(1 * second) + 1e-3) << c.name << " at " << rate;
        }
    }
}

}  // namespace
