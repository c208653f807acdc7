#pragma once
// Helpers for the script tests: a stand-in parent that carries the defines
// text, a text sink that captures what the engine prints, and one call that
// compiles a script and runs its "on init" code.

#include <string>
#include <vector>

#include "engine/model/Module.h"
#include "engine/model/TextSink.h"
#include "engine/script/CompiledScript.h"
#include "engine/script/Parser.h"
#include "engine/script/Script.h"
#include "engine/script/ScriptInterface.h"

namespace tarvo::testing {

class CapturingSink : public ITextSink {
public:
    CapturingSink() { previous_ = setTextSink(this); }
    ~CapturingSink() override { setTextSink(previous_); }
    void debugText(char const* text, int line) override {
        if (line >= 0)
            messages.emplace_back(text);
        else
            other.emplace_back(text);
    }
    void errorText(char const* text, int) override { errors.emplace_back(text); }

    std::vector<std::string> messages;  // message/print texts (they carry a line)
    std::vector<std::string> other;     // status texts printed without a line
    std::vector<std::string> errors;

private:
    ITextSink* previous_ = nullptr;
};

class DefinesHost : public Module {
public:
    explicit DefinesHost(char const* defines) : Module(nullptr) {
        void* const storage[] = {nullptr, &definesText};
        initParams(kParams, storage, false);
        setText(1, defines);
    }
    TextValue definesText;

private:
    static constexpr Param kParams[] = {
        {"Module", nullptr, 0, 0, 0, 0, 1, Param::String, Param::StyleFixed, "ScriptTestHost", nullptr},
        {"Script Defines", nullptr, 0, 0, 0, 0, 1, Param::String, Param::StylePlain, nullptr, nullptr},
        {nullptr, nullptr, 0, 0, 0, 0, 0, Param::Integer, 0, nullptr, nullptr},
    };
};

struct RunResult {
    bool compiled = false;
    int initResult = 0;
    std::string status;
    std::vector<std::string> messages;
    std::string joinedMessages() const {
        std::string out;
        for (std::string const& message : messages)
            out += (out.empty() ? "" : "|") + message;
        return out;
    }
};

// Compiles `source` in a script module and runs "on init".
inline RunResult runScript(std::string const& source, char const* defines = "", ScriptLimits limits = {}) {
    CapturingSink sink;
    DefinesHost host(defines);
    Script script(&host);
    script.setLimits(limits);
    script.setText(Script::kScript, source.c_str());
    RunResult result;
    result.compiled = script.isCompiled();
    result.initResult = script.initResult();
    result.status = script.getStatus();
    result.messages = sink.messages;
    return result;
}

// Wraps statements in "on init" ... "end on".
inline std::string inInit(std::string const& body) {
    return "on init\n" + body + "\nend on\n";
}

// Compiles only; the status (error with line) goes into `status`.
inline bool compileScript(std::string const& source, CompiledScript& compiled, std::string& status,
                          ScriptInterface& names, char const* defines = "", ScriptLimits limits = {}) {
    CapturingSink sink;
    Parser parser(limits);
    char text[SCRIPT_STRING_BYTES] = {};
    bool const ok = parser.parse(source.c_str(), defines, &names, nullptr, compiled, text);
    status = text;
    return ok;
}

}  // namespace tarvo::testing
