// The facade's host parameters: built from the controls of the instrument's
// first script, set from the host, and reported back when the engine changes
// a control itself.

#include <cmath>

#include "engine/facade/TEParameter.h"
#include "engine/facade/TEParameterChangeCallback.h"
#include "engine/facade/TEPub.h"
#include "engine/model/TextSink.h"
#include "engine/script/Script.h"
#include "engine/script/UIControl.h"
#include "engine/voice/Instrument.h"

namespace tarvo {
namespace {

// The first definition of the script module that is a control.
constexpr int FirstControlParameter = Script::kCount;
constexpr int FirstLearnableController = 1;
constexpr int LastLearnableController = 119;

}  // namespace

// Reacts only to changes in the script bound as the host script. It maps the script's parameter
// number to a facade index by subtracting FirstControlParameter; for example, script parameter
// FirstControlParameter + 2 looks up facade index 2. Controls that were not published are not in
// the map, so they return here.
void TEParameterChangeCallback::parameterChanged(Module* module, int index) {
    if (module == nullptr || module != script_)
        return;
    auto const& byIndex = facade_.getParamsByIndex();
    auto const found = byIndex.find(index - FirstControlParameter);
    if (found == byIndex.end())
        return;
    // This thread changed the script: the copy other threads read follows.
    found->second->syncFromEngine();
    // The listener is called after the sync, so it reads the value the engine just set.
    if (TEPub::ParameterChangeListener* listener = facade_.parameterChangeListener())
        listener->parameterChanged(found->second);
}

// bindTeParams expects the render lock to be held. Here it is taken for the whole rebuild.
void TEPub::setupTeParams() {
    // The audio thread reads the maps and the parameters while it renders.
    ScopedRenderLock lock(renderLock_);
    bindTeParams();
}

Script* TEPub::firstScript() const {
    ModuleList* scripts = instrument_ != nullptr ? instrument_->getList(Instrument::kScripts) : nullptr;
    // Null when there is no instrument or no script list. The dynamic_cast also gives null when
    // the first entry is not a Script.
    return scripts != nullptr ? dynamic_cast<Script*>(scripts->at(0)) : nullptr;
}

void TEPub::bindTeParams() {
    // Host values queued for the earlier binding are dropped, so they are never applied to
    // different controls.
    hostValuesPending_.store(false, std::memory_order_release);
    if (parameterCallback_ == nullptr)
        parameterCallback_ = std::make_unique<TEParameterChangeCallback>(*this);
    // The host script stays null while the maps are rebuilt. It is published again, last, once the
    // index table is ready.
    hostParameterScript_.store(nullptr, std::memory_order_release);
    parameterCallback_->setHostParameterScript(nullptr);

    // Parameters handed out for an earlier instrument stay valid objects: a
    // key that comes back is re-bound, the others are detached below.
    std::map<std::string, TEParameter*> previous;
    // previous takes the old key map and paramsByKey_ starts empty. Whatever is still in previous
    // after the loop is detached.
    previous.swap(paramsByKey_);
    paramsByIndex_.clear();

    Script* script = firstScript();
    if (script != nullptr) {
        parameterCallback_->setHostParameterScript(script);
        instrument_->setScriptParameterChangeCallback(parameterCallback_.get());

        Param const* definitions = script->getParameterList();
        ParamValue const* values = script->getParameterValues();
        std::vector<UIControl*> const& controls = script->getUIControls();
        // Definitions and UI controls are paired by position. For example, with kCount + 5
        // parameters and 4 controls, only 4 are published.
        int const count = std::min(script->getParameterCount() - FirstControlParameter, int(controls.size()));
        for (int i = 0; i < count; ++i) {
            Param const* definition = &definitions[FirstControlParameter + i];
            ParamValue const* value = &values[FirstControlParameter + i];
            UIControl const& control = *controls[size_t(i)];
            std::string const key = TEParameter::keyFor(definition->name);
            // Keys must be unique. A later control with the same key is skipped and gets no index.
            if (paramsByKey_.count(key) != 0) {
                debugText("Two script controls share one parameter key; the second is not published:");
                debugText(key.c_str());
                continue;
            }
            TEParameter* parameter = nullptr;
            // Reusing the object keeps any pointer the host holds to it. Erasing it from previous
            // keeps it from being detached below.
            if (auto const old = previous.find(key); old != previous.end()) {
                parameter = old->second;
                previous.erase(old);
                parameter->rebind(definition, value, control.labelText);
            } else {
                // New parameters live in ownedParams_. Their callback marks a host value as
                // pending through hostValueSet.
                ownedParams_.push_back(std::make_unique<TEParameter>(
                    definition, value,
                    [this](TEParameter*) { hostValueSet(); },
                    control.labelText));
                parameter = ownedParams_.back().get();
            }
            // The index is the current map size, so published indexes run 0..n-1 with no gaps,
            // even when controls were skipped.
            int const index = int(paramsByIndex_.size());
            parameter->setIndex(index);
            parameter->setPersistence(TEParameter::persistenceForControlFlags(control.flags));
            // A parameter is automatable only if its persistence includes PublishedToHost.
            parameter->setAutomatable((parameter->getPersistence() & TEParameter::PublishedToHost) != 0);
            bool const learnable =
                control.midiController >= FirstLearnableController && control.midiController <= LastLearnableController;
            // Only controllers 1..119 become default CCs; for example, 0 or 120 gives -1.
            parameter->setDefaultCC(learnable ? control.midiController : -1);
            // Reads the engine's current value before the parameter is published.
            parameter->syncFromEngine();
            paramsByKey_[key] = parameter;
            paramsByIndex_[index] = parameter;
        }
    }
    // Parameters whose key did not come back get a null binding and index -1. They stay owned in
    // ownedParams_, so pointers held elsewhere remain valid objects.
    for (auto& [key, parameter] : previous) {
        parameter->rebind(nullptr, nullptr, nullptr);
        parameter->setIndex(-1);
    }
    // The std::map iterates in index order, so table slot i holds index i. Earlier tables are kept
    // in indexTables_, so a reader still holding an older pointer reads live memory.
    auto table = std::make_unique<std::vector<TEParameter*>>();
    for (auto const& [index, parameter] : paramsByIndex_)
        table->push_back(parameter);
    indexTable_.store(table.get(), std::memory_order_release);
    indexTables_.push_back(std::move(table));
    hostParameterScript_.store(script, std::memory_order_release);
}

std::vector<TEParameter*> TEPub::getParamsInCategory(std::string const& category) const {
    std::vector<TEParameter*> found;
    // Linear scan in index order. Returns an empty vector when no parameter has that category.
    for (auto const& [index, parameter] : paramsByIndex_)
        if (parameter->getCategory() == category)
            found.push_back(parameter);
    return found;
}

bool TEPub::refreshControlRanges() {
    auto* script = static_cast<Script*>(hostParameterScript_.load(std::memory_order_acquire));
    if (script == nullptr)
        return false;
    // This counter check runs without the lock. When nothing has changed since the last call, it
    // returns false at no cost.
    uint32_t const changes = script->rangeChanges.load(std::memory_order_acquire);
    if (changes == script->seenRangeChanges)
        return false;
    // The counter is recorded before the lock is taken. A change arriving after this point bumps
    // the counter again and is handled on the next call.
    script->seenRangeChanges = changes;
    // The audio thread reads the definitions and the script's values while
    // it renders.
    ScopedRenderLock lock(renderLock_);
    // Parameter ranges are refreshed only when the script actually applied new ranges. True is
    // returned only in that case.
    if (!script->applyControlRanges())
        return false;
    for (auto& [index, parameter] : paramsByIndex_)
        parameter->refreshRange();
    return true;
}

void TEPub::setParamInTE(int index, float value) {
    // A parameter detached meanwhile takes the value and sends it nowhere.
    std::vector<TEParameter*> const* table = indexTable_.load(std::memory_order_acquire);
    if (table != nullptr && index >= 0 && size_t(index) < table->size())
        (*table)[size_t(index)]->setValue(value);
}

void TEPub::hostValueSet() {
    // The flag is set before anything else. When audio has started, it is left for a later
    // applyHostValues call.
    hostValuesPending_.store(true, std::memory_order_release);
    if (audioStarted_.load(std::memory_order_acquire))
        return;
    // No audio thread to take it yet: hand it over now.
    ScopedRenderLock lock(renderLock_);
    applyHostValues();
}

void TEPub::applyHostValues() noexcept {
    // The exchange clears the flag atomically. A value set after this point raises the flag again
    // and is taken on the next pass.
    if (!hostValuesPending_.exchange(false, std::memory_order_acq_rel))
        return;
    for (auto& [index, parameter] : paramsByIndex_) {
        float value = 0.0f;
        if (parameter->takeHostValue(value)) {
            applyHostValue(index, value);
            // Re-reads the engine value after applying, so the parameter reports the value the
            // script actually holds.
            parameter->syncFromEngine();
        }
    }
}

void TEPub::applyHostValue(int index, float value) noexcept {
    Module* script = hostParameterScript_.load(std::memory_order_acquire);
    // NaN host values and negative indexes are ignored. The host value is treated as a 0..1
    // position in the definition's range.
    if (script == nullptr || index < 0 || std::isnan(value))
        return;
    int const parameter = FirstControlParameter + index;
    if (parameter >= script->getParameterCount())
        return;
    Param const& definition = script->getParameterList()[parameter];
    double const min = definition.min;
    double const max = definition.max;
    switch (definition.type) {
    // Linear mapping, for example min -12, max 12, value 0.25 gives -6.
    case Param::Real: script->setNumber(parameter, min + (max - min) * double(value)); break;
    case Param::Integer:
        // Rounds to the nearest step above the truncated min. For example, min 0, max 10, value
        // 0.34 gives trunc(3.9) = 3, and 0.36 gives trunc(4.1) = 4.
        script->setNumber(parameter, std::trunc(min) + std::trunc((max - min) * double(value) + 0.5));
        break;
    // Normalized definitions take the host value unchanged. Other types are left alone.
    case Param::Normalized: script->setNumber(parameter, double(value)); break;
    default: break;
    }
}

}  // namespace tarvo
