/*
 * Mod::init binds a routing's source, destination and curve placement and starts the smoothed
 * value at the source's current value, so nothing ramps up from zero at note start. Each slice,
 * apply moves the value towards the source by the routing's smoothing coefficient, maps it through
 * the curve when that is active, and adds it to or multiplies it into the destination.
 */
#include "engine/dsp/modulation/Mod.h"

namespace tarvo {

void Mod::init(ModRouting* r, float const* from, float* to, bool multiplies, float blockTime) {
    routing = r;
    source = from;
    destination = to;
    multiplicative = multiplies;
    ModRouting::curvePlacement(r->source, curveScale, curveOffset);
    curve = r->curveActive != 0;
    value = *source;
    if (curve) {
        raw = value;
        value = applyCurve(raw);
    }
    r->setBlockTime(blockTime);
}

void Mod::apply() {
    float const v = *source;
    float const coefficient = routing->smoothCoefficient;
    // The 1e-8 keeps a value that decays towards 0 out of the denormals.
    if (!curve) {
        if (value != v)
            value += (1e-8f - value + v) * coefficient;
    } else {
        if (raw != v)
            raw += (1e-8f - raw + v) * coefficient;
        value = applyCurve(raw);
    }
    float const x = value * routing->effectiveDepth();
    // With depth 0.25 and offset 0.75, a value of 1 scales the destination by 1 and a value of 0
    // by 0.75.
    if (multiplicative)
        *destination *= x + routing->offset;
    else
        *destination += x;
}

}  // namespace tarvo
