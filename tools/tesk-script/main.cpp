// tesk-script: compiles and runs instrument scripts outside a host.
//   tesk-script check FILE [--defines "A,B"]   compile; print errors as the engine does
//   tesk-script run FILE [--defines "A,B"]     compile, run "on init", print output and the status
//   tesk-script dump FILE [--defines "A,B"]    the bytecode listing
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "engine/model/Module.h"
#include "engine/model/TextSink.h"
#include "engine/script/Listing.h"
#include "engine/script/Parser.h"
#include "engine/script/Script.h"
#include "engine/script/ScriptInterface.h"

namespace {

using namespace tarvo;

// Stands in for the instrument: scripts read their defines from their parent.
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
        {"Module", nullptr, 0, 0, 0, 0, 1, Param::String, Param::StyleFixed, "ScriptHost", nullptr},
        {"Script Defines", nullptr, 0, 0, 0, 0, 1, Param::String, Param::StylePlain, nullptr, nullptr},
        {nullptr, nullptr, 0, 0, 0, 0, 0, Param::Integer, 0, nullptr, nullptr},
    };
};

int usage() {
    std::fprintf(stderr,
                 "usage: tesk-script check FILE [--defines \"A,B\"]\n"
                 "       tesk-script run FILE [--defines \"A,B\"]\n"
                 "       tesk-script dump FILE [--defines \"A,B\"]\n");
    return 2;
}

bool readFile(char const* path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream content;
    content << in.rdbuf();
    text = content.str();
    return true;
}

// Compiles without running anything; reports like the script module does.
bool compileOnly(std::string const& source, char const* defines, CompiledScript& compiled) {
    ScriptInterface names;
    Parser parser;
    char status[SCRIPT_STRING_BYTES] = {};
    bool const ok = parser.parse(source.c_str(), defines, &names, nullptr, compiled, status);
    if (status[0] != 0)
        debugText(status);
    if (!ok && !source.empty())
        errorText("Script failed to load!");
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return usage();
    std::string const command = argv[1];
    char const* path = argv[2];
    char const* defines = "";
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--defines") == 0 && i + 1 < argc)
            defines = argv[++i];
        else
            return usage();
    }
    std::string source;
    if (!readFile(path, source)) {
        std::fprintf(stderr, "tesk-script: cannot read %s\n", path);
        return 2;
    }
    if (command == "check") {
        CompiledScript compiled;
        return compileOnly(source, defines, compiled) ? 0 : 1;
    }
    if (command == "dump") {
        CompiledScript compiled;
        if (!compileOnly(source, defines, compiled))
            return 1;
        std::fputs(listProgram(compiled).c_str(), stdout);
        return 0;
    }
    if (command == "run") {
        DefinesHost host(defines);
        Script script(&host);
        script.setText(Script::kScript, source.c_str());
        bool const failed = !script.isCompiled() || script.initResult() < 0;
        std::printf("%s\n", script.getStatus());
        return failed ? 1 : 0;
    }
    return usage();
}
