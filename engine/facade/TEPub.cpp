#include "engine/facade/TEPub.h"

#include "engine/script/ScriptInterface.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>

#include "engine/content/ContentInterfaces.h"
#include "engine/content/DiskStreamServer.h"
#include "engine/content/SharedPreload.h"
#include "engine/content/TEBlobFileReader.h"
#include "engine/content/TEContentManager.h"
#include "engine/dsp/Bus.h"
#include "engine/facade/SampleNames.h"
#include "engine/facade/TEParameter.h"
#include "engine/facade/TEParameterChangeCallback.h"
#include "engine/model/Context.h"
#include "engine/model/Description.h"
#include "engine/model/ModuleFactory.h"
#include "engine/voice/Instrument.h"
#include "engine/dsp/convolution/ImpulseSource.h"
#include "engine/facade/ContentImpulseSource.h"
#include "engine/voice/SamplePool.h"
#include "engine/voice/VoicePool.h"

namespace tarvo {
namespace {

// What an open content plays until the host loads one of its instruments.
constexpr char const* StartingInstrument =
    "{ 'Module':'Instrument', 'Scripts':[{'Module':'Script'}], 'Voice Groups':[{'Module':'VoiceGroup'}] }";

Instrument* readInstrument(char const* text, SamplePool* pool) {
    Module* module = deserialize(text, pool);
    if (module != nullptr && !module->isType("Instrument")) {
        debugText("The description is not an instrument");
        Module::destruct(module);
        return nullptr;
    }
    return static_cast<Instrument*>(module);
}

}  // namespace

TEPub::TEPub() : context_(std::make_unique<Context>()) {
    preloadRunning_.store(true, std::memory_order_release);
    preloadThread_ = std::thread([this] { unloadThreadRun(); });
}

TEPub::~TEPub() {
    stopUnloadThread();
    if (streamServer_ != nullptr) {
        try {
            streamServer_->stopThread();
        } catch (std::exception const& e) {
            errorText(e.what());
        }
    }
    if (instrument_ != nullptr) {
        instrument_->setScriptParameterChangeCallback(nullptr);
        instrument_->setInternalParameterChangeCallback(nullptr);
    }
    // The instrument refers to samples of the pool and to voices of its voice
    // pool, so it goes first; the pool then takes the stream server with it.
    Module::destruct(instrument_);
    instrument_ = nullptr;
    if (SamplePool* pool = pool_.load(std::memory_order_acquire))
        detachImpulseSource(pool);
    delete pool_.exchange(nullptr, std::memory_order_acq_rel);
    streamServer_ = nullptr;
    context_->outputs = nullptr;
    context_->outputCount = 0;
    outputTable_.clear();
    outputBuses_.clear();
    context_.reset();
    hostParameterScript_.store(nullptr);
    if (preloadSharingAttached_)
        PreloadSharing_DetachInstance(contentAdapter_.get());
    blobAdapter_.reset();
    contentAdapter_.reset();
    contentDelegate_.reset();
    blobDelegate_.reset();
    returnedText_.reset();
}

// ------------------------------------------------------------ lifecycle and content

void TEPub::setBlobAccessAdapterDelegate(IBlobAccess* delegate) {
    if (pool_.load(std::memory_order_acquire) != nullptr) {
        debugText("Content is already open");
        delete delegate;
        return;
    }
    blobDelegate_.reset(delegate);
    contentFileIdentity_.clear();
}

void TEPub::setContentAdapterDelegate(IContentManager* delegate) {
    if (pool_.load(std::memory_order_acquire) != nullptr) {
        debugText("Content is already open");
        delete delegate;
        return;
    }
    contentDelegate_.reset(delegate);
}

bool TEPub::initialiseFromBlobFile(char const* path) {
    if (path == nullptr || pool_.load(std::memory_order_acquire) != nullptr)
        return false;
    auto reader = std::make_unique<TEBlobFileReader>();
    if (!reader->setPath(path)) {
        debugText("Content file cannot be opened:");
        debugText(path);
        return false;
    }
    blobDelegate_ = std::move(reader);
    contentFileIdentity_ = SharedPreload::identityOfFile(path);
    return loadContent();
}

bool TEPub::loadContent() {
    if (blobDelegate_ == nullptr) {
        debugText("No content to load: no blob access");
        return false;
    }
    if (pool_.load(std::memory_order_acquire) != nullptr) {
        debugText("Content is already open");
        return false;
    }
    blobAdapter_ = std::make_unique<BlobAccessAdapter>(blobDelegate_.get());
    if (contentDelegate_ == nullptr)
        contentDelegate_ = std::make_unique<TEContentManager>();
    contentDelegate_->setBlobAccessAdapter(blobAdapter_.get());
    // A container that fails its checks would otherwise open as empty content
    // and fail later without saying why.
    if (auto* manager = dynamic_cast<TEContentManager*>(contentDelegate_.get()); manager && !manager->initialise()) {
        debugText("Content could not be read:");
        debugText(manager->lastError().c_str());
        contentDelegate_->setBlobAccessAdapter(nullptr);
        blobAdapter_.reset();
        return false;
    }
    contentAdapter_ = std::make_unique<ContentAdapter>(contentDelegate_.get());
    streamServer_ = new DiskStreamServer(contentAdapter_.get());
    auto* pool = new SamplePool(streamServer_);
    // Instruments take their voice pool from the sample pool when they are
    // created, so it must exist before the first one.
    pool->adoptVoicePool(new VoicePool, [](VoicePool* voices) { delete voices; });
    pool_.store(pool, std::memory_order_release);
    // Engines over the same file (its identity and content set) share the
    // transformed impulses of their convolutions.
    std::string const impulseKey =
        contentFileIdentity_.empty() ? std::string() : contentAdapter_->getContentSetUUID() + "|" + contentFileIdentity_;
    impulseSource_ = std::make_unique<ContentImpulseSource>(contentAdapter_.get(), impulseKey);
    attachImpulseSource(pool, impulseSource_.get());
    instrument_ = readInstrument(StartingInstrument, pool);
    if (instrument_ != nullptr)
        instrument_->setAudioRenderLock(&renderLock_);
    PreloadSharing_AttachInstance(contentAdapter_.get(), contentFileIdentity_);
    preloadSharingAttached_ = true;
    return true;
}

std::vector<std::string> TEPub::getInstrumentNames() {
    return contentAdapter_ ? contentAdapter_->getInstrumentIdentifiers() : std::vector<std::string>();
}

bool TEPub::loadInstrument(char const* name) {
    SamplePool* pool = pool_.load(std::memory_order_acquire);
    if (pool == nullptr || contentAdapter_ == nullptr || name == nullptr) {
        debugText("No content open");
        return false;
    }
    std::string const text = contentAdapter_->getInstrumentState(name);
    if (text.empty()) {
        debugText("Instrument not found in the content:");
        debugText(name);
        return false;
    }
    // Samples come from the container only: a name that would open a file
    // elsewhere refuses the whole description before anything is created.
    if (std::string const outside = firstOutsideSampleName(text.c_str()); !outside.empty()) {
        debugText("Sample name refused (samples come from the content only):");
        debugText(outside.c_str());
        return false;
    }
    Instrument* fresh = readInstrument(text.c_str(), pool);
    if (fresh == nullptr) {
        debugText("Instrument description could not be read; the current instrument stays");
        return false;
    }
    fresh->setAudioRenderLock(&renderLock_);
    // Sample information and start portions go in before the instrument is
    // visible to the audio thread, so its first notes see complete samples.
    std::vector<BlobSampleIndex> index;
    bool const indexRead = contentAdapter_->getSampleIndex(&index);
    if (indexRead) {
        pool->applySampleIndex(index, contentAdapter_.get());
        impulseSource_->setIndex(index);
    }
    else
        debugText("The content's sample index could not be read");

    // Host parameter changes must not reach the script about to go.
    hostParameterScript_.store(nullptr, std::memory_order_release);
    Instrument* old = nullptr;
    {
        ScopedRenderLock lock(renderLock_);
        old = instrument_;
        instrument_ = fresh;
        if (old != nullptr) {
            old->setScriptParameterChangeCallback(nullptr);
            old->setInternalParameterChangeCallback(nullptr);
        }
        // Both instruments share the voice pool: the old one lets go of its
        // voices in its destructor, which must not happen while the audio
        // thread renders the new one, so it dies inside the lock too.
        Module::destruct(old);
        assignments_.fill(Assignment{});
        if (audioStarted_)
            fresh->initAudio(context_.get());
        // MIDI the audio thread queued while the lock was busy stays queued:
        // the new instrument gets it (only the audio thread touches the queue).
    }
    lastInternalChanges_ = fresh->internalChangeCounter();
    setupTeParams();
    pool->requestUpdatePreload();
    return indexRead;
}

void TEPub::setCustomModuleFactory(CustomModuleFactory* factory) { tarvo::setCustomModuleFactory(factory); }

void TEPub::startStreamingSampleData(bool wait) {
    SamplePool* pool = pool_.load(std::memory_order_acquire);
    if (pool == nullptr)
        return;
    pool->updatePreload();
    if (!wait)
        return;
    while (pool->loading()) {
        if (offline_.load(std::memory_order_acquire) && streamServer_ != nullptr)
            streamServer_->waiting();  // offline: loads in this thread
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool TEPub::getLoadingStatus() const {
    SamplePool* pool = pool_.load(std::memory_order_acquire);
    return pool != nullptr && pool->loading();
}

void TEPub::stopUnloadThread() {
    {
        std::lock_guard<std::mutex> lock(preloadMutex_);
        preloadRunning_.store(false, std::memory_order_release);
    }
    preloadWake_.notify_all();
    if (preloadThread_.joinable())
        preloadThread_.join();
}

int TEPub::drainScriptMessages() {
    // Instruments are swapped on this same thread, so the one read here stays.
    if (instrument_ == nullptr)
        return 0;
    auto* scripts = dynamic_cast<ScriptInterface*>(instrument_->eventLayer());
    return scripts != nullptr ? scripts->drainMessages() : 0;
}

void TEPub::unloadThreadRun() {
    std::unique_lock<std::mutex> lock(preloadMutex_);
    while (preloadRunning_.load(std::memory_order_acquire)) {
        lock.unlock();
        if (SamplePool* pool = pool_.load(std::memory_order_acquire))
            pool->updatePreloadIfNeeded();
        lock.lock();
        preloadWake_.wait_for(lock, std::chrono::milliseconds(PreloadPeriodMs),
                              [this] { return !preloadRunning_.load(std::memory_order_acquire); });
    }
}

// ---------------------------------------------------------------- audio setup

void TEPub::setSampleRate(float rate) {
    ScopedRenderLock lock(renderLock_);
    context_->setSampleRate(rate);
}

void TEPub::setAudioOutputBuffers(float** channels, int const* counts) {
    std::vector<std::unique_ptr<Bus>> buses;
    std::vector<Bus*> table;
    int used = 0;
    for (int i = 0; channels != nullptr && counts != nullptr && counts[i] > 0; ++i) {
        int const n = std::min(counts[i], Bus::MaxChannels);
        buses.push_back(std::make_unique<Bus>(channels + used, n, Context::ScratchFramesB));
        table.push_back(buses.back().get());
        used += counts[i];
    }
    ScopedRenderLock lock(renderLock_);
    outputBuses_.swap(buses);
    outputTable_.swap(table);
    context_->outputs = outputTable_.empty() ? nullptr : outputTable_.data();
    context_->outputCount = int(outputTable_.size());
}

void TEPub::startAudio() {
    ScopedRenderLock lock(renderLock_);
    audioStarted_ = true;
    if (instrument_ != nullptr)
        instrument_->initAudio(context_.get());
}

bool TEPub::setRenderBlockSize(int size) {
    if (size != 32 && size != 64)
        return false;
    ScopedRenderLock lock(renderLock_);
    context_->renderBlockSize = size;
    return true;
}

int TEPub::getMaxBlockSize() const { return context_->renderBlockSize; }

int TEPub::getMinBlockSize() const {
    if (instrument_ == nullptr)
        return 0;
    // A convolution works on whole blocks: the host must render in them and
    // report one block of latency.
    for (Module* bus : *instrument_->getList(Instrument::kFxBusses)) {
        ModuleList* effects = bus->getList(bus->findParameter("Effects"));
        if (effects == nullptr)
            continue;
        for (Module* effect : *effects)
            if (effect != nullptr && effect->isType("EffectConvolution"))
                return context_->renderBlockSize;
    }
    return 0;
}

void TEPub::setMaxPolyphony(int voices) {
    if (instrument_ == nullptr)
        return;
    Module* first = instrument_->getList(Instrument::kVoiceGroups)->at(0);
    if (first == nullptr)
        return;
    int const index = first->findParameter("Max Voices");
    if (index < 0)
        return;
    // Kept inside the definition's range: the voice pool grows to this at the
    // next startAudio.
    Param const& def = first->getParameterList()[index];
    first->setNumber(index, std::clamp(double(voices), def.min, def.max));
}

void TEPub::setStreambufferSizeSeconds(double seconds) {
    if (SamplePool* pool = pool_.load(std::memory_order_acquire))
        pool->setNumber(SamplePool::kPreload, std::max(seconds, MinStreamBufferSeconds));
}

void TEPub::setTempo(double bpm) {
    if (bpm > 0.0)
        context_->setTempo(bpm);
}

void TEPub::setFineTune(double semitones) {
    if (instrument_ != nullptr)
        instrument_->setMasterTune(semitones);
}

void TEPub::setPitchBendRange(int semitones) {
    if (instrument_ != nullptr)
        instrument_->setNumber(Instrument::kPitchBendRange, semitones);
}

// ------------------------------------------------------------ parameters and state

bool TEPub::internalParamChangeOccurred() {
    if (instrument_ == nullptr)
        return false;
    uint32_t const now = instrument_->internalChangeCounter();
    if (now == lastInternalChanges_)
        return false;
    lastInternalChanges_ = now;
    return true;
}

void TEPub::setParameterChangeListener(ParameterChangeListener* listener) {
    listener_.store(listener, std::memory_order_release);
}

bool TEPub::popOutgoingControllerWord(uint32_t& word) {
    return instrument_ != nullptr && instrument_->popOutgoingController(word);
}

KeyboardState* TEPub::getKeyboardState() { return instrument_ ? &instrument_->keyboardState() : nullptr; }

int TEPub::getCurrentPolyphony() const {
    return instrument_ ? int(instrument_->getNumber(Instrument::kVoices)) : 0;
}

char const* TEPub::keepReturnedText(char* text) {
    returnedText_.reset(text);
    return returnedText_.get();
}

char const* TEPub::keepReturnedText(std::string const& text) {
    auto copy = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(copy.get(), text.c_str(), text.size() + 1);
    returnedText_ = std::move(copy);
    return returnedText_.get();
}

}  // namespace tarvo
