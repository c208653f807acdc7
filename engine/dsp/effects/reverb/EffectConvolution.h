#pragma once
// A convolution reverb playing an impulse response from the instrument's
// samples.
//
// "Impulse" lists sample names separated by "|" (blanks around a name are
// ignored); "Select Impulse" picks one, 1-based. A selection beyond the list,
// an impulse that cannot be read, a sample rate of 0 or an impulse longer
// than 60 s at the engine's rate is refused with a message and the previous
// impulse stays.
//
// Preparing an impulse (decoding through the content's impulse source,
// windowed-sinc resampling to the engine rate, the Decay envelope
// e^((ln(max(0.001, Decay)) 3.0000195 + 2.079455) n / rate), the gain
// sqrt(44100 / rate), FFT plans and partition spectra) allocates, so it runs
// on the impulse worker: in initAudio synchronously, later (Select Impulse
// from a script, a changed or modulated Decay, another engine block size)
// in the background, the newest request winning. Meanwhile Mode reads
// "Calculating..." and the current impulse keeps playing; the prepared state
// is swapped in with one pointer exchange on the audio thread and the old
// one is freed by the worker. Offline renders wait for the swap, so they
// repeat exactly. Engines over the same content take the partition spectra
// of an impulse another one prepared for the same rate, decay and block
// (SharedImpulses) instead of decoding and transforming it again; the input
// spectra and the rest of the state stay each engine's own.
//
// Processing: Input Width cross-mixes the inputs by 0.5 - 0.5 w, Pre Delay
// (0.2 x^2 s) delays the wet path, Quality below 0.99 limits the multiplied
// bins to below 2000 * 10^q Hz; dry and wet gains split Mix like the reverb.
// Engine blocks of the convolution's block size run with no latency;
// other lengths (never asked of a bus that holds a convolution, but allowed)
// go through a block FIFO and lag one block.
//
// Tail: the impulse length plus the tail stage's lag and the pre-delay.
//
// Threads: renderAudio on the audio thread (no allocation, no lock);
// parameterChanged from any thread for numbers, the Impulse text on the
// message thread; initAudio and the destructor on the message thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/dsp/blocks/DelayLine.h"
#include "engine/dsp/blocks/Ramp.h"
#include "engine/dsp/convolution/Convolution.h"
#include "engine/dsp/convolution/ImpulseWorker.h"
#include "engine/dsp/effects/Effect.h"

namespace tarvo {

class EffectConvolution : public Effect, private IImpulseJob {
public:
    enum Index {
        kImpulse = kFirstOwn,
        kMode,
        kQuality,
        kInputWidth,
        kPreDelay,
        kDry,
        kWet,
        kDecay,
        kSelectImpulse,
        kMix,
        kCount
    };
    enum Mode { None = 0, Mono = 1, Stereo = 2, TrueStereo = 3, Calculating = 4 };
    static constexpr double MaxImpulseSeconds = 60.0;
    static constexpr double PreDelaySeconds = 0.21;

    explicit EffectConvolution(Module* parent);
    ~EffectConvolution() override;
    void initAudio(Context* context) override;
    void renderAudio(Bus* bus, int n) override;

    // The names the Impulse text lists.
    std::vector<std::string> samplePaths() const;
    // Frames of the impulse now playing (0: none).
    int impulseFrames() const;
    // Per-sample factor of the Decay envelope.
    static double decayFactor(double decay, double sampleRate);

    TextValue impulse;
    int32_t mode = None;
    double quality = 1.0;
    double inputWidth = 1.0;
    double preDelay = 0.0;
    double dry = 1.0;
    double wet = 0.629960525;
    double decay = 0.501;
    int32_t selectImpulse = 1;
    double mix = 0.5;

protected:
    void parameterChanged(int index) override;

private:
    struct Request {
        int select = 1;
        double decay = 0.501;
        double rate = 44100.0;
        int block = 64;
        bool operator==(Request const&) const = default;
    };
    struct State {
        Convolution convolution;
        Request request;
        int mode = None;
        int frames = 0;
    };
    static constexpr int RetireSlots = 4;

    void runPreparation() override;
    std::unique_ptr<State> prepare(Request const& request);
    // A state playing `spectra` (transformed here or by another engine).
    static std::unique_ptr<State> stateFor(Request const& request, std::shared_ptr<Convolution::Spectra const> spectra,
                                           std::unique_ptr<State> state);
    void setSamplePaths(char const* text);
    void installReady();
    void request(Request const& r);
    Request currentRequest() const;
    void applyBandwidth();
    void processWet(float* left, float* right, int n);

    mutable std::mutex pathsMutex_;  // message thread and worker only
    std::vector<std::string> paths_;

    // Audio thread side.
    State* active_ = nullptr;
    Request lastRequest_;
    bool haveRequest_ = false;
    double bandwidthQuality_ = -1.0;
    DelayLine pre_[2];
    float fifoIn_[2][64] = {};
    float fifoOut_[2][64] = {};
    int fifoFill_ = 0;
    Ramp wetGain_, dryGain_;

    // Worker side (under the worker's lock): what the newest prepared state plays.
    Request playing_{0, 0.0, 0.0, 0};

    // Shared with the worker.
    std::atomic<State*> ready_{nullptr};
    std::atomic<State*> retired_[RetireSlots] = {};
    std::atomic<uint32_t> requested_{0};
    std::atomic<uint32_t> done_{0};
    std::atomic<int> wantSelect_{1};
    std::atomic<double> wantDecay_{0.501};
    std::atomic<double> wantRate_{44100.0};
    std::atomic<int> wantBlock_{64};
    std::atomic<int> activeFrames_{0};
};

}  // namespace tarvo
