#include "engine/dsp/effects/drive/TubeAmp.h"

namespace tarvo {
namespace {

// A bright, chimey amplifier: drive low-pass at 9 kHz, input shelf at 550 Hz,
// tone low-pass 8000·T, stage DC trackers at 5 Hz, tone DC 3 Hz, splitter
// tracker 8 Hz, output DC blocker 100 Hz. Soft-kneed tubes, a light cathode
// shelf, no negative feedback, the tone stack after both stages with its
// treble split high.
constexpr TubeVoicing kVoicing = {
    .inputShelfHz = 550, .inputShelfDepth = 0.5f,
    .secondShelfHz = 800, .secondShelfDepth = 0.2f,
    .driveLowPassHz = 9000, .driveGain = 5.0f,
    .stageA = {-3.0f, 1.0f, 14.0f, 0.045f},
    .stageB = {-2.5f, 1.0f, 10.0f, 0.045f},
    .stageDcHz = 5, .cathodeHz = 800, .cathodeDepth = 0.3f, .stageGain = 35.0f,
    .gridBiasHz = 5, .gridLowPassHz = 20000,
    .tubeStages = 2, .thirdStageGain = 0.0f,
    .tone = TubeVoicing::ToneAfterStages, .toneLowPassHz = 8000, .bassScale = 200, .trebleHz = 3000, .toneDcHz = 3,
    .powerGain = 4.0f, .feedback = 0.0f, .feedbackLowPassHz = 400,
    .biasSagHz = 5, .trackerHz = 8, .sagHz = 10, .dcBlockHz = 100,
};

}  // namespace

class Vox final : public TubeAmp {
public:
    Vox() : TubeAmp(kVoicing) {}
};

std::unique_ptr<GuitarAmp> newVox() { return std::make_unique<Vox>(); }

}  // namespace tarvo
