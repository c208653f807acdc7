#include "engine/dsp/filters/FilterClasses.h"

#include "engine/dsp/filters/osc/FilterAnalogOsc.h"
#include "engine/dsp/filters/osc/FilterFMOsc.h"
#include "engine/dsp/filters/osc/FilterSampleOsc.h"
#include "engine/dsp/filters/osc/FilterSineOsc.h"
#include "engine/dsp/filters/osc/FilterSuperOsc.h"
#include "engine/dsp/filters/osc/FilterTimestretch.h"
#include "engine/dsp/filters/osc/FilterWavetableOsc.h"
#include "engine/dsp/filters/osc/Wavetable.h"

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
    {"FilterAnalogOsc", &make<FilterAnalogOsc>},
    {"FilterSuperOsc", &make<FilterSuperOsc>},
    {"FilterSineOsc", &make<FilterSineOsc>},
    {"FilterFMOsc", &make<FilterFMOsc>},
    {"FilterWavetableOsc", &make<FilterWavetableOsc>},
    {"FilterSampleOsc", &make<FilterSampleOsc>},
    {"FilterTimestretch", &make<FilterTimestretch>},
    {"Wavetable", &make<Wavetable>},
};

}  // namespace

void registerFilterClasses(ModuleRegistry& registry) {
    for (ClassEntry const& entry : Classes)
        if (entry.typeName != nullptr)
            registry.registerClass(entry.typeName, entry.create);
}

}  // namespace tarvo
