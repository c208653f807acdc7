#pragma once
// One host parameter: a control of the instrument's first script, seen the way
// a plug-in host sees parameters (a normalised value 0..1, a display range, a
// step count with option names, a default, persistence and automation flags, a
// default MIDI controller). The facade builds them after each instrument load
// and owns them; the plug-in wraps each in a parameter of its own.
//
// Threads: built and re-bound on the message thread while the facade holds
// the render lock. setValue and getValue may be called from any thread: a
// host value waits in an atomic until the audio thread hands it to the engine
// (takeHostValue), and getValue reads an atomic copy of the engine's value
// that the thread changing the engine refreshes (syncFromEngine), so no
// thread but the engine's own ever touches the script's memory. Everything
// else is read-only after set-up.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/model/Param.h"

namespace tarvo {

class TEParameter {
public:
    using ChangeCallback = std::function<void(TEParameter*)>;

    // Bits of the persistence flags, as the plug-in reads them.
    static constexpr int32_t PublishedToHost = 1;
    static constexpr int32_t StoredInHostState = 2;
    static constexpr int32_t StoredInPresets = 4;
    // Flags of a script control that decide the persistence.
    static constexpr uint32_t ControlReadOnly = 0x08;
    static constexpr uint32_t ControlInPresets = 0x04;
    static constexpr uint32_t ControlInHostState = 0x10;
    static constexpr uint32_t ControlPublished = 0x20;
    // What getValueElement answers for an element the definition does not have.
    static constexpr float NoElement = -4711.0f;
    static constexpr int32_t ContinuousSteps = 2147483647;

    // A parameter over an engine definition and its value descriptor; `label`
    // (may be null or empty) replaces the definition's name for display.
    TEParameter(Param const* definition, ParamValue const* value, ChangeCallback callback, char const* label);
    // A parameter without definition (persistence 7, no controller), filled
    // through the setters.
    explicit TEParameter(ChangeCallback callback);
    TEParameter(TEParameter const&) = delete;
    TEParameter& operator=(TEParameter const&) = delete;

    // The persistence a script control's flags give.
    static int32_t persistenceForControlFlags(uint32_t controlFlags);
    // "Kick Volume" -> "kick_volume".
    static std::string keyFor(char const* definitionName);

    // The engine value, normalised (the stored value without a definition);
    // a host value not yet handed to the engine, as the engine will store it.
    float getValue() const;
    // Stores a new position for the engine and calls the change callback; an
    // equal value does nothing.
    void setValue(float value);
    // Engine side (the thread that may change the engine's values, holding
    // the render lock while audio runs): the host position waiting, once.
    bool takeHostValue(float& value);
    // Engine side: refreshes the copy getValue reads from the engine.
    void syncFromEngine();
    // The position last given to setValue (what the change callback sends).
    float storedValue() const { return value_.load(std::memory_order_relaxed); }
    // Element i of an array definition, normalised, read from the engine
    // (engine side, or while audio is stopped); NoElement outside it.
    float getValueElement(int element) const;
    std::string getText(float value) const;
    std::string getText() const { return getText(getValue()); }
    std::string getText(float value, int maximumLength) const;
    // The option text of value `step` (of the current value when step < 0).
    std::string getPersistentStepName(int step) const;
    std::string getStringValue() const;
    float getValueForText(std::string const& text) const;
    int32_t getNumSteps() const;
    int32_t getNumElements() const;
    float currentUIValue() const { return minValue_ + (maxValue_ - minValue_) * value_.load(std::memory_order_relaxed); }
    float calculateDSPValue(float plain) const;
    void setUIValue(float plain) { setValue(calculateDSPValue(plain)); }

    float getDefaultValue() const { return defaultValue_; }
    float getMinValue() const { return minValue_; }
    float getMaxValue() const { return maxValue_; }
    int32_t getResolution() const { return resolution_; }
    float getInitValue() const { return initValue_; }
    int32_t getPersistence() const { return persistence_; }
    int32_t getDefaultCC() const { return defaultCC_; }
    int32_t getIndex() const { return index_; }
    std::string const& getKey() const { return key_; }
    std::string const& getName() const { return name_; }
    std::string getName(int maximumLength) const { return name_.substr(0, size_t(std::max(maximumLength, 0))); }
    std::string const& getCategory() const { return category_; }
    std::string const& getLabel() const { return unit_; }
    std::string const& getUnit() const { return unit_; }
    std::vector<std::string> const& getStepNames() const { return stepNames_; }
    bool isAutomatable() const { return automatable_; }
    bool isInverted() const { return inverted_; }
    Param const* definition() const { return definition_; }

    void setIndex(int32_t index) { index_ = index; }
    void setKey(std::string key) { key_ = std::move(key); }
    void setName(std::string name) { name_ = std::move(name); }
    void setCategory(std::string category) { category_ = std::move(category); }
    void setUnit(std::string unit) { unit_ = std::move(unit); }
    void setMinValue(float value) { minValue_ = value; }
    void setMaxValue(float value) { maxValue_ = value; }
    void setResolution(int32_t resolution) { resolution_ = resolution; }
    void setDefaultValue(float value);
    void setInitValue(float value) { initValue_ = value; }
    void setAutomatable(bool automatable) { automatable_ = automatable; }
    void setPersistence(int32_t persistence) { persistence_ = persistence; }
    void setDefaultCC(int32_t controller) { defaultCC_ = controller; }
    void setStepNames(std::vector<std::string> names) { stepNames_ = std::move(names); }
    void setFromTEParameter(TEParameter const& other);

    // Points the parameter at a new definition of the same key after an
    // instrument swap, so objects handed out earlier stay valid. Null detaches
    // it: it then keeps its last value and sets nothing in the engine.
    void rebind(Param const* definition, ParamValue const* value, char const* label);
    // Re-reads range, steps and default from the definition after the engine
    // changed them (message thread); name, key and flags stay.
    void refreshRange();

private:
    void describe(char const* label);
    double engineValue(int element) const;
    // The normalised value the engine will hold after taking `position`.
    float asStored(float position) const;

    std::string key_;
    std::string name_;
    std::string unit_;
    std::string category_;
    std::vector<std::string> stepNames_;
    int32_t persistence_ = PublishedToHost | StoredInHostState | StoredInPresets;
    bool automatable_ = true;
    bool inverted_ = false;
    int32_t defaultCC_ = -1;
    float minValue_ = 0.0f;
    float maxValue_ = 1.0f;
    int32_t resolution_ = 0;
    float initValue_ = 0.0f;
    std::atomic<float> value_{0.0f};
    std::atomic<float> engine_{0.0f};
    std::atomic<bool> hostPending_{false};
    float defaultValue_ = 0.0f;
    // What setValue and getValue need from the definition, as copies other
    // threads may read while the message thread re-binds the parameter.
    std::atomic<bool> bound_{false};
    std::atomic<bool> stepped_{false};  // an Integer definition: host values land on its steps
    std::atomic<double> steppedMin_{0.0};
    std::atomic<double> steppedMax_{0.0};
    int32_t index_ = -1;
    ChangeCallback callback_;
    Param const* definition_ = nullptr;
    ParamValue const* descriptor_ = nullptr;
};

}  // namespace tarvo
