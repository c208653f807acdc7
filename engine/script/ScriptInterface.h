#pragma once
// What the scripts of one instrument share: the engine variables through which
// events reach the scripts, the program-global keys ("pgs_") and the musical
// timing the timing built-ins read. The event layer (event pool, wait queue,
// callbacks per event) builds on this class.
//
// Threads: keys are created while compiling (message thread); the engine
// variables are written by the event layer and read by the VM, both on the
// audio thread.

#include <memory>
#include <string>
#include <vector>

#include "engine/script/Variable.h"

namespace tarvo {

class Script;

class ScriptInterface {
public:
    ScriptInterface();
    ~ScriptInterface();
    ScriptInterface(ScriptInterface const&) = delete;
    ScriptInterface& operator=(ScriptInterface const&) = delete;

    Variable* externVariable(int index);
    // The program-global key of that name (created on first use): an integer
    // array of 256 elements that a string write turns into a string.
    Variable* globalVariable(char const* name, int length);

    // Runs the script's "on init" code to its end and returns the VM result
    // (-1 error, 0 done). Waits inside "on init" do not pause it: the code goes
    // on at once, and the whole of "on init" counts as one run for the jump and
    // work limits, so a waiting loop cannot run forever.
    int initScript(Script* script);

    double beatsPerSecond = 2.0;  // tempo / 60 (120 bpm until the host says otherwise)
    double beatsPerBar = 4.0;

private:
    struct GlobalKey {
        std::string name;
        std::unique_ptr<Variable> variable;
    };

    std::unique_ptr<Variable[]> externs_;
    std::vector<GlobalKey> globalKeys_;
};

constexpr int SCRIPT_GLOBAL_KEY_ELEMENTS = 256;

}  // namespace tarvo
