// The facade's value-at-path, controller assignment and overview calls
// (message thread).

#include <cstring>
#include <string>
#include <vector>

#include "engine/content/StreamBuffer.h"
#include "engine/facade/Overview.h"
#include "engine/facade/TEPub.h"
#include "engine/model/Description.h"
#include "engine/script/Script.h"
#include "engine/voice/Instrument.h"
#include "engine/voice/Sample.h"
#include "engine/voice/Zone.h"

namespace tarvo {
namespace {

// An empty path and "/" both name the whole instrument.
bool namesInstrument(char const* path) { return path[0] == 0 || (path[0] == '/' && path[1] == 0); }

}  // namespace

bool TEPub::getValueAtPath(char const* path, ValueAtPath& value) {
    // count is 1 unless the path names a whole list.
    value.count = 1;
    if (instrument_ == nullptr || path == nullptr)
        return false;
    if (namesInstrument(path)) {
        int length = 0;
        value.type = ValueAtPath::Description;
        // The whole instrument is returned as serialized description text, passed through
        // keepReturnedText.
        value.data = const_cast<char*>(keepReturnedText(serialize(instrument_, length, true)));
        return value.data != nullptr;
    }
    Param::Type type = Param::Integer;
    int element = -1;
    ParamValue* stored = instrument_->get(path, type, element);
    if (stored == nullptr)
        return false;
    int e = element;
    // A negative element means the path names a whole list. count becomes its length and data
    // points at element 0.
    if (element < 0) {
        value.count = stored->count;
        e = 0;
    }
    // An empty list, or an element past the end, still succeeds, with null data. Module lists
    // report the Description type.
    if (stored->data == nullptr || e >= stored->count) {
        // A whole list with no elements: nothing to point at.
        value.type = type == Param::Modules ? int32_t(ValueAtPath::Description) : int32_t(type);
        value.data = nullptr;
        return true;
    }
    switch (type) {
    case Param::Integer:
        value.type = ValueAtPath::Integer;
        // Numbers are returned as pointers into the instrument's stored array, not as copies.
        value.data = static_cast<int32_t*>(stored->data) + e;
        break;
    case Param::String:
        value.type = ValueAtPath::Text;
        // For text, data is the text pointer itself, not the array slot.
        value.data = static_cast<char**>(stored->data)[e];
        break;
    case Param::Modules: {
        int length = 0;
        value.type = ValueAtPath::Description;
        // Each module is returned as its serialized description.
        value.data = const_cast<char*>(keepReturnedText(serialize(static_cast<Module**>(stored->data)[e], length, true)));
        break;
    }
    case Param::Normalized:
    case Param::Real:
        value.type = type == Param::Normalized ? ValueAtPath::Normalized : ValueAtPath::Real;
        value.data = static_cast<double*>(stored->data) + e;
        break;
    }
    return true;
}

bool TEPub::setValueAtPath(char const* path, ValueAtPath const& value) {
    if (instrument_ == nullptr || path == nullptr)
        return false;
    Param::Type type;
    switch (value.type) {
    case ValueAtPath::Normalized: type = Param::Normalized; break;
    case ValueAtPath::Real: type = Param::Real; break;
    case ValueAtPath::Integer: type = Param::Integer; break;
    case ValueAtPath::Text:
    // Text and Description values are both set as strings.
    case ValueAtPath::Description: type = Param::String; break;
    default: debugText("Wrong data type"); return false;
    }
    // A value with two or more elements goes in with its count negated, for example 3 becomes -3;
    // a single value goes in with 0.
    ParamValue given{value.data, value.count >= 2 ? -value.count : 0};
    // The instrument takes texts as an array of text pointers; one text
    // arrives here as the text itself.
    char const* text = static_cast<char const*>(value.data);
    if (type == Param::String && value.count < 2)
        given.data = &text;

    // The host parameters point into the first script (its definitions, its
    // values). When a change removes, replaces or recompiles that script they
    // are re-bound before the audio thread renders again, under the lock the
    // change keeps; parameters whose control is gone are detached, and their
    // waiting host values with them.
    Module* const hostScript = hostParameterScript_.load(std::memory_order_acquire);
    // The script's definition table and count are taken before the change. Comparing them
    // afterwards shows a recompile that kept the same Script object.
    Param const* const hostTable = hostScript != nullptr ? hostScript->getParameterList() : nullptr;
    int const hostCount = hostScript != nullptr ? hostScript->getParameterCount() : 0;
    bool const done = instrument_->set(path, type, given, true);
    Script* const now = firstScript();
    // moved is true when the first script is now a different object or none, or when the same
    // object has a new definition table or count.
    bool const moved = now != hostScript ||
                       (now != nullptr && (now->getParameterList() != hostTable || now->getParameterCount() != hostCount));
    // When the change left the instrument holding the render lock, the rebind runs under that lock
    // instead of taking it again.
    if (moved && instrument_->holdsRenderLock()) {
        bindTeParams();
    } else if (moved) {
        ScopedRenderLock lock(renderLock_);
        bindTeParams();
    }
    // Called whether or not set succeeded.
    instrument_->exitSet(false, nullptr, path);  // lets go of the lock the change kept
    return done;
}

char const* TEPub::findModulePath(char const* listPath, char const* name) {
    if (instrument_ == nullptr || listPath == nullptr || name == nullptr)
        return nullptr;
    int index = -1;
    Param::Type type = Param::Integer;
    int element = -1, count = 0, definitionCount = 0;
    Module* owner = instrument_->find(listPath, index, type, element, count, definitionCount);
    // The path must name a whole module list, not an element of it.
    if (owner == nullptr || type != Param::Modules || element >= 0)
        return nullptr;
    ParamValue const& list = owner->getParameterValues()[index];
    for (int i = 0; i < list.count; ++i) {
        Module* child = static_cast<Module**>(list.data)[i];
        if (child == nullptr)
            continue;
        // Children without a "Name" parameter or text never match. The first exact match wins.
        int const nameIndex = child->findParameter("Name");
        char const* childName = nameIndex >= 0 ? child->getText(nameIndex) : nullptr;
        if (childName != nullptr && std::strcmp(childName, name) == 0) {
            std::string result(listPath);
            // Trailing slashes are trimmed before the index is appended, for example "zones/" with
            // a match at 2 gives "zones/2".
            while (!result.empty() && result.back() == '/')
                result.pop_back();
            return keepReturnedText(result + "/" + std::to_string(i));
        }
    }
    return nullptr;
}

bool TEPub::setMidiCCAssignment(int controller, char const* path) {
    if (instrument_ == nullptr)
        return false;
    // The audio thread reads the table while it handles controllers; a
    // change must not be seen half made.
    ScopedRenderLock lock(renderLock_);
    // An empty or null path clears an assignment. Controller -1 clears every entry in the local
    // table.
    if (path == nullptr || path[0] == 0) {
        bool const done = instrument_->setMidiCCAssignment(controller, nullptr, 0);
        if (done && controller == -1)
            assignments_.fill(Assignment{});
        else if (done)
            assignments_[size_t(controller)] = Assignment{};
        return done;
    }
    int index = -1;
    Module* module = instrument_->find(path, index);
    if (module == nullptr || index < 0) {
        debugText("Path not found");
        debugText(path);
        return false;
    }
    // The local table records module and index only after the instrument accepted the assignment,
    // and only for controllers inside the table.
    if (!instrument_->setMidiCCAssignment(controller, module, index))
        return false;
    if (controller >= 0 && controller < int(assignments_.size()))
        assignments_[size_t(controller)] = Assignment{module, index};
    return true;
}

int TEPub::assignedIndex(int controller) const {
    // The instrument reports only the module. The parameter index comes from the local table,
    // which must name the same module.
    Module* module = instrument_ ? instrument_->assignedModule(controller) : nullptr;
    if (module == nullptr)
        return -1;
    if (assignments_[size_t(controller)].module == module)
        return assignments_[size_t(controller)].index;
    // A learned assignment moved from the learn entry to its controller.
    if (assignments_[0].module == module)
        return assignments_[0].index;
    return -1;
}

char const* TEPub::getMidiCCAssignment(int controller) {
    // Only controllers 1..119 are looked up.
    if (instrument_ == nullptr || controller < 1 || controller > 119)
        return nullptr;
    int const index = assignedIndex(controller);
    Module* module = instrument_->assignedModule(controller);
    if (module == nullptr || index < 0)
        return nullptr;
    char buffer[1024];
    // The instrument writes the path into a 1024-byte buffer. A negative result means no path, and
    // null is returned.
    if (instrument_->find(buffer, int(sizeof buffer), module, index) < 0)
        return nullptr;
    return keepReturnedText(std::string(buffer));
}

int TEPub::getMidiCCAssignment(char const* path) {
    if (instrument_ == nullptr || path == nullptr)
        return 0;
    int index = -1;
    Module* module = instrument_->find(path, index);
    if (module == nullptr)
        return 0;
    // Returns the lowest controller assigned to this exact module and parameter index, or 0 when
    // there is none.
    for (int controller = 1; controller <= 119; ++controller)
        if (instrument_->assignedModule(controller) == module && assignedIndex(controller) == index)
            return controller;
    return 0;
}

bool TEPub::getWaveformOverview(unsigned char* out, int points, int zoneId, float from, float to, float scale) {
    if (out == nullptr || points <= 0 || !(from < to) || instrument_ == nullptr)
        return false;
    Zone* zone = instrument_->findZone(zoneId);
    Sample* sample = zone ? zone->sample() : nullptr;
    if (sample == nullptr || sample->frames <= 0)
        return false;
    // from and to are fractions of the sample length, rounded to frames. For example, with 1000
    // frames, 0.1..0.5 gives frames 100..500, so at most 400 points fit.
    int const first = int(from * float(sample->frames) + 0.5f);
    int const end = int(to * float(sample->frames) + 0.5f);
    if (end - first < points || first < 0 || end > sample->frames)
        return false;
    // Only data already resident is drawn: an overview never starts a load.
    StreamBuffer* buffer = sample->acquirePreloadBuffer(first);
    if (buffer == nullptr)
        return false;
    bool written = false;
    // The preloaded buffer must reach the last frame asked for; otherwise nothing is drawn.
    if (end <= buffer->endFrame) {
        int const channels = std::max(1, int(sample->channels));
        // Sized for every channel of each frame, with at least one channel.
        std::vector<float> frames(size_t(end - first) * size_t(channels));
        if (buffer->toFloatBuffer(frames.data(), first, end - first, 1.0f)) {
            int size = points;
            // size is passed by reference to Overview::calculate, which writes into out. Success
            // depends only on its result being non-null.
            written = Overview::calculate(frames.data(), int(frames.size()), 32, size, scale, out) != nullptr;
        }
    }
    // Every path that acquired the buffer passes through here to release it.
    buffer->stopPlaying();
    return written;
}

}  // namespace tarvo
