#pragma once
// The engine's tree node. Every module is described by one static table of
// parameter definitions and exposes one value descriptor per definition, so
// descriptions, paths, MIDI assignment, scripts and host parameters all reach
// values the same way: by index, definition and value.
//
// Threads: modules are not locked individually. Structural changes (list
// insertion/removal, parameters flagged FlagLocked and above) happen on the
// message thread before audio starts or under the instrument's render lock;
// plain value changes are single stores from the message or audio thread.

#include <cstdint>
#include <memory>
#include <type_traits>

#include "engine/model/Param.h"

namespace tarvo {

class Module;

// A script UI control that meters a module. The module tells it when it dies.
class IMeterControl {
public:
    virtual ~IMeterControl() = default;
    virtual void meteredModuleDestroyed(Module* module) = 0;
    // The metered value of this block (for a group: the first voice's play position).
    virtual void meterValue(float) {}
    // Modules with several meter values (one per channel or band): how many
    // this control shows, and the values of this block.
    virtual int meterChannels() const { return 1; }
    virtual void meterValues(float const* values, int count) {
        if (count > 0)
            meterValue(values[0]);
    }
};

// A text value owned by its module. Its layout is exactly one `char*`, so the
// generic parameter code can treat the storage of a String parameter as `char*`.
class TextValue {
public:
    TextValue() = default;
    ~TextValue() { delete[] text; }
    TextValue(TextValue const&) = delete;
    TextValue& operator=(TextValue const&) = delete;

    char const* get() const { return text; }
    bool empty() const { return text == nullptr || text[0] == 0; }
    void set(char const* value);  // stores a copy (null stays null)

    char* text = nullptr;
};
static_assert(sizeof(TextValue) == sizeof(char*) && std::is_standard_layout_v<TextValue>);

// A child module held in a scalar or fixed-array module parameter; owned.
class ChildModule {
public:
    ChildModule() = default;
    ~ChildModule();
    ChildModule(ChildModule const&) = delete;
    ChildModule& operator=(ChildModule const&) = delete;

    Module* get() const { return module; }

    Module* module = nullptr;
};
static_assert(sizeof(ChildModule) == sizeof(Module*) && std::is_standard_layout_v<ChildModule>);

// The manager of one growable module list. It owns its modules and keeps the
// owning module's value descriptor (data = element array, count = length) in step.
class ModuleList {
public:
    ModuleList() = default;
    ~ModuleList();
    ModuleList(ModuleList const&) = delete;
    ModuleList& operator=(ModuleList const&) = delete;

    void init(ParamValue& value);
    // With a module: insert before `index` (clamped to 0..length) and return null.
    // With null: remove the element at `index` and return it (the caller destroys
    // it); an index outside the list removes nothing and returns null.
    Module* insertDelete(int index, Module* module);
    // Stores `module` at `index`, growing the list with nulls first; returns the
    // module that was there. A negative index changes nothing and returns null.
    Module* replace(int index, Module* module);
    // Destroys every element and empties the list.
    void clear();

    int size() const { return value_ ? value_->count : 0; }
    Module* at(int index) const { return index >= 0 && index < size() ? elements_[index] : nullptr; }
    Module* const* begin() const { return elements_; }
    Module* const* end() const { return elements_ + size(); }

private:
    void reserve(int capacity);

    Module** elements_ = nullptr;
    int capacity_ = 0;
    ParamValue* value_ = nullptr;
};

class Module {
public:
    explicit Module(Module* parent);
    virtual ParamValue* getParameterValues();
    // Stores one element. Concrete classes override it to react and call the base
    // for the storing. No range check here: callers clamp.
    virtual void setParameter(int index, ParamValue& value);
    virtual ~Module();

    Module(Module const&) = delete;
    Module& operator=(Module const&) = delete;

    // Destroys a module through its virtual destructor; null is ignored.
    static void destruct(Module* module);

    Param const* getParameterList() const { return params_; }
    int getParameterCount() const { return numParams_; }
    Module* getParent() const { return parent_; }
    void setParent(Module* parent) { parent_ = parent; }
    char const* getTypeName() const { return typeName_; }
    bool isType(char const* typeName) const;

    // Whether `child` may be stored in module parameter `index`. Owners cast list
    // members to their own types, so anything else must be refused before storing.
    virtual bool acceptsChild(int index, Module const& child) const;

    // The list behind list parameter `index`, or null when it is not a list.
    ModuleList* getList(int index) const;
    int findParameter(char const* name) const { return Param::find(params_, name, 999); }

    // Typed element access for generic code (paths, tests, tools). Out-of-range
    // indices read as 0 / null and write nothing.
    double getNumber(int index, int element = 0) const;
    char const* getText(int index, int element = 0) const;
    Module* getChild(int index, int element = 0) const;
    void setNumber(int index, double value, int element = 0);
    void setText(int index, char const* text, int element = 0);

    uint32_t modificationCounter = 0;
    IMeterControl* meterControl = nullptr;

protected:
    // Binds the definition table to the concrete members that hold the values:
    // `storage[i]` is the address of the member (or array) for definition i.
    // List parameters need no storage: the base creates their ModuleList.
    // With applyDefaults, setParameter sees every scalar numeric default once.
    void initParams(Param const* table, void* const* storage, bool applyDefaults);

    // Base storing, with Integer values clamped to the definition's range first.
    // Modules whose integers index tables (keys, velocities, controller numbers,
    // voice-group indices, counts) store through this.
    void storeClamped(int index, ParamValue& value);

    // Destroys every child (lists and child parameters) now. Concrete classes
    // whose children reach back into them call this first in their destructor.
    void destroyChildren();

private:
    Module* parent_ = nullptr;
    int numParams_ = 0;
    Param const* params_ = nullptr;
    ParamValue* values_ = nullptr;
    char* typeName_ = nullptr;  // the "Module" value: a static text, never freed
    std::unique_ptr<ModuleList[]> lists_;
};

}  // namespace tarvo
