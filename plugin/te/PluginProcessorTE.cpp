#include "plugin/te/PluginProcessorTE.h"

#include "engine/facade/TEParameter.h"
#include "engine/facade/TEPub.h"
#include "engine/model/TextSink.h"
#include "plugin/base/ProgramManagerBase.h"
#include "plugin/base/Prompter.h"
#include "plugin/base/StableJson.h"
#include "plugin/te/ContentLocator.h"
#include "plugin/te/DSPParameterTE.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tesk {
namespace {

constexpr int SYSTEM_EXCLUSIVE = 0xF0;
// The engine's channel-count list: one stereo output, then the end mark.
constexpr int OUTPUT_CHANNEL_COUNTS[] = {2, 0};

// While the change set is refreshed from the engine, parameters are only
// marked: sending their values back would undo what the engine just did.
thread_local bool markingOnly = false;

// The engine's messages inside a host: a host's standard output is no place
// for the engine's progress notes (preloads, streams, script prints), so they
// appear only with TESK_DEBUG set; errors go to standard error.
class HostTextSink final : public tarvo::ITextSink {
public:
    void debugText(char const* text, int line) override
    {
        if (verbose)
            write(text, line);
    }
    void errorText(char const* text, int line) override { write(text, line); }

private:
    static void write(char const* text, int line)
    {
        if (line >= 0)
            std::fprintf(stderr, "PM-TESK: %s (line: %d)\n", text, line);
        else
            std::fprintf(stderr, "PM-TESK: %s\n", text);
    }
    const bool verbose = std::getenv("TESK_DEBUG") != nullptr;
};

// Once per process, unless the program hosting the engine installed its own.
void installHostTextSink()
{
    static HostTextSink sink;
    if (tarvo::ITextSink* previous = tarvo::setTextSink(&sink); previous != nullptr && previous != &sink)
        tarvo::setTextSink(previous);
}

}  // namespace

PluginProcessorTE::PluginProcessorTE(tarvo::IBlobAccess* access)
{
    keyInfo.fill(1);
    installHostTextSink();
    setupInstrument(access);
}

PluginProcessorTE::~PluginProcessorTE()
{
    stopMessageThreadWork();  // its ticks read the engine
    // A message box or chooser still open would call back into this object,
    // and a modal window left behind outlives the plug-in's JUCE.
    if (promptsOpened)
        prompter().closeDialogs();
    engine.reset();
}

void PluginProcessorTE::messageThreadTick()
{
    PluginProcessorBase::messageThreadTick();
    // The message-thread side of the keyboard polling: the audio thread only
    // flags a change (posting a message from there could lock and allocate).
    if (keyboardChanged.exchange(false, std::memory_order_acq_rel))
        handleKeyboardUpdate();
    // Ranges and values the scripts changed themselves reach the host
    // without an editor.
    if (engine != nullptr && engine->refreshControlRanges())
        updateHostDisplay(juce::AudioProcessorListener::ChangeDetails().withParameterInfoChanged(true));
    refreshFromEngine();
    if (engine != nullptr)
        engine->drainScriptMessages();  // what the scripts printed on the audio thread
}

// ---- content ----

void PluginProcessorTE::setupInstrument(tarvo::IBlobAccess* access)
{
    engine = std::make_unique<tarvo::TEPub>();
    if (access != nullptr) {
        engine->setBlobAccessAdapterDelegate(access);
        if (engine->loadContent() && loadFirstInstrument())
            engine->startStreamingSampleData(true);
        else
            showContentError("the content");
        return;
    }
    // A content file that opens but does not load (another file's bytes, a
    // cut copy whose samples lie past its end) gives way to the next place
    // the search knows, as a missing one would.
    juce::StringArray searched;
    juce::StringArray failed;  // opened but did not load
    for (const auto& path : ContentLocator::findContentPaths(&searched)) {
        engine = std::make_unique<tarvo::TEPub>();
        if (engine->initialiseFromBlobFile(path.toRawUTF8()) && loadFirstInstrument()) {
            contentPath = path;
            break;
        }
        std::fprintf(stderr, "PM-TESK: the content file %s could not be loaded; trying the next location\n",
                     path.toRawUTF8());
        failed.add(path);
    }
    if (contentPath.isEmpty()) {
        // Nothing loads: as when nothing was found, the user is asked (the
        // places searched, damaged ones among them, name the message).
        engine = std::make_unique<tarvo::TEPub>();  // no half-opened content behind the host's calls
        askForContent(searched);
        return;
    }
    if (!failed.isEmpty()) {
        contentErrorShown = true;
        promptsOpened = true;
        prompter().showMessage(MESSAGE_TITLE, "Content could not be loaded from\n\n" + failed.joinIntoString("\n")
                                                  + "...\n\nUsing " + contentPath + " instead.");
    }
    engine->startStreamingSampleData(true);
}

bool PluginProcessorTE::loadFirstInstrument()
{
    const auto names = engine->getInstrumentNames();
    // False also when the instrument loaded but its samples could not be
    // placed (the sample index points past the end of the file).
    if (names.empty() || !engine->loadInstrument(names.front().c_str()))
        return false;
    instrumentName = juce::String::fromUTF8(names.front().c_str());
    // Hosts ask for the latency before they prepare: an instrument with a
    // convolution renders whole blocks, one block late.
    setLatencySamples(engine->getMinBlockSize());
    return true;
}

void PluginProcessorTE::showContentError(const juce::String& detail)
{
    if (contentErrorShown)
        return;
    contentErrorShown = true;
    promptsOpened = true;
    prompter().showMessage(MESSAGE_TITLE, "Content could not be loaded from\n\n" + detail + "...\n\nPlease re-install!");
}

// Nothing usable was found without asking. The host is waiting for this
// constructor and the parameter list is fixed once it returns, so a file the
// user picks now is stored for the next start rather than loaded; a cancelled
// dialog (or no display) ends in the error message, which names where we
// looked, and nothing asks again in this instance.
void PluginProcessorTE::askForContent(const juce::StringArray& searched)
{
    const juce::String places = searched.isEmpty() ? juce::String(ContentLocator::CONTENT_FILE_NAME)
                                                   : searched.joinIntoString("\n");
    if (!DesktopPrompter::displayAvailable()) {
        showContentError(places);
        return;
    }
    associateBlobFile([this, places](bool stored) {
        if (!stored)
            showContentError(places);
    });
}

void PluginProcessorTE::associateBlobFile(std::function<void(bool)> done)
{
    const juce::String description = "a Tarvo Engine instrument blob file";
    promptsOpened = true;
    // The message first; the chooser opens once the user has read it.
    prompter().showMessage(PRODUCT_NAME, "Please locate " + description + " in the upcoming file dialog!",
                           [description, done = std::move(done)]() mutable {
                               prompter().chooseFile("Please locate " + description, juce::File(), "*.blob",
                                                     [done = std::move(done)](juce::File chosen) {
                                                         storeChosenContent(chosen, done);
                                                     });
                           });
}

void PluginProcessorTE::storeChosenContent(const juce::File& chosen, const std::function<void(bool)>& done)
{
    const auto path = ContentLocator::canonicalContentPath(chosen.getFullPathName());
    const bool stored = path.isNotEmpty() && ContentLocator::updateContentPath(path);
    if (stored)
        prompter().showMessage("DAW relaunch required!", "Reassociated plug-in content.\nPlease relaunch your plug-in host!");
    else if (path.isNotEmpty())
        prompter().showMessage(PRODUCT_NAME, "The content location could not be saved in\n\n"
                                                 + ContentLocator::userSettingsFile().getFullPathName());
    if (done)
        done(stored);
}

// ---- state ----

void PluginProcessorTE::getStateInformation(juce::MemoryBlock& destination)
{
    if (!hasInstrument() && !heldState.isEmpty()) {
        destination.append(heldState.getData(), heldState.getSize());
        return;
    }
    PluginProcessorBase::getStateInformation(destination);
}

void PluginProcessorTE::setStateInformation(const void* data, int sizeInBytes)
{
    if (hasInstrument()) {
        PluginProcessorBase::setStateInformation(data, sizeInBytes);
        return;
    }
    // Only a document this processor could restore later replaces the one held.
    if (data == nullptr || sizeInBytes <= 0 || sizeInBytes > StableJson::MAX_BYTES)
        return;
    juce::String error;
    const auto text = StableJson::textFromBytes(data, static_cast<size_t>(sizeInBytes), error);
    if (error.isNotEmpty())
        return;
    const auto state = StableJson::parse(text, error);
    if (state.getDynamicObject() == nullptr || state.isArray())
        return;
    heldState.replaceAll(data, static_cast<size_t>(sizeInBytes));
}

// ---- parameters ----

void PluginProcessorTE::retrieveAllDspParameters()
{
    for (const auto& [index, engineParameter] : engine->getParamsByIndex()) {
        DSPParameter::Definition definition;
        definition.key = juce::String::fromUTF8(engineParameter->getKey().c_str());
        definition.name = juce::String::fromUTF8(engineParameter->getName().c_str());
        definition.label = juce::String::fromUTF8(engineParameter->getUnit().c_str());
        definition.minimum = engineParameter->getMinValue();
        definition.maximum = engineParameter->getMaxValue();
        definition.resolution = engineParameter->getResolution();
        // The default is where the script's "on init" left the control: a
        // host's "reset to default" must give the sound of a fresh instance
        // (the engine's own default is 0 for every menu and switch).
        definition.value = engineParameter->getValue();
        definition.defaultValue = definition.value;
        definition.initValue = definition.minimum + (definition.maximum - definition.minimum) * definition.value;
        definition.persistenceFlags = engineParameter->getPersistence();
        definition.automatable = engineParameter->isAutomatable();
        definition.inverted = engineParameter->isInverted();
        definition.dspIndex = engineParameter->getIndex();
        for (const auto& step : engineParameter->getStepNames())
            definition.stepNames.push_back(juce::String::fromUTF8(step.c_str()));
        definition.defaultCC = engineParameter->getDefaultCC();
        addDSPParameter(std::make_unique<DSPParameterTE>(
            *this, std::move(definition), [this](DSPParameter* changed) { onValueChanged(changed); }, engineParameter));
    }
    if (auto* manager = getProgramManager())
        manager->restoreInitPatch();
    auto& learn = getMidiLearnManager();
    learn.init(getNumDSPParameters());
    for (const auto& [index, parameter] : getDSPParameters())
        if (parameter->getDefaultCC() >= 0)
            learn.assign(index, parameter->getDefaultCC());
    // Controllers reach parameters only through MIDI learn, never the engine's
    // own assignments.
    engine->setMidiCCAssignment(-1, nullptr);
}

void PluginProcessorTE::onValueChanged(DSPParameter* parameter)
{
    if (parameter->getPersistenceFlags() != 0)
        updateDSPValueAndAddToChangeSet(parameter);
    else
        updateDSPValue(parameter);
    if (markingOnly)
        return;
    if (auto* manager = getProgramManager(); manager != nullptr && parameter->hasPersistence(DSPParameter::STORED_IN_PRESETS))
        manager->setProgramEdited(true);
}

void PluginProcessorTE::updateDSPValue(DSPParameter* parameter)
{
    if (markingOnly)
        return;
    // The value the host set, not getValue(): that reads the engine, which
    // has not got the new value yet.
    setParameterInDspLib(parameter->getDSPIndex(), parameter->DSPParameter::getValue());
}

void PluginProcessorTE::setParameterInDspLib(int dspIndex, float value)
{
    engine->setParamInTE(dspIndex, value);
}

std::set<int> PluginProcessorTE::getChangeSet()
{
    refreshFromEngine();
    return PluginProcessorBase::getChangeSet();
}

int PluginProcessorTE::refreshFromEngine()
{
    if (engine == nullptr || !engine->internalParamChangeOccurred())
        return 0;
    int told = 0;
    markingOnly = true;
    for (const auto& [index, parameter] : getDSPParameters()) {
        updateDSPValueAndAddToChangeSet(parameter);
        if (auto* published = dynamic_cast<DSPParameterTE*>(parameter);
            published != nullptr && published->hasPersistence(DSPParameter::PUBLISHED_TO_HOST)
            && published->reportEngineChange())
            ++told;
    }
    markingOnly = false;
    return told;
}

// ---- audio ----

void PluginProcessorTE::prepareToPlay(double sampleRate, int)
{
    ringPosition = 0;
    transport.setSampleRate(sampleRate);
    engine->setSampleRate(static_cast<float>(sampleRate));
    if (streamingPending) {
        streamingPending = false;
        engine->startStreamingSampleData(true);
    }
    engine->setAudioOutputBuffers(outputs.data(), OUTPUT_CHANNEL_COUNTS);
    engine->startAudio();
    latencyBlock = engine->getMinBlockSize();
    setLatencySamples(latencyBlock);
    block = engine->getMaxBlockSize();
    const auto ringSize = static_cast<size_t>(4 * block);
    if (ring.size() < ringSize)
        ring.resize(ringSize);
    std::fill(ring.begin(), ring.end(), 0.0f);
    pollKeyboardState();
}

void PluginProcessorTE::pollKeyboardState() noexcept
{
    const auto* keyboard = engine->getKeyboardState();
    if (keyboard == nullptr)
        return;
    const int counter = keyboard->changeCounter;
    if (counter != keyboardCounter.load(std::memory_order_relaxed)) {
        keyboardCounter.store(counter, std::memory_order_relaxed);
        keyboardChanged.store(true, std::memory_order_release);
    }
}

void PluginProcessorTE::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    engine->setOfflineRenderingMode(isNonRealtime());
    if (keyNotifyEnabled.load(std::memory_order_relaxed))
        pollKeyboardState();
    updateTransport();
    PluginProcessorBase::processBlock(buffer, midi);

    const int channels = buffer.getNumChannels();
    const int length = buffer.getNumSamples();
    for (int channel = 2; channel < channels; ++channel)
        buffer.clear(channel, 0, length);
    if (channels == 0) {
        outputs = {nullptr, nullptr};
    } else {
        outputs[0] = buffer.getWritePointer(0);
        outputs[1] = buffer.getWritePointer(channels > 1 ? 1 : 0);
        if (latencyBlock == 0)
            for (int channel = 0; channel < std::min(channels, 2); ++channel)
                buffer.clear(channel, 0, length);
    }

    int cursor = 0;
    for (const auto event : midi) {
        if (event.numBytes < 2 || (event.data[0] == SYSTEM_EXCLUSIVE))
            continue;
        const int position = std::clamp(event.samplePosition, 0, length);
        if (position > cursor) {
            renderAudio(position - cursor);
            cursor = position;
        }
        const auto bytes = completeMidiEvent(event.data, event.numBytes);
        if (handleMidiEvent(bytes.data()))
            continue;
        engine->receiveMidi(bytes[0], bytes[1], bytes[2], 0.0f);
    }
    if (length > cursor)
        renderAudio(length - cursor);
    transport.advance(length);
}

void PluginProcessorTE::updateTransport() noexcept
{
    if (lv2Time != nullptr) {
        // Read from the LV2 control input by our entry point: JUCE's wrapper
        // keeps only time:beat and forgets the position between reports.
        if (lv2Time->fresh) {
            lv2Time->fresh = false;
            transport.report(lv2Time->position);
            transport.advance(-lv2Time->offset);
        }
    } else if (auto* playHead = getPlayHead()) {
        if (const auto position = playHead->getPosition())
            transport.report(reportOf(*position));
    }
    if (transport.known())
        engine->syncToHostTransport(transport.info());
}

PositionReport PluginProcessorTE::reportOf(const juce::AudioPlayHead::PositionInfo& position) noexcept
{
    // JUCE counts quarter notes; the report counts beats of the metre's unit.
    PositionReport report;
    int unit = 4;
    if (const auto signature = position.getTimeSignature(); signature.hasValue() && signature->denominator > 0) {
        unit = signature->denominator;
        report.beatsPerBar = signature->numerator;
        report.beatUnit = unit;
    }
    const double beatsPerQuarter = unit / 4.0;
    if (const auto bpm = position.getBpm())
        report.beatsPerMinute = *bpm * beatsPerQuarter;
    report.speed = position.getIsPlaying() ? 1.0 : 0.0;
    if (const auto ppq = position.getPpqPosition()) {
        report.beat = *ppq * beatsPerQuarter;
        if (const auto barStart = position.getPpqPositionOfLastBarStart())
            report.barBeat = (*ppq - *barStart) * beatsPerQuarter;
    }
    if (const auto bars = position.getBarCount())
        report.bar = *bars;
    if (const auto samples = position.getTimeInSamples())
        report.frame = *samples;
    return report;
}

void PluginProcessorTE::renderAudio(int frames) noexcept
{
    if (outputs[0] == nullptr || frames <= 0 || block <= 0)
        return;
    if (latencyBlock == 0) {
        while (frames > 0) {
            const int n = std::min(frames, block);
            engine->renderVoices(0, n);
            engine->renderEffects(n);
            outputs[0] += n;
            outputs[1] += n;
            frames -= n;
        }
        return;
    }
    float* hostLeft = outputs[0];
    float* hostRight = outputs[1];
    float* const left = ring.data();
    float* const right = ring.data() + 2 * block;
    while (frames > 0) {
        if (ringPosition == 2 * block)
            ringPosition = 0;
        const bool readingA = ringPosition < block;
        const int readingStart = readingA ? 0 : block;
        const int writingStart = readingA ? block : 0;
        const int available = readingStart + block - ringPosition;
        const int offset = ringPosition - readingStart;
        outputs[0] = left + writingStart;
        outputs[1] = right + writingStart;
        if (offset == 0) {
            std::fill_n(left + writingStart, block, 0.0f);
            std::fill_n(right + writingStart, block, 0.0f);
        }
        const int n = std::min(frames, available);
        std::copy_n(left + ringPosition, n, hostLeft);
        // A mono host buffer: both pointers name the same channel, which
        // then carries the left signal.
        if (hostRight != hostLeft)
            std::copy_n(right + ringPosition, n, hostRight);
        engine->renderVoices(offset, n);
        if (offset + n == block)
            engine->renderEffects(block);
        ringPosition += n;
        hostLeft += n;
        hostRight += n;
        frames -= n;
    }
    outputs[0] = hostLeft;
    outputs[1] = hostRight;
}

void PluginProcessorTE::triggerMidiFromUI(int status, int data1, int data2)
{
    engine->receiveMidi(status, data1, data2, 0.0f);
}

// ---- keyboard colours for hosts that show them ----

void PluginProcessorTE::handleKeyboardUpdate()
{
    const auto* keyboard = engine->getKeyboardState();
    if (keyboard == nullptr)
        return;
    keyboardCounter.store(keyboard->changeCounter, std::memory_order_relaxed);
    if (keyboard->displayCounter != keyInfoCounter) {
        keyInfoCounter = keyboard->displayCounter;
        keyNotifyEnabled.store(false, std::memory_order_relaxed);
        for (int key = 0; key < 128; ++key) {
            const int info = keyboard->displayWord(key);
            if (info == keyInfo[static_cast<size_t>(key)])
                continue;
            keyInfo[static_cast<size_t>(key)] = info;
            const juce::uint8 colour[2] = {static_cast<juce::uint8>(key), static_cast<juce::uint8>(info & 0x1F)};
            if (!nksHost->notifyNKSHost(nks::KEY_COLOUR, colour, sizeof(colour)))
                return;  // the host does not take them: stop, and stop polling
            const juce::uint8 flag[2] = {static_cast<juce::uint8>(key), static_cast<juce::uint8>((info >> 5) & 1)};
            nksHost->notifyNKSHost(nks::KEY_FLAG, flag, sizeof(flag));
            char name[nks::KEY_NAME_BYTES] = {};
            name[0] = static_cast<char>(key);
            keyboard->displayName(key, name + 1);
            nksHost->notifyNKSHost(nks::KEY_NAME, name, sizeof(name));
        }
        keyNotifyEnabled.store(true, std::memory_order_relaxed);
    }
    if (keyboard->selectionCounter != pressedCounter) {
        pressedCounter = keyboard->selectionCounter;
        for (size_t byte = 0; byte < keyLights.size(); ++byte) {
            const juce::uint8 lights = keyboard->keySelectedByte(static_cast<int>(byte));
            const juce::uint8 sent = keyLights[byte];
            if (lights == sent)
                continue;
            keyLights[byte] = lights;
            for (int bit = 0; bit < 8; ++bit)
                if (((lights ^ sent) >> bit) & 1) {
                    const juce::uint8 light[2] = {static_cast<juce::uint8>((8 * byte + static_cast<size_t>(bit)) & 0xFF),
                                                  static_cast<juce::uint8>((lights >> bit) & 1)};
                    nksHost->notifyNKSHost(nks::KEY_LIGHT, light, sizeof(light));
                }
        }
    }
}

bool PluginProcessorTE::notifyNKSPlugin(uint32_t type, void* data, size_t size)
{
    if (data == nullptr)
        return false;
    const uint32_t kind = type >> 16;
    const uint32_t property = type & 0xFFFF;
    struct Answer {
        uint32_t property;
        uint64_t size;
        juce::uint8 kind;
        uint64_t value;
    };
    static constexpr Answer answers[] = {{12, 4, 0, 0}, {13, 4, 1, 0}, {28, 1, 0, 1}, {32, 8, 1, 1}};
    const Answer* answer = nullptr;
    for (const auto& candidate : answers)
        if (candidate.property == property)
            answer = &candidate;
    if (answer == nullptr)
        return false;
    switch (kind) {
    case nks::READ_VALUE:
        if (size < answer->size)
            return false;
        std::memcpy(data, &answer->value, static_cast<size_t>(answer->size));
        return true;
    case nks::DESCRIBE: {
        if (size < sizeof(uint64_t) + 1)
            return false;
        auto* bytes = static_cast<juce::uint8*>(data);
        std::memcpy(bytes, &answer->size, sizeof(uint64_t));
        bytes[sizeof(uint64_t)] = answer->kind;
        return true;
    }
    case nks::WRITE_VALUE:
        if (property == 13 && size == 4) {
            uint32_t value = 0;
            std::memcpy(&value, data, 4);
            return value == 0;
        }
        if (property == 32 && size == 8) {
            uint64_t value = 0;
            std::memcpy(&value, data, 8);
            return (value & 0xFFFFFFFFu) != 0;
        }
        return false;
    default:
        return false;
    }
}

}  // namespace tesk
