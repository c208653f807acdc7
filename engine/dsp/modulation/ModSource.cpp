/*
 * Helpers turn a shape knob or outside curve data into a segment curve value; ModSource leaves
 * parameter handling to the Module base.
 */
#include "engine/dsp/modulation/ModSource.h"

#include <cmath>

#include "engine/dsp/blocks/MusicalRatio.h"

namespace tarvo {

double ModCurve::setShape(double s) {
    double const curve = std::tan(-1.25 * s) * 5.3;
    // Near s = 0 the result is +0.001 whatever the sign of s, so a centred knob gives a
    // near-straight segment, not a hold.
    if (std::fabs(curve) < MinMagnitude)
        return MinMagnitude;
    return curve;
}

double ModCurve::sanitize(double curve) {
    if (curve == 0.0 || std::isnan(curve))
        return 0.0;
    // Example: -75 gives a magnitude of 40 here and is returned as -40.
    double const magnitude = std::fmin(std::fmax(std::fabs(curve), MinMagnitude), MaxMagnitude);
    return curve < 0.0 ? -magnitude : magnitude;
}

ModSource::ModSource(Module* parent) : Module(parent) {}

ModSource::~ModSource() { destroyChildren(); }

double ModSource::musicalRatio(double beats) { return tarvo::musicalRatio(beats); }

void ModSource::setParameter(int index, ParamValue& value) {
    // The routings list: insertion takes ownership, removal destroys (the base does both).
    Module::setParameter(index, value);
}

}  // namespace tarvo
