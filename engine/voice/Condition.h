#pragma once
// A group condition: one class, four kinds (alternate, controller, keyswitch,
// random). The kind fixes the parameter table.

#include <cstdint>

#include "engine/model/Module.h"

namespace tarvo {

class Instrument;

class Condition : public Module {
public:
    enum class Kind { Alternate, Controller, Keyswitch, Random };
    enum Next { And = 0, Or = 1, AndNot = 2 };

    Condition(Module* parent, Kind kind);
    void setParameter(int index, ParamValue& value) override;

    Kind kind() const { return kind_; }
    void setInstrument(Instrument* instrument) { instrument_ = instrument; }
    // Whether the instrument's value for this kind lies in low..high.
    bool holds(Instrument const* instrument) const;
    int low() const { return kind_ == Kind::Alternate ? position : kind_ == Kind::Random ? randomPosition : from; }
    int high() const { return kind_ == Kind::Alternate ? position : kind_ == Kind::Random ? randomPosition : to; }

    int32_t position = 1;     // alternate
    int32_t controller = 1;   // controller: "CC"
    int32_t from = 64;        // controller, keyswitch
    int32_t to = 127;
    int32_t next = And;
    int32_t randomPosition = 0;  // numbered by the instrument: 1..number of random conditions

private:
    Kind kind_;
    Instrument* instrument_ = nullptr;
};

}  // namespace tarvo
