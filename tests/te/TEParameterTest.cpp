// The engine's host parameters over plain definitions: names and keys,
// ranges, steps and texts, persistence from control flags, and the change
// callback that fires only on real changes.

#include "engine/facade/TEParameter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tarvo {
namespace {

// Builds a minimal definition. The default sits between min and max in the aggregate's order, and
// the other slots are fixed.
Param definition(char const* name, Param::Type type, double min, double max, int32_t style = Param::StylePlain,
                 char const* options = nullptr, double def = 0.0)
{
    return Param{name, nullptr, min, def, max, 0, 1, type, style, options, nullptr};
}

TEST(TEParameter, KeysAndNamesFollowTheDefinitionAndTheLabel)
{
    struct Case {
        char const* definitionName;
        char const* label;
        char const* key;
        char const* name;
    };
    // An empty label leaves the definition's name, while a null label spells the name out with
    // spaces for underscores. The key always comes from the definition, lower-cased with
    // underscores for spaces, even when a label renames the parameter.
    const Case cases[] = {
        {"Kick Volume", "", "kick_volume", "Kick Volume"},
        {"kick_level", nullptr, "kick_level", "kick level"},
        {"swing", "Swing Amount", "swing", "Swing Amount"},
    };
    for (const auto& c : cases) {
        double value = 0.5;
        const Param def = definition(c.definitionName, Param::Normalized, 0, 1);
        ParamValue descriptor{&value, 1};
        TEParameter parameter(&def, &descriptor, {}, c.label);
        EXPECT_EQ(parameter.getKey(), c.key);
        EXPECT_EQ(parameter.getName(), c.name);
    }
}

TEST(TEParameter, NonLinearNormalisedDefinitionsShowTheirPositionToTheHost)
{
    double position = 0.3;
    ParamValue descriptor{&position, 1};
    // A normalised definition with a curved style shows the host 0 to 1, not its -100 to 12.04
    // range. The current and initial values are positions, 0.3 and 0.7.
    const Param volume = definition("volume", Param::Normalized, -100, 12.04, Param::StyleCubeDb, nullptr, 0.7);
    TEParameter cube(&volume, &descriptor, {}, nullptr);
    EXPECT_EQ(cube.getMinValue(), 0.0f);
    EXPECT_EQ(cube.getMaxValue(), 1.0f);
    EXPECT_FLOAT_EQ(cube.getValue(), 0.3f);
    EXPECT_FLOAT_EQ(cube.getInitValue(), 0.7f);

    double plain = 12.0;
    ParamValue realDescriptor{&plain, 1};
    const Param tune = definition("tune", Param::Real, -36, 36);
    TEParameter real(&tune, &realDescriptor, {}, nullptr);
    EXPECT_EQ(real.getMinValue(), -36.0f);
    EXPECT_EQ(real.getMaxValue(), 36.0f);
    // A real definition shows its plain range but reports a position: 12 in -36..36 is (12 + 36) /
    // 72 = 0.667.
    EXPECT_NEAR(real.getValue(), 48.0f / 72.0f, 1.0e-6f);
    EXPECT_FALSE(real.isInverted());

    // A minimum above the maximum counts as an inverted range. The descriptor is shared with
    // `real`.
    const Param reversed = definition("reversed", Param::Real, 10, 0);
    TEParameter inverted(&reversed, &realDescriptor, {}, nullptr);
    EXPECT_TRUE(inverted.isInverted());
}

TEST(TEParameter, IntegerOptionsBecomeStepsAndTexts)
{
    int32_t stored = 0;
    ParamValue descriptor{&stored, 1};
    // Four options give four steps. Text at 0.5 is 0.5 × 3 = step 1.5, which rounds to step 2,
    // "Latch".
    const Param pedal = definition("pedal", Param::Integer, 0, 3, Param::StylePlain, "Off|On|Latch|Damper");
    TEParameter parameter(&pedal, &descriptor, {}, nullptr);
    EXPECT_EQ(parameter.getResolution(), 4);
    EXPECT_EQ(parameter.getStepNames(), (std::vector<std::string>{"Off", "On", "Latch", "Damper"}));
    EXPECT_EQ(parameter.getText(0.5f), "Latch");
    EXPECT_EQ(parameter.getPersistentStepName(3), "Damper");
    stored = 1;
    // The step name for -1 reads the last synced copy, so writing `stored` changes nothing until
    // syncFromEngine.
    EXPECT_EQ(parameter.getPersistentStepName(-1), "Off") << "other threads see the engine's values once it says so";
    parameter.syncFromEngine();
    EXPECT_EQ(parameter.getPersistentStepName(-1), "On");

    // Options of a menu whose values do not start at 0 still name its steps.
    int32_t key = 24;
    ParamValue keyDescriptor{&key, 1};
    const Param kit = definition("kit", Param::Integer, 24, 26, Param::StylePlain, "Rock|808|Synth");
    TEParameter kits(&kit, &keyDescriptor, {}, nullptr);
    EXPECT_EQ(kits.getStepNames(), (std::vector<std::string>{"Rock", "808", "Synth"}));
    // The options index from the minimum: 24 is "Rock", and 1.0 reaches 26, "Synth".
    EXPECT_EQ(kits.getText(1.0f), "Synth");

    // With no options, the text is the plain number at each end of 1..8, and there is no element
    // for a value.
    const Param count = definition("count", Param::Integer, 1, 8);
    TEParameter plain(&count, &keyDescriptor, {}, nullptr);
    EXPECT_EQ(plain.getText(0.0f), "1");
    EXPECT_EQ(plain.getText(1.0f), "8");
    EXPECT_EQ(plain.getValueElement(1), TEParameter::NoElement);
}

TEST(TEParameter, PersistenceFollowsTheControlFlags)
{
    // Read-only controls (flag 8) are neither published nor stored anywhere.
    struct Case {
        uint32_t flags;
        int32_t persistence;
    };
    // By these cases, 0x20 alone gives 1 and 0x04 alone gives 4. Adding 0x10 to 0x20 gives 3, and
    // 0x36 gives 7. Any case that includes 0x08 gives 0.
    const Case cases[] = {
        {0x20 | 0x10, 3}, {0x08 | 0x20 | 0x10, 0}, {0x08 | 0x04, 0}, {0x08, 0}, {0x20, 1}, {0x04, 4}, {0x36, 7}, {0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TEParameter::persistenceForControlFlags(c.flags), c.persistence) << std::hex << c.flags;
}

TEST(TEParameter, SetValueCallsBackOnlyOnARealChange)
{
    double position = 0.25;
    ParamValue descriptor{&position, 1};
    const Param level = definition("level", Param::Normalized, 0, 1);
    int calls = 0;
    float sent = -1.0f;
    // The callback gets the parameter itself and reads its stored value from inside the call.
    TEParameter parameter(&level, &descriptor, [&](TEParameter* p) {
        ++calls;
        sent = p->storedValue();
    }, nullptr);
    // 0.25 equals the current position, so this is no change and no call is made.
    parameter.setValue(0.25f);
    EXPECT_EQ(calls, 0);
    parameter.setValue(0.75f);
    EXPECT_EQ(calls, 1);
    // After the change, storedValue already holds the new 0.75 inside the callback.
    EXPECT_EQ(sent, 0.75f) << "the callback sends the new position, not the engine's old value";
}

}  // namespace
}  // namespace tarvo
