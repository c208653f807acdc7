/*
 * Plays a convolution reverb whose impulse preparation is split across threads. request stores the
 * wanted selection, decay, rate and block in atomics and bumps a generation counter. The impulse
 * worker's runPreparation builds a State through prepare and stateFor and posts it in ready_. On
 * the audio thread, installReady swaps it into active_ and parks the old state in a retired_ slot
 * for the worker to delete. initAudio runs the worker synchronously so audio starts with an
 * impulse in place. renderAudio re-requests on any change, feeds a width-mixed, pre-delayed copy
 * of the input to the convolution and ramps wet and dry gains.
 */
#include "engine/dsp/effects/reverb/EffectConvolution.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "engine/dsp/Bus.h"
#include "engine/dsp/blocks/EffectMath.h"
#include "engine/dsp/convolution/ImpulseSource.h"
#include "engine/dsp/convolution/SharedImpulses.h"
#include "engine/model/Context.h"
#include "engine/model/TextSink.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

// Loading an impulse re-runs audio set-up.
constexpr uint32_t ReinitFlags = Param::FlagReinit;

// Mode is a status row whose labels index the Mode enum: the empty first label is None (0), the
// last is Calculating (4).
constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "EffectConvolution", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"EffectMods", nullptr, 0, 0, 0, Effect::ModulatorListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Impulse", nullptr, 0, 0, 0, ReinitFlags, 1, String, StyleFileName, nullptr, nullptr},
    {"Mode", nullptr, 0, 0, 4, 0, 1, Integer, StyleStatus, "|Mono|Stereo|True Stereo|Calculating...", nullptr},
    {"Quality", "kHz", 2, 1, 20, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Input Width", "%", 0, 1, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Pre Delay", "ms", 0, 0, 200, 0, 1, Normalized, StyleSquared, nullptr, nullptr},
    {"Dry", "dB", -100, 1, 0, 0, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"Wet", "dB", -100, 0.629960525, 0, 0, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"Decay", "dB/sec", -100, 0.501, 18, 0, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"Select Impulse", nullptr, 1, 1, 999, 0, 1, Integer, StylePlain, nullptr, nullptr},
    {"Mix", "%", 0, 0.5, 100, 0, 1, Normalized, StyleMix, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == EffectConvolution::kCount + 1);

// Impulses with more than 8 channels are refused in prepare.
constexpr int MaxChannels = 8;
// Bounds renderAudio's offline wait; after 30 s the block plays with whatever state is active.
constexpr auto OfflineWaitLimit = std::chrono::seconds(30);

// Strips spaces, tabs, CR and LF at both ends, e.g. " a b\t" gives "a b"; an all-blank string
// gives an empty one.
std::string trimmed(std::string const& text) {
    size_t const first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    size_t const last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

}  // namespace

// Registering lets the worker call runPreparation on this object; the destructor must unregister
// before freeing states.
EffectConvolution::EffectConvolution(Module* parent) : Effect(parent) {
    void* const storage[] = {nullptr,     &bypass,   nullptr, &impulse, &mode,          &quality, &inputWidth,
                             &preDelay,   &dry,      &wet,    &decay,   &selectImpulse, &mix};
    initEffectParams(kParams, storage);
    ImpulseWorker::instance().add(this);
}

EffectConvolution::~EffectConvolution() {
    // Waits for a preparation of ours that may be running.
    ImpulseWorker::instance().remove(this);
    // The worker is already removed, so no preparation can touch ready_ or the retired slots while
    // they are deleted.
    delete active_;
    delete ready_.exchange(nullptr);
    for (auto& slot : retired_)
        delete slot.exchange(nullptr);
}

// Decay 1 gives e^(2.079455/rate) per sample, so the envelope grows about 8-fold over one second
// of frames; Decay 0.501 gives a near-flat envelope, and values below 0.001 are raised to it.
double EffectConvolution::decayFactor(double value, double sampleRate) {
    return std::exp((std::log(std::max(0.001, value)) * 3.0000195 + 2.079455) / sampleRate);
}

// Returns a copy under the lock, so the worker can iterate the names without holding it.
std::vector<std::string> EffectConvolution::samplePaths() const {
    std::lock_guard<std::mutex> lock(pathsMutex_);
    return paths_;
}

// The acquire load pairs with the release stores in initAudio and installReady.
int EffectConvolution::impulseFrames() const { return activeFrames_.load(std::memory_order_acquire); }

// E.g. "a | |b|" gives {"a", "b"}: blank pieces are dropped and null text gives an empty list. The
// lock is taken only for the final swap.
void EffectConvolution::setSamplePaths(char const* text) {
    std::vector<std::string> paths;
    std::string const all = text != nullptr ? text : "";
    size_t start = 0;
    // Running while start <= size also handles the piece after the last '|'; when find returns
    // npos, min clamps end to the size.
    while (start <= all.size()) {
        size_t const end = std::min(all.find('|', start), all.size());
        std::string name = trimmed(all.substr(start, end - start));
        if (!name.empty())
            paths.push_back(std::move(name));
        start = end + 1;
    }
    std::lock_guard<std::mutex> lock(pathsMutex_);
    paths_ = std::move(paths);
}

void EffectConvolution::parameterChanged(int index) {
    // Only Impulse is handled here; other parameters reach the worker through renderAudio's
    // comparison with lastRequest_. Without a context no request is made, since initAudio requests
    // anyway.
    if (index == kImpulse) {
        setSamplePaths(impulse.get());
        // A new list with the same selection still means another impulse.
        if (context != nullptr)
            request(currentRequest());
    }
}

EffectConvolution::Request EffectConvolution::currentRequest() const {
    Request r;
    r.select = selectImpulse;
    r.decay = decay;
    r.rate = sampleRate();
    // Only a render block of exactly 32 gives 32-sample partitions; every other size uses 64, and
    // other chunk lengths go through processWet's FIFO.
    r.block = context != nullptr && context->renderBlockSize == 32 ? 32 : 64;
    return r;
}

void EffectConvolution::request(Request const& r) {
    // The fields are stored before the acq_rel increment, so the worker's acquire load of
    // requested_ sees them. Several requests before the worker runs collapse into one preparation
    // of the latest values.
    wantSelect_.store(r.select, std::memory_order_relaxed);
    wantDecay_.store(r.decay, std::memory_order_relaxed);
    wantRate_.store(r.rate, std::memory_order_relaxed);
    wantBlock_.store(r.block, std::memory_order_relaxed);
    requested_.fetch_add(1, std::memory_order_acq_rel);
    ImpulseWorker::instance().wake();
}

void EffectConvolution::runPreparation() {
    // Frees the states the audio thread retired, before anything else, so its slots become free
    // again.
    for (auto& slot : retired_)
        delete slot.exchange(nullptr, std::memory_order_acq_rel);
    // done_ is set to this generation, not to requested_'s value at the end. A request arriving
    // during prepare therefore keeps the counts apart and triggers another run.
    uint32_t const generation = requested_.load(std::memory_order_acquire);
    if (generation == done_.load(std::memory_order_acquire))
        return;
    Request r;
    r.select = wantSelect_.load(std::memory_order_relaxed);
    r.decay = wantDecay_.load(std::memory_order_relaxed);
    r.rate = wantRate_.load(std::memory_order_relaxed);
    r.block = wantBlock_.load(std::memory_order_relaxed);
    std::unique_ptr<State> state = prepare(r);
    // A refused selection keeps the impulse that plays; if the rate or block
    // moved meanwhile, that one is prepared again for them.
    if (state == nullptr && playing_.select != r.select && (playing_.rate != r.rate || playing_.block != r.block)) {
        Request again = r;
        again.select = playing_.select;
        state = prepare(again);
    }
    // playing_ follows only successful states. A state the audio thread has not yet taken is
    // replaced and deleted here.
    if (state != nullptr) {
        playing_ = state->request;
        delete ready_.exchange(state.release(), std::memory_order_acq_rel);
    }
    done_.store(generation, std::memory_order_release);
}

std::unique_ptr<EffectConvolution::State> EffectConvolution::prepare(Request const& r) {
    std::vector<std::string> const paths = samplePaths();
    // An empty list returns no state and writes no message.
    if (paths.empty())
        return nullptr;
    if (r.select < 1 || size_t(r.select) > paths.size()) {
        errorText("Convolution: Select Impulse is beyond the impulse list; the current impulse stays");
        return nullptr;
    }
    // Select Impulse is 1-based: select 1 takes paths[0], and select 3 with two names is refused
    // above.
    std::string const& name = paths[size_t(r.select - 1)];
    // The impulse source is looked up from the root of the module tree.
    Module const* root = this;
    while (root->getParent() != nullptr)
        root = root->getParent();
    IImpulseSource* source = findImpulseSource(root);
    if (source == nullptr) {
        errorText(("Convolution: no impulse source for " + name).c_str());
        return nullptr;
    }
    // Another engine over the same content may have transformed this impulse
    // for the same rate, decay and block already.
    std::string key = source->sharingKey();
    // Only a non-empty sharing key gets the rate, decay and block suffix.
    if (!key.empty()) {
        char numbers[96];
        // %a prints doubles exactly in hex, so two decays differing in the last bit never share a
        // key.
        std::snprintf(numbers, sizeof numbers, "|%a|%a|%d|", r.rate, r.decay, r.block);
        key += numbers + name;
    }
    if (SharedImpulses::Handle shared = SharedImpulses::instance().find(key))
        return stateFor(r, std::move(shared), std::make_unique<State>());
    ImpulseData data;
    std::string error;
    if (!source->readImpulse(name.c_str(), data, error)) {
        errorText(("Convolution: impulse " + name + " not read: " + error).c_str());
        return nullptr;
    }
    char const* refusal = nullptr;
    // The negated test also catches a NaN rate.
    if (!(data.sampleRate > 0.0) || !std::isfinite(data.sampleRate))
        refusal = "its sample rate is 0";
    else if (data.channels < 1 || data.channels > MaxChannels || data.frames < 1 ||
             data.samples.size() != size_t(data.frames) * size_t(data.channels))
        refusal = "its channels or frames do not add up";
    else if (double(data.frames) * r.rate / data.sampleRate > MaxImpulseSeconds * r.rate)
        refusal = "it is longer than 60 seconds";
    if (refusal != nullptr) {
        errorText(("Convolution: impulse " + name + " refused: " + refusal + "; the current impulse stays").c_str());
        return nullptr;
    }
    resampleImpulse(data, r.rate);

    // Four channels are the four paths of true stereo; any other count above
    // one plays its first two as stereo.
    int const used = data.channels == 1 ? 1 : data.channels == 4 ? 4 : 2;
    int const frames = data.frames;
    std::vector<std::vector<float>> planar(static_cast<size_t>(used), std::vector<float>(static_cast<size_t>(frames)));
    // Level follows the engine rate: gain 1 at 44.1 kHz, about 0.707 at 88.2 kHz.
    double const gain = std::sqrt(44100.0 / r.rate);
    double const factor = decayFactor(r.decay, r.rate);
    // Each output channel c reads source channel min(c, channels − 1). Its envelope restarts at
    // gain and is multiplied by factor each frame, so frame i is scaled by gain·factor^i.
    for (int c = 0; c < used; ++c) {
        int const from = std::min(c, data.channels - 1);
        double envelope = gain;
        for (int i = 0; i < frames; ++i) {
            planar[size_t(c)][size_t(i)] =
                float(double(data.samples[size_t(i) * size_t(data.channels) + size_t(from)]) * envelope);
            envelope *= factor;
        }
    }
    // Unused entries stay null; transform is told the count through used.
    float const* channels[4] = {};
    for (int c = 0; c < used; ++c)
        channels[c] = planar[size_t(c)].data();
    auto state = std::make_unique<State>();
    // The transformed spectra are stored under the key and returned as a handle; stateFor then
    // prepares this state's convolution from it.
    SharedImpulses::Handle spectra =
        SharedImpulses::instance().store(key, state->convolution.transform(channels, used, frames, r.block));
    return stateFor(r, std::move(spectra), std::move(state));
}

std::unique_ptr<EffectConvolution::State> EffectConvolution::stateFor(Request const& r,
                                                                      std::shared_ptr<Convolution::Spectra const> spectra,
                                                                      std::unique_ptr<State> state) {
    state->frames = spectra->frames;
    // Any layout other than Mono or TrueStereo is reported as Stereo.
    state->mode = spectra->layout == Convolution::Layout::Mono         ? Mono
                  : spectra->layout == Convolution::Layout::TrueStereo ? TrueStereo
                                                                       : Stereo;
    state->convolution.prepare(std::move(spectra));
    state->request = r;
    return state;
}

void EffectConvolution::initAudio(Context* newContext) {
    Effect::initAudio(newContext);
    // Lines hold 0.21 s plus one sample, enough for the largest 0.2 s pre-delay tap.
    for (DelayLine& line : pre_)
        line.init(int(PreDelaySeconds * sampleRate()) + 1, 0);
    // Before audio (or under the render lock): prepare here and now.
    Request const r = currentRequest();
    request(r);
    ImpulseWorker::instance().runNow(this);
    // Audio is not running here, so the old active state is deleted directly instead of going
    // through a retire slot.
    if (State* next = ready_.exchange(nullptr, std::memory_order_acq_rel)) {
        delete active_;
        active_ = next;
    }
    // Recording the request keeps the first renderAudio from requesting the same impulse again.
    lastRequest_ = r;
    haveRequest_ = true;
    // Any value quality cannot take forces applyBandwidth to run on the next block.
    bandwidthQuality_ = -1.0;
    fifoFill_ = 0;
    activeFrames_.store(active_ != nullptr ? active_->frames : 0, std::memory_order_release);
    mode = active_ != nullptr ? active_->mode : None;
    int const frames = active_ != nullptr ? active_->frames : 0;
    // E.g. a 48000-frame impulse at 48 kHz gives 48000 + 2·TailBlock + 10080 + 64 samples of tail.
    tailLength = frames + 2 * Convolution::TailBlock + int(PreDelaySeconds * sampleRate()) + 64;
}

void EffectConvolution::installReady() {
    if (ready_.load(std::memory_order_acquire) == nullptr)
        return;
    // The old state goes to a free retire slot for the worker to free; only
    // this thread fills slots, so one seen empty stays empty.
    int slot = -1;
    // If all four slots are full, the new state stays in ready_ until the worker empties one, and
    // pending stays true meanwhile.
    for (int i = 0; i < RetireSlots && slot < 0; ++i)
        if (retired_[i].load(std::memory_order_acquire) == nullptr)
            slot = i;
    if (slot < 0)
        return;
    // The state is taken only after a slot is found, so the old active state always has a place to
    // go, even when it is null.
    State* next = ready_.exchange(nullptr, std::memory_order_acq_rel);
    if (next == nullptr)
        return;
    retired_[slot].store(active_, std::memory_order_release);
    active_ = next;
    activeFrames_.store(next->frames, std::memory_order_release);
    bandwidthQuality_ = -1.0;
    // The FIFO restarts empty, so no partial block of the old impulse feeds the new convolution.
    fifoFill_ = 0;
    for (auto& channel : fifoOut_)
        std::fill(std::begin(channel), std::end(channel), 0.0f);
    tailLength = next->frames + 2 * Convolution::TailBlock + int(PreDelaySeconds * sampleRate()) + 64;
    // Wakes the worker so it frees the state just retired.
    ImpulseWorker::instance().wake();
}

void EffectConvolution::applyBandwidth() {
    // Runs only when Quality changed or a new state was installed, which sets bandwidthQuality_ to
    // −1.
    if (active_ == nullptr || quality == bandwidthQuality_)
        return;
    bandwidthQuality_ = quality;
    double const q = std::clamp(quality, 0.0, 1.0);
    // Quality 0.5 limits the bins to about 6325 Hz; 0.99 and above pass 0.0, where no limit
    // applies.
    active_->convolution.setBandwidth(q >= 0.99 ? 0.0 : 2000.0 * std::pow(10.0, q), sampleRate());
}

void EffectConvolution::processWet(float* left, float* right, int n) {
    Convolution& conv = active_->convolution;
    int const block = conv.blockSize();
    // A chunk of exactly one partition with an empty FIFO is convolved in place with no latency.
    if (n == block && fifoFill_ == 0) {
        conv.process(left, right, left, right);
        return;
    }
    // Otherwise each sample enters fifoIn_ and leaves as the output computed one block earlier.
    // With block 64 and n = 32, the first 32 outputs come from fifoOut_, and the convolution runs
    // on the 64th sample.
    for (int i = 0; i < n; ++i) {
        fifoIn_[0][fifoFill_] = left[i];
        fifoIn_[1][fifoFill_] = right[i];
        left[i] = fifoOut_[0][fifoFill_];
        right[i] = fifoOut_[1][fifoFill_];
        if (++fifoFill_ == block) {
            conv.process(fifoIn_[0], fifoIn_[1], fifoOut_[0], fifoOut_[1]);
            fifoFill_ = 0;
        }
    }
}

void EffectConvolution::renderAudio(Bus* bus, int n) {
    if (openBlock(bus, n) == Block::Idle)
        return;
    // Takes a state the worker finished earlier, so it plays from this block on.
    installReady();
    Request const r = currentRequest();
    if (!haveRequest_ || !(r == lastRequest_)) {
        lastRequest_ = r;
        haveRequest_ = true;
        request(r);
    }
    // Work is pending while a generation is unprepared or a prepared state is still waiting in
    // ready_.
    auto pending = [this] {
        return done_.load(std::memory_order_acquire) != requested_.load(std::memory_order_acquire) ||
               ready_.load(std::memory_order_acquire) != nullptr;
    };
    // The wait loop keeps calling installReady, because a state left in ready_ also counts as
    // pending.
    if (context != nullptr && context->offlineRendering && pending()) {
        // Offline the host waits for us, so the result does not depend on timing.
        auto const until = std::chrono::steady_clock::now() + OfflineWaitLimit;
        while (pending() && std::chrono::steady_clock::now() < until) {
            installReady();
            if (pending())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Calculating shows for as long as anything is pending, while the current impulse keeps
    // playing.
    mode = pending() ? Calculating : active_ != nullptr ? active_->mode : None;
    applyBandwidth();

    float wetFactor = 0.0f;
    // The mix split fills wetFactor and returns the dry factor; Dry and Wet are squared before
    // use.
    float const dryFactor = equalPowerMixSquareLaw(wetFactor, mix);
    wetGain_.target = float(wet * wet) * wetFactor;
    dryGain_.target = float(dry * dry) * dryFactor;
    bool const snap = firstBlock();
    wetGain_.beginBlock(rampRate, snap);
    dryGain_.beginBlock(rampRate, snap);

    // Width 1 gives cross 0, leaving the channels apart; width 0 gives 0.5, so both become (l +
    // r)/2.
    float const cross = float(0.5 - 0.5 * std::clamp(inputWidth, 0.0, 1.0));
    double const x = std::clamp(preDelay, 0.0, 1.0);
    // Pre Delay 1 gives 0.2 s, e.g. 9600 samples at 48 kHz, clamped to the line's last index.
    int const delay = std::clamp(int(0.2 * x * x * sampleRate()), 0, pre_[0].length - 1);
    float* left = bus->channels[0];
    float* right = bus->channels[1];
    float wetL[64], wetR[64];
    // Chunks of at most 64 samples fit the wetL and wetR buffers and the FIFO.
    for (int start = 0; start < n; start += 64) {
        int const m = std::min(64, n - start);
        float* l = left + start;
        float* rr = right + start;
        for (int i = 0; i < m; ++i) {
            float const a = l[i] + cross * (rr[i] - l[i]);
            float const b = rr[i] + cross * (l[i] - rr[i]);
            pre_[0].advance();
            pre_[0].store(a);
            pre_[1].advance();
            pre_[1].store(b);
            wetL[i] = pre_[0].tap(delay);
            wetR[i] = pre_[1].tap(delay);
        }
        // Without an impulse the wet path is silent, but the dry gain still applies.
        if (active_ != nullptr) {
            processWet(wetL, wetR, m);
        } else {
            std::fill_n(wetL, m, 0.0f);
            std::fill_n(wetR, m, 0.0f);
        }
        for (int i = 0; i < m; ++i) {
            float const wg = wetGain_.next();
            float const dg = dryGain_.next();
            l[i] = dg * l[i] + wg * wetL[i];
            rr[i] = dg * rr[i] + wg * wetR[i];
        }
    }
    bus->setActive(0);
    bus->setActive(1);
}

}  // namespace tarvo
