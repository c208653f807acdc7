// Resolving paths, reading through them and writing a module's path back.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "PathRig.h"

using namespace tarvo;

namespace {

// One row of the path table: the path given to find, the module expected to own the result, the
// expected parameter index, element and element count, and the text expected on the message sink.
struct ResolveCase {
    char const* path;
    // Which module should own the parameter (null: resolution fails).
    std::function<Module*(PathRig&)> owner;
    // The value -2 stands for the "Max Voices" parameter, looked up by name on the found module
    // when the case runs.
    int index;
    // -1 when the path stops at a parameter; otherwise the list element it names, which may be one
    // past the end (the append position), as in "Groups/2" with two groups.
    int element;
    // Elements the parameter holds now, e.g. 3 for the zones of group 0.
    int count;
    char const* message;  // expected text, or "" for silence
};

// Each path runs through the six-output find. Outputs are compared only when a module comes back;
// the printed text is compared in every case, so a failure may be silent or give a message.
TEST(PathResolve, TableOfPaths) {
    PathRig rig;
    ASSERT_NE(rig.instrument, nullptr);
    auto none = [](PathRig&) -> Module* { return nullptr; };
    auto instrument = [](PathRig& r) -> Module* { return r.instrument; };
    auto group0 = [](PathRig& r) -> Module* { return r.group(0); };
    auto zone01 = [](PathRig& r) -> Module* { return r.zone(0, 1); };
    auto voiceGroup0 = [](PathRig& r) -> Module* { return r.voiceGroup(0); };
    ResolveCase const cases[] = {
        {"Groups/0/Zones", group0, Group::kZones, -1, 3, ""},
        {"Groups/0/Zones/5/Volume", none, 0, 0, 0, "Invalid index in path"},
        {"Groups/0/Zones/3/Volume", none, 0, 0, 0, "Invalid index in path"},
        {"Groups/x/Name", none, 0, 0, 0, "Expected index in path"},
        {"Groups/-1/Name", none, 0, 0, 0, "Expected index in path"},
        {"Groups/0/Volume", group0, Group::kVolume, -1, 1, ""},
        {"/Groups/0/Volume", group0, Group::kVolume, -1, 1, ""},
        {"groups/0/volume", none, 0, 0, 0, ""},
        {"Groups/0/Zones/1/Low Key", zone01, Zone::kLowKey, -1, 1, ""},
        {"Groups/0/Zones/2", group0, Group::kZones, 2, 3, ""},
        {"Groups/2", instrument, Instrument::kGroups, 2, 2, ""},
        {"Voice Groups/0/Max Voices", voiceGroup0, -2, -1, 1, ""},
        {"Name", instrument, Instrument::kName, -1, 1, ""},
        {"", none, 0, 0, 0, ""},
        {"/", none, 0, 0, 0, ""},
        {"Groups//0", none, 0, 0, 0, "Expected index in path"},
        {"Groups/0/", none, 0, 0, 0, ""},
        {"Groups/0x/Name", none, 0, 0, 0, ""},
        {"Groups/0/Volume/0", none, 0, 0, 0, ""},
        {"Groups/99999999999999999999/Name", none, 0, 0, 0, "Invalid index in path"},
        {"Groups/1/Zones/0/Volume", none, 0, 0, 0, "Invalid index in path"},
        {"Name/0", none, 0, 0, 0, ""},
    };
    for (ResolveCase const& c : cases) {
        SCOPED_TRACE(c.path);
        PathMessages messages;
        // The -7 values show whether find wrote each output: none of the expected values is -7.
        int index = -7, element = -7, count = -7, definitionCount = -7;
        Param::Type type = Param::Integer;
        Module* found = rig.instrument->find(c.path, index, type, element, count, definitionCount);
        EXPECT_EQ(found, c.owner(rig));
        if (found != nullptr) {
            // Resolves the -2 marker, so the case needs no fixed index for "Max Voices".
            int const expectedIndex = c.index == -2 ? found->findParameter("Max Voices") : c.index;
            EXPECT_EQ(index, expectedIndex);
            EXPECT_EQ(element, c.element);
            EXPECT_EQ(count, c.count);
            // Type and definition count must match the owner's own parameter list entry at the
            // resolved index.
            EXPECT_EQ(type, found->getParameterList()[index].type);
            EXPECT_EQ(definitionCount, found->getParameterList()[index].count);
        }
        // take drains what the resolution printed, so the next case starts with an empty sink.
        std::string const printed = messages.take();
        if (c.message[0] == 0)
            EXPECT_EQ(printed, "");
        else
            EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
    }
}

// The two-output find returns the element module itself rather than the list's owner; index -1
// means the path names the module, not one of its parameters.
TEST(PathResolve, ListElementPathNamesTheElementModule) {
    PathRig rig;
    int index = 99;
    EXPECT_EQ(rig.instrument->find("Groups/0/Zones/2", index), rig.zone(0, 2));
    EXPECT_EQ(index, -1);
    EXPECT_EQ(rig.instrument->find("Groups/0/Zones/2/Tune", index), rig.zone(0, 2));
    EXPECT_EQ(index, Zone::kTune);
    // Swallows the error text this lookup prints.
    PathMessages quiet;
    EXPECT_EQ(rig.instrument->find("Groups/0/Zones/3", index), nullptr) << "one past the end names no module";
}

// get returns a value only for an element that exists: 38 is zone 1's Low Key in the rig, and the
// append position gives null with "Path not found" and the path.
TEST(PathResolve, GetReadsOnlyExistingElements) {
    PathRig rig;
    PathMessages messages;
    Param::Type type = Param::Integer;
    int element = 0;
    ParamValue* value = rig.instrument->get("Groups/0/Zones/1/Low Key", type, element);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(type, Param::Integer);
    EXPECT_EQ(*static_cast<int32_t*>(value->data), 38);
    EXPECT_EQ(rig.instrument->get("Groups/0/Zones/3", type, element), nullptr) << "append position is not readable";
    EXPECT_NE(messages.take().find("Path not found\nGroups/0/Zones/3"), std::string::npos);
    EXPECT_NE(rig.instrument->get("Groups/0/Zones/2", type, element), nullptr);
    EXPECT_EQ(element, 2);
}

// find with a buffer writes the path of a module (index -1) or of one of its parameters, and
// returns the path's length. Each written path is fed back to find to check that it leads to the
// same module and index.
TEST(PathResolve, ModulePathsRoundTrip) {
    PathRig rig;
    char buffer[256];
    struct Case {
        Module* module;
        int index;
        char const* expected;
    } const cases[] = {
        {rig.instrument, -1, ""},
        {rig.instrument, Instrument::kVolume, "Volume"},
        {rig.group(1), -1, "Groups/1"},
        {rig.zone(0, 2), -1, "Groups/0/Zones/2"},
        {rig.zone(0, 2), Zone::kVolume, "Groups/0/Zones/2/Volume"},
        {rig.voiceGroup(0), rig.voiceGroup(0)->findParameter("Max Voices"), "Voice Groups/0/Max Voices"},
        {rig.instrument->getList(Instrument::kMappings)->at(0)->getList(Mapping::kZones)->at(0), Zone::kLowKey,
         "Mappings/0/Zones/0/Low Key"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.expected);
        int const length = rig.instrument->find(buffer, int(sizeof buffer), c.module, c.index);
        ASSERT_EQ(length, int(std::strlen(c.expected)));
        EXPECT_STREQ(buffer, c.expected);
        // The instrument's own path is empty, and an empty path resolves to nothing, so there is
        // nothing to round-trip.
        if (c.module == rig.instrument)
            continue;
        int index = -5;
        EXPECT_EQ(rig.instrument->find(buffer, index), c.module) << "the written path leads back";
        EXPECT_EQ(index, c.index);
    }
}

// Each case here must return -1: a buffer too short for the 23 characters, a module outside the
// tree, an unknown parameter index, or a null module.
TEST(PathResolve, ModulePathRefusesWhatItCannotWrite) {
    PathRig rig;
    char small[8];
    EXPECT_EQ(rig.instrument->find(small, int(sizeof small), rig.zone(0, 2), Zone::kVolume), -1) << "too small";
    Zone stranger(nullptr);
    char buffer[64];
    EXPECT_EQ(rig.instrument->find(buffer, int(sizeof buffer), &stranger, -1), -1) << "not in this tree";
    EXPECT_EQ(rig.instrument->find(buffer, int(sizeof buffer), rig.zone(0, 0), 999), -1) << "no such parameter";
    EXPECT_EQ(rig.instrument->find(buffer, int(sizeof buffer), nullptr, -1), -1);
}

}  // namespace
