#pragma once
// A catalogue type whose class is not written yet: it binds the type's
// parameter table to storage of its own and only stores values, so a
// description naming it reads and writes every parameter unchanged. It makes
// no sound and processes nothing.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/model/Module.h"

namespace tarvo {

class PlaceholderModule : public Module {
public:
    // Elements a growable value list keeps at most (a description asking for more is cut).
    static constexpr int MaxListElements = 65536;

    PlaceholderModule(Module* parent, Param const* table);
    ~PlaceholderModule() override;
    void setParameter(int index, ParamValue& value) override;

private:
    std::vector<std::unique_ptr<uint64_t[]>> storage_;
    std::vector<std::vector<uint64_t>> growable_;  // growable number and text lists
};

}  // namespace tarvo
