/*
 * Runs an instrument outside real time. The constructor sets up an audio context with 64-sample
 * blocks and one stereo output bus, builds the instrument from a description and observes its
 * script event layer. Scripts are added with addScript, start initializes audio, and then midi,
 * renderTo and play advance position_ sample by sample, while the context's clocks move a whole
 * block at a time. Each step drains the event layer's messages, so notes played, notes released
 * and messages all land in lines_ as text lines tagged with their sample position.
 */
#include "engine/script/OfflinePlayer.h"

#include <algorithm>
#include <cstdio>

#include "engine/dsp/Bus.h"
#include "engine/model/Description.h"
#include "engine/script/Script.h"
#include "engine/voice/Instrument.h"
#include "engine/voice/SamplePool.h"
#include "engine/voice/VoicePool.h"

namespace tarvo {

OfflinePlayer::OfflinePlayer(char const* description, float sampleRate, double tempo)
    : pool_(std::make_unique<SamplePool>()) {
    pool_->adoptVoicePool(new VoicePool, [](VoicePool* p) { delete p; });
    context_.setSampleRate(sampleRate);
    context_.setTempo(tempo);
    context_.renderBlockSize = 64;
    output_ = std::make_unique<Bus>(nullptr, 2, context_.renderBlockSize);
    outputs_[0] = output_.get();
    context_.outputs = outputs_;
    context_.outputCount = 1;
    // Without a description a bare instrument is built; a module that is not an Instrument is
    // destroyed, leaving instrument_ null, and the other calls then do nothing.
    Module* module = deserialize(description != nullptr ? description : "{ 'Module':'Instrument' }", pool_.get());
    if (module != nullptr && module->isType("Instrument"))
        instrument_ = static_cast<Instrument*>(module);
    else
        Module::destruct(module);
    if (ScriptInterface* layer = events())
        layer->setObserver(this);
}

OfflinePlayer::~OfflinePlayer() {
    Module::destruct(instrument_);
}

ScriptInterface* OfflinePlayer::events() const {
    // Null when the event layer is not a ScriptInterface.
    return instrument_ != nullptr ? dynamic_cast<ScriptInterface*>(instrument_->eventLayer()) : nullptr;
}

Script* OfflinePlayer::script(int index) const {
    ModuleList* list = instrument_ != nullptr ? instrument_->getList(Instrument::kScripts) : nullptr;
    return list != nullptr ? static_cast<Script*>(list->at(index)) : nullptr;
}

bool OfflinePlayer::addScript(std::string const& source) {
    if (instrument_ == nullptr)
        return false;
    auto* added = new Script(instrument_);
    added->setLimits(limits_);
    added->setText(Script::kScript, source.c_str());
    // The script is appended to the list whatever its result; the return value only tells whether
    // it compiled and initialized without error.
    bool const ok = added->isCompiled() && added->initResult() >= 0;
    ModuleList* list = instrument_->getList(Instrument::kScripts);
    ParamValue value{added, list->size()};
    instrument_->setParameter(Instrument::kScripts, value);
    collectMessages();
    return ok;
}

void OfflinePlayer::start() {
    if (instrument_ != nullptr)
        instrument_->initAudio(&context_);
    collectMessages();
}

void OfflinePlayer::setTempo(double bpm) {
    context_.setTempo(bpm);
}

void OfflinePlayer::midi(int status, int data1, int data2) {
    if (instrument_ == nullptr)
        return;
    // Places the event at the sample where rendering stopped inside the current block: with
    // sampleCounter 128 and position_ 150 it lands 22 samples in. The offset goes back to 0
    // afterwards so nothing else inherits it.
    context_.blockOffset = int(position_ - context_.sampleCounter);
    instrument_->midi(MIDI{status, data1, data2}, 0.0f);
    context_.blockOffset = 0;
    collectMessages();
}

// Renders in blocks of 64 samples; the sample clock moves a block at a time
// and the instrument splits each block at its scheduled events.
void OfflinePlayer::renderTo(int64_t sample) {
    int const block = context_.renderBlockSize;
    while (position_ < sample && instrument_ != nullptr) {
        int64_t const blockStart = context_.sampleCounter;
        int64_t const blockEnd = blockStart + block;
        int const offset = int(position_ - blockStart);
        // A block can be rendered in pieces: rendering from 0 to 100 completes the block 0 to 64,
        // then renders 64 to 100; the next call continues at offset 36 without clearing the bus,
        // and effects and the clocks advance only once the block is full.
        int const length = int(std::min(sample, blockEnd) - position_);
        if (offset == 0)
            output_->clear(block);
        instrument_->renderVoices(offset, length);
        collectMessages();
        position_ += length;
        if (position_ == blockEnd) {
            instrument_->renderEffects(block);
            context_.sampleCounter += block;
            context_.runningSamples += block;
            context_.songPosition += block * context_.beatsPerSample;
        }
    }
}

void OfflinePlayer::play(std::vector<Note> const& notes, int64_t samples) {
    struct Message {
        int64_t at;
        int status, key, velocity;
    };
    std::vector<Message> messages;
    for (Note const& note : notes) {
        messages.push_back({note.start, 0x90, note.key, note.velocity});
        // Negative lengths become 0, and every note-off has velocity 64. The stable sort keeps a
        // zero-length note's on before its off and keeps input order for equal times.
        messages.push_back({note.start + std::max<int64_t>(note.length, 0), 0x80, note.key, 64});
    }
    std::stable_sort(messages.begin(), messages.end(), [](Message const& a, Message const& b) { return a.at < b.at; });
    int64_t const end = position_ + samples;
    for (Message const& m : messages) {
        // Messages before the current position, or at or after the end of this span, are dropped,
        // including a note-off that falls past the end.
        if (m.at < position_ || m.at >= end)
            continue;
        renderTo(m.at);
        midi(m.status, m.key, m.velocity);
    }
    renderTo(end);
}

void OfflinePlayer::notePlayed(ScriptEvent const& event, int64_t samplePos) {
    char text[96];
    std::snprintf(text, sizeof(text), "note %lld %d %d %d", static_cast<long long>(samplePos), event.note, event.value,
                  event.id);
    lines_.push_back({samplePos, text});
}

void OfflinePlayer::noteReleased(ScriptEvent const& event, int64_t samplePos) {
    char text[96];
    std::snprintf(text, sizeof(text), "off %lld %d %d", static_cast<long long>(samplePos), event.note, event.id);
    lines_.push_back({samplePos, text});
}

void OfflinePlayer::collectMessages() {
    ScriptInterface* layer = events();
    if (layer == nullptr)
        return;
    ScriptMessage message;
    while (layer->popMessage(message))
        lines_.push_back({message.samplePos, "message " + std::to_string(message.samplePos) + " " + message.text});
}

}  // namespace tarvo
