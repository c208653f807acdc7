#pragma once
// The engine's one public object. A host creates one per plug-in instance and
// reaches the engine only through it: it opens the content, loads an
// instrument, hands audio buffers, MIDI and transport over on the audio
// thread, and asks for display data.
//
// Calling order of a host:
//   construct; initialiseFromBlobFile (or a blob access delegate and
//   loadContent); getInstrumentNames; loadInstrument; startStreamingSampleData;
//   before audio: setSampleRate, setAudioOutputBuffers, startAudio,
//   getMinBlockSize/getMaxBlockSize; per block on the audio thread:
//   setOfflineRenderingMode, syncToHostTransport, then receiveMidi at each
//   event's position with renderVoices/renderEffects for the samples between.
//
// Threads:
// - Audio thread: everything marked noexcept below (syncToHostTransport,
//   receiveMidi, renderVoices, renderEffects, audioInput, getActiveOutputs,
//   setOfflineRenderingMode). They allocate nothing and never block: they only
//   try the render lock. A render call that finds it busy writes silence;
//   MIDI and transport messages that find it busy wait in a fixed queue and
//   reach the instrument at the next render call that gets the lock.
// - Message thread: everything else. Loading an instrument swaps it under the
//   render lock and destroys the old one before releasing the lock, so the
//   audio thread never renders an instrument that is going away.
// - The facade's preload thread brings sample preloads up to date every
//   100 ms; it only calls into the sample pool.
// Failures answer false, null or -1 with a message through the text sinks.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/facade/AudioRenderLock.h"
#include "engine/model/TextSink.h"  // the global text sinks hosts may redirect
#include "engine/voice/KeyboardState.h"

namespace tarvo {

class Bus;
class BlobAccessAdapter;
class ContentAdapter;
class ContentImpulseSource;
class Context;
class CustomModuleFactory;
class DiskStreamServer;
class IBlobAccess;
class IContentManager;
class Instrument;
class Module;
class SamplePool;
class Script;
class TEParameter;
class TEParameterChangeCallback;

class TEPub {
public:
    // What the host passes once per block.
    struct TransportInfo {
        double tempo = 120.0;          // beats per minute
        int32_t numerator = 4;
        int32_t denominator = 4;
        double barStart = 0.0;         // last bar start, quarter notes
        double songPosition = 0.0;     // quarter notes
        bool playing = false;
    };

    // A value read or written through a parameter path.
    struct ValueAtPath {
        enum Type : int32_t { Normalized = 0, Real = 1, Integer = 2, Text = 3, Description = 4 };
        int32_t type = Normalized;
        int32_t count = 1;      // elements at data
        // double*, int32_t*, or for texts the text itself (several texts:
        // an array of char const*).
        void* data = nullptr;
    };

    // Told about a host parameter whose value the engine changed itself.
    class ParameterChangeListener {
    public:
        virtual ~ParameterChangeListener() = default;
        virtual void parameterChanged(TEParameter* parameter) = 0;
    };

    // MIDI and transport messages that arrive while the render lock is busy.
    static constexpr int PendingMidiCapacity = 256;
    static constexpr double MinStreamBufferSeconds = 0.05;
    static constexpr int PreloadPeriodMs = 100;

    TEPub();
    ~TEPub();
    TEPub(TEPub const&) = delete;
    TEPub& operator=(TEPub const&) = delete;

    // ---------------------------------------------------- lifecycle and content
    // Supply content access; the facade takes ownership.
    void setBlobAccessAdapterDelegate(IBlobAccess* delegate);
    void setContentAdapterDelegate(IContentManager* delegate);
    // Opens the container file and the content in it.
    bool initialiseFromBlobFile(char const* path);
    // Opens the content behind the blob access delegate: stream server, sample
    // pool and a starting instrument. False without a delegate or when the
    // content is already open.
    bool loadContent();
    std::vector<std::string> getInstrumentNames();
    // Reads the named instrument and makes it the current one. On any failure
    // the previous instrument stays. True when the sample index was read too.
    bool loadInstrument(char const* name);
    static void setCustomModuleFactory(CustomModuleFactory* factory);
    // Brings every preload up to date; with wait, returns once nothing loads.
    void startStreamingSampleData(bool wait);
    bool getLoadingStatus() const;
    void stopUnloadThread();

    // ------------------------------------------------ audio setup (not audio thread)
    void setSampleRate(float rate);
    // `channels`: the host's array of channel pointers (read at every render
    // call, so the host may move them); `counts`: channels per output, ended by 0.
    void setAudioOutputBuffers(float** channels, int const* counts);
    void startAudio();
    bool setRenderBlockSize(int size);
    int getMaxBlockSize() const;
    int getMinBlockSize() const;
    void setMaxPolyphony(int voices);
    void setStreambufferSizeSeconds(double seconds);
    void setTempo(double bpm);
    void setFineTune(double semitones);
    void setPitchBendRange(int semitones);

    // ------------------------------------------------------------ audio thread
    void setOfflineRenderingMode(bool offline) noexcept;
    void syncToHostTransport(TransportInfo const& transport) noexcept;
    void receiveMidi(unsigned char const* bytes, float tuneSemitones) noexcept;
    void receiveMidi(int status, int data1, int data2, float tuneSemitones) noexcept;
    void renderVoices(int offset, int length) noexcept;
    void renderEffects(int length) noexcept;
    // Mixes external audio into effect bus n (beyond the effect buses: the
    // instrument's own output). False only when there is no bus.
    bool audioInput(float const** channels, int count, int length, int n) noexcept;
    // Bit i set when output i received audio in the current block.
    int getActiveOutputs() const noexcept;

    // ------------------------------------------------ parameters and state
    // True (once) when the engine changed parameter values itself.
    bool internalParamChangeOccurred();
    // Message thread: when a script moved its controls' ranges while running,
    // brings the script's parameter definitions and the host parameters up
    // to date (briefly under the render lock). True when the host must
    // re-read the parameters' ranges and steps.
    bool refreshControlRanges();
    void setParameterChangeListener(ParameterChangeListener* listener);
    ParameterChangeListener* parameterChangeListener() const { return listener_.load(std::memory_order_acquire); }
    // The host parameters: the controls of the instrument's first script, by
    // key and by index (0, 1, 2, ... in the script's order). The objects live
    // as long as the facade; after another instrument load a key that is still
    // there keeps its object, one that is gone keeps its last value and takes
    // index -1.
    std::map<std::string, TEParameter*> const& getParamsByKey() const { return paramsByKey_; }
    std::map<int, TEParameter*> const& getParamsByIndex() const { return paramsByIndex_; }
    std::vector<TEParameter*> getParamsInCategory(std::string const& category) const;
    // Host to engine: a normalised value for host parameter `index` becomes the
    // control's value in the host-parameter script. Any thread, never waits
    // while audio runs: the value waits in the parameter and the audio thread
    // hands it to the script at the start of its next render call (before
    // audio starts, at once). Indices without a parameter are ignored.
    void setParamInTE(int index, float value);
    bool getValueAtPath(char const* path, ValueAtPath& value);
    bool setValueAtPath(char const* path, ValueAtPath const& value);
    // "listPath/i" for the element of the list at listPath whose "Name" is
    // `name`, or null.
    char const* findModulePath(char const* listPath, char const* name);
    // Controller 1..119 (0 the learn entry) to the parameter at the path; with
    // controller -1 and no path every assignment is cleared.
    bool setMidiCCAssignment(int controller, char const* path);
    char const* getMidiCCAssignment(int controller);
    int getMidiCCAssignment(char const* path);
    KeyboardState* getKeyboardState();
    // The next controller word the scripts sent out (controllers from 133 on);
    // false when none is waiting. One reader thread.
    bool popOutgoingControllerWord(uint32_t& word);
    int getCurrentPolyphony() const;
    // A min/max overview of the zone's sample between the fractions from and
    // to of its length, from resident data only.
    bool getWaveformOverview(unsigned char* out, int points, int zoneId, float from, float to, float scale);

    // Inspection for tools and tests (message thread).
    Instrument* getInstrument() const { return instrument_; }
    // Message thread: prints what the scripts said on the audio thread
    // ("message", warnings); returns how many lines it printed.
    int drainScriptMessages();
    SamplePool* getSamplePool() const { return pool_.load(std::memory_order_acquire); }
    Context* getContext() const { return context_.get(); }
    AudioRenderLock& renderLock() { return renderLock_; }
    // MIDI messages dropped because the pending queue was full.
    int droppedMidiCount() const noexcept { return droppedMidi_; }

private:
    // Builds (or re-binds) the host parameters from the first script's
    // controls and installs the change callback; after every instrument load.
    void setupTeParams();
    // The same with the render lock already held.
    void bindTeParams();
    Script* firstScript() const;
    void unloadThreadRun();
    // Audio thread, render lock held: hands queued messages to the instrument.
    void deliverPendingMidi() noexcept;
    // Engine side, render lock held: host values waiting in the parameters go
    // into the script.
    void applyHostValues() noexcept;
    void applyHostValue(int index, float value) noexcept;
    void hostValueSet();
    void sendMidi(int status, int data1, int data2, float tuneSemitones) noexcept;
    void silenceOutputs(int offset, int length) noexcept;
    char const* keepReturnedText(char* text);
    char const* keepReturnedText(std::string const& text);

    // The parameter behind each controller assignment made through the
    // facade, so a controller's path can be written back.
    struct Assignment {
        Module* module = nullptr;
        int index = -1;
    };
    int assignedIndex(int controller) const;

    struct PendingMidi {
        int32_t status, data1, data2;
        float tune;
    };

    std::unique_ptr<Context> context_;
    std::atomic<Module*> hostParameterScript_{nullptr};
    std::atomic<bool> hostValuesPending_{false};
    Instrument* instrument_ = nullptr;
    std::atomic<SamplePool*> pool_{nullptr};
    RenderLock renderLock_;
    std::atomic<bool> offline_{false};
    std::unique_ptr<IBlobAccess> blobDelegate_;
    std::unique_ptr<IContentManager> contentDelegate_;
    std::unique_ptr<BlobAccessAdapter> blobAdapter_;
    std::unique_ptr<ContentAdapter> contentAdapter_;
    // Convolution impulses from the content, for the pool's instruments.
    std::unique_ptr<ContentImpulseSource> impulseSource_;
    bool preloadSharingAttached_ = false;
    std::string contentFileIdentity_;  // shares preloads with other instances of the same file
    std::array<Assignment, 120> assignments_{};
    DiskStreamServer* streamServer_ = nullptr;  // owned by the sample pool
    std::vector<std::unique_ptr<Bus>> outputBuses_;
    std::vector<Bus*> outputTable_;
    uint32_t lastInternalChanges_ = 0;
    std::unique_ptr<char[]> returnedText_;
    std::atomic<ParameterChangeListener*> listener_{nullptr};
    std::unique_ptr<TEParameterChangeCallback> parameterCallback_;
    std::vector<std::unique_ptr<TEParameter>> ownedParams_;
    std::map<std::string, TEParameter*> paramsByKey_;
    std::map<int, TEParameter*> paramsByIndex_;
    // The parameters by index for setParamInTE, which any thread may call
    // while the message thread re-binds: each binding publishes a new table
    // and keeps the old ones (a few pointers each) for the facade's life.
    std::vector<std::unique_ptr<std::vector<TEParameter*> const>> indexTables_;
    std::atomic<std::vector<TEParameter*> const*> indexTable_{nullptr};
    std::atomic<bool> audioStarted_{false};  // set under the render lock, read without it

    PendingMidi pending_[PendingMidiCapacity];
    int pendingCount_ = 0;
    // Samples rendered in the current render block; time moves by them when
    // the next block starts (or the host sends its transport).
    int blockFill_ = 0;
    int64_t pendingSamples_ = 0;  // counted but not yet applied (the lock was busy)
    // A transport that arrived while the render lock was busy.
    TransportInfo pendingTransport_{};
    bool transportPending_ = false;
    void applyTransport(TransportInfo const& transport) noexcept;  // render lock held
    void advanceClock() noexcept;
    int droppedMidi_ = 0;

    std::atomic<bool> preloadRunning_{false};
    std::mutex preloadMutex_;
    std::condition_variable preloadWake_;
    std::thread preloadThread_;
};

}  // namespace tarvo
