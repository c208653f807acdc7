// Modulation inside voices: routings from a group's sources and controllers
// into volume, pan and tune, the amplitude envelope that ends a voice, the
// routings into a filter's inputs, and a note start that allocates nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "VoiceRig.h"
#include "engine/content/StreamBuffer.h"
#include "engine/content/StreamedSample.h"
#include "engine/dsp/Bus.h"
#include "engine/dsp/filters/Filter.h"
#include "engine/dsp/modulation/ModRouting.h"
#include "engine/model/TextSink.h"
#include "tests/support/AllocationCounter.h"

using namespace tarvo;

namespace {

// The output rate, also given to the test sample, so note 60 on the zone's root key 60 plays at an
// increment of 1.
constexpr float Rate = 44100.0f;
// 0.70710677 is 1/√2; the volume cases expect this times the modulation factor.
constexpr float CrossfadeGain = 0.70710677f;  // a voice's volume before modulation

// A group of one looping zone of constant level 0.5, with `group` text
// added inside the group (sources, routings, settings).
std::string instrumentWith(std::string const& group, std::string const& instrument = "") {
    // The group text is spliced right after 'Quality':'Eco' and the instrument text right after
    // the module name, so each must start with a comma. The loop from 100 to 3000 lies inside the
    // 4000 frames the Player fills, so a voice keeps sounding until something ends it.
    return "{ 'Module':'Instrument'" + instrument +
           ", 'Voice Groups':[ { 'Module':'VoiceGroup' } ], 'Groups':[ { 'Module':'Group', 'Quality':'Eco'" + group +
           ", 'Zones':[ { 'Module':'Zone', 'Sample':'dc', 'Root Key':60, 'Loop':'On', 'Loop Start':100,"
           " 'Loop End':3000 } ] } ] }";
}

// A VoiceRig with one stereo output bus of 64 frames, whose constructor fills the zone's sample by
// hand so that no file or stream is read.
struct Player : VoiceRig {
    // The bus must be wired into the context and the rate set before initAudio runs below.
    explicit Player(std::string const& description) : VoiceRig(description), output(nullptr, 2, 64) {
        outputs[0] = &output;
        context.outputs = outputs;
        context.outputCount = 1;
        context.setSampleRate(Rate);
        // On a description that fails to load, construction stops here so the test's ASSERT_NE
        // reports it instead of dereferencing null.
        if (instrument == nullptr)
            return;
        instrument->initAudio(&context);
        // The static_cast assumes group 0's first zone list entry is a Zone, which the description
        // guarantees.
        Sample* sample = static_cast<Zone*>(group(0)->zones()->at(0))->sample();
        // 4000 mono frames of constant 0.5, stored as 32-bit floats, so any sounding output is 0.5
        // times the gains.
        std::vector<float> data(4000, 0.5f);
        sample->channels = 1;
        sample->frames = int(data.size());
        sample->sampleRate = Rate;
        sample->format = 32;
        // A single buffer spanning frames 0 to frames holds the whole sample as its preload data.
        // The pointer is handed to the sample below and not deleted here.
        auto* buffer = new StreamBuffer(static_cast<StreamedSample*>(sample), 0, sample->frames);
        EXPECT_TRUE(buffer->reserveOwnData(int(data.size() * sizeof(float))));
        std::memcpy(buffer->data, data.data(), data.size() * sizeof(float));
        buffer->compressed = false;
        buffer->dataSize = int(data.size() * sizeof(float));
        // The buffer and the sample are marked ready and the buffer is published only after its
        // data, size and flags are written.
        buffer->state.store(StreamBuffer::Ready);
        sample->setState(Sample::Loaded);
        sample->preloadBuffers.store(buffer);
    }
    // Members are destroyed before the VoiceRig base, so the context must stop pointing at this
    // object's outputs array before the base tears down.
    ~Player() { context.outputs = nullptr; }

    // Null when group 0 holds no voice, which the tests use to see that a voice was freed.
    Voice* voice() const { return group(0)->voiceList; }
    // One block into the output bus.
    void renderBlock() {
        // Clearing the mask lets isActive report only the channels written during this block.
        output.activeMask = 0;
        instrument->renderVoices(0, 64);
        instrument->renderEffects(64);
        context.sampleCounter += 64;
        context.sampleCounter += 64;
    }
    // Renders `blocks` blocks; returns the left channel.
    std::vector<float> render(int blocks) {
        // A channel left inactive in a block counts as silence, so a freed voice yields zeros
        // rather than stale bus contents.
        std::vector<float> left;
        for (int b = 0; b < blocks; ++b) {
            renderBlock();
            for (int i = 0; i < 64; ++i)
                left.push_back(output.isActive(0) ? output.channels[0][i] : 0.0f);
        }
        return left;
    }

    Bus output;
    Bus* outputs[1] = {};
};

// std::to_string prints six decimals, for example 0.5 becomes 0.500000. `extra` goes before the
// closing brace and must start with a comma.
std::string routing(char const* source, char const* dest, double depth, std::string const& extra = "") {
    return std::string("{ 'Module':'ModRouting', 'Source':'") + source + "', 'Dest':'" + dest +
           "', 'Depth':" + std::to_string(depth) + extra + " }";
}

// The depth is squared before it is added. Depth 1 gives 0.5 + 1 = 1.0, depth 0 leaves the centre
// 0.5, and Invert subtracts the same amount. The pan is read at note start, with no block
// rendered.
TEST(VoiceModulation, SquaredDepthAddsAndInvertNegates) {
    struct Case {
        double depth;
        bool invert;
        float pan;
    };
    // Depth 0.5 (shown 25 %) adds 0.25 to the centre pan; Invert subtracts it.
    for (Case c : {Case{0.5, false, 0.75f}, Case{0.5, true, 0.25f}, Case{1.0, false, 1.0f}, Case{0.0, false, 0.5f}}) {
        Player p(instrumentWith(", 'ModRoutings':[ " +
                                routing("Constant", "Pan", c.depth, c.invert ? ", 'Invert':'On'" : "") + " ]"));
        ASSERT_NE(p.instrument, nullptr);
        p.note(60);
        ASSERT_NE(p.voice(), nullptr);
        EXPECT_FLOAT_EQ(p.voice()->panPosition(), c.pan) << c.depth << (c.invert ? " inverted" : "");
    }
}

TEST(VoiceModulation, MultipliedVolumeSwingsBetweenZeroAndOne) {
    struct Case {
        bool invert;
        int velocity;
        float factor;
    };
    // The velocity is scaled as (velocity - 1) / 126, so 1 gives 0, 127 gives 1 and 64 gives
    // 63/126. Invert gives 1 minus that, so velocity 1 plays at full volume and 127 at none.
    for (Case c : {Case{false, 1, 0.0f}, Case{false, 127, 1.0f}, Case{false, 64, 63.0f / 126.0f},
                   Case{true, 1, 1.0f}, Case{true, 127, 0.0f}}) {
        Player p(instrumentWith(", 'ModRoutings':[ " +
                                routing("Velocity", "Volume", 1.0, c.invert ? ", 'Invert':'On'" : "") + " ]"));
        ASSERT_NE(p.instrument, nullptr);
        p.note(60, c.velocity);
        ASSERT_NE(p.voice(), nullptr);
        EXPECT_NEAR(p.voice()->volume(), CrossfadeGain * c.factor, 1e-6f)
            << "velocity " << c.velocity << (c.invert ? " inverted" : "");
    }
}

TEST(VoiceModulation, FullSmoothingHoldsTheValueOfTheNoteStart) {
    for (double smooth : {1.0, 0.0}) {
        Player p(instrumentWith(", 'ModRoutings':[ " +
                                routing("MIDI CC", "Pan", 1.0, ", 'CC':1, 'Smooth':" + std::to_string(smooth)) + " ]"));
        ASSERT_NE(p.instrument, nullptr);
        // The CC is sent before the note, so the routing starts from 0 and the pan from the centre
        // 0.5.
        p.controller(1, 0);
        p.note(60);
        p.render(2);
        // At 127 the target pan is 0.5 + 1. The four blocks that follow last about 5.8 ms, far
        // shorter than a 5 s half-time.
        p.controller(1, 127);
        p.render(4);
        ASSERT_NE(p.voice(), nullptr);
        if (smooth == 1.0)
            EXPECT_FLOAT_EQ(p.voice()->panPosition(), 0.5f) << "a half-time of 5 s or more freezes the value";
        else
            EXPECT_NEAR(p.voice()->panPosition(), 1.0f, 1e-6f) << "no smoothing follows at once";
    }
}

TEST(VoiceModulation, PitchBendToTuneScalesByTheBendRange) {
    for (int range : {2, 12}) {
        Player p(instrumentWith(", 'ModRoutings':[ " + routing("Pitch Bend", "Tune", 1.0) + " ]",
                                ", 'Pitch Bend Range':" + std::to_string(range)));
        ASSERT_NE(p.instrument, nullptr);
        // The bend is sent before the note so the voice starts with it. Tune is then range × 1
        // semitones, giving an increment of 2^(2/12) ≈ 1.1225 for range 2 and 2.0 for range 12.
        p.instrument->midi(MIDI{0xE0, 127, 127}, 0.0f);  // full bend up: 1.0
        p.note(60);
        p.render(1);
        ASSERT_NE(p.voice(), nullptr);
        EXPECT_NEAR(p.voice()->increment, std::exp2(range / 12.0), 1e-6) << range;
    }
}

// Event tune is counted once, and also where the key does not track.
TEST(VoiceModulation, EventTuneCountsOnceWhateverTheTracking) {
    // Note 60 sits on the root key, so with either tracking the event's quarter semitone is the
    // only tune. A doubled count would give 2^(0.5/12).
    for (int tracking : {100, 0}) {
        Player p(instrumentWith(", 'Tracking':" + std::to_string(tracking)));
        ASSERT_NE(p.instrument, nullptr);
        p.instrument->midi(MIDI{0x90, 60, 100}, 0.25f);  // a quarter semitone up: the event's tune
        p.render(1);
        ASSERT_NE(p.voice(), nullptr);
        EXPECT_NEAR(p.voice()->increment, std::exp2(0.25 / 12.0), 1e-6) << "tracking " << tracking;
    }
}

// The pan is set on the group before the note. targetGain includes the voice's volume, so both the
// expected gain and the 1e-3 tolerance are scaled by it.
TEST(VoiceModulation, PanLawKeepsThePowerAcrossTheField) {
    struct Case {
        double pan;
        float left, right;
    };
    for (Case c : {Case{0.0, 1.0f, 0.0f}, Case{0.25, 0.905f, 0.405f}, Case{0.5, 0.70711f, 0.70711f},
                   Case{1.0, 0.0f, 1.0f}}) {
        Player p(instrumentWith(""));
        ASSERT_NE(p.instrument, nullptr);
        p.group(0)->setNumber(Group::kPan, c.pan);
        p.note(60);
        ASSERT_NE(p.voice(), nullptr);
        float const volume = p.voice()->volume();
        EXPECT_NEAR(p.voice()->targetGain(0), c.left * volume, 1e-3f * volume) << c.pan;
        EXPECT_NEAR(p.voice()->targetGain(1), c.right * volume, 1e-3f * volume) << c.pan;
    }
}

// The first and last sample above silence, in seconds.
std::pair<double, double> soundingSpan(std::vector<float> const& x) {
    // With no sample above 1e-6, both times stay -1. Times are index / Rate, so index 22050 is 0.5
    // s.
    double first = -1.0, last = -1.0;
    for (size_t i = 0; i < x.size(); ++i) {
        if (std::fabs(x[i]) > 1e-6f) {
            if (first < 0.0)
                first = double(i) / Rate;
            last = double(i) / Rate;
        }
    }
    return {first, last};
}

// One 64-frame block, about 1.451 ms.
constexpr double SliceSeconds = 64.0 / Rate;

// An ADSR with no attack, decay 0.5 and sustain 0 routed to volume becomes the voice's amplitude
// envelope. The render runs int(0.6 / SliceSeconds) = 413 blocks, about 0.599 s. Sound starts at
// sample 0, stops near 0.385 s, and the voice group then holds no voice.
TEST(VoiceModulation, EnvelopeWithoutSustainEndsTheVoiceAfterTheDecay) {
    Player p(instrumentWith(", 'ModSources':[ { 'Module':'ModSourceADSR', 'Decay':0.5, 'Sustain':0 } ],"
                            " 'ModRoutings':[ " + routing("Mod 1", "Volume", 1.0) + " ]"));
    ASSERT_NE(p.instrument, nullptr);
    p.note(60);
    ASSERT_NE(p.voice(), nullptr);
    EXPECT_NE(p.voice()->amplitudeEnvelope(), nullptr);
    EXPECT_TRUE(p.voice()->ownRelease);
    auto const left = p.render(int(0.6 / SliceSeconds));
    auto const [first, last] = soundingSpan(left);
    EXPECT_EQ(first, 0.0);
    EXPECT_NEAR(last, 0.385, 2 * SliceSeconds) << "the decay is 0.385 s";
    EXPECT_EQ(p.voiceGroup(0)->voices, 0) << "the voice was freed";
}

TEST(VoiceModulation, AttackAndReleaseLastTheirTimesOnTheRenderedVoice) {
    // Attack 0.25 (0.0598 s) to full level, sustain at 0 dB, release 0.75 (2.483 s, run twice as long).
    Player p(instrumentWith(", 'ModSources':[ { 'Module':'ModSourceADSR', 'Attack':0.25, 'Sustain':1,"
                            " 'Release':0.75 } ], 'ModRoutings':[ " + routing("Mod 1", "Volume", 1.0) + " ]"));
    ASSERT_NE(p.instrument, nullptr);
    p.note(60);
    // 0.2 s, or 137 blocks, is long enough for the attack to reach the sustain level, so the last
    // sample is taken as full level.
    auto const attack = p.render(int(0.2 / SliceSeconds));
    float const full = attack.back();
    ASSERT_GT(full, 0.1f);
    size_t rise = 0;
    // The count stops at the end of the vector if the level never reaches 99.9 % of full.
    while (rise < attack.size() && attack[rise] < 0.999f * full)
        ++rise;
    EXPECT_NEAR(double(rise) / Rate, 0.0598, 2 * SliceSeconds);
    p.release(60);
    int blocks = 0;
    // The cap of int(6.0 / SliceSeconds) = 4134 blocks ends the loop if the voice is never freed.
    // Otherwise the count is the time the release took.
    while (p.voiceGroup(0)->voices > 0 && blocks < int(6.0 / SliceSeconds)) {
        p.renderBlock();
        ++blocks;
    }
    // The release starts at the slice after the note-off and the voice goes
    // at the end of the slice in which the envelope finished.
    EXPECT_NEAR(blocks * SliceSeconds, 2 * 2.483 + SliceSeconds, 2 * SliceSeconds) << "freed when the release has run";
}

// A filter that only keeps its inputs, to look at what routings write there.
class InputFilter : public Filter {
public:
    // The order of the indices matches the rows of kParams. kCount, 5, is the number of rows
    // before the terminator.
    enum Index { kModule, kBypass, kModRoutings, kCutoff, kGain, kCount };
    // Each parameter is mapped to the field that holds its value. Module and ModRoutings have no
    // field.
    explicit InputFilter(Module* parent) : Filter(parent) {
        void* const storage[] = {nullptr, &bypass, nullptr, &cutoff, &gain};
        initParams(kParams, storage, false);
    }
    // The state is reset and tied to this filter, and the voice's pitch pointer is stored so the
    // test can read the pitch that filters receive.
    void init(FilterState* state, VoiceInfo* voice, float) override {
        *state = FilterState{};
        state->filter = this;
        resetInputs(state);
        pitch = voice->getPitch(false);
    }
    // Keeps what the routings left in the inputs, then clears them as a filter does.
    void render(FilterState* state, float**, int, int&) override {
        // The two inputs are copied before resetInputs clears them. The test checks both the
        // copies and the state after the clear.
        std::copy_n(state->values, 2, seen);
        resetInputs(state);
    }

    // Used as the flags of the Gain row, which makes destMultiplies(1) true.
    static constexpr uint32_t Multiplies = 1;
    // One row per Index plus a row with a null name that ends the table. Cutoff and Gain are the
    // two modulation inputs that modInputCount reports.
    static constexpr Param kParams[] = {
        {"Module", nullptr, 0, 0, 0, 0, 1, Param::String, Param::StyleFixed, "FilterLP6", nullptr},
        {"Bypass", nullptr, 0, 0, 1, 0, 1, Param::Integer, Param::StyleSwitch, "Off|On", nullptr},
        {"ModRoutings", nullptr, 0, 0, 0, 0xC0000000u, 0, Param::Modules, Param::StylePlain, nullptr, nullptr},
        {"Cutoff", "Hz", 20, 0.549, 25000, 0, 1, Param::Normalized, Param::StyleLogFreq, nullptr, nullptr},
        {"Gain", nullptr, 0, 1, 1, Multiplies, 1, Param::Normalized, Param::StylePlain, nullptr, nullptr},
        {nullptr, nullptr, 0, 0, 0, 0, 0, Param::Normalized, Param::StylePlain, nullptr, nullptr},
    };
    int32_t bypass = 0;
    // Matches the Cutoff row's default.
    double cutoff = 0.549;
    double gain = 1.0;
    // Null until init runs for a voice.
    float const* pitch = nullptr;
    float seen[2] = {};
};

// Builds a routing under `owner` and appends it to the list parameter at `listIndex`. A nonzero
// `code` sets a custom destination.
ModRouting* addRouting(Module* owner, int listIndex, int source, int dest, double depth, int code = 0) {
    auto* r = new ModRouting(owner);
    r->setNumber(ModRouting::kSource, source);
    r->setNumber(ModRouting::kDest, dest);
    r->setNumber(ModRouting::kDepth, depth);
    if (code != 0)
        r->setCustomDest(code);
    ParamValue value{r, 999};
    owner->setParameter(listIndex, value);
    return r;
}

// "Key" into a filter reads the voice's whole pitch (tune modulation
// included); at group level it reads the note alone.
TEST(VoiceModulation, RoutingsIntoAFilterReadTheFullPitch) {
    Player p(instrumentWith(""));
    ASSERT_NE(p.instrument, nullptr);
    Group* g = p.group(0);
    // The group is the filter's parent. setParameter with the filter adds it to the group's filter
    // list, whose size is then checked.
    auto* filter = new InputFilter(g);
    ParamValue added{filter, 0};
    g->setParameter(Group::kFilters, added);
    ASSERT_EQ(g->getList(Group::kFilters)->size(), 1);
    ASSERT_EQ(filter->modInputCount(), 2);
    addRouting(g, Group::kModRoutings, ModRouting::Constant, ModRouting::Tune, 0.5);  // +0.25 octave
    addRouting(g, Group::kModRoutings, ModRouting::Key, ModRouting::Pan, 1.0);        // note only
    int const toCutoff = 1 << ModRouting::CodeTargetShift;                            // filter 1, input 0
    addRouting(g, Group::kModRoutings, ModRouting::Key, ModRouting::Custom, 1.0, toCutoff);
    addRouting(g, Group::kModRoutings, ModRouting::Velocity, ModRouting::Custom, 1.0,
               toCutoff | 1 | ModRouting::CodeMultiply);                              // input 1, multiplied
    ModRouting* own = addRouting(filter, Filter::RoutingsIndex, ModRouting::Key, 0, 1.0);
    EXPECT_STREQ(own->destNames(), "Cutoff|Gain");
    EXPECT_TRUE(own->destMultiplies(1));
    // Runs again so the note starts with the filter and routings that were added after the
    // constructor's call.
    p.instrument->initAudio(&p.context);

    p.note(72, 127);
    p.render(1);
    Voice* v = p.voice();
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->filterCount(), 1);
    // Note 72 over root 60 is 1 octave, and Constant→Tune at depth 0.5 squared adds 0.25, so the
    // pitch is 1.25. Cutoff sees 2.5 because both Key routings, the group's and the filter's own,
    // add 1.25.
    float const pitch = (72.0f - 60.0f) / 12.0f + 0.25f;
    ASSERT_NE(filter->pitch, nullptr);
    EXPECT_FLOAT_EQ(*filter->pitch, pitch);
    // The filter saw one slice's inputs in its render: the group's code and
    // the filter's own routing both read the full pitch; then it cleared them.
    EXPECT_FLOAT_EQ(filter->seen[0], 2.0f * pitch);
    EXPECT_FLOAT_EQ(filter->seen[1], 1.0f) << "velocity 127 multiplies by 1";
    // After the clear the plain input is back to 0 and the multiplied input to 1.
    EXPECT_FLOAT_EQ(v->filterState(0).values[0], 0.0f);
    EXPECT_FLOAT_EQ(v->filterState(0).values[1], 1.0f);
    EXPECT_FLOAT_EQ(v->panPosition(), 1.0f) << "0.5 + (72 - 60) / 12, clamped";
}

TEST(VoiceModulation, CustomDestinationSelectsCustomOnlyOnAGroupRouting) {
    Player p(instrumentWith(", 'ModSources':[ { 'Module':'ModSourceADSR', 'ModRoutings':[ " +
                            routing("Velocity", "Decay", 1.0) + " ] } ], 'ModRoutings':[ " +
                            routing("Mod 1", "Pan", 1.0) + " ]"));
    ASSERT_NE(p.instrument, nullptr);
    Group* g = p.group(0);
    auto* groupRouting = static_cast<ModRouting*>(g->getList(Group::kModRoutings)->at(0));
    auto* source = g->getList(Group::kModSources)->at(0);
    auto* sourceRouting = static_cast<ModRouting*>(source->getList(2)->at(0));
    // Decay is the fifth name, at index 4.
    EXPECT_STREQ(sourceRouting->destNames(), "Intensity|Rate|Attack|Hold|Decay|Sustain|Release");
    EXPECT_EQ(sourceRouting->dest, 4) << "Decay";
    // On a group routing a custom code switches the destination to Custom. On a mod source's
    // routing only customDest is recorded.
    groupRouting->setCustomDest(2 | ModRouting::CodeMultiply);
    sourceRouting->setCustomDest(2);
    EXPECT_EQ(groupRouting->dest, ModRouting::Custom);
    EXPECT_EQ(sourceRouting->dest, 4) << "a mod source's routing keeps its destination";
    EXPECT_EQ(sourceRouting->customDest, 2);
}

// A note with four sources and sixteen routings starts and renders without
// allocating: every run-time record is part of the voice.
TEST(VoiceModulation, NoteStartAndRenderingAllocateNothing) {
    std::string routings;
    char const* sources[] = {"Mod 1", "Mod 2", "Mod 3", "Mod 4"};
    char const* dests[] = {"Volume", "Pan", "Tune", "Sample Start"};
    // Routing i reads source i % 4 and writes destination i / 4, so each of the four destinations
    // gets all four sources at depth 0.1.
    for (int i = 0; i < 16; ++i)
        routings += (i ? ", " : "") + routing(sources[i % 4], dests[i / 4], 0.1);
    Player p(instrumentWith(", 'ModSources':[ { 'Module':'ModSourceADSR', 'Sustain':0.5 },"
                            " { 'Module':'ModSourceLFO', 'Wave':'Drift' }, { 'Module':'ModSourceStepSeq' },"
                            " { 'Module':'ModSourceCustom' } ], 'ModRoutings':[ " + routings + " ]"));
    ASSERT_NE(p.instrument, nullptr);
    // One block is rendered before counting starts, so set-up work stays outside the measured
    // span.
    p.render(1);
    allocation_counter::start();
    for (int block = 0; block < 100; ++block) {
        // Ten notes, 40 to 49, each started every ten blocks and released five blocks later, so
        // starts and releases overlap rendering.
        if (block % 10 == 0)
            p.note(40 + block / 10, 100);
        if (block % 10 == 5)
            p.release(40 + block / 10);
        p.renderBlock();
    }
    EXPECT_EQ(allocation_counter::stop(), 0);
    ASSERT_NE(p.voice(), nullptr);
    EXPECT_EQ(p.voice()->modSourceCount(), 4);
    EXPECT_EQ(p.voice()->modCount(), 16);
}

}  // namespace
