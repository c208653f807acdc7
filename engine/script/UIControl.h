#pragma once
// One control a script declares (a declaration with a "ui_" or "prop_"
// built-in). It is owned by its variable and becomes one parameter of the
// script module. The variable holds the control's value; the control keeps the
// range, the normalised value the host sees and the texts the editor shows.
//
// Threads: created while compiling (message thread). The VM updates the value
// side on the audio thread; the host side writes the normalised value and bumps
// the change counter from any thread (single stores).

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/model/Module.h"
#include "engine/script/ScriptLimits.h"

namespace tarvo {

class Script;
struct Variable;

class UIControl : public IMeterControl {
public:
    enum ValueType : int32_t {
        OnOff = 0, Decibels = 1, Linear = 2, Menu = 3, Label = 4, Exponential = 5,
        Squared = 6, Meter = 7, Text = 8, Waveform = 9,
    };
    enum Widget : int32_t {
        NoWidget = 0, Button = 1, Display = 2, Knob = 3, LevelMeter = 5, MenuWidget = 6,
        Slider = 7, Switch = 8, Table = 9, ValueEdit = 10, TextEdit = 11, WaveformWidget = 12,
    };
    static constexpr uint32_t InitialFlags = 54;
    static constexpr uint32_t FlagReadOnly = 8;

    UIControl(Variable* variable, int index, Script* script);
    ~UIControl() override;
    UIControl(UIControl const&) = delete;
    UIControl& operator=(UIControl const&) = delete;

    // The script stored `value` into the variable: the normalised value follows
    // and the host is told when it changed.
    void valueStored(int32_t previous, int32_t value);
    // Bumps the update counter and tells the owning script (which tells the host).
    void meterUpdated();
    // Makes this control the meter of `module` (null detaches): the previous
    // module lets go of it and the history is cleared. Audio thread, or the
    // message thread before audio starts.
    void setMeterModule(Module* module);
    void meteredModuleDestroyed(Module* module) override;
    // The metered module's value of this block: the newest entry of the history.
    void meterValue(float value) override;
    double normalizedFor(int32_t value) const;

    Module* meterModule = nullptr;
    std::vector<double> history;
    ValueType valueType = Linear;
    Widget widget = NoWidget;
    std::string name;  // the variable's name without a leading "$", "%" or "@"
    // Texts built-ins set at run time (possibly on the audio thread): fixed buffers.
    char labelText[SCRIPT_STRING_BYTES] = {};
    char automationName[SCRIPT_STRING_BYTES] = {};
    char helpText[SCRIPT_STRING_BYTES] = {};
    char groupName[SCRIPT_STRING_BYTES] = {};
    char unit[SCRIPT_STRING_BYTES] = {};
    std::vector<std::pair<std::string, int32_t>> valueStrings;
    int32_t minimum = 0, maximum = 0, ratio = 0, defaultValue = 0;
    int32_t displayMinimum = 0, displayMaximum = 0;
    bool visible = true;
    bool mouse = true;
    int32_t midiController = -1;
    uint32_t flags = InitialFlags;
    Variable* variable = nullptr;
    int index = 0;
    double normalized = 0.0;
    int32_t callbackPosition = 0;
    std::atomic<uint32_t> changeCounter{0};
    uint32_t seenCounter = 0;
    int meterHistoryLength = 0;
    int32_t zone = 0;
    // What a waveform control shows (set_waveform): overlay flags and the
    // frame range of the zone's sample (an end of 0 or less: to its end).
    int32_t waveformFlags = 0, waveformStart = 0, waveformEnd = 0;
    Script* script = nullptr;
    std::atomic<uint32_t> updateCounter{0};
    // What the script module's parameter points at: the normalised value of
    // each element of an array control, and the text of a text control.
    std::vector<double> normalizedElements;
    char* textPointer = nullptr;
    bool attachedToBus = false;  // a meter showing a whole output bus
    int32_t outputMeter = 0;     // the host output (1-based) a level meter shows, 0 none
};

}  // namespace tarvo
