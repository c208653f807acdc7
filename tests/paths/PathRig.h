/*
 * Builds an instrument from a text description over a sample pool that has just been given a new
 * voice pool. It attaches a render lock that counts its lock and unlock calls, and can start audio
 * on a render context, so tests can write values by path and see how the lock was used.
 * PathMessages installs itself as the engine's text sink while it lives and gathers every printed
 * line, so a test can search them. The rig destroys the instrument in its destructor body, before
 * the pool, context and lock it refers to are destroyed as members.
 */
#pragma once
// An instrument read from a description, with a render context and a render
// lock that counts how it is used, for exercising parameter paths.

#include <mutex>
#include <string>

#include "engine/facade/AudioRenderLock.h"
#include "engine/model/Context.h"
#include "engine/model/Description.h"
#include "engine/model/TextSink.h"
#include "engine/voice/Group.h"
#include "engine/voice/Instrument.h"
#include "engine/voice/SamplePool.h"
#include "engine/voice/VoicePool.h"
#include "engine/voice/Zone.h"

// Captures what the engine prints while alive.
class PathMessages : public tarvo::ITextSink {
public:
    // The sink that was installed before is kept so the destructor can put it back; nested
    // instances must therefore end in reverse order of creation.
    PathMessages() { previous_ = tarvo::setTextSink(this); }
    ~PathMessages() override { tarvo::setTextSink(previous_); }
    // Debug and error text go to one buffer, one line each, and the int argument is ignored; tests
    // search the combined text, not the kind.
    void debugText(char const* text, int) override { (text_ += text) += "\n"; }
    void errorText(char const* text, int) override { (text_ += text) += "\n"; }
    // Hands back everything gathered so far and leaves the buffer empty, so a later take sees only
    // newer messages.
    std::string take() {
        std::string out;
        out.swap(text_);
        return out;
    }

private:
    std::string text_;
    tarvo::ITextSink* previous_ = nullptr;
};

// locks counts only successful locks, while unlocks counts every unlock call; held reflects the
// most recent call, and the real mutex blocks a second lock that comes without an unlock.
class CountingRenderLock : public tarvo::AudioRenderLock {
public:
    bool audioRenderLock_lock() override {
        // Makes exactly one attempt fail, without touching the mutex or the counters, and then
        // clears itself so the next attempt succeeds.
        if (failNextLock) {
            failNextLock = false;
            return false;
        }
        mutex_.lock();
        ++locks;
        held = true;
        return true;
    }
    void audioRenderLock_unlock() override {
        ++unlocks;
        held = false;
        mutex_.unlock();
    }

    int locks = 0;
    int unlocks = 0;
    bool held = false;
    bool failNextLock = false;

private:
    std::mutex mutex_;
};

// Three zones in the first group, two groups, one mapping, one voice group.
inline char const kPathInstrument[] =
    "{ 'Module':'Instrument', 'Name':'paths', 'Voice Groups':[ { 'Module':'VoiceGroup', 'Max Voices':8 } ],"
    "  'Groups':[ { 'Module':'Group', 'Name':'drums', 'Zones':[ { 'Module':'Zone', 'Low Key':36, 'High Key':36 },"
    "      { 'Module':'Zone', 'Low Key':38, 'High Key':38 }, { 'Module':'Zone', 'Low Key':40, 'High Key':40 } ] },"
    "    { 'Module':'Group', 'Name':'other' } ],"
    "  'Mappings':[ { 'Module':'Mapping', 'Zones':[ { 'Module':'Zone' } ] } ] }";

struct PathRig {
    // If the description does not deserialize, instrument stays null and nothing else is set up;
    // withAudio false leaves the instrument with no render context.
    explicit PathRig(char const* description = kPathInstrument, bool withAudio = true) {
        pool.adoptVoicePool(new tarvo::VoicePool, [](tarvo::VoicePool* p) { delete p; });
        // The top module of the description is taken to be an Instrument.
        instrument = static_cast<tarvo::Instrument*>(tarvo::deserialize(description, &pool));
        if (instrument == nullptr)
            return;
        // The lock is attached before initAudio, so audio start-up already sees it.
        instrument->setAudioRenderLock(&lock);
        if (withAudio)
            instrument->initAudio(&context);
    }
    ~PathRig() { tarvo::Module::destruct(instrument); }

    // These helpers index the lists directly with no bounds check of their own, so the indices
    // must exist.
    tarvo::Group* group(int i) const {
        return static_cast<tarvo::Group*>(instrument->getList(tarvo::Instrument::kGroups)->at(i));
    }
    tarvo::Zone* zone(int g, int z) const { return static_cast<tarvo::Zone*>(group(g)->zones()->at(z)); }
    tarvo::Module* voiceGroup(int i) const { return instrument->getList(tarvo::Instrument::kVoiceGroups)->at(i); }

    // Each setter passes the address of its local value with a count of 0, and the Param kind must
    // match the value's type. keepLock true leaves a lock taken by this write held afterwards.
    bool setReal(char const* path, double value, bool keepLock = false) {
        return instrument->set(path, tarvo::Param::Real, tarvo::ParamValue{&value, 0}, keepLock);
    }
    bool setNormalized(char const* path, double value, bool keepLock = false) {
        return instrument->set(path, tarvo::Param::Normalized, tarvo::ParamValue{&value, 0}, keepLock);
    }
    bool setInteger(char const* path, int32_t value, bool keepLock = false) {
        return instrument->set(path, tarvo::Param::Integer, tarvo::ParamValue{&value, 0}, keepLock);
    }
    // The address of the char pointer is passed, so a null text reaches the engine as a null
    // string, which removes a list element.
    bool setText(char const* path, char const* text, bool keepLock = false) {
        return instrument->set(path, tarvo::Param::String, tarvo::ParamValue{&text, 0}, keepLock);
    }

    tarvo::SamplePool pool;
    tarvo::Context context;
    CountingRenderLock lock;
    tarvo::Instrument* instrument = nullptr;
};
