/*
 * Turns type names into modules through a fixed catalogue, in which each entry may carry a
 * registered create function, a registered parameter table and a fallback table built from its
 * family. ensureRegistered runs once before the first hasClass, placeholderTable or create: it
 * builds every fallback and then lets registerBuiltinModules fill in create functions and tables.
 * create resolves the canonical name and builds the written class or a parameter-only placeholder,
 * and it hands names outside the catalogue to the custom factory. When asked, it then appends the
 * module to one of the parent's lists. moduleFitsList decides, by exact type or by family, which
 * modules a named list may hold.
 */
#include "engine/model/ModuleFactory.h"

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

#include "engine/model/Module.h"
#include "engine/model/PlaceholderModule.h"
#include "engine/model/StringUtils.h"
#include "engine/model/TextSink.h"

namespace tarvo {
namespace {

struct CatalogueEntry {
    char const* name;
    ModuleFamily family;
    Param const* table = nullptr;      // registered table (placeholders bind it)
    ModuleCreateFn create = nullptr;   // registered class
    // Value-initialised, so every record starts with a null name; buildFallback fills at most the
    // first three, which leaves record 3 as the terminator that ends the table for Param::countOf
    // and Param::find.
    std::array<Param, 4> fallback{};   // the family's leading parameters
    // create flips this with exchange, so only the first placeholder of a type is reported, even
    // when two threads create one at once.
    std::atomic<bool> placeholderReported{false};
};

using F = ModuleFamily;

// Every type name the engine knows, in catalogue order. The type name is the class name.
CatalogueEntry g_catalogue[] = {
    {"Instrument", F::Structural},
    {"Group", F::Structural}, {"Mapping", F::Structural}, {"Zone", F::Structural},
    {"ConditionAlternate", F::Condition}, {"ConditionController", F::Condition},
    {"ConditionKeyswitch", F::Condition}, {"ConditionRandom", F::Condition},
    {"VoiceGroup", F::Structural},
    {"ModSourceADSR", F::ModSource}, {"ModSourceCustom", F::ModSource}, {"ModSourceLFO", F::ModSource},
    {"ModSourceStepSeq", F::ModSource}, {"ModRouting", F::ModSource},
    {"FilterLP6", F::Filter}, {"FilterLP12", F::Filter}, {"FilterLP24", F::Filter}, {"FilterHP6", F::Filter},
    {"FilterHP12", F::Filter}, {"FilterBP6", F::Filter}, {"FilterEQ", F::Filter}, {"FilterLadder", F::Filter},
    {"FilterMS12", F::Filter}, {"FilterStateVariable", F::Filter}, {"FilterComb", F::Filter},
    {"FilterDamping", F::Filter}, {"FilterMultiMode", F::Filter}, {"FilterPhaseMod", F::Filter},
    {"FilterShelf", F::Filter},
    {"FilterGain", F::Filter}, {"FilterSend", F::Filter}, {"FilterDownmix", F::Filter},
    {"FilterEnvFollower", F::Filter}, {"FilterFreqShifter", F::Filter}, {"FilterLimiter", F::Filter},
    {"FilterLoFi", F::Filter}, {"FilterMatrix", F::Filter}, {"FilterModWaveform", F::Filter},
    {"FilterShaper", F::Filter},
    {"FilterAnalogOsc", F::Filter}, {"FilterFMOsc", F::Filter}, {"FilterSampleOsc", F::Filter},
    {"FilterSineOsc", F::Filter}, {"FilterSuperOsc", F::Filter}, {"FilterWavetableOsc", F::Filter},
    {"FilterTimestretch", F::Filter}, {"Wavetable", F::Data},
    {"EffectBus", F::Structural}, {"EffectMod", F::EffectMod},
    {"EffectBusCompressor", F::Effect}, {"EffectCompressor", F::Effect}, {"EffectLimiter", F::Effect},
    {"EffectTransient", F::Effect}, {"EffectEnvelopeFollower", F::Effect}, {"EffectMultiband", F::Effect},
    {"EffectSaturation", F::Effect}, {"EffectDistortion", F::Effect}, {"EffectMultiDistortion", F::Effect},
    {"EffectGrunge", F::Effect}, {"EffectLoFi", F::Effect}, {"EffectGuitarAmps", F::Effect},
    {"EffectDelay", F::Effect}, {"EffectMultiTapDelay", F::Effect}, {"EffectChorus", F::Effect},
    {"EffectFlanger", F::Effect}, {"EffectPhaser", F::Effect}, {"EffectRotary", F::Effect},
    {"EffectTremoloPan", F::Effect},
    {"EffectEQ", F::Effect}, {"EffectIsolatorEQ", F::Effect}, {"EffectMasterFilter", F::Effect},
    {"EffectFilter", F::Effect}, {"EffectVocoder", F::Effect}, {"EffectCrossover", F::Effect},
    {"EffectSubBass", F::Effect}, {"EffectWidth", F::Effect}, {"EffectPan", F::Effect}, {"EffectSend", F::Effect},
    {"EffectReverb", F::Effect}, {"EffectNonLinearReverb", F::Effect}, {"EffectConvolution", F::Effect},
    {"EffectGrainPitch", F::Effect}, {"EffectBeatCutter", F::Effect}, {"EffectFreqShifter", F::Effect},
    {"Script", F::Script},
    {"MidiFile", F::Data}, {"DataFile", F::Data},
};

// The release store pairs with the acquire load in create, so a factory constructed before
// setCustomModuleFactory is fully visible to the thread that calls it.
std::atomic<CustomModuleFactory*> g_customFactory{nullptr};

CatalogueEntry* findEntry(char const* canonical) {
    if (canonical == nullptr)
        return nullptr;
    // Linear exact match on the name; abbreviations such as "ConditionK" must go through
    // canonicalName before they reach this.
    for (CatalogueEntry& entry : g_catalogue)
        if (std::strcmp(entry.name, canonical) == 0)
            return &entry;
    return nullptr;
}

Param makeParam(char const* name, Param::Type type, int count, int style, char const* options,
                double max = 0.0, uint32_t flags = 0) {
    return Param{name, nullptr, 0.0, 0.0, max, flags, count, type, style, options, nullptr};
}

void buildFallback(CatalogueEntry& entry) {
    auto& table = entry.fallback;
    // Record 0 of every fallback is a read-only "Module" string whose default text is the type
    // name itself.
    table[0] = makeParam("Module", Param::String, 1, Param::StyleFixed, entry.name);
    Param const bypass = makeParam("Bypass", Param::Integer, 1, Param::StyleSwitch, "Off|On", 1.0);
    Param const name = makeParam("Name", Param::String, 1, Param::StylePlain, nullptr);
    switch (entry.family) {
    case F::Effect:
        table[1] = bypass;
        // 0xC0000000 lies above both FlagReinit and FlagLocked, so changing this list takes the
        // render lock and re-runs audio init; count 0 with type Modules makes it a growable list.
        table[2] = makeParam("EffectMods", Param::Modules, 0, Param::StylePlain, nullptr, 0.0, 0xC0000000u);
        break;
    case F::Filter:
        table[1] = bypass;
        table[2] = makeParam("ModRoutings", Param::Modules, 0, Param::StylePlain, nullptr, 0.0, 0xC0000000u);
        break;
    case F::ModSource:
        // ModRouting keeps only the "Module" record; the other mod sources also get Name and their
        // own ModRoutings list.
        if (std::strcmp(entry.name, "ModRouting") != 0) {
            table[1] = name;
            table[2] = makeParam("ModRoutings", Param::Modules, 0, Param::StylePlain, nullptr, 0.0, 0xC0000000u);
        }
        break;
    case F::Data:
    case F::Script:
    case F::Structural: table[1] = name; break;
    // Conditions and effect mods keep just the "Module" record.
    case F::Condition:
    case F::EffectMod: break;
    }
}

void ensureRegistered() {
    static std::once_flag once;
    // Fallbacks are built first, and then the registration functions set table and create;
    // call_once also makes those writes visible to every later caller. catalogue, canonicalName,
    // familyOf and moduleFitsList skip this step because they read only names and families, which
    // are set at static initialisation.
    std::call_once(once, [] {
        for (CatalogueEntry& entry : g_catalogue)
            buildFallback(entry);
        // ModuleRegistry has no state of its own: its methods write straight into g_catalogue.
        ModuleRegistry registry;
        registerBuiltinModules(registry);
    });
}

// Which modules a list of a given name holds. Owners cast their list members to
// their own classes, so a module of another kind must never get in.
struct ListRule {
    char const* listName;
    // When set, only a module of exactly this type fits; otherwise any catalogue type of `family`
    // fits.
    char const* typeName;   // exact type, or null
    ModuleFamily family;    // used when typeName is null
};

// The first rule whose listName matches decides; list names are compared exactly, spaces and case
// included.
constexpr ListRule g_listRules[] = {
    {"Groups", "Group", F::Structural},
    {"Mappings", "Mapping", F::Structural},
    {"Voice Groups", "VoiceGroup", F::Structural},
    {"FX Busses", "EffectBus", F::Structural},
    {"Wavetables", "Wavetable", F::Data},
    {"MIDI Files", "MidiFile", F::Data},
    {"Data Files", "DataFile", F::Data},
    {"Scripts", "Script", F::Script},
    {"Zones", "Zone", F::Structural},
    {"Conditions", nullptr, F::Condition},
    {"ModRoutings", "ModRouting", F::ModSource},
    {"Filters", nullptr, F::Filter},
    {"Effects", nullptr, F::Effect},
    {"EffectMods", "EffectMod", F::EffectMod},
};

}  // namespace

void setCustomModuleFactory(CustomModuleFactory* factory) {
    g_customFactory.store(factory, std::memory_order_release);
}

void ModuleRegistry::registerClass(char const* typeName, ModuleCreateFn create) {
    // A second registration for the same type replaces the first; an unknown name changes nothing
    // and only reports an error.
    if (CatalogueEntry* entry = findEntry(typeName))
        entry->create = create;
    else
        errorText("module class registered for a type outside the catalogue");
}

void ModuleRegistry::registerTable(char const* typeName, Param const* table) {
    if (CatalogueEntry* entry = findEntry(typeName))
        entry->table = table;
    else
        errorText("module table registered for a type outside the catalogue");
}

char const* ModuleFactory::canonicalName(char const* typeName) {
    if (typeName == nullptr)
        return nullptr;
    // An exact match returns the catalogue's own static string, so callers may keep the pointer.
    if (CatalogueEntry* entry = findEntry(typeName))
        return entry->name;
    // A condition's kind is chosen by the first character after the prefix.
    static constexpr char prefix[] = "Condition";
    // sizeof(prefix) - 1 is 9, the length of "Condition". Example: "ConditionKey" has 'K' at index
    // 9 and gives "ConditionKeyswitch"; "Condition" alone has its terminator there and falls to
    // the default, null.
    if (std::strncmp(typeName, prefix, sizeof(prefix) - 1) == 0) {
        switch (typeName[sizeof(prefix) - 1]) {
        case 'A': return "ConditionAlternate";
        case 'C': return "ConditionController";
        case 'K': return "ConditionKeyswitch";
        case 'R': return "ConditionRandom";
        default: return nullptr;
        }
    }
    return nullptr;
}

ModuleFamily ModuleFactory::familyOf(char const* canonicalTypeName) {
    CatalogueEntry const* entry = findEntry(canonicalTypeName);
    // Names outside the catalogue, null included, report Structural.
    return entry ? entry->family : F::Structural;
}

std::vector<std::string> ModuleFactory::catalogue() {
    std::vector<std::string> names;
    for (CatalogueEntry const& entry : g_catalogue)
        names.emplace_back(entry.name);
    return names;
}

bool ModuleFactory::hasClass(char const* typeName) {
    ensureRegistered();
    // Canonicalising first lets an abbreviated condition name count as its full type.
    CatalogueEntry const* entry = findEntry(canonicalName(typeName));
    return entry != nullptr && entry->create != nullptr;
}

Param const* ModuleFactory::placeholderTable(char const* canonicalTypeName) {
    ensureRegistered();
    // Takes the name as given, without canonicalName, so an abbreviation finds no entry and yields
    // null.
    CatalogueEntry* entry = findEntry(canonicalTypeName);
    if (entry == nullptr)
        return nullptr;
    // A table registered with registerTable wins over the family fallback.
    return entry->table ? entry->table : entry->fallback.data();
}

bool moduleFitsList(char const* listName, Module const& child) {
    char const* type = child.getTypeName();
    for (ListRule const& rule : g_listRules) {
        if (std::strcmp(rule.listName, listName) != 0)
            continue;
        // Any list that has a rule refuses a module without a type name.
        if (type == nullptr)
            return false;
        if (rule.typeName != nullptr)
            return std::strcmp(rule.typeName, type) == 0;
        // Family rules need a catalogue type, so a module built by the custom factory never fits
        // "Filters", "Effects" or "Conditions". Example: FilterSineOsc is of family Filter and
        // fits "Filters"; EffectDelay does not.
        CatalogueEntry const* entry = findEntry(type);
        return entry != nullptr && entry->family == rule.family;
    }
    return true;  // a list without a rule takes any module
}

Module* ModuleFactory::create(char const* typeName, Module* parent, int listIndex) {
    ensureRegistered();
    Module* module = nullptr;
    // Catalogue names always win; the custom factory sees only names canonicalName cannot resolve,
    // and it gets the caller's text unchanged.
    if (CatalogueEntry* entry = findEntry(canonicalName(typeName))) {
        if (entry->create != nullptr) {
            // The class receives the canonical catalogue name, not the caller's text.
            module = entry->create(parent, entry->name);
        } else {
            // Without a written class the module only stores values, using the same table that
            // placeholderTable returns.
            module = new PlaceholderModule(parent, entry->table ? entry->table : entry->fallback.data());
            if (!entry->placeholderReported.exchange(true)) {
                char text[128];
                int n = StringUtils::print(text, entry->name, 60);
                StringUtils::print(text + n, " is not built into this engine yet: its values are kept, it does not play");
                debugText(text);
            }
        }
    } else if (CustomModuleFactory* custom = g_customFactory.load(std::memory_order_acquire)) {
        module = custom->createModule(typeName, parent);
    }
    // A module that is not to be attached is returned as created, and the caller owns it.
    if (module == nullptr || listIndex < 0 || parent == nullptr)
        return module;
    ModuleList* list = parent->getList(listIndex);
    // A refused child is destroyed here, so the caller gets null both for an unknown name and for
    // a module that does not belong.
    if (list == nullptr || !parent->acceptsChild(listIndex, *module)) {
        debugText("module does not belong in that list");
        Module::destruct(module);
        return nullptr;
    }
    // In setParameter's convention, data is the new element and count is its index, so the current
    // size appends. Example: a list holding 3 modules gets the new one at index 3.
    ParamValue value{module, list->size()};
    parent->setParameter(listIndex, value);
    return module;
}

}  // namespace tarvo
