#include "engine/model/PlaceholderModule.h"

namespace tarvo {

PlaceholderModule::PlaceholderModule(Module* parent, Param const* table) : Module(parent) {
    int const n = Param::countOf(table);
    std::vector<void*> addresses(n, nullptr);
    storage_.resize(n);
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
        for (int e = 0; e < values[i].count; ++e) {
            delete[] texts[e];
            texts[e] = nullptr;
        }
    }
}

}  // namespace tarvo
