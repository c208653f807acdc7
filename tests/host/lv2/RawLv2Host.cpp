// A bare LV2 host on the LV2 headers alone: it loads the installed bundle's
// library, instantiates the plug-in with the features JUCE needs, and writes
// the control input itself, so each form of time:Position real hosts send can
// be played exactly (JUCE's own LV2 host always sends time:beat).
//
// The checks: a phrase key pressed in the middle of a bar starts on the next
// bar line whatever form the position comes in, also when the host sends it
// only once; a hostile state restore changes nothing; a state restored and
// saved while the content is missing comes back byte for byte.
//
//   test_lv2_raw_host --lv2 <folder holding PM-TESK.lv2>

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

std::string lv2Folder;

constexpr double RATE = 48000.0;
constexpr int BLOCK = 512;
constexpr double BPM = 120.0;  // a 4/4 bar is 2 s
constexpr int SAMPLES_PER_BEAT = 24000;
constexpr int PHRASE_KEY = 60;
// Ports as JUCE numbers them for a stereo instrument.
constexpr uint32_t OUT_LEFT = 0, OUT_RIGHT = 1, CONTROL_IN = 2, CONTROL_OUT = 3, LATENCY = 4, FREEWHEEL = 5,
                   ENABLED = 6;

class UridMap {
public:
    LV2_URID map(const char* uri)
    {
        auto [at, added] = ids.emplace(uri, static_cast<LV2_URID>(ids.size() + 1));
        if (added)
            names[at->second] = at->first;
        return at->second;
    }
    const char* unmap(LV2_URID id) const
    {
        const auto found = names.find(id);
        return found != names.end() ? found->second.c_str() : nullptr;
    }
    LV2_URID_Map mapFeature{this, [](LV2_URID_Map_Handle self, const char* uri) { return static_cast<UridMap*>(self)->map(uri); }};
    LV2_URID_Unmap unmapFeature{this, [](LV2_URID_Unmap_Handle self, LV2_URID id) { return static_cast<UridMap*>(self)->unmap(id); }};

private:
    std::map<std::string, LV2_URID> ids;
    std::map<LV2_URID, std::string> names;
};

// What the host puts in one time:Position; empty members are left out.
struct Position {
    std::optional<double> speed, barBeat, beat, beatsPerBar, beatsPerMinute;
    std::optional<int64_t> bar, frame;
    std::optional<int32_t> beatUnit;
};

// The library the bundle's manifest names (lv2:binary <...>).
std::string binaryName()
{
    std::ifstream manifest(lv2Folder + "/PM-TESK.lv2/manifest.ttl");
    const std::string text((std::istreambuf_iterator<char>(manifest)), std::istreambuf_iterator<char>());
    const auto at = text.find("lv2:binary <");
    if (at == std::string::npos)
        return "PM-TESK.so";
    const auto start = at + std::strlen("lv2:binary <");
    return text.substr(start, text.find('>', start) - start);
}

class Plugin {
public:
    Plugin()
    {
        const auto path = lv2Folder + "/PM-TESK.lv2/" + binaryName();
        library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            ADD_FAILURE() << "cannot load " << path << ": " << dlerror();
            return;
        }
        auto entry = reinterpret_cast<const LV2_Descriptor* (*)(uint32_t)>(dlsym(library, "lv2_descriptor"));
        descriptor = entry != nullptr ? entry(0) : nullptr;
        if (descriptor == nullptr) {
            ADD_FAILURE() << "no lv2_descriptor";
            return;
        }
        options[0] = LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t),
                                        urids.map(LV2_ATOM__Int), &maxBlock};
        options[1] = LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__minBlockLength), sizeof(int32_t),
                                        urids.map(LV2_ATOM__Int), &minBlock};
        options[2] = LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
        mapFeature = {LV2_URID__map, &urids.mapFeature};
        unmapFeature = {LV2_URID__unmap, &urids.unmapFeature};
        optionsFeature = {LV2_OPTIONS__options, options};
        boundedFeature = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
        const LV2_Feature* features[] = {&mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr};
        handle = descriptor->instantiate(descriptor, RATE, (lv2Folder + "/PM-TESK.lv2/").c_str(), features);
        if (handle == nullptr) {
            ADD_FAILURE() << "instantiate failed";
            return;
        }
        left.resize(BLOCK);
        right.resize(BLOCK);
        controlIn.resize(8192);
        controlOut.resize(8192);
        descriptor->connect_port(handle, OUT_LEFT, left.data());
        descriptor->connect_port(handle, OUT_RIGHT, right.data());
        descriptor->connect_port(handle, CONTROL_IN, controlIn.data());
        descriptor->connect_port(handle, CONTROL_OUT, controlOut.data());
        descriptor->connect_port(handle, LATENCY, &latency);
        descriptor->connect_port(handle, FREEWHEEL, &freewheel);
        descriptor->connect_port(handle, ENABLED, &enabled);
        if (descriptor->activate != nullptr)
            descriptor->activate(handle);
        lv2_atom_forge_init(&forge, &urids.mapFeature);
    }

    ~Plugin()
    {
        if (handle != nullptr) {
            if (descriptor->deactivate != nullptr)
                descriptor->deactivate(handle);
            descriptor->cleanup(handle);
        }
        // The library stays loaded: JUCE's static objects outlive an instance.
    }

    bool ok() const { return handle != nullptr; }
    // The latency the plug-in reports on its output port, in samples.
    float reportedLatency() const { return latency; }

    // One block: the position (if any) at frame 0, then the MIDI events.
    void run(const std::optional<Position>& position, const std::vector<std::pair<int, int>>& notes, float* outLeft)
    {
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(controlIn.data()), controlIn.size() * sizeof(uint64_t));
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head(&forge, &sequence, 0);
        if (position.has_value())
            writePosition(*position);
        for (const auto& [time, key] : notes) {
            const uint8_t bytes[3] = {0x90, static_cast<uint8_t>(key), 100};
            lv2_atom_forge_frame_time(&forge, time);
            lv2_atom_forge_atom(&forge, 3, urids.map(LV2_MIDI__MidiEvent));
            lv2_atom_forge_write(&forge, bytes, 3);
        }
        lv2_atom_forge_pop(&forge, &sequence);
        auto* out = reinterpret_cast<LV2_Atom_Sequence*>(controlOut.data());
        out->atom.type = urids.map(LV2_ATOM__Chunk);
        out->atom.size = static_cast<uint32_t>(controlOut.size() * sizeof(uint64_t) - sizeof(LV2_Atom));
        descriptor->run(handle, BLOCK);
        if (outLeft != nullptr)
            std::copy(left.begin(), left.end(), outLeft);
    }

    std::string saveState()
    {
        const auto* state = stateInterface();
        if (state == nullptr)
            return {};
        saved.clear();
        state->save(handle, [](LV2_State_Handle self, uint32_t, const void* value, size_t size, uint32_t, uint32_t) {
            static_cast<Plugin*>(self)->saved.assign(static_cast<const char*>(value), size);
            return LV2_STATE_SUCCESS;
        }, this, 0, nullptr);
        return saved;
    }

    // `text` is what the plug-in's state key holds (JUCE stores it in base 64).
    void restoreState(const std::string& text)
    {
        const auto* state = stateInterface();
        if (state == nullptr)
            return;
        restoring = text;
        stringType = urids.map(LV2_ATOM__String);
        stateKey = urids.map((std::string(descriptor->URI) + ":StateString").c_str());
        state->restore(handle, [](LV2_State_Handle self, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void* {
            auto* plugin = static_cast<Plugin*>(self);
            if (key != plugin->stateKey)
                return nullptr;
            *size = plugin->restoring.size();
            *type = plugin->stringType;
            *flags = LV2_STATE_IS_POD;
            return plugin->restoring.data();
        }, this, 0, nullptr);
    }

private:
    const LV2_State_Interface* stateInterface() const
    {
        return descriptor->extension_data != nullptr
                   ? static_cast<const LV2_State_Interface*>(descriptor->extension_data(LV2_STATE__interface))
                   : nullptr;
    }

    void writePosition(const Position& p)
    {
        lv2_atom_forge_frame_time(&forge, 0);
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_object(&forge, &object, 0, urids.map(LV2_TIME__Position));
        const auto key = [this](const char* uri) { lv2_atom_forge_key(&forge, urids.map(uri)); };
        if (p.frame) { key(LV2_TIME__frame); lv2_atom_forge_long(&forge, *p.frame); }
        if (p.speed) { key(LV2_TIME__speed); lv2_atom_forge_float(&forge, static_cast<float>(*p.speed)); }
        if (p.bar) { key(LV2_TIME__bar); lv2_atom_forge_long(&forge, *p.bar); }
        if (p.barBeat) { key(LV2_TIME__barBeat); lv2_atom_forge_float(&forge, static_cast<float>(*p.barBeat)); }
        if (p.beat) { key(LV2_TIME__beat); lv2_atom_forge_double(&forge, *p.beat); }
        if (p.beatUnit) { key(LV2_TIME__beatUnit); lv2_atom_forge_int(&forge, *p.beatUnit); }
        if (p.beatsPerBar) { key(LV2_TIME__beatsPerBar); lv2_atom_forge_float(&forge, static_cast<float>(*p.beatsPerBar)); }
        if (p.beatsPerMinute) { key(LV2_TIME__beatsPerMinute); lv2_atom_forge_float(&forge, static_cast<float>(*p.beatsPerMinute)); }
        lv2_atom_forge_pop(&forge, &object);
    }

    UridMap urids;
    void* library = nullptr;
    const LV2_Descriptor* descriptor = nullptr;
    LV2_Handle handle = nullptr;
    int32_t maxBlock = BLOCK, minBlock = 1;
    LV2_Options_Option options[3]{};
    LV2_Feature mapFeature{}, unmapFeature{}, optionsFeature{}, boundedFeature{};
    std::vector<float> left, right;
    std::vector<uint64_t> controlIn, controlOut;  // 8-byte aligned, as atoms must be
    float latency = 0.0f, freewheel = 0.0f, enabled = 1.0f;
    LV2_Atom_Forge forge{};
    std::string saved, restoring;
    LV2_URID stringType = 0, stateKey = 0;
};

std::string base64(const std::string& bytes)
{
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
        for (int shift : {18, 12, 6, 0})
            out += digits[(n >> shift) & 63];
    }
    if (i < bytes.size()) {
        uint32_t n = uint8_t(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            n |= uint8_t(bytes[i + 1]) << 8;
        out += digits[(n >> 18) & 63];
        out += digits[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

int firstAbove(const std::vector<float>& signal, float level)
{
    for (size_t i = 0; i < signal.size(); ++i)
        if (std::abs(signal[i]) > level)
            return static_cast<int>(i);
    return -1;
}

// The transport plays from beat 13 (bar 3, beat 1 of 4) at 120 bpm and the
// phrase key goes down in the first block: the next bar line is 3 beats away.
constexpr int64_t START_BAR = 3;
constexpr double START_BAR_BEAT = 1.0;
constexpr int NEXT_BAR_LINE = static_cast<int>((4.0 - START_BAR_BEAT) * SAMPLES_PER_BEAT);

struct Form {
    const char* name;
    bool everyBlock;  // false: the host sends the position in the first block only
    bool bar, barBeat, beat, frame;
};

Position positionAt(const Form& form, int64_t sample)
{
    const double beats = static_cast<double>(START_BAR) * 4.0 + START_BAR_BEAT + static_cast<double>(sample) / SAMPLES_PER_BEAT;
    const double barStart = std::floor(beats / 4.0) * 4.0;
    Position p;
    p.speed = 1.0;
    p.beatsPerMinute = BPM;
    p.beatsPerBar = 4.0;
    p.beatUnit = 4;
    if (form.bar)
        p.bar = static_cast<int64_t>(barStart / 4.0);
    if (form.barBeat)
        p.barBeat = beats - barStart;
    if (form.beat)
        p.beat = beats;
    if (form.frame)
        p.frame = static_cast<int64_t>(std::llround(beats * SAMPLES_PER_BEAT));
    return p;
}

std::vector<float> playPhrase(const Form& form)
{
    Plugin plugin;
    if (!plugin.ok())
        return {};
    const int length = NEXT_BAR_LINE + 2 * SAMPLES_PER_BEAT;
    std::vector<float> out(static_cast<size_t>((length / BLOCK + 1) * BLOCK));
    for (int start = 0; start < length; start += BLOCK) {
        std::optional<Position> position;
        if (form.everyBlock || start == 0)
            position = positionAt(form, start);
        std::vector<std::pair<int, int>> notes;
        if (start == 0)
            notes.emplace_back(0, PHRASE_KEY);
        plugin.run(position, notes, out.data() + start);
    }
    // Aligned as a host compensates the latency the plug-in reports (one
    // engine block: the factory drums hold a convolution reverb).
    const auto latency = static_cast<size_t>(std::max(0.0f, plugin.reportedLatency()));
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(std::min(latency, out.size())));
    out.resize(static_cast<size_t>(length));
    return out;
}

TEST(RawLv2Host, APhraseStartsOnTheNextBarLineWhateverFormThePositionTakes)
{
    const Form forms[] = {
        {"every field, every block", true, true, true, true, true},
        {"bar and barBeat without beat (jalv)", true, true, true, false, true},
        {"beat alone", true, false, false, true, false},
        {"every field, first block only", false, true, true, true, true},
        {"bar and barBeat, first block only", false, true, true, false, false},
        {"beat, first block only", false, false, false, true, false},
        {"frame alone, first block only", false, false, false, false, true},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        const auto played = playPhrase(form);
        // The kick's first samples sit near 7e-5 at velocity 100 (the kit is
        // levelled at build time), so the threshold lies below them; before
        // the bar line the output is silent.
        const int onset = firstAbove(played, 1.0e-5f);
        std::printf("%-40s onset %d (bar line %d)\n", form.name, onset, NEXT_BAR_LINE);
        // The phrase opens with a hit whose sample starts at once.
        EXPECT_NEAR(onset, NEXT_BAR_LINE, 1);
    }
}

TEST(RawLv2Host, AHostileStateRestoreChangesNothing)
{
    Plugin plugin;
    ASSERT_TRUE(plugin.ok());
    const auto before = plugin.saveState();
    ASSERT_FALSE(before.empty());
    // 100,000 nested arrays: JUCE's parser alone would overflow the stack.
    plugin.restoreState(base64(std::string(100000, '[') + std::string(100000, ']')));
    plugin.run(std::nullopt, {}, nullptr);
    EXPECT_EQ(plugin.saveState(), before);
}

TEST(RawLv2Host, AStateSavedWhileTheContentIsMissingKeepsEverySetting)
{
    const char* content = std::getenv("TESK_CONTENT_FILE");
    ASSERT_NE(content, nullptr);
    const std::string installed = content;

    std::string original;
    {
        Plugin plugin;
        ASSERT_TRUE(plugin.ok());
        original = plugin.saveState();
    }
    ASSERT_FALSE(original.empty());

    setenv("TESK_CONTENT_FILE", "/nonexistent/TEInstrument.blob", 1);
    std::string savedWithout;
    {
        Plugin plugin;
        ASSERT_TRUE(plugin.ok());
        plugin.restoreState(original);
        savedWithout = plugin.saveState();
    }
    setenv("TESK_CONTENT_FILE", installed.c_str(), 1);
    EXPECT_EQ(savedWithout, original) << "the session without content hands back the state it was given";

    Plugin plugin;
    ASSERT_TRUE(plugin.ok());
    plugin.restoreState(savedWithout);
    EXPECT_EQ(plugin.saveState(), original);
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--lv2")
            lv2Folder = argv[i + 1];
    if (lv2Folder.empty()) {
        std::fprintf(stderr, "usage: %s --lv2 <folder holding PM-TESK.lv2>\n", argv[0]);
        return 2;
    }
    return RUN_ALL_TESTS();
}
