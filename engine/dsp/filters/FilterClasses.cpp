#include "engine/dsp/filters/FilterClasses.h"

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
    {nullptr, nullptr},
};

}  // namespace

void registerFilterClasses(ModuleRegistry& registry) {
    for (ClassEntry const& entry : Classes)
        if (entry.typeName != nullptr)
            registry.registerClass(entry.typeName, entry.create);
}

}  // namespace tarvo
