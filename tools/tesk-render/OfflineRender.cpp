#include "tools/tesk-render/OfflineRender.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "engine/facade/TEPub.h"
#include "engine/voice/Instrument.h"

namespace tarvo {
namespace {

// Sets a parameter by path, reading the value as the parameter's own type.
bool applySet(TEPub& engine, std::string const& path, std::string const& text, std::string& error) {
    TEPub::ValueAtPath current;
    if (!engine.getValueAtPath(path.c_str(), current)) {
        error = "--set " + path + ": no such parameter path";
        return false;
    }
    TEPub::ValueAtPath value;
    value.type = current.type;
    value.count = 1;
    double real = 0.0;
    int32_t integer = 0;
    char* end = nullptr;
    switch (current.type) {
    case TEPub::ValueAtPath::Normalized:
    case TEPub::ValueAtPath::Real:
        real = std::strtod(text.c_str(), &end);
        if (text.empty() || *end != 0 || !std::isfinite(real)) {
            error = "--set " + path + ": \"" + text + "\" is not a number";
            return false;
        }
        value.data = &real;
        break;
    case TEPub::ValueAtPath::Integer: {
        long const v = std::strtol(text.c_str(), &end, 10);
        if (text.empty() || *end != 0 || v < INT32_MIN || v > INT32_MAX) {
            error = "--set " + path + ": \"" + text + "\" is not a whole number";
            return false;
        }
        integer = int32_t(v);
        value.data = &integer;
        break;
    }
    default:
        value.data = const_cast<char*>(text.c_str());
        break;
    }
    if (!engine.setValueAtPath(path.c_str(), value)) {
        error = "--set " + path + "=" + text + ": the engine refused the value";
        return false;
    }
    return true;
}

// The host side of rendering: pieces of at most the render block size, or,
// when the instrument needs whole blocks, a block buffer that is passed on
// once it is full. Each block is written where it belongs, so unlike a
// host's ring of blocks this adds no delay.
// Finished audio is appended to the result or, when the job has a sink,
// handed to it block by block, so a long render holds no more than a block.
class HostOutput {
public:
    HostOutput(TEPub& engine, RenderResult& result, RenderSink* sink) : engine_(engine), result_(result), sink_(sink) {}

    // Room for the expected length up front, so the output rarely moves.
    void reserve(int64_t frames) {
        if (sink_ == nullptr) {
            result_.left.reserve(size_t(frames));
            result_.right.reserve(size_t(frames));
        }
    }

    void prepare() {
        renderBlock_ = std::max(1, engine_.getMaxBlockSize());
        fixedBlock_ = engine_.getMinBlockSize() > 0;
        blockLeft_.assign(size_t(renderBlock_), 0.0f);
        blockRight_.assign(size_t(renderBlock_), 0.0f);
    }
    float** channels() { return channels_; }

    // Renders n samples at the end of what was rendered so far.
    void render(int64_t n) noexcept {
        channels_[0] = blockLeft_.data();
        channels_[1] = blockRight_.data();
        while (n > 0 && ok_) {
            if (!fixedBlock_) {
                int const piece = int(std::min<int64_t>(n, renderBlock_));
                engine_.renderVoices(0, piece);
                engine_.renderEffects(piece);
                engine_.drainScriptMessages();
                emitBlock(piece);
                n -= piece;
                continue;
            }
            int const piece = int(std::min<int64_t>(n, renderBlock_ - filled_));
            engine_.renderVoices(filled_, piece);
            filled_ += piece;
            n -= piece;
            if (filled_ == renderBlock_) {
                engine_.renderEffects(renderBlock_);
                engine_.drainScriptMessages();
                emitBlock(renderBlock_);
                filled_ = 0;
            }
        }
    }

    // Ends the output at `frames`: a partly filled last block is rendered
    // whole and what the render asked for is kept; silence where the render
    // stopped short. False when the sink refused audio.
    bool finish(int64_t frames) {
        if (fixedBlock_ && filled_ > 0 && ok_ && result_.frames < frames) {
            engine_.renderVoices(filled_, renderBlock_ - filled_);
            engine_.renderEffects(renderBlock_);
            engine_.drainScriptMessages();
            emitBlock(int(std::min<int64_t>(frames - result_.frames, renderBlock_)));
            filled_ = 0;
        }
        if (sink_ == nullptr) {
            result_.left.resize(size_t(frames), 0.0f);
            result_.right.resize(size_t(frames), 0.0f);
        } else {
            std::fill(blockLeft_.begin(), blockLeft_.end(), 0.0f);
            while (ok_ && result_.frames < frames) {
                int64_t const n = std::min<int64_t>(frames - result_.frames, renderBlock_);
                ok_ = sink_->write(blockLeft_.data(), blockLeft_.data(), n);
                result_.frames += n;
            }
        }
        result_.frames = frames;
        return ok_;
    }

private:
    // Passes on the first n samples of the block and clears them for the next one.
    void emitBlock(int count) noexcept {
        int const n = count;
        float const* left = blockLeft_.data();
        float const* right = blockRight_.data();
        float peak = result_.peak;  // a local: the stores to the result would stall every sample
        for (int i = 0; i < count; ++i)
            peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
        result_.peak = peak;
        if (sink_ != nullptr) {
            if (count > 0)
                ok_ = sink_->write(left, right, count);
        } else {
            result_.left.insert(result_.left.end(), left, left + count);
            result_.right.insert(result_.right.end(), right, right + count);
        }
        result_.frames += count;
        std::fill_n(blockLeft_.begin(), n, 0.0f);
        std::fill_n(blockRight_.begin(), n, 0.0f);
    }

    TEPub& engine_;
    RenderResult& result_;
    RenderSink* sink_;
    float* channels_[2] = {nullptr, nullptr};
    int renderBlock_ = 64;
    bool fixedBlock_ = false;
    std::vector<float> blockLeft_, blockRight_;
    int filled_ = 0;
    bool ok_ = true;
};

// Collects the notes the engine starts into a fixed buffer (the engine calls
// it while rendering, where nothing may allocate); the render loop empties
// it after every host block.
class NoteRecorder final : public NoteStartObserver {
public:
    void noteStarted(int64_t sample, int key, int velocity, int group) noexcept override {
        if (count_ == buffer_.size()) {
            ++dropped_;
            return;
        }
        buffer_[count_++] = {sample, key, velocity, group, 0.0};
    }
    // Moves the collected notes to `out`, with the song position of each:
    // the block started at `blockStart` with `played` samples of playing
    // time behind it, and the transport played through it or stood still.
    void drainInto(std::vector<NoteStart>& out, int64_t blockStart, int64_t played, bool playing,
                   Timeline const& timeline, double rate) {
        for (size_t i = 0; i < count_; ++i) {
            NoteStart n = buffer_[i];
            int64_t const at = playing ? played + std::max<int64_t>(n.sample - blockStart, 0) : played;
            n.quarters = timeline.at(double(at) / rate).quarters;
            out.push_back(n);
        }
        count_ = 0;
    }
    size_t dropped() const { return dropped_; }

private:
    std::array<NoteStart, 8192> buffer_{};
    size_t count_ = 0;
    size_t dropped_ = 0;
};

}  // namespace

bool renderOffline(RenderJob const& job, RenderResult& out, std::string& error) {
    out = RenderResult{};
    auto engine = std::make_unique<TEPub>();
    if (!engine->initialiseFromBlobFile(job.contentPath.c_str())) {
        error = job.contentPath + ": not a content file the engine can open";
        return false;
    }
    auto const names = engine->getInstrumentNames();
    if (names.empty()) {
        error = job.contentPath + ": the content holds no instrument";
        return false;
    }
    out.instrument = job.instrument.empty() ? names.front() : job.instrument;
    if (std::find(names.begin(), names.end(), out.instrument) == names.end()) {
        error = "no instrument \"" + out.instrument + "\" in " + job.contentPath + " (it has:";
        for (auto const& n : names)
            error += " \"" + n + "\"";
        error += ")";
        return false;
    }
    if (!engine->loadInstrument(out.instrument.c_str())) {
        error = "instrument \"" + out.instrument + "\" could not be loaded";
        return false;
    }
    engine->startStreamingSampleData(true);
    for (auto const& [path, value] : job.sets)
        if (!applySet(*engine, path, value, error))
            return false;

    HostOutput host(*engine, out, job.sink);
    static int const Counts[] = {2, 0};
    engine->setSampleRate(float(job.rate));
    engine->setAudioOutputBuffers(host.channels(), Counts);
    engine->startAudio();
    host.prepare();

    NoteRecorder recorder;
    if (job.recordNotes)
        engine->getInstrument()->setNoteStartObserver(&recorder);

    int64_t const lastEvent = std::max(job.events.empty() ? 0 : job.events.back().sample,
                                       job.transport.empty() ? 0 : job.transport.back().sample);
    int64_t const tailLimit = lastEvent + int64_t(MaxTailSeconds * job.rate);
    int64_t const wanted = job.frames;
    host.reserve((wanted > 0 ? wanted : lastEvent + int64_t(2.0 * job.rate)) + job.block);
    size_t next = 0, nextChange = 0;
    bool playing = !job.stopped;
    int64_t played = 0;  // samples the transport has played: its position
    auto const started = std::chrono::steady_clock::now();
    int64_t pos = 0;
    for (;;) {
        for (; nextChange < job.transport.size() && job.transport[nextChange].sample <= pos; ++nextChange)
            playing = job.transport[nextChange].playing;
        if (wanted > 0 ? pos >= wanted : (pos > lastEvent && next >= job.events.size() &&
                                          (engine->getCurrentPolyphony() == 0 || pos >= tailLimit)))
            break;
        int64_t blockEnd = wanted > 0 ? std::min<int64_t>(pos + job.block, wanted) : pos + job.block;
        // A host starts or stops its transport at a block boundary.
        if (nextChange < job.transport.size())
            blockEnd = std::min(blockEnd, job.transport[nextChange].sample);
        engine->setOfflineRenderingMode(true);
        TransportAt const t = job.timeline.at(double(played) / job.rate);
        TEPub::TransportInfo info;
        info.tempo = t.tempo;
        info.numerator = t.numerator;
        info.denominator = t.denominator;
        info.barStart = t.barStart;
        info.songPosition = t.quarters;
        info.playing = playing;
        engine->syncToHostTransport(info);
        int64_t at = pos;
        for (; next < job.events.size() && job.events[next].sample < blockEnd; ++next) {
            TimedMidi const& e = job.events[next];
            host.render(std::max<int64_t>(e.sample, at) - at);
            at = std::max<int64_t>(e.sample, at);
            engine->receiveMidi(e.status, e.data1, e.data2, 0.0f);
        }
        host.render(blockEnd - at);
        if (job.recordNotes)
            recorder.drainInto(out.notes, pos, played, playing, job.timeline, job.rate);
        out.peakVoices = std::max(out.peakVoices, engine->getCurrentPolyphony());
        if (playing)
            played += blockEnd - pos;
        pos = blockEnd;
    }
    if (job.recordNotes)
        engine->getInstrument()->setNoteStartObserver(nullptr);
    if (recorder.dropped() > 0) {
        error = "more than " + std::to_string(8192) + " notes started in one host block";
        return false;
    }
    out.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!host.finish(wanted > 0 ? job.frames : pos)) {
        error = "the rendered audio could not be written";
        return false;
    }
    return true;
}

}  // namespace tarvo
