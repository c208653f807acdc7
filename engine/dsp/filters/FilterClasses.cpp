#include "engine/dsp/filters/FilterClasses.h"

#include "engine/dsp/filters/FilterDamping.h"
#include "engine/dsp/filters/FilterEQ.h"
#include "engine/dsp/filters/FilterHP6.h"
#include "engine/dsp/filters/FilterLP24.h"
#include "engine/dsp/filters/FilterLP6.h"
#include "engine/dsp/filters/FilterShelf.h"
#include "engine/dsp/filters/SvfPassFilter.h"

namespace tarvo {
namespace {

template <class T>
Module* make(Module* parent, char const*) {
    return new T(parent);
}

struct ClassEntry {
    char const* typeName;
    ModuleCreateFn create;
};

// One row per class: {"FilterLP6", &make<FilterLP6>},
constexpr ClassEntry Classes[] = {
    {"FilterLP6", &make<FilterLP6>},
    {"FilterHP6", &make<FilterHP6>},
    {"FilterLP12", &make<FilterLP12>},
    {"FilterHP12", &make<FilterHP12>},
    {"FilterBP6", &make<FilterBP6>},
    {"FilterLP24", &make<FilterLP24>},
    {"FilterShelf", &make<FilterShelf>},
    {"FilterEQ", &make<FilterEQ>},
    {"FilterDamping", &make<FilterDamping>},
};

}  // namespace

void registerFilterClasses(ModuleRegistry& registry) {
    for (ClassEntry const& entry : Classes)
        if (entry.typeName != nullptr)
            registry.registerClass(entry.typeName, entry.create);
}

}  // namespace tarvo
