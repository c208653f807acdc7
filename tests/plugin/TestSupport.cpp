/*
 * Test support for the plugin. IsolatedEnvironment points HOME and the XDG variables at a fresh
 * temporary folder and restores them afterwards. FakeProcessor records DSP writes and UI MIDI in
 * vectors, builds its parameters from a list of definitions, and exchanges state as text. Helper
 * functions build parameter definitions and preset text and pump the message queue. The global
 * allocation functions are replaced so that allocations on one thread can be counted while an
 * AllocationCounter is alive.
 */
#include "TestSupport.h"

#include "plugin/base/StableJson.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <thread>

namespace juce {
// JUCE's Linux message loop step; the library compiles without modal loops,
// so tests drive the queue with it directly.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}  // namespace juce

namespace tesk::test {
namespace {

// Each of these variables is saved before the environment overwrites it, and unset again
// afterwards if it was absent.
const char* const VARIABLES[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_DIRS",
                                 "DISPLAY", "WAYLAND_DISPLAY"};

// The counters are thread_local, so allocations made on other threads are never counted.
thread_local bool countingAllocations = false;
thread_local long allocations = 0;

}  // namespace

// createTempFile yields an unused path, and createDirectory turns it into the test's root folder.
IsolatedEnvironment::IsolatedEnvironment()
    : folder(juce::File::createTempFile("tesk-plugin-test"))
{
    folder.createDirectory();
    for (const char* name : VARIABLES) {
        const char* value = std::getenv(name);
        // nullopt records that the variable was unset, so the destructor can tell it apart from an
        // empty value.
        saved[name] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    }
    const auto set = [](const char* name, const juce::File& path) {
        path.createDirectory();
        ::setenv(name, path.getFullPathName().toRawUTF8(), 1);
    };
    set("HOME", folder.getChildFile("home"));
    set("XDG_CONFIG_HOME", configHome());
    set("XDG_DATA_HOME", dataHome());
    set("XDG_CONFIG_DIRS", folder.getChildFile("system-config"));
    set("XDG_DATA_DIRS", systemData());
    // Headless: without DISPLAY, JUCE tries ":0.0", which may be the Xvfb of
    // a Standalone test running beside us and vanish mid-test (a fatal X
    // error). A display no server answers keeps every run headless.
    ::setenv("DISPLAY", ":65535", 1);
    ::unsetenv("WAYLAND_DISPLAY");
    // The shared catalogue is reset after the environment changes, so no programs found under
    // earlier folders carry over.
    ProgramManagerBase::resetSharedCatalogue();
}

// Resets the catalogue, puts every saved variable back or unsets it, and then deletes the folder
// and everything in it.
IsolatedEnvironment::~IsolatedEnvironment()
{
    ProgramManagerBase::resetSharedCatalogue();
    for (const auto& [name, value] : saved) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    folder.deleteRecursively(false);
}

// Each call is counted, and past 100,000 calls it throws, so a test fails instead of walking an
// enormous step range. Step -1 means the step of the current value. A step outside the list gives
// an empty string.
juce::String StepNamedParameter::getPersistentStepName(int step) const
{
    if (++stepNameCalls > 100000)
        throw std::runtime_error("walked more step positions than any step list has");
    const auto& names = getStepNames();
    if (step == -1)
        step = stepIndexForValue(getValue());
    return step >= 0 && step < static_cast<int>(names.size()) ? names[static_cast<size_t>(step)] : juce::String();
}

FakeProcessor::FakeProcessor()
{
    // Up to 4096 writes and 64 MIDI messages can be recorded without the vectors reallocating.
    dspWrites.reserve(4096);
    uiMidi.reserve(64);
    // Paired with stopMessageThreadWork in the destructor.
    startMessageThreadWork();
}

FakeProcessor::~FakeProcessor()
{
    stopMessageThreadWork();
}

// DSP indices start at 100 and rise by one per definition. The loop copies each definition, so the
// list stays intact if parameters are rebuilt. useStepNames decides whether StepNamedParameter or
// plain DSPParameter objects are built.
void FakeProcessor::retrieveAllDspParameters()
{
    int dspIndex = 100;
    for (auto def : definitions) {
        def.dspIndex = dspIndex++;
        auto onChange = [this](DSPParameter* changed) { updateDSPValueAndAddToChangeSet(changed); };
        if (useStepNames)
            addDSPParameter(std::make_unique<StepNamedParameter>(*this, std::move(def), onChange));
        else
            addDSPParameter(std::make_unique<DSPParameter>(*this, std::move(def), onChange));
    }
}

juce::AudioProcessorEditor* FakeProcessor::createEditor()
{
    // When provideEditor is false, no editor is returned.
    return provideEditor ? new juce::GenericAudioProcessorEditor(*this) : nullptr;
}

void FakeProcessor::setParameterInDspLib(int dspIndex, float value)
{
    dspWrites.emplace_back(dspIndex, value);
}

void FakeProcessor::triggerMidiFromUI(int status, int data1, int data2)
{
    uiMidi.push_back({status, data1, data2});
}

juce::String FakeProcessor::stateText()
{
    juce::MemoryBlock block;
    // The state is written into a memory block, which is then read back as text.
    getStateInformation(block);
    return block.toString();
}

void FakeProcessor::restoreStateText(const juce::String& text)
{
    // The size is the UTF-8 byte count, not the character count, so multi-byte text is passed
    // whole.
    setStateInformation(text.toRawUTF8(), static_cast<int>(text.getNumBytesAsUTF8()));
}

DSPParameter::Definition definition(const juce::String& key, int flags, std::vector<juce::String> stepNames)
{
    DSPParameter::Definition def;
    def.key = key;
    def.name = key.toUpperCase();
    def.persistenceFlags = flags;
    // The resolution equals the number of step names, so a definition without names gets
    // resolution 0, which is continuous. A key such as "kit" gets the name "KIT".
    def.resolution = static_cast<int>(stepNames.size());
    def.stepNames = std::move(stepNames);
    return def;
}

void pumpMessages(int minimumMs)
{
    const auto until = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(minimumMs);
    // Dispatches as long as messages are pending and returns only when the queue is empty and
    // minimumMs have passed. While idle, it sleeps 1 ms between polls.
    for (;;) {
        const bool dispatched = juce::dispatchNextMessageOnSystemQueue(true);
        if (!dispatched) {
            if (juce::Time::getMillisecondCounter() >= until)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

// Resets the count and then starts counting on this thread only.
AllocationCounter::AllocationCounter()
{
    allocations = 0;
    countingAllocations = true;
}

AllocationCounter::~AllocationCounter()
{
    countingAllocations = false;
}

long AllocationCounter::count() const
{
    return allocations;
}

juce::String readText(const juce::File& file)
{
    return file.loadFileAsString();
}

void writeText(const juce::File& file, const juce::String& text)
{
    // Creates the parent folder first, so nested preset paths can be written.
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE(file.replaceWithText(text, false, false, nullptr));
}

// Builds the document that a preset holds, with category and author followed by one key/value
// entry per pair, and writes it with the same StableJson writer used for state.
juce::String presetText(const juce::String& category, const juce::String& author,
                        const std::vector<std::pair<juce::String, double>>& values)
{
    auto* general = new juce::DynamicObject();
    general->setProperty("category", category);
    general->setProperty("author", author);
    juce::Array<juce::var> settings;
    for (const auto& [key, value] : values) {
        auto* entry = new juce::DynamicObject();
        entry->setProperty("key", key);
        entry->setProperty("value", value);
        settings.add(juce::var(entry));
    }
    auto* document = new juce::DynamicObject();
    document->setProperty("general_program_information", juce::var(general));
    document->setProperty("dsp_settings", settings);
    return StableJson::write(juce::var(document));
}

}  // namespace tesk::test

// Counting replacement of the global allocation functions. Only the thread
// that opened an AllocationCounter counts.
void* operator new(std::size_t size)
{
    // A zero size is raised to 1, so each call returns a distinct non-null pointer, and a failed
    // malloc throws bad_alloc.
    if (tesk::test::countingAllocations)
        ++tesk::test::allocations;
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    // The array form delegates to the single-object form, so each allocation is counted once.
    return operator new(size);
}

void operator delete(void* memory) noexcept
{
    // Memory comes from malloc, so every delete form releases it with free.
    std::free(memory);
}

void operator delete[](void* memory) noexcept
{
    std::free(memory);
}

// The sized forms ignore the size, because free does not need it.
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}

// The nothrow forms too: left to the runtime, they would pair its allocator
// with the free() above (std::stable_sort's temporary buffer does that).
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // Counted like the throwing form, but returns null on failure instead of throwing.
    if (tesk::test::countingAllocations)
        ++tesk::test::allocations;
    return std::malloc(size == 0 ? 1 : size);
}

void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new(size, tag);
}

void operator delete(void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}
