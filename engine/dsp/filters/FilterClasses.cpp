#include "engine/dsp/filters/FilterClasses.h"

#include "engine/dsp/filters/utility/FilterFreqShifter.h"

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
    {"FilterFreqShifter", &make<FilterFreqShifter>},
};

}  // namespace

void registerFilterClasses(ModuleRegistry& registry) {
    for (ClassEntry const& entry : Classes)
        if (entry.typeName != nullptr)
            registry.registerClass(entry.typeName, entry.create);
}

}  // namespace tarvo
