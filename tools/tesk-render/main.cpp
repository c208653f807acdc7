// tesk-render: renders MIDI through the engine to a WAV file, the way a host
// renders offline. See RenderOptions.h for the command line.

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/model/TextSink.h"
#include "tools/tesk-render/ControlList.h"
#include "tools/tesk-render/NoteOutput.h"
#include "tools/tesk-render/StandardMidiFile.h"
#include "tools/tesk-render/OfflineRender.h"
#include "tools/tesk-render/RenderOptions.h"
#include "tools/tesk-render/WavOutput.h"
#include "tesk/Version.h"

namespace {

// Engine errors go to standard error, apart from the tool's report; its
// debug lines (every buffer streamed) only when TESK_DEBUG is set, as in the
// plug-in.
class StderrSink final : public tarvo::ITextSink {
public:
    void debugText(char const* text, int line) override {
        if (verbose_)
            print(text, line);
    }
    void errorText(char const* text, int line) override { print(text, line); }

private:
    // The environment is read once, when the sink is constructed.
    bool const verbose_ = std::getenv("TESK_DEBUG") != nullptr;

    static void print(char const* text, int line) {
        // A positive line number, such as a script line, is appended after the text.
        if (line > 0)
            fprintf(stderr, " %s (line: %d)\n", text, line);
        else
            fprintf(stderr, "%s\n", text);
    }
};

// Returns exit code 1, so a caller can write `return fail(...)`.
int fail(std::string const& message) {
    fprintf(stderr, "tesk-render: %s\n", message.c_str());
    return 1;
}

// Channel messages of the file at their samples.
std::vector<tarvo::TimedMidi> timedEvents(tarvo::StandardMidiFile const& file, tarvo::Timeline const& timeline, double rate) {
    std::vector<tarvo::TimedMidi> events;
    events.reserve(file.events.size());
    // Each tick goes to seconds through the timeline, then to the nearest sample: a tick at 1.0 s
    // at 48000 Hz lands on sample 48000.
    for (auto const& e : file.events)
        events.push_back({int64_t(std::llround(timeline.secondsAtTick(e.tick) * rate)), e.status, e.data1, e.data2});
    return events;
}

}  // namespace

int main(int argc, char** argv) {
    if (tesk::printVersionIfAsked(argc, argv, "tesk-render"))
        return 0;
    StderrSink sink;
    // Installed before any engine work, so errors from listing controls and from the render reach
    // standard error.
    tarvo::setTextSink(&sink);
    tarvo::RenderOptions options;
    std::string error;
    // Everything after the program name; a parse error prints the message followed by the usage
    // text.
    if (!tarvo::parseRenderArguments(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        fprintf(stderr, "tesk-render: %s\n%s", error.c_str(), tarvo::renderUsage().c_str());
        return 1;
    }
    if (options.help) {
        printf("%s", tarvo::renderUsage().c_str());
        return 0;
    }

    if (options.listControls) {
        std::string list;
        if (!tarvo::listControls(options.content, options.instrument, list, error))
            return fail(error);
        printf("%s", list.c_str());
        return 0;
    }

    tarvo::RenderJob job;
    job.contentPath = options.content;
    job.instrument = options.instrument;
    job.sets = options.sets;
    job.rate = options.rate;
    job.block = options.block;
    job.stopped = options.stopped;
    // Notes are recorded only when a notes text file or a MIDI output is requested.
    job.recordNotes = !options.eventsFile.empty() || !options.midiOut.empty();
    if (!options.transport.empty() && !tarvo::parseTransportList(options.transport, job.transport, error))
        return fail("--transport: " + error);
    // A length of 2.5 s at 44100 Hz gives 110250 frames; without --seconds, frames is 0.
    job.frames = options.seconds > 0.0 ? int64_t(std::llround(options.seconds * options.rate)) : 0;
    if (!options.midiFile.empty()) {
        tarvo::StandardMidiFile file;
        if (!tarvo::readMidiFile(options.midiFile, file, error))
            return fail(options.midiFile + ": " + error);
        // A tempo above 0 replaces the file's tempo map. The timeline must be set before
        // timedEvents(), because the sample of each event comes from it.
        job.timeline = tarvo::Timeline(file, options.tempo);
        job.events = timedEvents(file, job.timeline, options.rate);
    } else {
        // Note-list times go straight into the events; the timeline then only supplies the
        // transport.
        if (!tarvo::parseNoteList(options.notes, job.events, error))
            return fail("--notes: " + error);
        job.timeline = tarvo::Timeline(options.tempo > 0.0 ? options.tempo : 120.0);
    }

    // The audio streams to the file as it is rendered: memory stays flat
    // however long the render.
    tarvo::StereoWavStream wav;
    // The WAV header needs an integer rate, so 44100.4 Hz is written as 44100.
    if (!wav.open(options.output, int(std::lround(options.rate)), options.bits, error))
        return fail(error);
    job.sink = &wav;
    tarvo::RenderResult result;
    // On failure the stream's destructor closes and removes the part file, so the target is left
    // as it was.
    if (!tarvo::renderOffline(job, result, error))
        return fail(error);
    // Engine text stops going to this sink once rendering is over.
    tarvo::setTextSink(nullptr);
    // The target is replaced only after a successful render.
    if (!wav.commit(error))
        return fail(error);
    // Written after the WAV is in place, so a failure here exits with 1 but leaves the audio file.
    if (!options.eventsFile.empty()) {
        std::string const text = tarvo::noteListText(result.notes);
        if (!tarvo::writeBytes(options.eventsFile, text.data(), text.size(), error))
            return fail(error);
    }
    if (!options.midiOut.empty()) {
        // The MIDI file takes its tempo and meter maps from the same timeline the render used.
        auto const bytes = tarvo::noteMidiFile(result.notes, job.timeline);
        if (!tarvo::writeBytes(options.midiOut, bytes.data(), bytes.size(), error))
            return fail(error);
    }

    double const seconds = double(result.frames) / options.rate;
    struct rusage usage {};
    // ru_maxrss is treated as kilobytes, so dividing by 1024 gives the megabytes printed.
    getrusage(RUSAGE_SELF, &usage);
    float const peak = result.peak;
    printf("%s: %.3f s of \"%s\" at %.0f Hz, %zu MIDI messages, up to %d voices, peak %.2f dBFS\n",
           options.output.c_str(), seconds, result.instrument.c_str(), options.rate, job.events.size(), result.peakVoices,
           peak > 0.0f ? 20.0 * std::log10(double(peak)) : -200.0);
    printf("rendered in %.3f s: %.1fx real time; peak memory %.1f MB\n", result.wallSeconds,
           result.wallSeconds > 0.0 ? seconds / result.wallSeconds : 0.0, double(usage.ru_maxrss) / 1024.0);
    return 0;
}
