#pragma once
// The comb filter under its second name: the same tuned feedback delay with
// the same parameters (see FilterComb.h), kept as its own type so that
// descriptions naming it load and play.
//
// Threads: as FilterComb.

#include "engine/dsp/filters/FilterComb.h"

namespace tarvo {

class FilterPhaseMod : public FilterComb {
public:
    explicit FilterPhaseMod(Module* parent);
};

}  // namespace tarvo
