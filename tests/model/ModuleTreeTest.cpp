// Module lists, the factory's name rules and its catalogue.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TextCapture.h"
#include "engine/model/Module.h"
#include "engine/model/Description.h"
#include "engine/model/ModuleFactory.h"
#include "engine/model/PlaceholderModule.h"
#include "engine/voice/Condition.h"
#include "engine/voice/Group.h"
#include "engine/voice/Instrument.h"
#include "engine/voice/SamplePool.h"

using namespace tarvo;

namespace {

// Routes deletion through Module::destruct, as in the description tests.
struct Deleter {
    void operator()(Module* m) const { Module::destruct(m); }
};
using Owned = std::unique_ptr<Module, Deleter>;

// An index of -1 creates the module without appending it to the parent's list (checked at the end
// of ListAppendAndWrongKindsRefused).
Owned make(char const* type, Module* parent = nullptr, int list = -1) {
    return Owned(ModuleFactory::create(type, parent, list));
}

// Two zones are appended through the factory before the list is grown and edited by hand.
TEST(ModuleList, ReplaceGrowsWithNullsAndInsertDeleteKeepsOrder) {
    Group group(nullptr);
    ModuleList* zones = group.getList(Group::kZones);
    ASSERT_NE(zones, nullptr);
    Module* a = ModuleFactory::create("Zone", &group, Group::kZones);
    Module* b = ModuleFactory::create("Zone", &group, Group::kZones);
    ASSERT_EQ(zones->size(), 2);
    Module* c = ModuleFactory::create("Zone", nullptr, -1);
    // Replacing at index 5 of a 2-long list grows it to 6, fills 2 to 4 with nulls and returns the
    // previous occupant, here none.
    EXPECT_EQ(zones->replace(5, c), nullptr);
    ASSERT_EQ(zones->size(), 6);
    EXPECT_EQ(group.getParameterValues()[Group::kZones].count, 6) << "descriptor follows the list";
    for (int i : {2, 3, 4})
        EXPECT_EQ(zones->at(i), nullptr);
    EXPECT_EQ(zones->at(5), c);

    Module* d = ModuleFactory::create("Zone", nullptr, -1);
    // A non-null module is inserted at index 1, shifting b and later entries up by one.
    zones->insertDelete(1, d);
    EXPECT_EQ(zones->at(0), a);
    EXPECT_EQ(zones->at(1), d);
    EXPECT_EQ(zones->at(2), b);
    // A null module removes the entry at 1 and hands it back; the caller then owns it, hence the
    // destruct call.
    EXPECT_EQ(zones->insertDelete(1, nullptr), d);
    Module::destruct(d);
    EXPECT_EQ(zones->at(1), b);
    EXPECT_EQ(zones->insertDelete(99, nullptr), nullptr) << "removing outside the list changes nothing";
    // Six entries grew to seven on insert and returned to six on removal; the out-of-range removal
    // changed nothing.
    EXPECT_EQ(zones->size(), 6);
}

// Names are case-sensitive and partly prefix-matched: ConditionK, ConditionC and ConditionAnything
// resolve to full condition types, while ConditionX, a bare prefix, a filter of an unknown slope,
// an unknown LFO number and SamplePool give nothing.
TEST(ModuleFactory, NameRules) {
    struct Case {
        char const* name;
        char const* type;  // null: not a type
    } const cases[] = {
        {"ConditionK", "ConditionKeyswitch"},
        {"ConditionAnything", "ConditionAlternate"},
        {"ConditionC", "ConditionController"},
        {"ConditionRandom", "ConditionRandom"},
        {"ConditionX", nullptr},
        {"Condition", nullptr},
        {"EffectBus", "EffectBus"},
        {"Effect", nullptr},
        {"FilterLP7", nullptr},
        {"FilterLP12", "FilterLP12"},
        {"ModSourceLFO", "ModSourceLFO"},
        {"ModSourceLFO2", nullptr},
        {"zone", nullptr},
        {"SamplePool", nullptr},
        {"", nullptr},
    };
    for (Case const& c : cases) {
        Owned module = make(c.name);
        if (c.type == nullptr) {
            EXPECT_EQ(module, nullptr) << c.name;
        } else {
            ASSERT_NE(module, nullptr) << c.name;
            EXPECT_STREQ(module->getTypeName(), c.type) << c.name;
        }
    }
    // The short name yields a real Condition whose kind is Keyswitch, not just a matching type
    // name.
    Owned keyswitch = make("ConditionK");
    ASSERT_NE(dynamic_cast<Condition*>(keyswitch.get()), nullptr);
    EXPECT_EQ(static_cast<Condition*>(keyswitch.get())->kind(), Condition::Kind::Keyswitch);
}

// Every catalogue name must create a module of exactly that type, whose parameter table starts
// with "Module" and whose canonical name is the name itself.
TEST(ModuleFactory, EveryCatalogueNameCreatesAWellFormedModule) {
    TextCapture quiet;
    for (std::string const& name : ModuleFactory::catalogue()) {
        Owned module = make(name.c_str());
        ASSERT_NE(module, nullptr) << name;
        EXPECT_STREQ(module->getTypeName(), name.c_str());
        Param const* table = module->getParameterList();
        ASSERT_NE(table, nullptr) << name;
        EXPECT_STREQ(table[0].name, "Module") << name;
        EXPECT_GE(module->getParameterCount(), 1) << name;
        EXPECT_EQ(ModuleFactory::canonicalName(name.c_str()), std::string(name));
    }
}

// The numeric defaults of the structural modules, read from freshly created
// modules (lists, texts and read-only counters left out).
TEST(StructuralModules, FreshModulesHoldTheirDefaults) {
    struct Default {
        char const* name;
        double value;
    };
    struct Row {
        char const* type;
        std::vector<Default> defaults;
    };
    // Only numeric parameters are listed; each row's values are compared within 1e-9 so the
    // 0.629960525 volumes match.
    Row const rows[] = {
        {"Instrument",
         {{"Blob Number", 1}, {"Volume", 0.629960525}, {"Tune", 0}, {"Output", 1}, {"Sustain Pedal", 1}, {"Glide", 0},
          {"Default Keyswitch", 36}, {"Pitch Bend Range", 12}, {"Overview Size", 0}}},
        {"Group",
         {{"Active", 1}, {"Volume", 0.5}, {"Pan", 0.5}, {"Tune", 0}, {"Tracking", 100}, {"Output", 0},
          {"Voice Group", 0}, {"Quality", 3}, {"Release Trigger", 0}, {"Release Timer", 0}, {"Sample Start", 0},
          {"Loop Follows Start", 0}, {"Mapping Shift", 0}, {"Alternate Mapping", 0}, {"De-glitch Start", 0}}},
        {"Mapping", {{"Active", 1}}},
        {"Zone",
         {{"Volume", 0}, {"Pan", 0.5}, {"Tune", 0}, {"Root Key", 60}, {"Low Key", 0}, {"High Key", 127},
          {"Low Vel", 1}, {"High Vel", 127}, {"Low Key Fade", 0}, {"High Key Fade", 0}, {"Low Vel Fade", 0},
          {"High Vel Fade", 0}, {"Fade Curve", 0}, {"Start", 0}, {"Start Mod Range", 0}, {"End", 0}, {"Reverse", 0},
          {"Loop", 0}, {"Loop Start", 0}, {"Loop End", 0}, {"Slice Length", 0}, {"Zone Param 1", 0.5},
          {"Zone Param 2", 0.5}, {"Orig Tempo", 0}}},
        {"ConditionAlternate", {{"Position", 1}, {"Next Condition", 0}}},
        {"ConditionController", {{"CC", 1}, {"From", 64}, {"To", 127}, {"Next Condition", 0}}},
        {"ConditionKeyswitch", {{"From", 36}, {"To", 36}, {"Next Condition", 0}}},
        {"ConditionRandom", {{"Next Condition", 0}}},
        {"VoiceGroup",
         {{"Max Voices", 32}, {"Per-Key Voices", 0}, {"Voice Stealing", 0}, {"Prefer Released", 1},
          {"Exclusive Group", 0}, {"Fade Time", 10}}},
        {"EffectBus", {{"Volume", 0.629960525}, {"Output", 0}}},
    };
    for (Row const& row : rows) {
        Owned module = make(row.type);
        ASSERT_NE(module, nullptr) << row.type;
        for (Default const& d : row.defaults) {
            // A missing name gives a negative index, which fails the row before any value is read.
            int const index = module->findParameter(d.name);
            ASSERT_GE(index, 0) << row.type << " " << d.name;
            EXPECT_NEAR(module->getNumber(index), d.value, 1e-9) << row.type << " " << d.name;
        }
    }
    // SamplePool is built directly because the factory refuses its name (see NameRules).
    SamplePool pool;
    EXPECT_NEAR(pool.getNumber(pool.findParameter("Preload")), 0.5, 1e-9);
    EXPECT_EQ(pool.getNumber(pool.findParameter("Purge")), 0.0);
}

// Creating with a parent and a list index appends the module and sets its parent; modules of the
// wrong kind for a list, or a non-list index, are refused with null and append nothing.
TEST(ModuleFactory, ListAppendAndWrongKindsRefused) {
    TextCapture capture;
    Instrument instrument(nullptr);
    Module* group = ModuleFactory::create("Group", &instrument, Instrument::kGroups);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(instrument.getList(Instrument::kGroups)->at(0), group);
    EXPECT_EQ(group->getParent(), &instrument);

    Module* zone = ModuleFactory::create("Zone", group, Group::kZones);
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(group->getList(Group::kZones)->at(0), zone);

    EXPECT_EQ(ModuleFactory::create("Zone", &instrument, Instrument::kGroups), nullptr)
        << "a zone never gets into the group list";
    EXPECT_EQ(ModuleFactory::create("Group", group, Group::kZones), nullptr);
    EXPECT_EQ(ModuleFactory::create("FilterLP12", group, Group::kConditions), nullptr);
    // A condition does fit the group's conditions list; this append leaves the instrument's group
    // list untouched.
    EXPECT_NE(ModuleFactory::create("ConditionRandom", group, Group::kConditions), nullptr);
    EXPECT_EQ(ModuleFactory::create("Group", &instrument, Instrument::kName), nullptr)
        << "only list parameters take appended modules";
    EXPECT_EQ(instrument.getList(Instrument::kGroups)->size(), 1);

    // Not appended, so the test owns it and frees it through the deleter.
    Owned loose = make("Group", &instrument, -1);
    EXPECT_EQ(instrument.getList(Instrument::kGroups)->size(), 1) << "index -1 appends nothing";
}

// Counts every question the factory asks and builds a Group only for the name "Custom".
class TestFactory : public CustomModuleFactory {
public:
    Module* createModule(char const* typeName, Module* parent) override {
        ++calls;
        return std::string(typeName) == "Custom" ? new Group(parent) : nullptr;
    }
    int calls = 0;
};

// The custom factory is global state: it is consulted only after the built-in names fail, here for
// "Custom" and "Unknown", and is cleared before the test ends.
TEST(ModuleFactory, CustomFactoryAsksOnlyForUnknownNames) {
    TestFactory custom;
    setCustomModuleFactory(&custom);
    Owned known = make("Group");
    EXPECT_EQ(custom.calls, 0) << "built-in names win";
    Owned made = make("Custom");
    EXPECT_NE(made, nullptr);
    Owned none = make("Unknown");
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(custom.calls, 2);
    setCustomModuleFactory(nullptr);
    EXPECT_EQ(make("Custom"), nullptr);
}

// Numeric setters clamp to the parameter's range, a null text clears the name, the type name
// ignores writes, and an index outside the table is ignored on set and reads as 0.
TEST(Module, SettersStoreAndClamp) {
    Group group(nullptr);
    group.setNumber(Group::kVoiceGroup, 5000);
    EXPECT_EQ(group.voiceGroup, 999) << "indices are clamped to the definition's range";
    group.setNumber(Group::kVoiceGroup, -3);
    EXPECT_EQ(group.voiceGroup, 0);
    group.setNumber(Group::kTune, -12.5);
    EXPECT_DOUBLE_EQ(group.getNumber(Group::kTune), -12.5);
    group.setText(Group::kName, "Snare");
    EXPECT_STREQ(group.name.get(), "Snare");
    group.setText(Group::kName, nullptr);
    EXPECT_EQ(group.name.get(), nullptr);
    group.setText(Group::kModule, "Zone");
    EXPECT_STREQ(group.getTypeName(), "Group") << "the type name never changes";
    group.setNumber(99, 1.0);  // outside the table: ignored
    EXPECT_EQ(group.getNumber(99), 0.0);
}

// Versions at or below 1.1.8 pass and later ones fail with an error message; as the cases show, a
// leading "v", a "-beta" suffix and a fourth component still pass, and a null version passes.
TEST(Instrument, VersionCheck) {
    TextCapture capture;
    Instrument instrument(nullptr);
    EXPECT_STREQ(instrument.version.get(), "1.1.8");
    EXPECT_TRUE(instrument.checkVersion());
    struct Case {
        char const* version;
        bool passes;
    } const cases[] = {{"1.1.7", true}, {"1.1.8", true}, {"1.1.9", false}, {"1.2", false},
                       {"0.9.99", true}, {"2", false},   {"v1.1.8-beta", true}, {"1.1.8.9", true}};
    for (Case const& c : cases) {
        instrument.setText(Instrument::kVersion, c.version);
        EXPECT_EQ(instrument.checkVersion(), c.passes) << c.version;
    }
    EXPECT_NE(capture.error.find("Instrument version is later than 1.1.8!"), std::string::npos);
    instrument.setText(Instrument::kVersion, nullptr);
    EXPECT_TRUE(instrument.checkVersion());
}

}  // namespace

namespace {

// A type with a table but no class of its own keeps every value of a growable
// list. Every built-in type has its class now, so the test brings its own table
// through the host's factory hook.
constexpr tarvo::Param kPlaceholderTable[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, tarvo::Param::String, tarvo::Param::StyleFixed, "TestPlaceholder", nullptr},
    {"Active", nullptr, 0, 1, 1, 0, 1, tarvo::Param::Integer, tarvo::Param::StyleSwitch, "Off|On", nullptr},
    {"Steps", nullptr, -1, 0, 1, 0, 0, tarvo::Param::Real, tarvo::Param::StyleMix, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, tarvo::Param::Normalized, tarvo::Param::StylePlain, nullptr, nullptr},
};

// Gives the test's own parameter table to a PlaceholderModule, and only for the name
// "TestPlaceholder".
struct PlaceholderFactory : tarvo::CustomModuleFactory {
    tarvo::Module* createModule(char const* typeName, tarvo::Module* parent) override {
        return std::strcmp(typeName, "TestPlaceholder") == 0 ? new tarvo::PlaceholderModule(parent, kPlaceholderTable)
                                                             : nullptr;
    }
};

// The hook is removed straight after reading, so later tests never see this type.
TEST(PlaceholderModule, GrowableValueListsKeepTheirValues) {
    TextCapture quiet;
    struct Deleter {
        void operator()(tarvo::Module* m) const { tarvo::Module::destruct(m); }
    };
    PlaceholderFactory factory;
    tarvo::setCustomModuleFactory(&factory);
    std::unique_ptr<tarvo::Module, Deleter> mod(
        tarvo::deserialize("{ 'Module':'TestPlaceholder', 'Steps':[ 0.5, -1, 0.25, 1 ] }", nullptr));
    tarvo::setCustomModuleFactory(nullptr);
    ASSERT_NE(mod, nullptr);
    int const index = mod->findParameter("Steps");
    ASSERT_GE(index, 0);
    // All four values of the growable list are kept, and the second reads back as -1.
    EXPECT_EQ(mod->getParameterValues()[index].count, 4);
    EXPECT_EQ(mod->getNumber(index, 1), -1.0);
    int length = 0;
    char* text = tarvo::serialize(mod.get(), length);
    // Reals are written with a decimal point, so -1 and 1 come back as -1.0 and 1.0.
    EXPECT_NE(std::string(text, length).find("[ 0.5, -1.0, 0.25, 1.0 ]"), std::string::npos);
    delete[] text;
}

}  // namespace
