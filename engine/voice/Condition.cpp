/*
 * Defines the parameter table of each condition kind and binds its entries to the condition's
 * fields. It then tests a condition against the instrument's current controller, keyswitch,
 * alternate or random value. Every table starts with the fixed module name and ends with kEnd.
 * Each kind's storage array lines up with its table, with null for the name.
 */
#include "engine/voice/Condition.h"

#include "engine/voice/Instrument.h"

namespace tarvo {
namespace {

// Option labels in the order of Condition::Next: 0 And, 1 Or, 2 And Not.
constexpr char kNext[] = "And|Or|And Not";
constexpr Param kEnd = {nullptr, nullptr, 0, 0, 0, 0, 0, Param::Integer, 0, nullptr, nullptr};

constexpr Param kAlternate[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, Param::String, Param::StyleFixed, "ConditionAlternate", nullptr},
    {"Position", nullptr, 0, 1, 999, 0, 1, Param::Integer, Param::StylePlain, nullptr, nullptr},
    {"Next Condition", nullptr, 0, 0, 2, 0, 1, Param::Integer, Param::StylePlain, kNext, nullptr},
    kEnd,
};
constexpr Param kController[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, Param::String, Param::StyleFixed, "ConditionController", nullptr},
    {"CC", nullptr, 0, 1, 127, 0, 1, Param::Integer, Param::StylePlain, nullptr, nullptr},
    {"From", nullptr, 0, 64, 127, 0, 1, Param::Integer, Param::StylePlain, nullptr, nullptr},
    {"To", nullptr, 0, 127, 127, 0, 1, Param::Integer, Param::StylePlain, nullptr, nullptr},
    {"Next Condition", nullptr, 0, 0, 2, 0, 1, Param::Integer, Param::StylePlain, kNext, nullptr},
    kEnd,
};
constexpr Param kKeyswitch[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, Param::String, Param::StyleFixed, "ConditionKeyswitch", nullptr},
    {"From", nullptr, 0, 36, 127, 0, 1, Param::Integer, Param::StyleNote, nullptr, nullptr},
    {"To", nullptr, 0, 36, 127, 0, 1, Param::Integer, Param::StyleNote, nullptr, nullptr},
    {"Next Condition", nullptr, 0, 0, 2, 0, 1, Param::Integer, Param::StylePlain, kNext, nullptr},
    kEnd,
};
constexpr Param kRandom[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, Param::String, Param::StyleFixed, "ConditionRandom", nullptr},
    {"Next Condition", nullptr, 0, 0, 2, 0, 1, Param::Integer, Param::StylePlain, kNext, nullptr},
    kEnd,
};

}  // namespace

Condition::Condition(Module* parent, Kind kind) : Module(parent), kind_(kind) {
    switch (kind) {
    case Kind::Alternate: {
        void* const storage[] = {nullptr, &position, &next};
        initParams(kAlternate, storage, false);
        break;
    }
    case Kind::Controller: {
        void* const storage[] = {nullptr, &controller, &from, &to, &next};
        initParams(kController, storage, false);
        break;
    }
    case Kind::Keyswitch: {
        // The member defaults of 64..127 suit a controller; a keyswitch range starts at the single
        // key 36.
        from = 36;
        to = 36;
        void* const storage[] = {nullptr, &from, &to, &next};
        initParams(kKeyswitch, storage, false);
        break;
    }
    case Kind::Random: {
        void* const storage[] = {nullptr, &next};
        initParams(kRandom, storage, false);
        break;
    }
    }
}

void Condition::setParameter(int index, ParamValue& value) {
    storeClamped(index, value);
    // Only kinds other than controller make the instrument recompute its condition ranges, and
    // only once a group has set the instrument.
    if (kind_ != Kind::Controller && instrument_ != nullptr)
        instrument_->recalcConditionRanges();
}

bool Condition::holds(Instrument const* instrument) const {
    if (instrument == nullptr)
        return false;
    int value = 0;
    switch (kind_) {
    case Kind::Controller: value = instrument->controllerValue(controller); break;
    case Kind::Keyswitch: value = instrument->currentKeyswitch(); break;
    case Kind::Alternate: value = instrument->alternatePosition(); break;
    case Kind::Random: value = instrument->randomPosition(); break;
    }
    // Alternate and random compare one number against low == high, so they hold only on an exact
    // match: a position of 2 holds only while the alternate position is 2. A null instrument never
    // holds.
    return low() <= value && value <= high();
}

}  // namespace tarvo
