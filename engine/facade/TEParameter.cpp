/*
 * Adapts one engine parameter definition to a host parameter. Construction and rebind copy display
 * data from the definition through describe and refreshRange. Host positions enter through
 * setValue into value_ with hostPending_ set, the engine side collects them with takeHostValue,
 * and syncFromEngine refreshes engine_, the copy getValue reads. bound_, stepped_ and the stepped
 * range are atomics so other threads can read them while the message thread re-binds. Without a
 * definition the parameter is filled through setters, and the text lookups fall back to
 * stepNames_.
 */
#include "engine/facade/TEParameter.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace tarvo {
namespace {

// The length getText uses when asked for a maximum of zero or less.
constexpr int DefaultTextLength = 1000;

// The styles whose display is not a straight line over min..max: the host
// sees the position itself.
bool nonLinearStyle(int32_t style) {
    return style == Param::StyleSquared || style == Param::StyleCubeDb || style == Param::StyleLogTime ||
           style == Param::StyleLogFreq;
}

std::string optionText(Param const& definition, int value) {
    int length = 0;
    // The text is copied with the length the definition reports, and a null text gives an empty
    // string.
    char const* text = definition.intToValueString(value, length);
    return text != nullptr ? std::string(text, size_t(length)) : std::string();
}

}  // namespace

TEParameter::TEParameter(Param const* definition, ParamValue const* value, ChangeCallback callback, char const* label)
    : callback_(std::move(callback)), definition_(definition), descriptor_(value) {
    if (definition_ != nullptr) {
        describe(label);
        // Set only after describe, with release order: a thread that sees it true also sees the
        // stepped range refreshRange stored.
        bound_.store(true, std::memory_order_release);
    }
}

TEParameter::TEParameter(ChangeCallback callback) : callback_(std::move(callback)) {}

int32_t TEParameter::persistenceForControlFlags(uint32_t flags) {
    // A read-only control only shows what the instrument does (the phrase
    // playing, a solo state): storing it would make a restored state save
    // differently once the instrument has played.
    if ((flags & ControlReadOnly) != 0)
        return 0;
    // Without ControlPublished the stored bits still apply. For example, flags 0x14 give 4|2 = 6,
    // and 0x24 give 1|4 = 5.
    int32_t persistence = 0;
    if ((flags & ControlPublished) != 0)
        persistence = PublishedToHost;
    if ((flags & ControlInPresets) != 0)
        persistence |= StoredInPresets;
    if ((flags & ControlInHostState) != 0)
        persistence |= StoredInHostState;
    return persistence;
}

std::string TEParameter::keyFor(char const* definitionName) {
    std::string key = definitionName != nullptr ? definitionName : "";
    for (char& c : key)
        c = c == ' ' ? '_' : char(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

void TEParameter::rebind(Param const* definition, ParamValue const* value, char const* label) {
    // A host value meant for the previous instrument does not carry over.
    // Detached: keeps the engine's last value, read from the copy, since
    // the old definition may be gone already (its script was removed).
    if (definition == nullptr && definition_ != nullptr)
        value_.store(engine_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    // Pending and bound are cleared before the pointers change, so other threads answer from
    // value_ during the swap rather than from the old range.
    hostPending_.store(false, std::memory_order_release);
    bound_.store(false, std::memory_order_release);
    definition_ = definition;
    descriptor_ = value;
    if (definition != nullptr) {
        describe(label);
        bound_.store(true, std::memory_order_release);
    }
}

void TEParameter::describe(char const* label) {
    Param const& def = *definition_;
    key_ = keyFor(def.name);
    // A non-empty label wins over the definition's name, and underscores then show as spaces.
    name_ = label != nullptr && label[0] != 0 ? label : (def.name != nullptr ? def.name : "");
    for (char& c : name_)
        if (c == '_')
            c = ' ';
    unit_ = def.unit != nullptr ? def.unit : "";
    refreshRange();
}

void TEParameter::refreshRange() {
    if (definition_ == nullptr)
        return;
    Param const& def = *definition_;
    minValue_ = float(def.min);
    maxValue_ = float(def.max);
    // The stepped range is stored before the release store of stepped_, so asStored never pairs a
    // new flag with an old range.
    steppedMin_.store(def.type == Param::Integer ? def.min : 0.0, std::memory_order_relaxed);
    steppedMax_.store(def.type == Param::Integer ? def.max : 0.0, std::memory_order_relaxed);
    stepped_.store(def.type == Param::Integer, std::memory_order_release);
    inverted_ = false;
    switch (def.type) {
    case Param::Integer:
        // Counts the whole values from min to max, for example min 0 and max 4 give 5 steps.
        resolution_ = int32_t(std::trunc(def.max - def.min)) + 1;
        defaultValue_ = 0.0f;
        break;
    case Param::Normalized:
        resolution_ = 0;
        defaultValue_ = float(def.def);
        break;
    default:
        resolution_ = 0;
        defaultValue_ = 0.0f;
        break;
    }
    // A Normalized definition with an empty range or a curved style shows 0..1. Any other reversed
    // range is flagged inverted instead.
    if (def.type == Param::Normalized && (def.min == def.max || nonLinearStyle(def.style))) {
        minValue_ = 0.0f;
        maxValue_ = 1.0f;
    } else if (def.min > def.max) {
        inverted_ = true;
    }
    // Only a Normalized default is non-zero. With min 20, max 100 and default 0.25 this gives 40.
    initValue_ = minValue_ + (maxValue_ - minValue_) * defaultValue_;
    syncFromEngine();
    // A host position still waiting keeps value_, so refreshing the range does not lose it.
    if (!hostPending_.load(std::memory_order_acquire))
        value_.store(engine_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    stepNames_.clear();
    if (def.options != nullptr && def.type == Param::Integer)
        for (int32_t step = 0; step < resolution_; ++step)
            stepNames_.push_back(optionText(def, int(def.min) + step));
}

double TEParameter::engineValue(int element) const {
    if (descriptor_ == nullptr || descriptor_->data == nullptr || element < 0 || element >= descriptor_->count)
        return 0.0;
    switch (definition_->type) {
    case Param::Normalized:
    case Param::Real: return static_cast<double const*>(descriptor_->data)[element];
    case Param::Integer: return static_cast<int32_t const*>(descriptor_->data)[element];
    default: return 0.0;
    }
}

float TEParameter::getValueElement(int element) const {
    if (definition_ == nullptr || descriptor_ == nullptr || element < 0 || element >= descriptor_->count)
        return NoElement;
    double const stored = engineValue(element);
    switch (definition_->type) {
    case Param::Normalized: return float(stored);
    case Param::Real:
    case Param::Integer:
        // An empty range (a one-position button) has nothing to normalise.
        if (minValue_ == maxValue_)
            return 0.0f;
        // Maps the engine value onto 0..1 over the display range, for example min 0, max 10 and
        // stored 7 give 0.7.
        return float((stored - minValue_) / (double(maxValue_) - minValue_));
    default: return 0.0f;
    }
}

float TEParameter::getValue() const {
    // Unbound: the last stored position. Pending: that position as the engine will round it.
    // Otherwise: the engine copy.
    if (!bound_.load(std::memory_order_acquire))
        return value_.load(std::memory_order_relaxed);
    if (hostPending_.load(std::memory_order_acquire))
        return asStored(value_.load(std::memory_order_relaxed));
    return engine_.load(std::memory_order_relaxed);
}

float TEParameter::asStored(float position) const {
    // Predicts the engine's rounding of an Integer position. With min 0, max 4 and position 0.6:
    // trunc(2.9) is 2, which gives 0.5.
    float const clamped = std::clamp(position, 0.0f, 1.0f);
    // Copies of the definition's range: other threads read host values
    // while the message thread may be replacing the definition.
    if (!bound_.load(std::memory_order_acquire) || !stepped_.load(std::memory_order_acquire))
        return clamped;
    double const min = steppedMin_.load(std::memory_order_relaxed);
    double const max = steppedMax_.load(std::memory_order_relaxed);
    if (float(min) == float(max))
        return 0.0f;
    double const stored = std::trunc(min) + std::trunc((max - min) * double(clamped) + 0.5);
    // Divides by the float-rounded range, as getValueElement does with minValue_ and maxValue_, so
    // the prediction matches what getValue reports once the engine has taken the value.
    return float((stored - double(float(min))) / (double(float(max)) - double(float(min))));
}

void TEParameter::setValue(float value) {
    // Comparing with getValue means repeating the pending or engine value fires no callback.
    if (std::isnan(value) || value == getValue())
        return;
    value_.store(value, std::memory_order_relaxed);
    hostPending_.store(true, std::memory_order_release);
    if (callback_)
        callback_(this);
}

bool TEParameter::takeHostValue(float& value) {
    if (!hostPending_.load(std::memory_order_acquire))
        return false;
    // Taken before the value is read: a newer value set meanwhile stays pending.
    hostPending_.store(false, std::memory_order_release);
    value = value_.load(std::memory_order_relaxed);
    return true;
}

void TEParameter::syncFromEngine() {
    // Without a definition engine_ mirrors the stored position. NoElement becomes 0.
    float const value = definition_ != nullptr ? getValueElement(0) : value_.load(std::memory_order_relaxed);
    engine_.store(value == NoElement ? 0.0f : value, std::memory_order_relaxed);
}

void TEParameter::setDefaultValue(float value) {
    defaultValue_ = value;
    // The default also becomes the stored position, and hostPending_ is left as it was.
    value_.store(value, std::memory_order_relaxed);
}

std::string TEParameter::getText(float value) const {
    if (definition_ == nullptr) {
        // The position picks a step name, for example max 3 and value 0.5 give step 2. A step past
        // the end gives empty text.
        size_t const step = size_t(std::max(0.0f, std::trunc(value * maxValue_ + 0.5f)));
        return step < stepNames_.size() ? stepNames_[step] : std::string();
    }
    Param const& def = *definition_;
    double stored = value;
    switch (def.type) {
    // Integer positions round to the nearest whole value, for example min 0, max 4 and 0.6 give 2.
    case Param::Integer: stored = std::round(def.min + (def.max - def.min) * double(value)); break;
    // Real values are stored plain: map the position onto the range, or the
    // text would show the position as if it were the value.
    case Param::Real: stored = def.min + (def.max - def.min) * double(value); break;
    // A Normalized position is passed on as the value itself.
    case Param::Normalized: break;
    default: return {};
    }
    // Zero-filled, so a conversion that writes nothing yields empty text.
    char text[64] = {};
    def.valueToString(text, stored);
    return text;
}

std::string TEParameter::getText(float value, int maximumLength) const {
    // A maximum of zero or less falls back to DefaultTextLength.
    return getText(value).substr(0, size_t(maximumLength > 0 ? maximumLength : DefaultTextLength));
}

std::string TEParameter::getPersistentStepName(int step) const {
    if (definition_ == nullptr)
        return step >= 0 && size_t(step) < stepNames_.size() ? stepNames_[size_t(step)] : std::string();
    if (definition_->options == nullptr || definition_->type != Param::Integer)
        return {};
    // For a negative step the current position is mapped onto the range, for example min 0, max 4
    // and 0.75 give option 3.
    int const value = step < 0 ? int(std::lround(definition_->min + (definition_->max - definition_->min) * double(getValue())))
                               : int(definition_->min) + step;
    return optionText(*definition_, value);
}

std::string TEParameter::getStringValue() const {
    if (definition_ == nullptr || definition_->type != Param::String || descriptor_ == nullptr ||
        descriptor_->data == nullptr || descriptor_->count < 1)
        return {};
    // A String parameter's data holds a char pointer, and only the first element is read.
    char const* text = *static_cast<char* const*>(descriptor_->data);
    return text != nullptr ? text : "";
}

float TEParameter::getValueForText(std::string const& text) const {
    // A matching option name gives its index over the name count, for example the third of four
    // names gives 0.5.
    for (size_t i = 0; i < stepNames_.size(); ++i)
        if (stepNames_[i] == text)
            return float(i) / float(stepNames_.size());
    char const* begin = text.c_str();
    char* end = nullptr;
    double const number = std::strtod(begin, &end);
    // Unparsable or infinite text keeps the current value.
    if (end == begin || !std::isfinite(number))
        return getValue();
    // Numbers up to 1, negatives included, are taken as positions. Larger numbers are plain
    // values, for example "5" over 0..10 gives 0.5.
    if (number <= 1.0)
        return float(number);
    return calculateDSPValue(float(number));
}

float TEParameter::calculateDSPValue(float plain) const {
    // An empty or reversed range maps to 0.
    if (minValue_ >= maxValue_)
        return 0.0f;
    return (plain - minValue_) / (maxValue_ - minValue_);
}

int32_t TEParameter::getNumSteps() const {
    // Resolutions of 1 to 999 are reported as step counts, and anything else, including 0, as
    // continuous.
    return resolution_ >= 1 && resolution_ <= 999 ? resolution_ : ContinuousSteps;
}

int32_t TEParameter::getNumElements() const {
    // Without a descriptor the parameter counts as one element.
    return descriptor_ != nullptr ? descriptor_->count : 1;
}

void TEParameter::setFromTEParameter(TEParameter const& other) {
    // Only display data and the stored position are copied. Key, name, persistence, definition and
    // pending state stay.
    minValue_ = other.minValue_;
    maxValue_ = other.maxValue_;
    resolution_ = other.resolution_;
    initValue_ = other.initValue_;
    value_.store(other.value_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    defaultValue_ = other.defaultValue_;
    inverted_ = other.inverted_;
    stepNames_ = other.stepNames_;
}

}  // namespace tarvo
