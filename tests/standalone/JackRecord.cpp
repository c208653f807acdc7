// tesk_jack_record: records JACK output ports for a fixed time and judges the
// recording, for the Standalone test. It records 32-bit float as JACK carries
// it, so a NaN or infinity the plug-in wrote is seen as such (an integer WAV
// from jack_rec would turn it into a full-scale or silent sample).
//
//   tesk_jack_record --seconds S [--out FILE.wav] [--silent-below DB] [--sound-above DB] PORT...
//
// Connects one input per PORT, prints "recording" on standard output once
// every port is connected, records S seconds, then prints one line
//   frames=N rate=R peak_dbfs=P nonfinite=K first_sound_ms=T
// (first_sound_ms: where the level first rose above the --sound-above level,
// -1 if never) and writes the channels to FILE.wav as 32-bit float when asked.
// Exit status 0 when the recording is complete, finite and meets the checks
// asked for; 1 when it does not; 2 on a usage or JACK error.

#include <jack/jack.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<bool> interrupted{false};

void onSignal(int) { interrupted.store(true); }

struct Recorder {
    std::vector<jack_port_t*> ports;
    std::vector<std::vector<float>> channels;
    size_t capacity = 0;
    std::atomic<size_t> recorded{0};
    std::atomic<bool> armed{false};  // set once every port is connected
};

int process(jack_nframes_t frames, void* arg)
{
    auto* recorder = static_cast<Recorder*>(arg);
    if (!recorder->armed.load(std::memory_order_acquire))
        return 0;
    const size_t start = recorder->recorded.load(std::memory_order_relaxed);
    const size_t count = std::min<size_t>(frames, recorder->capacity - start);
    if (count == 0)
        return 0;
    for (size_t channel = 0; channel < recorder->ports.size(); ++channel) {
        const auto* input = static_cast<const float*>(jack_port_get_buffer(recorder->ports[channel], frames));
        std::memcpy(recorder->channels[channel].data() + start, input, count * sizeof(float));
    }
    recorder->recorded.store(start + count, std::memory_order_release);
    return 0;
}

double toDb(double level)
{
    return level > 0.0 ? 20.0 * std::log10(level) : -std::numeric_limits<double>::infinity();
}

int usage()
{
    std::fprintf(stderr,
                 "usage: tesk_jack_record --seconds S [--out FILE.wav] [--silent-below DB] [--sound-above DB] PORT...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    double seconds = 0.0;
    std::string out;
    double silentBelow = std::numeric_limits<double>::quiet_NaN();
    double soundAbove = std::numeric_limits<double>::quiet_NaN();
    std::vector<std::string> sources;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--seconds" && hasValue)
            seconds = std::atof(argv[++i]);
        else if (arg == "--out" && hasValue)
            out = argv[++i];
        else if (arg == "--silent-below" && hasValue)
            silentBelow = std::atof(argv[++i]);
        else if (arg == "--sound-above" && hasValue)
            soundAbove = std::atof(argv[++i]);
        else if (arg.rfind("--", 0) == 0)
            return usage();
        else
            sources.push_back(arg);
    }
    if (!(seconds > 0.0 && seconds <= 60.0) || sources.empty())
        return usage();

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    jack_status_t status{};
    jack_client_t* client = jack_client_open("tesk-record", JackNoStartServer, &status);
    if (client == nullptr) {
        std::fprintf(stderr, "tesk_jack_record: no JACK server (status 0x%x)\n", static_cast<unsigned>(status));
        return 2;
    }
    const double rate = jack_get_sample_rate(client);

    Recorder recorder;
    recorder.capacity = static_cast<size_t>(std::llround(seconds * rate));
    for (size_t channel = 0; channel < sources.size(); ++channel) {
        const std::string name = "in_" + std::to_string(channel + 1);
        jack_port_t* port = jack_port_register(client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        if (port == nullptr) {
            std::fprintf(stderr, "tesk_jack_record: cannot register %s\n", name.c_str());
            jack_client_close(client);
            return 2;
        }
        recorder.ports.push_back(port);
        recorder.channels.emplace_back(recorder.capacity, 0.0f);
    }
    jack_set_process_callback(client, process, &recorder);
    if (jack_activate(client) != 0) {
        std::fprintf(stderr, "tesk_jack_record: cannot activate the client\n");
        jack_client_close(client);
        return 2;
    }
    for (size_t channel = 0; channel < sources.size(); ++channel) {
        if (jack_connect(client, sources[channel].c_str(), jack_port_name(recorder.ports[channel])) != 0) {
            std::fprintf(stderr, "tesk_jack_record: cannot connect %s\n", sources[channel].c_str());
            jack_client_close(client);
            return 2;
        }
    }
    recorder.armed.store(true, std::memory_order_release);
    std::printf("recording\n");
    std::fflush(stdout);

    // Live time: the dummy driver runs in real time. A stalled server must
    // not hang the test: give up well after the recording should be done.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds + 10.0);
    while (recorder.recorded.load(std::memory_order_acquire) < recorder.capacity && !interrupted.load() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    jack_deactivate(client);
    jack_client_close(client);

    const size_t frames = recorder.recorded.load(std::memory_order_acquire);
    double peak = 0.0;
    size_t nonFinite = 0;
    long firstSound = -1;
    const double soundLevel = std::isnan(soundAbove) ? 0.0 : std::pow(10.0, soundAbove / 20.0);
    for (size_t i = 0; i < frames; ++i) {
        for (const auto& channel : recorder.channels) {
            const float sample = channel[i];
            if (!std::isfinite(sample)) {
                ++nonFinite;
                continue;
            }
            const double level = std::fabs(static_cast<double>(sample));
            peak = std::max(peak, level);
            if (firstSound < 0 && !std::isnan(soundAbove) && level > soundLevel)
                firstSound = static_cast<long>(i);
        }
    }
    std::printf("frames=%zu rate=%.0f peak_dbfs=%.1f nonfinite=%zu first_sound_ms=%.1f\n", frames, rate, toDb(peak),
                nonFinite, firstSound < 0 ? -1.0 : 1000.0 * static_cast<double>(firstSound) / rate);

    if (!out.empty()) {
        SF_INFO info{};
        info.samplerate = static_cast<int>(rate);
        info.channels = static_cast<int>(recorder.channels.size());
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        if (SNDFILE* file = sf_open(out.c_str(), SFM_WRITE, &info)) {
            std::vector<float> interleaved(frames * recorder.channels.size());
            for (size_t i = 0; i < frames; ++i)
                for (size_t channel = 0; channel < recorder.channels.size(); ++channel)
                    interleaved[i * recorder.channels.size() + channel] = recorder.channels[channel][i];
            sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(frames));
            sf_close(file);
        } else {
            std::fprintf(stderr, "tesk_jack_record: cannot write %s: %s\n", out.c_str(), sf_strerror(nullptr));
        }
    }

    bool ok = true;
    if (frames < recorder.capacity) {
        std::fprintf(stderr, "FAIL: recorded %zu of %zu frames\n", frames, recorder.capacity);
        ok = false;
    }
    if (nonFinite > 0) {
        std::fprintf(stderr, "FAIL: %zu samples are NaN or infinite\n", nonFinite);
        ok = false;
    }
    if (!std::isnan(silentBelow) && !(toDb(peak) < silentBelow)) {
        std::fprintf(stderr, "FAIL: expected silence (peak below %.1f dBFS), peak is %.1f dBFS\n", silentBelow,
                     toDb(peak));
        ok = false;
    }
    if (!std::isnan(soundAbove) && !(toDb(peak) > soundAbove)) {
        std::fprintf(stderr, "FAIL: expected sound (peak above %.1f dBFS), peak is %.1f dBFS\n", soundAbove,
                     toDb(peak));
        ok = false;
    }
    return ok ? 0 : 1;
}
