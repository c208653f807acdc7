/*
 * Builds a constant table of type names and factory functions for every effect class and the
 * effect modulator, and passes each row to the registry in table order. Most rows use the make
 * template, which allocates the named class with the given parent. Two names share
 * EffectFilter::create. registerEffectClasses keeps no state of its own, so every call passes the
 * whole table to registerClass again.
 */
#include "engine/dsp/effects/EffectClasses.h"

#include "engine/dsp/effects/EffectMod.h"
#include "engine/dsp/effects/delay/EffectChorus.h"
#include "engine/dsp/effects/delay/EffectDelay.h"
#include "engine/dsp/effects/delay/EffectFlanger.h"
#include "engine/dsp/effects/delay/EffectMultiTapDelay.h"
#include "engine/dsp/effects/delay/EffectPhaser.h"
#include "engine/dsp/effects/delay/EffectRotary.h"
#include "engine/dsp/effects/delay/EffectTremoloPan.h"
#include "engine/dsp/effects/reverb/EffectConvolution.h"
#include "engine/dsp/effects/reverb/EffectNonLinearReverb.h"
#include "engine/dsp/effects/reverb/EffectReverb.h"
#include "engine/dsp/effects/tone/EffectCrossover.h"
#include "engine/dsp/effects/tone/EffectEQ.h"
#include "engine/dsp/effects/tone/EffectFilter.h"
#include "engine/dsp/effects/tone/EffectIsolatorEQ.h"
#include "engine/dsp/effects/tone/EffectMasterFilter.h"
#include "engine/dsp/effects/tone/EffectPan.h"
#include "engine/dsp/effects/tone/EffectSend.h"
#include "engine/dsp/effects/tone/EffectSubBass.h"
#include "engine/dsp/effects/tone/EffectWidth.h"
#include "engine/dsp/effects/dynamics/EffectBusCompressor.h"
#include "engine/dsp/effects/dynamics/EffectCompressor.h"
#include "engine/dsp/effects/dynamics/EffectEnvelopeFollower.h"
#include "engine/dsp/effects/dynamics/EffectLimiter.h"
#include "engine/dsp/effects/dynamics/EffectMultiband.h"
#include "engine/dsp/effects/dynamics/EffectTransient.h"
#include "engine/dsp/effects/drive/EffectDistortion.h"
#include "engine/dsp/effects/drive/EffectGrunge.h"
#include "engine/dsp/effects/drive/EffectGuitarAmps.h"
#include "engine/dsp/effects/drive/EffectLoFi.h"
#include "engine/dsp/effects/drive/EffectMultiDistortion.h"
#include "engine/dsp/effects/drive/EffectSaturation.h"
#include "engine/dsp/effects/pitch/EffectFreqShifter.h"
#include "engine/dsp/effects/rhythm/EffectBeatCutter.h"
#include "engine/dsp/effects/rhythm/EffectGrainPitch.h"

namespace tarvo {
namespace {

// Matches the ModuleCreateFn shape. The name argument is ignored, so the template argument alone
// fixes the class. The new module is returned as a raw pointer, and ownership goes to the caller.
template <class T>
Module* make(Module* parent, char const*) {
    return new T(parent);
}

// One registry row: the type name to register and the function that creates that type.
struct ClassEntry {
    char const* typeName;
    ModuleCreateFn create;
};

// Being constexpr, the table is built at compile time and exists before any registration runs.
// Adding an effect means including its header above and adding one row here. EffectFilter and
// EffectVocoder both map to EffectFilter::create, which has the same signature, including the name
// parameter that make discards.
constexpr ClassEntry Classes[] = {
    {"EffectMod", &make<EffectMod>},
    {"EffectBusCompressor", &make<EffectBusCompressor>},
    {"EffectCompressor", &make<EffectCompressor>},
    {"EffectLimiter", &make<EffectLimiter>},
    {"EffectTransient", &make<EffectTransient>},
    {"EffectEnvelopeFollower", &make<EffectEnvelopeFollower>},
    {"EffectMultiband", &make<EffectMultiband>},
    {"EffectDelay", &make<EffectDelay>},
    {"EffectMultiTapDelay", &make<EffectMultiTapDelay>},
    {"EffectChorus", &make<EffectChorus>},
    {"EffectFlanger", &make<EffectFlanger>},
    {"EffectPhaser", &make<EffectPhaser>},
    {"EffectRotary", &make<EffectRotary>},
    {"EffectTremoloPan", &make<EffectTremoloPan>},
    {"EffectWidth", &make<EffectWidth>},
    {"EffectPan", &make<EffectPan>},
    {"EffectSend", &make<EffectSend>},
    {"EffectCrossover", &make<EffectCrossover>},
    {"EffectSubBass", &make<EffectSubBass>},
    {"EffectEQ", &make<EffectEQ>},
    {"EffectIsolatorEQ", &make<EffectIsolatorEQ>},
    {"EffectMasterFilter", &make<EffectMasterFilter>},
    {"EffectFilter", &EffectFilter::create},
    {"EffectVocoder", &EffectFilter::create},
    {"EffectSaturation", &make<EffectSaturation>},
    {"EffectDistortion", &make<EffectDistortion>},
    {"EffectMultiDistortion", &make<EffectMultiDistortion>},
    {"EffectGrunge", &make<EffectGrunge>},
    {"EffectLoFi", &make<EffectLoFi>},
    {"EffectGuitarAmps", &make<EffectGuitarAmps>},
    {"EffectFreqShifter", &make<EffectFreqShifter>},
    {"EffectGrainPitch", &make<EffectGrainPitch>},
    {"EffectBeatCutter", &make<EffectBeatCutter>},
    {"EffectReverb", &make<EffectReverb>},
    {"EffectNonLinearReverb", &make<EffectNonLinearReverb>},
    {"EffectConvolution", &make<EffectConvolution>},
};

}  // namespace

// Makes one registerClass call per row in array order. The names are string literals, so they live
// for the whole program.
void registerEffectClasses(ModuleRegistry& registry) {
    for (ClassEntry const& entry : Classes)
        registry.registerClass(entry.typeName, entry.create);
}

}  // namespace tarvo
