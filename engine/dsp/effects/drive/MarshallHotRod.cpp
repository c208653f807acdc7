#include "engine/dsp/effects/drive/TubeAmp.h"

namespace tarvo {
namespace {

// A hotter Marshall: input shelves at 120 and 400 Hz, drive low-pass at 5 kHz
// (darker into the tubes), stage DC trackers at 5 Hz, tone DC 4 Hz, splitter
// tracker 7 Hz, sag 10 Hz; more input drive, tubes that clip earlier and a
// third cascaded tube stage (gain 20) before the tone stack; less feedback.
constexpr TubeVoicing kVoicing = {
    .inputShelfHz = 120, .inputShelfDepth = 0.5f,
    .secondShelfHz = 400, .secondShelfDepth = 0.3f,
    .driveLowPassHz = 5000, .driveGain = 8.0f,
    .stageA = {-3.0f, 1.5f, 10.0f, 0.06f},
    .stageB = {-2.0f, 2.0f, 6.0f, 0.06f},
    .stageDcHz = 5, .cathodeHz = 800, .cathodeDepth = 0.5f, .stageGain = 39.8f,
    .gridBiasHz = 5, .gridLowPassHz = 20000,
    .tubeStages = 3, .thirdStageGain = 20.0f,
    .tone = TubeVoicing::ToneAfterStages, .toneLowPassHz = 12000, .bassScale = 250, .trebleHz = 2500, .toneDcHz = 4,
    .powerGain = 1.0f, .feedback = 0.02f, .feedbackLowPassHz = 400,
    .biasSagHz = 5, .trackerHz = 7, .sagHz = 10, .dcBlockHz = 50,
};

}  // namespace

class MarshallHotRod final : public TubeAmp {
public:
    MarshallHotRod() : TubeAmp(kVoicing) {}
};

std::unique_ptr<GuitarAmp> newMarshallHotRod() { return std::make_unique<MarshallHotRod>(); }

}  // namespace tarvo
