// The parameter tables of the catalogue: every table is well-formed, every
// family opens with its leading parameters, every non-structural type has a
// table of its own, and a module of each type writes and reads back its values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/model/Description.h"
#include "engine/model/Module.h"
#include "engine/model/ModuleFactory.h"
#include "engine/model/TextSink.h"

namespace tarvo {
namespace {

// The parameters a family's tables start with, after "Module".
struct LeadingParam {
    char const* name;
    Param::Type type;
    // Count 0 marks a list, the way definitionFaults and the read-back test read it; a leading
    // parameter's count must match the table row exactly.
    int32_t count;
    uint32_t flags;
    int32_t style;
    char const* options;
};

// A two-state integer switch: the leading-parameter test also requires min 0, max 1 and default 0
// for integer rows, so the two option names fill the value range exactly.
constexpr LeadingParam Bypass{"Bypass", Param::Integer, 1, 0, Param::StyleSwitch, "Off|On"};
constexpr LeadingParam Name{"Name", Param::String, 1, 0, Param::StylePlain, nullptr};
// A module list with count 0, so definitionFaults demands flags of at least Param::FlagLocked;
// this mask is compared bit for bit with the table row.
constexpr LeadingParam EffectMods{"EffectMods", Param::Modules, 0, 0xC0000000u, Param::StylePlain, nullptr};
constexpr LeadingParam ModRoutings{"ModRoutings", Param::Modules, 0, 0xC0000000u, Param::StylePlain, nullptr};

// First matching rule wins: exact names before prefixes.
struct FamilyRule {
    char const* name;
    bool exact;
    std::vector<LeadingParam> leading;
};

// Order matters because ruleFor stops at the first match: "EffectMod" must come before the
// "Effect" prefix, or an EffectMod table would be required to open with Bypass and EffectMods. A
// type such as "EffectModX" still fails the exact rule and falls through to "Effect".
std::vector<FamilyRule> const FamilyRules = {
    {"EffectMod", true, {}},
    {"ModRouting", true, {}},
    {"Effect", false, {Bypass, EffectMods}},
    {"Filter", false, {Bypass, ModRoutings}},
    {"ModSource", false, {Name, ModRoutings}},
    {"Wavetable", true, {Name}},
    {"MidiFile", true, {Name}},
    {"DataFile", true, {Name}},
};

// The families whose tables this test owns; structural types and scripts are
// described elsewhere.
bool isCatalogueTableFamily(ModuleFamily family) {
    switch (family) {
    case ModuleFamily::ModSource:
    case ModuleFamily::Filter:
    case ModuleFamily::Effect:
    case ModuleFamily::EffectMod:
    case ModuleFamily::Data: return true;
    default: return false;
    }
}

// Returns the first rule whose name equals the type (exact) or begins it (prefix, via rfind at
// position 0), or nullptr when none applies. For example, "EffectDelay" skips EffectMod and
// ModRouting and matches "Effect".
FamilyRule const* ruleFor(std::string const& type) {
    for (FamilyRule const& rule : FamilyRules) {
        bool const match = rule.exact ? type == rule.name : type.rfind(rule.name, 0) == 0;
        if (match)
            return &rule;
    }
    return nullptr;
}

// Keeps the catalogue's order and drops every type whose family is not one this test owns.
std::vector<std::string> tableTypes() {
    std::vector<std::string> types;
    for (std::string const& type : ModuleFactory::catalogue())
        if (isCatalogueTableFamily(ModuleFactory::familyOf(type.c_str())))
            types.push_back(type);
    return types;
}

// The table a module of this type binds: the class's own once it is written,
// the registered placeholder table until then.
Param const* tableOf(std::string const& type) {
    // A type without a class gets its registered placeholder. Otherwise a throwaway module is
    // built only to read its table pointer, which is used after the module is destroyed, so the
    // table must not belong to the instance.
    if (!ModuleFactory::hasClass(type.c_str()))
        return ModuleFactory::placeholderTable(type.c_str());
    Module* module = ModuleFactory::create(type.c_str(), nullptr, -1);
    Param const* table = module ? module->getParameterList() : nullptr;
    Module::destruct(module);
    return table;
}

// Splits on '|' and keeps empty pieces: "Off|On" gives {"Off","On"}, "" gives one empty name, and
// "a||b" or a trailing '|' gives empty names as well. options must not be null.
std::vector<std::string> splitOptions(char const* options) {
    std::vector<std::string> names;
    std::string current;
    for (char const* c = options; *c; ++c) {
        if (*c == '|') {
            names.push_back(current);
            current.clear();
        } else {
            current += *c;
        }
    }
    names.push_back(current);
    return names;
}

// Every fault found in one definition, as readable text.
std::string definitionFaults(Param const& p) {
    // Each fault is appended as " text;", so an empty result means the definition passed every
    // check, which is what the well-formed test compares against.
    std::string faults;
    auto fault = [&](char const* what) { faults += std::string(" ") + what + ";"; };
    // Relies on StylePlain and StyleReadOnly being the lowest and highest style values.
    if (p.style < Param::StylePlain || p.style > Param::StyleReadOnly)
        fault("unknown style");
    if ((p.style == Param::StyleCustom) != (p.formatter != nullptr))
        fault("a formatter goes with the custom style and only with it");
    if (p.count < 0)
        fault("negative count");
    // Count 0 marks a list, and only these three types may have one.
    if (p.count == 0 && p.type != Param::Modules && p.type != Param::Integer && p.type != Param::Real)
        fault("only modules, integers and reals can be lists");
    if (p.type == Param::Modules && p.count == 0 && p.flags < Param::FlagLocked)
        fault("a module list must be changed under the render lock");
    // Written as !(min <= max) so that a NaN bound counts as a fault as well.
    if (p.isNumeric() && !(p.min <= p.max))
        fault("min above max");
    if (p.options != nullptr && p.type != Param::Integer && p.type != Param::String)
        fault("options on a parameter that is neither integer nor text");
    switch (p.type) {
    // A Normalized default is a position, not a value in min..max. For example, FilterGain's Level
    // has a default of 0.63 against bounds of -100 and 12.04.
    case Param::Normalized:
        if (p.def < 0.0 || p.def > 1.0)
            fault("normalized default is not a position 0..1");
        break;
    case Param::Real:
        if (p.def < p.min || p.def > p.max)
            fault("default outside min..max");
        break;
    case Param::Integer:
        if (p.def < p.min || p.def > p.max)
            fault("default outside min..max");
        if (p.def != std::trunc(p.def))
            fault("integer default is not whole");
        if (p.options != nullptr) {
            std::vector<std::string> const names = splitOptions(p.options);
            // Bypass has min 0 and max 1, so it allows 2 values; "Off|On" fits, and a third name
            // would be reported.
            if (double(names.size()) > p.max - p.min + 1)
                fault("more options than values");
            std::set<std::string> seen;
            for (std::string const& name : names)
                if (!name.empty() && !seen.insert(name).second)
                    fault("an option name repeats, so reading it back picks the wrong value");
        }
        break;
    case Param::String:
    case Param::Modules: break;
    }
    return faults;
}

// Covers the whole catalogue, not only tableTypes. Row 0 of every table must name its own type in
// a fixed String row, and the rows run until a null-name sentinel.
TEST(CatalogueTables, EveryTableIsWellFormed) {
    for (std::string const& type : ModuleFactory::catalogue()) {
        SCOPED_TRACE(type);
        Param const* table = tableOf(type);
        ASSERT_NE(table, nullptr);
        ASSERT_NE(table[0].name, nullptr);
        EXPECT_STREQ(table[0].name, "Module");
        EXPECT_EQ(table[0].type, Param::String);
        EXPECT_EQ(table[0].style, Param::StyleFixed);
        ASSERT_NE(table[0].options, nullptr);
        EXPECT_EQ(std::string(table[0].options), type);

        std::set<std::string> names;
        // Row names must be non-empty and unique within a table, because parameters are found by
        // name.
        for (int i = 0; table[i].name != nullptr; ++i) {
            Param const& p = table[i];
            EXPECT_NE(p.name[0], '\0') << "definition " << i << " has an empty name";
            EXPECT_TRUE(names.insert(p.name).second) << '"' << p.name << "\" appears twice";
            EXPECT_EQ(definitionFaults(p), "") << '"' << p.name << '"';
        }
    }
}

TEST(CatalogueTables, FamiliesOpenWithTheirLeadingParameters) {
    for (std::string const& type : tableTypes()) {
        SCOPED_TRACE(type);
        FamilyRule const* rule = ruleFor(type);
        ASSERT_NE(rule, nullptr) << "no family rule for this type";
        Param const* table = tableOf(type);
        ASSERT_NE(table, nullptr);
        int const count = Param::countOf(table);
        // The count includes row 0, so being greater than the number of leading parameters
        // guarantees that rows 1 through leading.size() exist.
        ASSERT_GT(count, int(rule->leading.size()));
        for (size_t i = 0; i < rule->leading.size(); ++i) {
            LeadingParam const& want = rule->leading[i];
            // Leading parameters start at row 1, directly after "Module".
            Param const& got = table[i + 1];
            EXPECT_STREQ(got.name, want.name) << "at index " << i + 1;
            EXPECT_EQ(got.type, want.type) << want.name;
            EXPECT_EQ(got.count, want.count) << want.name;
            EXPECT_EQ(got.flags, want.flags) << want.name;
            EXPECT_EQ(got.style, want.style) << want.name;
            if (want.options == nullptr)
                EXPECT_EQ(got.options, nullptr) << want.name;
            else
                EXPECT_STREQ(got.options, want.options) << want.name;
            // Integer leading rows are 0..1 switches that default to 0.
            if (want.type == Param::Integer) {
                EXPECT_EQ(got.min, 0.0) << want.name;
                EXPECT_EQ(got.max, 1.0) << want.name;
                EXPECT_EQ(got.def, 0.0) << want.name;
            }
        }
    }
}

// A placeholder made from the family's leading parameters alone would drop
// every other value a description gives, so each type needs its own rows.
TEST(CatalogueTables, EveryNonStructuralTypeHasItsOwnParameters) {
    std::vector<std::string> const types = tableTypes();
    // 5 modulation, 33 per-voice chain and wavetable, 36 effect and 2 file types.
    EXPECT_EQ(types.size(), 76u) << "the catalogue changed: review which tables it needs";
    for (std::string const& type : types) {
        SCOPED_TRACE(type);
        FamilyRule const* rule = ruleFor(type);
        ASSERT_NE(rule, nullptr);
        Param const* table = tableOf(type);
        ASSERT_NE(table, nullptr);
        // A table with only "Module" plus the family's leading rows, such as 1 + 2 = 3 rows for an
        // Effect, counts as having no table of its own.
        EXPECT_GT(Param::countOf(table), 1 + int(rule->leading.size()))
            << "only the family's leading parameters: no table registered";
    }
}

// Fixed arrays, multiplicative inputs and other rows whose value changes
// behaviour elsewhere (array lengths, modulation destinations, locking).
struct RowCase {
    char const* type;
    char const* name;
    Param::Type valueType;
    int32_t count;
    uint32_t flags;
    int32_t style;
    double min;
    double def;
    double max;
};

TEST(CatalogueTables, RowsThatOtherCodeDependsOn) {
    RowCase const cases[] = {
        {"ModRouting", "Source", Param::Integer, 1, 0, Param::StyleModSourceMenu, 0, 18, 35},
        {"ModRouting", "Curve", Param::Real, 128, 0, Param::StyleMix, -1, 0, 1},
        {"ModRouting", "Custom Dest", Param::Integer, 1, 0, Param::StyleInternal, 0, 0, 999999},
        {"ModSourceCustom", "Curve", Param::Real, 54, 0, Param::StyleCurve, -1000, 0, 1000},
        {"ModSourceStepSeq", "Sequence", Param::Real, 32, 0, Param::StyleDecimals0, -12, 0, 12},
        {"FilterShaper", "Curve", Param::Real, 101, 0, Param::StyleDecimals2, -1, 0, 1},
        {"EffectDistortion", "Curve", Param::Real, 101, 0, Param::StyleDecimals2, -1, 0, 1},
        {"EffectGrunge", "Noise", Param::Real, 8, 0, Param::StyleDecimals0, 0, 0, 100},
        {"EffectMod", "Steps", Param::Real, 0, 0, Param::StyleMix, -1, 0, 1},
        {"FilterGain", "Level", Param::Normalized, 1, 1, Param::StyleCubeDb, -100, 0.629960525, 12.04},
        {"FilterSend", "Send Level", Param::Normalized, 1, 1, Param::StyleCubeDb, -100, 0.5, 12.04},
        {"FilterFMOsc", "Op3 Ratio", Param::Real, 1, 2, Param::StyleMix, 0, 1, 32},
        {"FilterFMOsc", "Op1 Level", Param::Normalized, 1, 1, Param::StyleCubeDb, -100, 0.6935, 9.54},
        {"FilterWavetableOsc", "Random Phase", Param::Real, 1, 3, Param::StyleDecimals0, 0, 0, 100},
        {"FilterWavetableOsc", "Index", Param::Integer, 1, 0, Param::StyleStatus, 0, 0, 9999},
        {"FilterEnvFollower", "Mode", Param::Integer, 1, 3, Param::StylePlain, 0, 0, 2},
        {"EffectConvolution", "Impulse", Param::String, 1, 0x40000000u, Param::StyleFileName, 0, 0, 0},
        {"EffectConvolution", "Mode", Param::Integer, 1, 0, Param::StyleStatus, 0, 0, 4},
        {"EffectBeatCutter", "Beat Mask", Param::Integer, 1, 0, Param::StylePlain, 0, 77777777, 77777777},
        {"Wavetable", "Waves", Param::Integer, 0, 0, Param::StyleWaveList, -2147483648.0, 0, 2147483647.0},
        {"MidiFile", "Tracks", Param::Integer, 1, 0, Param::StyleFixed, 0, 0, 255},
        {"DataFile", "Data", Param::Integer, 0, 0, Param::StylePlain, -1e9, 0, 1e9},
    };
    for (RowCase const& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " / " + c.name);
        Param const* table = tableOf(c.type);
        ASSERT_NE(table, nullptr);
        // A negative index means the row is missing from the type's table.
        int const index = Param::find(table, c.name, 999);
        ASSERT_GE(index, 0);
        Param const& p = table[index];
        EXPECT_EQ(p.type, c.valueType);
        EXPECT_EQ(p.count, c.count);
        EXPECT_EQ(p.flags, c.flags);
        EXPECT_EQ(p.style, c.style);
        EXPECT_EQ(p.min, c.min);
        EXPECT_EQ(p.def, c.def);
        EXPECT_EQ(p.max, c.max);
    }
}

// Collects what the description reader reports, so a round trip can be
// required to read back without a complaint.
class TextCollector : public ITextSink {
public:
    // Installs itself as the text sink for its own lifetime and puts back the previous one when
    // destroyed, so each loop iteration collects only that type's messages.
    TextCollector() { previous_ = setTextSink(this); }
    ~TextCollector() override { setTextSink(previous_); }
    void debugText(char const* text, int) override { collect(text); }
    void errorText(char const* text, int) override { collect(text); }
    std::string text;

private:
    // Every message is kept, each followed by a newline, except the placeholder notice, so any
    // other text makes the round trip fail.
    void collect(char const* line) {
        // A placeholder announces itself once per type; that is not a fault.
        if (std::strstr(line, "is not built into this engine yet") == nullptr)
            text += std::string(line) + "\n";
    }
    ITextSink* previous_ = nullptr;
};

// The buffer returned by serialize is owned here and freed with delete[]. The copy takes exactly
// length bytes, and a null buffer yields an empty string.
std::string writeDescription(Module* module) {
    int length = 0;
    char* text = serialize(module, length);
    std::string result = text ? std::string(text, length) : std::string();
    delete[] text;
    return result;
}

// A module of every type starts at its table's defaults, and what it writes
// reads back into equal values (option names, Normalized positions, fixed
// arrays and texts).
TEST(CatalogueTables, DefaultsWriteAndReadBack) {
    for (std::string const& type : tableTypes()) {
        SCOPED_TRACE(type);
        Param const* table = tableOf(type);
        ASSERT_NE(table, nullptr);
        TextCollector messages;

        // A description that names only the type, so every other value must come from the table
        // defaults.
        std::string const opening = "{ 'Module':'" + type + "' }";
        Module* first = deserialize(opening.c_str(), nullptr);
        ASSERT_NE(first, nullptr);
        // The module has exactly one parameter per table row, row 0 included.
        ASSERT_EQ(first->getParameterCount(), Param::countOf(table));
        std::string const written = writeDescription(first);
        Module* second = deserialize(written.c_str(), nullptr);
        ASSERT_NE(second, nullptr) << written;
        EXPECT_EQ(messages.text, "") << written;

        for (int i = 1; table[i].name != nullptr; ++i) {
            Param const& p = table[i];
            // Module lists and variable-length lists have no fixed element count to compare, so
            // they are skipped.
            if (p.type == Param::Modules || p.count == 0)
                continue;
            for (int e = 0; e < p.count; ++e) {
                if (p.type == Param::String) {
                    char const* text = second->getText(i, e);
                    EXPECT_EQ(text == nullptr ? std::string("(null)") : std::string(text),
                              p.options == nullptr ? std::string("(null)") : std::string(p.options))
                        << p.name;
                    continue;
                }
                // An integer default is compared after truncation to a whole number.
                double expected = p.type == Param::Integer ? std::trunc(p.def) : p.def;
                // The distortion's and the shaper's Curve start as the
                // identity over −1…1, which one table default cannot say: the
                // classes fill it in.
                bool const identity = (type == "EffectDistortion" || type == "FilterShaper") &&
                                      std::strcmp(p.name, "Curve") == 0;
                if (identity && ModuleFactory::hasClass(type.c_str()))
                    expected = type == "FilterShaper" ? -1.0 + 0.02 * e : e / 50.0 - 1.0;
                // The module built from defaults must match exactly; only the read-back copy gets
                // a tolerance.
                EXPECT_EQ(first->getNumber(i, e), expected) << p.name << " [" << e << "]";
                // Written with ten decimals, so positions come back to within 1e-10.
                EXPECT_NEAR(second->getNumber(i, e), expected, 1e-9) << p.name << " [" << e << "] after reading back";
            }
        }
        // Both modules are destroyed on every pass, but a failed ASSERT above returns from the
        // test before reaching this point.
        Module::destruct(first);
        Module::destruct(second);
    }
}

}  // namespace
}  // namespace tarvo
