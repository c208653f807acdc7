/*
 * Implements the module tree's parameter storage. Each Module binds a static definition table to
 * one value descriptor per definition: scalars point at concrete members, and list parameters
 * point at arrays managed by a ModuleList. initParams must run before any accessor or
 * setParameter, because those read params_ and values_. Every write, whether typed or generic,
 * goes through the virtual setParameter. It copies text, destroys refused or replaced children and
 * keeps list counts in step. Teardown paths detach each child from its slot before destroying it.
 */
#include "engine/model/Module.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/model/StringUtils.h"

namespace tarvo {

// The copy is made before the old text is freed, so set(get()) reads its own buffer before that
// buffer is deleted.
void TextValue::set(char const* value) {
    char* copy = StringUtils::copy(value);
    delete[] text;
    text = copy;
}

// The slot is nulled first, so code in the child's destructor that reads this slot sees null
// rather than a module being destroyed.
ChildModule::~ChildModule() {
    Module* child = module;
    module = nullptr;
    Module::destruct(child);
}

// ---------------------------------------------------------------- ModuleList

ModuleList::~ModuleList() {
    clear();
    delete[] elements_;
}

// size() reads its count from this descriptor, so a list that was never initialised reports length
// 0, and insertDelete and replace do nothing on it.
void ModuleList::init(ParamValue& value) {
    value_ = &value;
    value_->data = elements_;
    value_->count = 0;
}

// Growth is at least double and never below 4: capacity 4 asked for 5 becomes max(5, max(4, 8)) =
// 8. New slots start null and the descriptor's data is repointed, because the array moved.
void ModuleList::reserve(int capacity) {
    if (capacity <= capacity_)
        return;
    capacity = std::max(capacity, std::max(4, capacity_ * 2));
    Module** grown = new Module*[capacity]();
    if (size() > 0)
        std::memcpy(grown, elements_, sizeof(Module*) * size());
    delete[] elements_;
    elements_ = grown;
    capacity_ = capacity;
    if (value_)
        value_->data = elements_;
}

// Insertion shifts the tail right: inserting X at 1 into [A,B,C] gives [A,X,B,C] with count 4.
// Removal shifts the tail left and nulls the vacated last slot, so no pointer survives past count.
Module* ModuleList::insertDelete(int index, Module* module) {
    if (value_ == nullptr)
        return nullptr;
    int const length = size();
    if (module != nullptr) {
        index = std::clamp(index, 0, length);
        reserve(length + 1);
        std::memmove(elements_ + index + 1, elements_ + index, sizeof(Module*) * (length - index));
        elements_[index] = module;
        value_->count = length + 1;
        return nullptr;
    }
    if (index < 0 || index >= length)
        return nullptr;
    Module* removed = elements_[index];
    std::memmove(elements_ + index, elements_ + index + 1, sizeof(Module*) * (length - index - 1));
    value_->count = length - 1;
    elements_[length - 1] = nullptr;
    return removed;
}

// Growing pads with nulls: replace(5, M) on a 3-element list nulls slots 3 and 4 and sets count to
// 6. The caller owns the returned previous module.
Module* ModuleList::replace(int index, Module* module) {
    if (value_ == nullptr || index < 0)
        return nullptr;
    if (index >= size()) {
        reserve(index + 1);
        for (int i = size(); i <= index; ++i)
            elements_[i] = nullptr;
        value_->count = index + 1;
    }
    Module* previous = elements_[index];
    elements_[index] = module;
    return previous;
}

void ModuleList::clear() {
    // Children are taken out of the list before they are destroyed, so code that
    // runs inside a child's destructor never sees a dangling element.
    while (size() > 0)
        Module::destruct(insertDelete(size() - 1, nullptr));
}

// -------------------------------------------------------------------- Module

Module::Module(Module* parent) : parent_(parent) {}

// List children are destroyed before the meter control is told, so the control hears of this
// module only after its subtree is gone.
Module::~Module() {
    // Child parameters (ChildModule members) were destroyed with the concrete
    // object already; only the lists the base owns remain.
    if (lists_)
        for (int i = 0; i < numParams_; ++i)
            lists_[i].clear();
    if (meterControl != nullptr)
        meterControl->meteredModuleDestroyed(this);
    lists_.reset();  // the lists read their descriptors while they go
    delete[] values_;
}

void Module::destruct(Module* module) { delete module; }

bool Module::isType(char const* typeName) const {
    return typeName_ != nullptr && typeName != nullptr && std::strcmp(typeName_, typeName) == 0;
}

ParamValue* Module::getParameterValues() { return values_; }

bool moduleFitsList(char const* listName, Module const& child);  // ModuleFactory.cpp

// Refuses out-of-range indices and any non-Modules definition; otherwise the decision rests on the
// list's name and the child.
bool Module::acceptsChild(int index, Module const& child) const {
    if (index < 0 || index >= numParams_ || params_[index].type != Param::Modules)
        return false;
    return moduleFitsList(params_[index].name, child);
}

ModuleList* Module::getList(int index) const {
    if (!lists_ || index < 0 || index >= numParams_ || !params_[index].isList())
        return nullptr;
    return &lists_[index];
}

// Runs in two passes. The first binds storage and writes defaults straight into the members. The
// second replays each scalar numeric default through the virtual setParameter.
void Module::initParams(Param const* table, void* const* storage, bool applyDefaults) {
    params_ = table;
    numParams_ = Param::countOf(table);
    values_ = new ParamValue[numParams_];
    lists_.reset(new ModuleList[numParams_]);
    for (int i = 0; i < numParams_; ++i) {
        Param const& def = table[i];
        ParamValue& value = values_[i];
        if (def.isList()) {
            lists_[i].init(value);
            continue;
        }
        value.count = def.count;
        value.data = storage != nullptr ? storage[i] : nullptr;
        // Only a first definition of type String named "Module" takes this branch. It binds to
        // typeName_, so storage[0] is ignored for it.
        if (i == 0 && def.type == Param::String && std::strcmp(def.name, "Module") == 0) {
            // The type name: a static text that is never freed or replaced.
            typeName_ = const_cast<char*>(def.options);
            value.data = &typeName_;
            continue;
        }
        if (value.data == nullptr)
            continue;
        // Integer defaults are truncated by the int32_t conversion, e.g. 2.7 stores 2. Fixed-array
        // definitions fill every element.
        for (int e = 0; e < def.count; ++e) {
            switch (def.type) {
            case Param::Normalized:
            case Param::Real: static_cast<double*>(value.data)[e] = def.def; break;
            case Param::Integer: static_cast<int32_t*>(value.data)[e] = int32_t(def.def); break;
            case Param::String:
                // Only the type name is static; any other default text becomes an
                // owned copy so that replacing it later can free it.
                static_cast<char**>(value.data)[e] = StringUtils::copy(def.options);
                break;
            case Param::Modules: static_cast<Module**>(value.data)[e] = nullptr; break;
            }
        }
    }
    if (!applyDefaults)
        return;
    for (int i = 0; i < numParams_; ++i) {
        Param const& def = table[i];
        if (def.count != 1 || values_[i].data == nullptr || !def.isNumeric())
            continue;
        // The member's own storage is passed as the value with element 0, so overriders see the
        // default and the base store writes it onto itself.
        ParamValue value{values_[i].data, 0};
        setParameter(i, value);
    }
}

void Module::setParameter(int index, ParamValue& value) {
    if (index < 0 || index >= numParams_)
        return;
    Param const& def = params_[index];
    ParamValue& slot = values_[index];
    // For list parameters, value.count is the position and value.data the module. Null removes and
    // destroys the element there; a position outside the list removes nothing, and destruct
    // ignores the null it gets.
    if (def.isList()) {
        ModuleList& list = lists_[index];
        Module* child = static_cast<Module*>(value.data);
        if (child != nullptr && !acceptsChild(index, *child))
            destruct(child);  // a list owns what it is handed; a refused module goes
        else if (child != nullptr)
            list.insertDelete(value.count, child);
        else
            destruct(list.insertDelete(value.count, nullptr));
        return;
    }
    // Scalar definitions ignore value.count and use element 0. Arrays take the element from
    // value.count, and out-of-range elements store nothing.
    int const element = def.count == 1 ? 0 : value.count;
    if (slot.data == nullptr || element < 0 || element >= slot.count)
        return;
    switch (def.type) {
    case Param::Integer:
        static_cast<int32_t*>(slot.data)[element] = value.data ? *static_cast<int32_t*>(value.data) : 0;
        break;
    case Param::Normalized:
    case Param::Real:
        static_cast<double*>(slot.data)[element] = value.data ? *static_cast<double*>(value.data) : 0.0;
        break;
    case Param::String: {
        // The check compares the storage address with &typeName_, so only the bound type name is
        // protected.
        if (index == 0 && static_cast<char**>(slot.data) == &typeName_)
            return;  // the type name never changes
        char*& text = static_cast<char**>(slot.data)[element];
        char* copy = StringUtils::copy(value.data ? *static_cast<char* const*>(value.data) : nullptr);
        delete[] text;
        text = copy;
        break;
    }
    case Param::Modules: {
        // A child parameter owns its module: replacing it destroys the previous one.
        Module*& child = static_cast<Module**>(slot.data)[element];
        Module* replacement = static_cast<Module*>(value.data);
        // Storing the pointer already held keeps that module alive instead of destroying it.
        if (child != replacement)
            destruct(child);
        child = replacement;
        break;
    }
    }
}

// Integer example: with min 0 and max 127, a value of 200 stores 127 and -5 stores 0. The
// qualified calls skip virtual dispatch, so an override that stores through here does not re-enter
// itself.
void Module::storeClamped(int index, ParamValue& value) {
    if (index >= 0 && index < numParams_ && params_[index].type == Param::Integer && value.data != nullptr) {
        Param const& def = params_[index];
        int32_t clamped = *static_cast<int32_t*>(value.data);
        if (clamped < def.min)
            clamped = int32_t(def.min);
        if (clamped > def.max)
            clamped = int32_t(def.max);
        ParamValue stored{&clamped, value.count};
        Module::setParameter(index, stored);
        return;
    }
    Module::setParameter(index, value);
}

void Module::destroyChildren() {
    if (!lists_)
        return;
    for (int i = 0; i < numParams_; ++i) {
        if (params_[i].isList()) {
            lists_[i].clear();
        } else if (params_[i].type == Param::Modules && values_[i].data != nullptr) {
            // Each element is nulled before its destruction, as in ModuleList::clear.
            Module** children = static_cast<Module**>(values_[i].data);
            for (int e = 0; e < values_[i].count; ++e) {
                Module* child = children[e];
                children[e] = nullptr;
                destruct(child);
            }
        }
    }
}

// Integer values widen to double. String and Modules definitions read as 0.
double Module::getNumber(int index, int element) const {
    if (index < 0 || index >= numParams_)
        return 0.0;
    ParamValue const& slot = values_[index];
    if (slot.data == nullptr || element < 0 || element >= slot.count)
        return 0.0;
    switch (params_[index].type) {
    case Param::Integer: return static_cast<int32_t const*>(slot.data)[element];
    case Param::Normalized:
    case Param::Real: return static_cast<double const*>(slot.data)[element];
    default: return 0.0;
    }
}

char const* Module::getText(int index, int element) const {
    if (index < 0 || index >= numParams_ || params_[index].type != Param::String)
        return nullptr;
    ParamValue const& slot = values_[index];
    if (slot.data == nullptr || element < 0 || element >= slot.count)
        return nullptr;
    return static_cast<char* const*>(slot.data)[element];
}

Module* Module::getChild(int index, int element) const {
    if (index < 0 || index >= numParams_ || params_[index].type != Param::Modules)
        return nullptr;
    ParamValue const& slot = values_[index];
    if (slot.data == nullptr || element < 0 || element >= slot.count)
        return nullptr;
    return static_cast<Module* const*>(slot.data)[element];
}

void Module::setNumber(int index, double number, int element) {
    if (index < 0 || index >= numParams_ || !params_[index].isNumeric() || std::isnan(number))
        return;
    ParamValue value;
    value.count = element;
    if (params_[index].type == Param::Integer) {
        int32_t i = int32_t(std::clamp(std::trunc(number), -2147483648.0, 2147483647.0));
        value.data = &i;
        setParameter(index, value);
    } else {
        value.data = &number;
        setParameter(index, value);
    }
}

void Module::setText(int index, char const* text, int element) {
    if (index < 0 || index >= numParams_ || params_[index].type != Param::String)
        return;
    // The address of the local pointer is passed because String values are read as char* const*;
    // setParameter stores its own copy, not this pointer.
    ParamValue value{&text, element};
    setParameter(index, value);
}

}  // namespace tarvo
