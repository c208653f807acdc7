#include "engine/dsp/effects/drive/TubeAmp.h"

namespace tarvo {
namespace {

// The reference voicing: input shelves at 170 and 800 Hz, drive low-pass at
// 10 kHz, stage DC trackers at 5 Hz, cathode shelf at 800 Hz, grid at 20 kHz,
// tone low-pass 14000·T, tone DC 4 Hz, bias sag 5 Hz, splitter tracker 7 Hz,
// sag 10 Hz, feedback 0.02835 through 400 Hz, output DC blocker 50 Hz. Two
// tube stages, then the tone stack (mid-scooped by its weights).
constexpr TubeVoicing kVoicing = {
    .inputShelfHz = 170, .inputShelfDepth = 0.602f,
    .secondShelfHz = 800, .secondShelfDepth = 0.369f,
    .driveLowPassHz = 10000, .driveGain = 6.3f,
    .stageA = {-3.0f, 1.5f, 12.0f, 0.05f},
    .stageB = {-2.5f, 2.0f, 8.0f, 0.05f},
    .stageDcHz = 5, .cathodeHz = 800, .cathodeDepth = 0.5f, .stageGain = 39.8f,
    .gridBiasHz = 5, .gridLowPassHz = 20000,
    .tubeStages = 2, .thirdStageGain = 0.0f,
    .tone = TubeVoicing::ToneAfterStages, .toneLowPassHz = 14000, .bassScale = 250, .trebleHz = 2000, .toneDcHz = 4,
    .powerGain = 2.0f, .feedback = 0.02835f, .feedbackLowPassHz = 400,
    .biasSagHz = 5, .trackerHz = 7, .sagHz = 10, .dcBlockHz = 50,
};

}  // namespace

class Marshall final : public TubeAmp {
public:
    Marshall() : TubeAmp(kVoicing) {}
};

std::unique_ptr<GuitarAmp> newMarshall() { return std::make_unique<Marshall>(); }

}  // namespace tarvo
