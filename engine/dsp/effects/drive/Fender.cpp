#include "engine/dsp/effects/drive/TubeAmp.h"

namespace tarvo {
namespace {

// A clean amplifier: drive low-pass at 7 kHz, stage DC trackers at 5 Hz,
// tone low-pass 6000·T, light input shelves at 35 and 70 Hz, splitter tracker
// 25 Hz, output DC blocker 50 Hz. Tubes with wide headroom (cut-off far
// below, soft compression), lower stage gain, the tone stack and Volume
// between the two stages, and more feedback.
constexpr TubeVoicing kVoicing = {
    .inputShelfHz = 35, .inputShelfDepth = 0.3f,
    .secondShelfHz = 70, .secondShelfDepth = 0.2f,
    .driveLowPassHz = 7000, .driveGain = 4.0f,
    .stageA = {-4.0f, 1.2f, 20.0f, 0.04f},
    .stageB = {-3.5f, 1.2f, 16.0f, 0.04f},
    .stageDcHz = 5, .cathodeHz = 800, .cathodeDepth = 0.5f, .stageGain = 30.0f,
    .gridBiasHz = 5, .gridLowPassHz = 20000,
    .tubeStages = 2, .thirdStageGain = 0.0f,
    .tone = TubeVoicing::ToneBetweenStages, .toneLowPassHz = 6000, .bassScale = 300, .trebleHz = 1500, .toneDcHz = 4,
    .powerGain = 6.0f, .feedback = 0.04f, .feedbackLowPassHz = 400,
    .biasSagHz = 5, .trackerHz = 25, .sagHz = 10, .dcBlockHz = 50,
};

}  // namespace

class Fender final : public TubeAmp {
public:
    Fender() : TubeAmp(kVoicing) {}
};

std::unique_ptr<GuitarAmp> newFender() { return std::make_unique<Fender>(); }

}  // namespace tarvo
