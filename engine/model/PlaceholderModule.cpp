#include "engine/model/PlaceholderModule.h"

namespace tarvo {

PlaceholderModule::PlaceholderModule(Module* parent, Param const* table) : Module(parent) {
    int const n = Param::countOf(table);
    std::vector<void*> addresses(n, nullptr);
    storage_.resize(n);
    growable_.resize(n);
    for (int i = 0; i < n; ++i) {
        Param const& def = table[i];
        if (def.isList() || def.count <= 0)
            continue;
        // Every element type (double, int32, text pointer, module pointer) fits in 8 bytes.
        storage_[i].reset(new uint64_t[def.count]());
        addresses[i] = storage_[i].get();
    }
    initParams(table, addresses.data(), false);
}

PlaceholderModule::~PlaceholderModule() {
    destroyChildren();
    Param const* table = getParameterList();
    ParamValue* values = getParameterValues();
    for (int i = 1; i < getParameterCount(); ++i) {
        if (table[i].type != Param::String || values[i].data == nullptr)
            continue;
        char** texts = static_cast<char**>(values[i].data);
        if (texts == nullptr)
            continue;
        for (int e = 0; e < values[i].count; ++e) {
            delete[] texts[e];
            texts[e] = nullptr;
        }
    }
}

void PlaceholderModule::setParameter(int index, ParamValue& value) {
    Param const* table = getParameterList();
    if (index > 0 && index < getParameterCount() && table[index].count == 0 && table[index].type != Param::Modules) {
        // A growable list of numbers or texts: storing element i extends it to i + 1.
        int const element = value.count;
        if (element < 0 || element >= MaxListElements)
            return;
        std::vector<uint64_t>& list = growable_[size_t(index)];
        if (size_t(element) >= list.size())
            list.resize(size_t(element) + 1, 0);
        ParamValue& descriptor = getParameterValues()[index];
        descriptor.data = list.data();
        descriptor.count = int32_t(list.size());
        // 8 bytes per element hold any element type (integers use the first 4 of each pair).
    }
    Module::setParameter(index, value);
}

}  // namespace tarvo
