/*
 * Sets up a playable facade for the facade tests. ContentFile writes a container file into a fresh
 * temporary folder, holding two generated 16-bit samples and the given instrument descriptions,
 * and deletes the folder when destroyed. FacadeRig owns a ContentFile and a TEPub. Its constructor
 * opens the file, loads one instrument, gives the facade two output arrays and starts offline
 * audio, so renderBlock works straight away. Because content is declared before pub, the file
 * exists before pub opens it, and pub is destroyed before the folder is removed.
 */
#pragma once
// A content container written into a temporary folder (tiny generated
// samples, instrument descriptions given by the test) and a facade opened on
// it the way a host opens one.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/content/MonolithWriter.h"
#include "engine/facade/TEPub.h"

namespace facade_test {

inline tarvo::MonolithSample sineSample(std::string name, int frames, double cyclesPerFrame) {
    tarvo::MonolithSample s;
    s.name = std::move(name);
    s.frames = frames;
    for (int f = 0; f < frames; ++f) {
        auto const v = int16_t(std::lround(20000.0 * std::sin(2.0 * M_PI * cyclesPerFrame * f)));
        s.data.push_back(uint8_t(v));
        s.data.push_back(uint8_t(uint16_t(v) >> 8));
    }
    return s;
}

inline tarvo::MonolithSample noiseSample(std::string name, int frames) {
    // The fixed seed gives the same bytes on every run, and 2·frames bytes give two bytes per
    // frame.
    std::mt19937 rng(11);
    tarvo::MonolithSample s;
    s.name = std::move(name);
    s.frames = frames;
    for (int f = 0; f < 2 * frames; ++f)
        s.data.push_back(uint8_t(rng()));
    return s;
}

// One group playing "sine" on key 60 and "noise" on key 62.
inline std::string const kKit =
    "{ 'Module':'Instrument', 'Name':'kit', 'Voice Groups':[ { 'Module':'VoiceGroup', 'Max Voices':16 } ],"
    "  'Groups':[ { 'Module':'Group', 'Name':'drums', 'Zones':["
    "    { 'Module':'Zone', 'Sample':'sine', 'Root Key':60, 'Low Key':60, 'High Key':60 },"
    "    { 'Module':'Zone', 'Sample':'noise', 'Root Key':62, 'Low Key':62, 'High Key':62 } ] } ] }";
inline std::string const kSecondKit =
    "{ 'Module':'Instrument', 'Name':'second', 'Voice Groups':[ { 'Module':'VoiceGroup' } ],"
    "  'Groups':[ { 'Module':'Group', 'Zones':[ { 'Module':'Zone', 'Sample':'noise', 'Low Key':0, 'High Key':127 } ] } ] }";
// The text stops inside an open group, so it cannot parse as a whole instrument.
inline std::string const kBroken = "{ 'Module':'Instrument', 'Groups':[ { 'Module':'Group', ";
// The sample name matches neither generated sample, "sine" nor "noise".
inline std::string const kOutsideFile =
    "{ 'Module':'Instrument', 'Groups':[ { 'Module':'Group', 'Zones':[ { 'Module':'Zone', 'Sample':'</etc/passwd' } ] } ] }";

class ContentFile {
public:
    explicit ContentFile(std::vector<tarvo::ContainerInstrument> instruments = defaultInstruments()) {
        // The process id plus a per-process counter keeps each ContentFile in its own folder,
        // whether within one run or across parallel test processes.
        folder_ = std::filesystem::temp_directory_path() /
                  ("tesk-facade-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
        std::filesystem::create_directories(folder_);
        path_ = (folder_ / "TEInstrument.blob").string();
        FILE* file = std::fopen(path_.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        std::vector<tarvo::MonolithSample> samples = {sineSample("sine", 22050, 441.0 / 44100.0),
                                                      noiseSample("noise", 4410)};
        tarvo::ContainerWriter writer(file);
        // The sample count is declared before any sample is added. Each addSample and the final
        // finish must then return 0 for the file to be complete.
        EXPECT_EQ(writer.begin({1, 1, 0, "0123abcd-4567-89ef-abcd-0123456789ab", 0}, instruments, samples.size()), 0);
        for (auto const& s : samples)
            EXPECT_EQ(writer.addSample(s, true), 0) << s.name;
        EXPECT_EQ(writer.finish(), 0);
        std::fclose(file);
    }
    // Removes the folder and the file written in it.
    ~ContentFile() { std::filesystem::remove_all(folder_); }

    static std::vector<tarvo::ContainerInstrument> defaultInstruments() {
        return {{"kit", kKit}, {"second", kSecondKit}, {"broken", kBroken}, {"outside", kOutsideFile}};
    }
    std::string const& path() const { return path_; }

private:
    // A function-local static starts at 0 on first use and keeps counting across every ContentFile
    // in the process.
    static int& counter() {
        static int n = 0;
        return n;
    }
    std::filesystem::path folder_;
    std::string path_;
};

// A facade with the content open, an instrument loaded and stereo output
// buffers, rendering offline so every test sees the same data.
struct FacadeRig {
    static constexpr int Block = 64;

    explicit FacadeRig(char const* instrument = "kit",
                       std::vector<tarvo::ContainerInstrument> instruments = ContentFile::defaultInstruments())
        : content(std::move(instruments)) {
        // EXPECT records a failure but lets construction go on, so a test with a bad file still
        // runs.
        EXPECT_TRUE(pub.initialiseFromBlobFile(content.path().c_str()));
        EXPECT_TRUE(pub.loadInstrument(instrument));
        pub.setSampleRate(44100.0f);
        pointers[0] = left.data();
        pointers[1] = right.data();
        int const counts[] = {2, 0};
        pub.setAudioOutputBuffers(pointers, counts);
        pub.setOfflineRenderingMode(true);
        pub.startStreamingSampleData(true);
        pub.startAudio();
    }

    // Renders one block the way a host does; returns its peak.
    float renderBlock() {
        left.fill(7.0f);  // what a host's buffer might hold before the call
        right.fill(7.0f);
        // Voices are rendered before effects, as a host orders the two calls.
        pub.renderVoices(0, Block);
        pub.renderEffects(Block);
        // The peak is the largest absolute sample over both channels and is never below 0. If the
        // render left the 7.0 fill untouched, it returns 7.
        float peak = 0.0f;
        for (int i = 0; i < Block; ++i)
            peak = std::max({peak, std::fabs(left[size_t(i)]), std::fabs(right[size_t(i)])});
        return peak;
    }

    ContentFile content;
    tarvo::TEPub pub;
    std::array<float, Block> left{};
    std::array<float, Block> right{};
    float* pointers[2] = {};
};

}  // namespace facade_test
