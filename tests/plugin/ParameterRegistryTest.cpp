// The parameter registry, the parameters' own conversions and the change set.

#include "TestSupport.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tesk::test {
namespace {

// Published parameters carry every persistence flag and take host slots; unpublished ones are
// stored in host state and presets only.
constexpr int PUBLISHED = DSPParameter::ALL_PERSISTENCE;
constexpr int UNPUBLISHED = DSPParameter::STORED_IN_HOST_STATE | DSPParameter::STORED_IN_PRESETS;

using ParameterRegistryTest = IsolatedTest;

// Host parameters sit at their host indices whatever order they come in;
// unpublished ones fill the indices after them.
TEST_F(ParameterRegistryTest, IndicesStayDenseWithHostParametersAtHostIndices)
{
    // The unpublished u comes first, in the middle and last; each order must give h0 at 0, h1 at 1
    // and u at 2, with only two host parameters.
    const std::vector<std::vector<std::pair<const char*, int>>> orders = {
        {{"u", UNPUBLISHED}, {"h0", PUBLISHED}, {"h1", PUBLISHED}},
        {{"h0", PUBLISHED}, {"u", UNPUBLISHED}, {"h1", PUBLISHED}},
        {{"h0", PUBLISHED}, {"h1", PUBLISHED}, {"u", UNPUBLISHED}},
    };
    for (const auto& order : orders) {
        FakeProcessor processor;
        for (const auto& [key, flags] : order)
            processor.definitions.push_back(definition(key, flags));
        processor.initializeAllParameters();

        SCOPED_TRACE(order.front().first);
        ASSERT_EQ(processor.getNumDSPParameters(), 3);
        EXPECT_EQ(processor.getDSPParameter(0)->getKey(), "h0");
        EXPECT_EQ(processor.getDSPParameter(1)->getKey(), "h1");
        EXPECT_EQ(processor.getDSPParameter(2)->getKey(), "u");
        EXPECT_EQ(processor.getParameters().size(), 2);
        EXPECT_EQ(processor.getParameterIndex("u"), 2);
        EXPECT_EQ(processor.getParameterIndex("missing"), -1);
        EXPECT_EQ(processor.getDSPParameter(2)->getParamIndexFromAllSources(), 2);
    }
}

TEST_F(ParameterRegistryTest, LookingUpAMissingIndexAddsNothing)
{
    FakeProcessor processor;
    processor.definitions = {definition("a")};
    processor.initializeAllParameters();
    // Indices out of range return null without adding to the registry.
    EXPECT_EQ(processor.getDSPParameter(7), nullptr);
    EXPECT_EQ(processor.getDSPParameter(-1), nullptr);
    EXPECT_EQ(processor.getNumDSPParameters(), 1);
}

TEST_F(ParameterRegistryTest, HostParameterIdIsTheKey)
{
    FakeProcessor processor;
    processor.definitions = {definition("volume")};
    processor.initializeAllParameters();
    // The one host parameter must carry its key as its JUCE parameter ID.
    auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(processor.getParameters()[0]);
    ASSERT_NE(withId, nullptr);
    EXPECT_EQ(withId->paramID, "volume");
}

TEST_F(ParameterRegistryTest, InitialisationSendsEveryValueToTheEngine)
{
    FakeProcessor processor;
    auto a = definition("a");
    a.value = 0.25f;
    processor.definitions = {a, definition("b", UNPUBLISHED)};
    processor.initializeAllParameters();
    // Initialisation writes each parameter's value to the engine in index order, and the fake
    // records each write as an id and value pair.
    const std::vector<std::pair<int, float>> expected = {{100, 0.25f}, {101, 0.0f}};
    EXPECT_EQ(processor.dspWrites, expected);
    EXPECT_TRUE(processor.areParametersInitialised());
}

TEST_F(ParameterRegistryTest, ChangeSetHoldsEachChangeOnce)
{
    FakeProcessor processor;
    processor.definitions = {definition("a"), definition("b"), definition("c", UNPUBLISHED)};
    processor.initializeAllParameters();
    processor.dspWrites.clear();

    // Three distinct changes make three engine writes, but a's two changes mark index 0 only once;
    // reading the change set empties it.
    processor.byKey("c")->setValue(0.5f);
    processor.byKey("a")->setValue(0.5f);
    processor.byKey("a")->setValue(0.75f);
    EXPECT_EQ(processor.getChangeSet(), (std::set<int>{0, 2}));
    EXPECT_TRUE(processor.getChangeSet().empty());
    EXPECT_EQ(processor.dspWrites.size(), 3u);

    // The same value again is no change: no engine write, nothing marked.
    processor.byKey("a")->setValue(0.75f);
    EXPECT_TRUE(processor.getChangeSet().empty());
    EXPECT_EQ(processor.dspWrites.size(), 3u);
}

TEST_F(ParameterRegistryTest, SetValueClampsAndRefusesNaN)
{
    struct Case {
        float input;
        float expected;
        bool changes;
    };
    const Case cases[] = {
        {0.5f, 0.5f, true},
        {1.5f, 1.0f, true},
        {-3.0f, 0.0f, true},
        {std::numeric_limits<float>::quiet_NaN(), 0.25f, false},
        {std::numeric_limits<float>::infinity(), 1.0f, true},
    };
    // Each case starts at 0.25 on a fresh processor. Values are clamped to 0..1 and infinity to 1,
    // while NaN is refused, leaving 0.25 and no change.
    for (const auto& testCase : cases) {
        FakeProcessor processor;
        auto def = definition("a");
        def.value = 0.25f;
        processor.definitions = {def};
        processor.initializeAllParameters();
        // Drains the changes left by initialisation, so only the write under test is counted.
        processor.getChangeSet();
        SCOPED_TRACE(testCase.input);
        processor.byKey("a")->setValue(testCase.input);
        EXPECT_EQ(processor.byKey("a")->getValue(), testCase.expected);
        EXPECT_EQ(processor.getChangeSet().size(), testCase.changes ? 1u : 0u);
    }
}

TEST_F(ParameterRegistryTest, ReinitialisingSendsInitValuesThroughTheCallback)
{
    FakeProcessor processor;
    auto def = definition("tune");
    def.minimum = -12.0f;
    def.maximum = 12.0f;
    def.initValue = 6.0f;
    def.value = 0.0f;
    processor.definitions = {def};
    processor.initializeAllParameters();
    // initValue 6 in -12..12 normalises to (6 + 12) / 24 = 0.75, and index 0 is marked changed.
    processor.reinitializeAllParameters();
    EXPECT_FLOAT_EQ(processor.byKey("tune")->getValue(), 0.75f);
    EXPECT_EQ(processor.getChangeSet(), (std::set<int>{0}));
}

TEST_F(ParameterRegistryTest, MeterParametersAreUnpublishedAndNamedByRule)
{
    FakeProcessor processor;
    processor.initializeAllParameters();
    // A name gets the prefix Meter unless it already starts with meter. The key is the name in
    // lower case with spaces and colons turned into underscores, so Meter Out: Left becomes
    // meter_out__left.
    const std::pair<const char*, const char*> cases[][2] = {
        {{"Out: Left", "Meter Out: Left"}, {"key", "meter_out__left"}},
        {{"meter Main", "meter Main"}, {"key", "meter_main"}},
    };
    for (const auto& testCase : cases) {
        // Meters have no persistence flags and no host index, so the host parameter list stays
        // empty.
        auto* meter = processor.addMeterParam(testCase[0].first, true);
        EXPECT_EQ(meter->getName(100), testCase[0].second);
        EXPECT_EQ(meter->getKey(), testCase[1].second);
        EXPECT_EQ(meter->getPersistenceFlags(), 0);
        EXPECT_FALSE(meter->isAutomatable());
        EXPECT_TRUE(meter->isInverted());
        EXPECT_EQ(meter->getLabel(), "dB");
        EXPECT_EQ(meter->getParameterIndex(), -1);
    }
    EXPECT_TRUE(processor.hasMeters());
    EXPECT_TRUE(processor.getParameters().isEmpty());
}

TEST(DSPParameterText, StepsAndPlainValues)
{
    IsolatedEnvironment environment;
    FakeProcessor processor;
    auto stepped = definition("kit", PUBLISHED, {"Rock", "Jazz", "Funk"});
    auto plain = definition("volume");
    plain.minimum = -70.0f;
    plain.maximum = 6.0f;
    plain.label = "dB";
    auto range = definition("speed");
    range.minimum = 0.0f;
    range.maximum = 100.0f;
    processor.definitions = {stepped, plain, range};
    processor.initializeAllParameters();
    auto* kit = processor.byKey("kit");
    auto* volume = processor.byKey("volume");
    auto* speed = processor.byKey("speed");

    struct TextCase {
        DSPParameter* parameter;
        float value;
        const char* text;
    };
    // kit has three names, and 0.49 times 2 rounds to step 1, Jazz. volume spans -70..6, so 1
    // reads 6.00 dB; speed spans 0..100, so 0.5 reads 50.00.
    const TextCase texts[] = {
        {kit, 0.0f, "Rock"}, {kit, 0.49f, "Jazz"}, {kit, 1.0f, "Funk"},
        {volume, 1.0f, "6.00 dB"}, {volume, 0.0f, "-70.00 dB"}, {speed, 0.5f, "50.00"},
    };
    for (const auto& testCase : texts)
        EXPECT_EQ(testCase.parameter->getText(testCase.value), testCase.text) << testCase.value;
    // A maximum length of 3 cuts 6.00 dB down to its first three characters.
    EXPECT_EQ(volume->getText(1.0f, 3), "6.0");

    speed->setValue(0.3f);  // text that is not a number keeps this
    struct ParseCase {
        DSPParameter* parameter;
        const char* text;
        float expected;
    };
    // Step names map back to their step positions, so Jazz gives 0.5. Text that is not a number
    // returns speed's current 0.3, and values beyond float range give the largest and lowest
    // float.
    const ParseCase parses[] = {
        {kit, "Funk", 1.0f}, {kit, "Jazz", 0.5f}, {speed, "0.25", 0.25f},
        {speed, "50", 0.5f}, {speed, "75 %", 0.75f}, {speed, "fast", 0.3f},
        {speed, "1e300", std::numeric_limits<float>::max()}, {speed, "-1e300", std::numeric_limits<float>::lowest()},
    };
    for (const auto& testCase : parses)
        EXPECT_FLOAT_EQ(testCase.parameter->getValueForText(testCase.text), testCase.expected) << testCase.text;

    EXPECT_EQ(kit->getNumSteps(), 3);
    EXPECT_EQ(volume->getNumSteps(), DSPParameter::CONTINUOUS_STEPS);
    // -32 in -70..6 maps to (−32 + 70) / 76 = 0.5, and setting 0.5 reads back as -32.
    EXPECT_FLOAT_EQ(volume->calculateDSPValue(-32.0f), 0.5f);
    volume->setValue(0.5f);
    EXPECT_FLOAT_EQ(volume->currentUIValue(), -32.0f);
}

TEST(DSPParameterText, StepIndexStaysInsideTheStepNames)
{
    IsolatedEnvironment environment;
    FakeProcessor processor;
    // A resolution larger than the name list must not index past its end.
    auto def = definition("mode", PUBLISHED, {"A", "B"});
    def.resolution = 10;
    processor.definitions = {def};
    processor.initializeAllParameters();
    auto* mode = processor.byKey("mode");
    // Values out of range and NaN must each still give step 0 or 1 and some text.
    for (float v : {0.0f, 0.5f, 1.0f, 7.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        const int index = mode->stepIndexForValue(v);
        EXPECT_GE(index, 0);
        EXPECT_LE(index, 1);
        EXPECT_FALSE(mode->getText(v).isEmpty());
    }
}

}  // namespace
}  // namespace tesk::test
