// Parameter paths: naming any value of the module tree by parameter names and
// list positions, starting at the instrument ("Groups/0/Zones/3/Volume").
//
// Paths come from hosts and editors, so every index is checked against the
// list or array it selects, numbers are checked against the definition's
// range before they are stored, and a write never leaves a created module
// unowned. Changes that alter the tree's structure (flagged definitions and
// every module insertion or removal) happen under the render lock, so the
// audio thread renders silence instead of a half-changed tree.
//
// Threads: message thread only.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/facade/AudioRenderLock.h"
#include "engine/facade/SampleNames.h"
#include "engine/model/Description.h"
#include "engine/model/TextSink.h"
#include "engine/voice/EventLayer.h"
#include "engine/voice/Group.h"
#include "engine/voice/Instrument.h"
#include "engine/voice/SamplePool.h"

namespace tarvo {
namespace {

// Deeper than any real tree; stops a damaged parent chain from looping.
constexpr int MaxPathDepth = 256;
// Larger indices cannot name an element of any list.
constexpr int MaxPathIndex = 100000000;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a decimal index at *p and advances past it; -1 when it is too large.
int readIndex(char const*& p) {
    long long value = 0;
    while (isDigit(*p)) {
        value = value * 10 + (*p - '0');
        if (value > MaxPathIndex)
            value = MaxPathIndex + 1LL;
        ++p;
    }
    return value > MaxPathIndex ? -1 : int(value);
}

// Bytes one element of `type` occupies in a value array.
size_t elementWidth(Param::Type type) { return type == Param::Integer ? 4 : 8; }

// Writes the list position of `module` within the tree above it, ending in "/".
bool appendModulePath(Module const* root, Module* module, std::string& out, int depth) {
    if (module == root)
        return true;
    Module* parent = module ? module->getParent() : nullptr;
    if (parent == nullptr || depth > MaxPathDepth || !appendModulePath(root, parent, out, depth + 1))
        return false;
    Param const* table = parent->getParameterList();
    ParamValue const* values = parent->getParameterValues();
    for (int i = 0; i < parent->getParameterCount(); ++i) {
        if (table[i].type != Param::Modules || values[i].data == nullptr)
            continue;
        auto* const* elements = static_cast<Module* const*>(values[i].data);
        for (int e = values[i].count - 1; e >= 0; --e) {
            if (elements[e] != module)
                continue;
            out += table[i].name;
            out += '/';
            out += std::to_string(e);
            out += '/';
            return true;
        }
    }
    return false;
}

}  // namespace

Module* Instrument::find(char const* path, int& index, Param::Type& type, int& element, int& count,
                         int& definitionCount) {
    element = -1;
    if (path == nullptr)
        return nullptr;
    if (*path == '/')
        ++path;
    Module* current = this;
    for (int depth = 0; depth <= MaxPathDepth; ++depth) {
        char const* end = path;
        while (*end != 0 && *end != '/')
            ++end;
        if (end == path)
            return nullptr;  // empty segment: the path ended early or has "//"
        Param const* table = current->getParameterList();
        int const found = Param::find(table, path, int(end - path));
        if (found < 0)
            return nullptr;
        Param const& def = table[found];
        ParamValue* values = current->getParameterValues();
        index = found;
        type = def.type;
        count = values[found].count;
        definitionCount = def.count;
        if (*end == 0)
            return current;
        if (def.count == 1)
            return nullptr;  // a scalar has nothing below it
        char const* p = end + 1;
        if (!isDigit(*p)) {
            debugText("Expected index in path");
            return nullptr;
        }
        int const position = readIndex(p);
        if (*p == 0 && position >= 0) {
            element = position;
            return current;
        }
        if (position < 0 || position >= count) {
            debugText("Invalid index in path");
            return nullptr;
        }
        if (def.type != Param::Modules || *p != '/' || values[found].data == nullptr)
            return nullptr;
        Module* child = static_cast<Module**>(values[found].data)[position];
        if (child == nullptr)
            return nullptr;
        current = child;
        path = p + 1;
    }
    return nullptr;
}

Module* Instrument::find(char const* path, int& index) {
    Param::Type type = Param::Integer;
    int element = -1, count = 0, definitionCount = 0;
    Module* module = find(path, index, type, element, count, definitionCount);
    if (module == nullptr || element < 0 || type != Param::Modules)
        return module;
    if (element >= count)
        return nullptr;
    Module* child = static_cast<Module**>(module->getParameterValues()[index].data)[element];
    index = -1;
    return child;
}

int Instrument::find(char* buffer, int capacity, Module* module, int index) {
    if (buffer == nullptr || capacity <= 0 || module == nullptr)
        return -1;
    std::string path;
    if (!appendModulePath(this, module, path, 0))
        return -1;
    if (index >= 0) {
        if (index >= module->getParameterCount())
            return -1;
        path += module->getParameterList()[index].name;
    } else if (!path.empty()) {
        path.pop_back();  // the module's own path has no final "/"
    }
    if (path.size() + 1 > size_t(capacity))
        return -1;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return int(path.size());
}

ParamValue* Instrument::get(char const* path, Param::Type& type, int& element) {
    int index = -1, count = 0, definitionCount = 0;
    Module* module = find(path, index, type, element, count, definitionCount);
    if (module != nullptr && element < count)
        return &module->getParameterValues()[index];
    debugText("Path not found");
    debugText(path ? path : "");
    return nullptr;
}

bool Instrument::set(char const* path, Param::Type type, ParamValue value, bool keepLock) {
    int index = -1, element = -1, count = 0, definitionCount = 0;
    Param::Type stored = Param::Integer;
    Module* module = find(path, index, stored, element, count, definitionCount);
    if (module == nullptr)
        return exitSet(keepLock, "Path not found", path);
    Param const& def = module->getParameterList()[index];
    int const first = element >= 0 ? element : 0;

    // How many elements: one, or k consecutive ones for a count of -k.
    int elements = 1;
    if (value.count < 0) {
        elements = -value.count;
        if (def.count != 0)
            elements = std::min(elements, def.count - first);
    }
    if (elements <= 0)
        return exitSet(keepLock, "Invalid index in path", path);
    if (index == 0 || def.isReadOnly())
        return exitSet(keepLock, "Parameter is read-only", path);

    // A text for a module parameter is a description of the new module.
    Module* created = nullptr;
    if (type == Param::String && def.type == Param::Modules) {
        if (elements != 1)
            return exitSet(keepLock, "Wrong data type", path);
        char const* text = value.data ? *static_cast<char const* const*>(value.data) : nullptr;
        if (text != nullptr) {
            if (!firstOutsideSampleName(text).empty())
                return exitSet(keepLock, "Sample name refused", path);
            created = deserialize(text, module);
            if (created == nullptr)
                return exitSet(keepLock, "Deserialize failed", path);
            if (!module->acceptsChild(index, *created)) {
                Module::destruct(created);
                return exitSet(keepLock, "Module does not fit here", path);
            }
        }
        value.data = created;
        type = Param::Modules;
    }
    auto refuse = [&](char const* error) {
        Module::destruct(created);
        return exitSet(keepLock, error, path);
    };
    if (type != def.type)
        return refuse("Wrong data type");

    // Every index is checked against what it selects: a list may grow by one
    // at its end, an array only holds its current elements.
    bool const removing = def.type == Param::Modules && created == nullptr;
    if (def.isList()) {
        if (first > count || (removing && first >= count))
            return refuse("Invalid index in path");
    } else if (first + elements > count) {
        return refuse("Invalid index in path");
    }

    // Numbers are checked against the definition before the module sees them.
    std::vector<double> reals;
    std::vector<int32_t> integers;
    if (def.isNumeric()) {
        if (value.data == nullptr)
            return refuse("No value");
        double const low = def.type == Param::Normalized ? 0.0 : def.min;
        double const high = def.type == Param::Normalized ? 1.0 : def.max;
        for (int i = 0; i < elements; ++i) {
            double v = def.type == Param::Integer ? double(static_cast<int32_t const*>(value.data)[i])
                                                  : static_cast<double const*>(value.data)[i];
            if (std::isnan(v))
                return refuse("Value out of range");
            if (high > low)
                v = std::clamp(v, low, high);
            if (def.type == Param::Integer)
                integers.push_back(int32_t(v));
            else
                reals.push_back(v);
        }
        value.data = def.type == Param::Integer ? static_cast<void*>(integers.data()) : static_cast<void*>(reals.data());
    }
    if (def.type == Param::String && isSampleNameParameter(def.name) && value.data != nullptr) {
        for (int i = 0; i < elements; ++i)
            if (namesFileOutsideContent(static_cast<char const* const*>(value.data)[i]))
                return refuse("Sample name refused");
    }

    // Structural changes wait for the audio thread to leave its render call.
    // Inserting or removing a module is always structural: the audio thread
    // may be walking the list.
    if ((def.needsLock() || def.type == Param::Modules) && context_ != nullptr) {
        if (renderLock_ == nullptr)
            return refuse("AudioRenderLock missing");
        if (renderLockState_ == 0) {
            if (!renderLock_->audioRenderLock_lock())
                return refuse("AudioRenderLock failed");
            renderLockState_ = 1;
        }
        if (def.needsReinit() && renderLockState_ == 1) {
            initAudio(nullptr);  // frees every voice: none may refer to what changes
            renderLockState_ = 2;
        }
    }

    ModuleList* list = module->getList(index);
    if (def.type == Param::Modules) {
        // Whatever leaves the tree takes its controller assignments and
        // smoothing entries with it.
        Module* leaving = list ? (removing ? list->at(first) : nullptr)
                               : static_cast<Module**>(module->getParameterValues()[index].data)[first];
        if (leaving != nullptr && leaving != created)
            forgetSubtree(leaving);
    }
    auto* data = static_cast<char*>(value.data);
    size_t const width = elementWidth(def.type);
    for (int i = 0; i < elements; ++i) {
        ParamValue one{def.type == Param::Modules ? value.data : data, first + i};
        module->setParameter(index, one);
        if (data != nullptr)
            data += width;
    }
    // The owner now owns the module, also when it refused it (for example a
    // second first voice group), in which case it has destroyed it already.
    Module* const handedOver = created;
    created = nullptr;
    if (list != nullptr && handedOver != nullptr && list->at(first) != handedOver)
        return exitSet(keepLock, "Module not accepted", path);
    if (list != nullptr && removing && list->size() == count)
        return exitSet(keepLock, "Module cannot be removed", path);

    if ((def.flags & Param::FlagKeyVelRange) != 0 && module->getParent() != nullptr &&
        (module->getParent()->isType("Group") || module->getParent()->isType("Mapping"))) {
        static_cast<Mapping*>(module->getParent())->requestLookupRecalc();
        requestLookupRecalc();
    }
    ++module->modificationCounter;
    return exitSet(keepLock, nullptr, path);
}

bool Instrument::exitSet(bool keepLock, char const* error, char const* path) {
    if (lookupRecalcRequested_) {
        lookupRecalcRequested_ = false;
        if (context_ != nullptr) {
            // The audio thread walks the zone chains: rebuild them while it waits.
            bool const lockHere = renderLock_ != nullptr && renderLockState_ == 0;
            bool const locked = lockHere && renderLock_->audioRenderLock_lock();
            for (Module* m : *getList(kGroups))
                if (static_cast<Group*>(m)->lookupStale())
                    static_cast<Group*>(m)->initAudio(context_);
            for (Module* m : *getList(kMappings))
                if (static_cast<Mapping*>(m)->lookupStale())
                    static_cast<Mapping*>(m)->initAudio(context_);
            if (locked)
                renderLock_->audioRenderLock_unlock();
        }
    }
    if (renderLockState_ != 0 && !keepLock && renderLock_ != nullptr) {
        if (SamplePool* pool = samplePool())
            pool->requestUpdatePreload();
        events_->mappingChanged();
        renderLockState_ = 0;
        renderLock_->audioRenderLock_unlock();
    }
    if (error != nullptr) {
        debugText(error);
        debugText(path ? path : "");
        return false;
    }
    return true;
}

}  // namespace tarvo
