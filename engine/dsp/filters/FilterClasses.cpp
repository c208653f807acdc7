/*
 * Holds one name-to-factory row for each per-voice chain class (filters, utility processors,
 * oscillators, the time-stretcher and the Wavetable container) and registers every row with the
 * module registry. Each factory builds its class with new, passing only the parent, so every
 * listed class needs a constructor taking a Module*. Adding a class takes its include plus a row,
 * and the row's name is the string handed to registerClass.
 */
#include "engine/dsp/filters/FilterClasses.h"

#include "engine/dsp/filters/utility/FilterGain.h"
#include "engine/dsp/filters/utility/FilterSend.h"
#include "engine/dsp/filters/utility/FilterDownmix.h"
#include "engine/dsp/filters/utility/FilterMatrix.h"
#include "engine/dsp/filters/utility/FilterEnvFollower.h"
#include "engine/dsp/filters/utility/FilterLimiter.h"
#include "engine/dsp/filters/utility/FilterLoFi.h"
#include "engine/dsp/filters/utility/FilterShaper.h"
#include "engine/dsp/filters/utility/FilterModWaveform.h"
#include "engine/dsp/filters/utility/FilterFreqShifter.h"
#include "engine/dsp/filters/FilterComb.h"
#include "engine/dsp/filters/FilterLadder.h"
#include "engine/dsp/filters/FilterMS12.h"
#include "engine/dsp/filters/FilterMultiMode.h"
#include "engine/dsp/filters/FilterPhaseMod.h"
#include "engine/dsp/filters/FilterStateVariable.h"
#include "engine/dsp/filters/osc/FilterAnalogOsc.h"
#include "engine/dsp/filters/osc/FilterFMOsc.h"
#include "engine/dsp/filters/osc/FilterSampleOsc.h"
#include "engine/dsp/filters/osc/FilterSineOsc.h"
#include "engine/dsp/filters/osc/FilterSuperOsc.h"
#include "engine/dsp/filters/osc/FilterTimestretch.h"
#include "engine/dsp/filters/osc/FilterWavetableOsc.h"
#include "engine/dsp/filters/osc/Wavetable.h"
#include "engine/dsp/filters/FilterDamping.h"
#include "engine/dsp/filters/FilterEQ.h"
#include "engine/dsp/filters/FilterHP6.h"
#include "engine/dsp/filters/FilterLP24.h"
#include "engine/dsp/filters/FilterLP6.h"
#include "engine/dsp/filters/FilterShelf.h"
#include "engine/dsp/filters/SvfPassFilter.h"

namespace tarvo {
namespace {

// Instantiated once per listed class. The name argument is ignored, and the caller receives a new
// heap object built with the given parent.
template <class T>
Module* make(Module* parent, char const*) {
    return new T(parent);
}

// One row of the table: the type name and a factory whose signature matches ModuleCreateFn.
struct ClassEntry {
    char const* typeName;
    ModuleCreateFn create;
};

// One row per class: {"FilterLP6", &make<FilterLP6>},
constexpr ClassEntry Classes[] = {
    {"FilterGain", &make<FilterGain>},
    {"FilterSend", &make<FilterSend>},
    {"FilterDownmix", &make<FilterDownmix>},
    {"FilterMatrix", &make<FilterMatrix>},
    {"FilterEnvFollower", &make<FilterEnvFollower>},
    {"FilterLimiter", &make<FilterLimiter>},
    {"FilterLoFi", &make<FilterLoFi>},
    {"FilterShaper", &make<FilterShaper>},
    {"FilterModWaveform", &make<FilterModWaveform>},
    {"FilterFreqShifter", &make<FilterFreqShifter>},
    {"FilterLadder", &make<FilterLadder>},
    {"FilterMultiMode", &make<FilterMultiMode>},
    {"FilterMS12", &make<FilterMS12>},
    {"FilterStateVariable", &make<FilterStateVariable>},
    {"FilterComb", &make<FilterComb>},
    {"FilterPhaseMod", &make<FilterPhaseMod>},
    {"FilterAnalogOsc", &make<FilterAnalogOsc>},
    {"FilterSuperOsc", &make<FilterSuperOsc>},
    {"FilterSineOsc", &make<FilterSineOsc>},
    {"FilterFMOsc", &make<FilterFMOsc>},
    {"FilterWavetableOsc", &make<FilterWavetableOsc>},
    {"FilterSampleOsc", &make<FilterSampleOsc>},
    {"FilterTimestretch", &make<FilterTimestretch>},
    {"Wavetable", &make<Wavetable>},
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

// Registers the rows in table order, skipping any row whose name is null.
void registerFilterClasses(ModuleRegistry& registry) {
    for (ClassEntry const& entry : Classes)
        if (entry.typeName != nullptr)
            registry.registerClass(entry.typeName, entry.create);
}

}  // namespace tarvo
