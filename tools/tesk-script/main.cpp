// tesk-script: compiles and runs instrument scripts outside a host.
//   tesk-script check FILE [--defines "A,B"]   compile; print errors as the engine does
//   tesk-script run FILE [--defines "A,B"]     compile, run "on init", print output and the status
//   tesk-script dump FILE [--defines "A,B"]    the bytecode listing
//   tesk-script run FILE --notes "t:key:vel:len,..." [--tempo BPM] [--rate HZ] [--seconds S]
//       plays the notes (t and len in samples) through the script in an instrument
//       without samples and prints every note, release and message in time order
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "engine/model/Module.h"
#include "engine/model/TextSink.h"
#include "engine/script/Listing.h"
#include "engine/script/OfflinePlayer.h"
#include "engine/script/Parser.h"
#include "engine/script/Script.h"
#include "engine/script/ScriptInterface.h"
#include "tesk/Version.h"

namespace {

using namespace tarvo;

// Stands in for the instrument: scripts read their defines from their parent.
class DefinesHost : public Module {
public:
    // The host has no parent. The storage table lines up with kParams: index 0 has no storage and
    // index 1 is `definesText`, which is why setText(1) stores the defines.
    explicit DefinesHost(char const* defines) : Module(nullptr) {
        void* const storage[] = {nullptr, &definesText};
        initParams(kParams, storage, false);
        setText(1, defines);
    }
    TextValue definesText;

private:
    // The entry with a null name ends the table.
    static constexpr Param kParams[] = {
        {"Module", nullptr, 0, 0, 0, 0, 1, Param::String, Param::StyleFixed, "ScriptHost", nullptr},
        {"Script Defines", nullptr, 0, 0, 0, 0, 1, Param::String, Param::StylePlain, nullptr, nullptr},
        {nullptr, nullptr, 0, 0, 0, 0, 0, Param::Integer, 0, nullptr, nullptr},
    };
};

// Usage errors exit with 2, keeping them apart from the 1 returned for compile or run failures.
int usage() {
    std::fprintf(stderr,
                 "usage: tesk-script check FILE [--defines \"A,B\"]\n"
                 "       tesk-script run FILE [--defines \"A,B\"]\n"
                 "       tesk-script dump FILE [--defines \"A,B\"]\n"
                 "       tesk-script run FILE --notes \"t:key:vel:len,...\" [--tempo BPM] [--rate HZ] [--seconds S]\n");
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
    // The zeroed buffer means an empty status when the parser writes none.
    char status[SCRIPT_STRING_BYTES] = {};
    bool const ok = parser.parse(source.c_str(), defines, &names, nullptr, compiled, status);
    if (status[0] != 0)
        debugText(status);
    // An empty source that fails gets no load-error line.
    if (!ok && !source.empty())
        errorText("Script failed to load!");
    return ok;
}

// "t:key:vel:len,..." with every number an integer; false on anything else.
bool parseNotes(char const* text, std::vector<OfflinePlayer::Note>& notes) {
    std::string const all(text);
    size_t start = 0;
    // The `<=` lets the item after the last comma be read, as is the whole text when it has no
    // comma; empty items, as in ",,", are skipped.
    while (start <= all.size()) {
        size_t const end = std::min(all.find(',', start), all.size());
        std::string const item = all.substr(start, end - start);
        long long t = 0, len = 0;
        int key = 0, velocity = 0;
        char tail = 0;
        if (!item.empty()) {
            // The trailing %c makes sscanf return 5 when anything follows the length, so
            // "0:60:100:480x" is refused. Keys must be 0..127, velocities 1..127, and times and
            // lengths not negative.
            if (std::sscanf(item.c_str(), "%lld:%d:%d:%lld%c", &t, &key, &velocity, &len, &tail) != 4 || t < 0 ||
                len < 0 || key < 0 || key > 127 || velocity < 1 || velocity > 127)
                return false;
            notes.push_back({t, key, velocity, len});
        }
        // When no comma is found, `end` is the text length, so `start` passes it and the loop
        // ends.
        start = end + 1;
    }
    return true;
}

int playNotes(std::string const& source, char const* defines, std::vector<OfflinePlayer::Note> const& notes,
              double tempo, double rate, double seconds) {
    std::string description = "{ 'Module':'Instrument', 'Script Defines':'";
    // Quotes and backslashes are dropped so the defines cannot end the quoted value.
    for (char const* c = defines; *c != 0; ++c)
        if (*c != '\'' && *c != '\\')
            description += *c;
    description += "' }";
    OfflinePlayer player(description.c_str(), float(rate), tempo);
    // The result of loading the script only changes the exit code; the notes are played either
    // way.
    bool const ok = player.addScript(source);
    player.start();
    int64_t samples = int64_t(seconds * rate);
    // Without a length, the render lasts until the end of the last note plus one second. A note at
    // 1000 lasting 480 samples at 48000 Hz gives 1481 + 48000 = 49481 samples.
    if (seconds <= 0.0) {
        samples = 0;
        for (OfflinePlayer::Note const& note : notes)
            samples = std::max(samples, note.start + note.length + 1);
        samples += int64_t(rate);  // one more second for what the scripts delay
    }
    player.play(notes, samples);
    std::vector<OfflinePlayer::Line> lines = player.lines();
    // A stable sort keeps lines that share a sample in the order the player produced them.
    std::stable_sort(lines.begin(), lines.end(), [](auto const& a, auto const& b) { return a.sample < b.sample; });
    for (OfflinePlayer::Line const& line : lines)
        std::printf("%s\n", line.text.c_str());
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (tesk::printVersionIfAsked(argc, argv, "tesk-script"))
        return 0;
    // At least a command and a file are needed.
    if (argc < 3)
        return usage();
    std::string const command = argv[1];
    char const* path = argv[2];
    char const* defines = "";
    char const* notesText = nullptr;
    double tempo = 120.0, rate = 48000.0, seconds = 0.0;
    // An unknown option, or a known one with no value after it, stops with the usage text. atof
    // gives 0 for text that is not a number, which the tempo and rate checks below then reject.
    for (int i = 3; i < argc; ++i) {
        bool const hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--defines") == 0 && hasValue)
            defines = argv[++i];
        else if (std::strcmp(argv[i], "--notes") == 0 && hasValue)
            notesText = argv[++i];
        else if (std::strcmp(argv[i], "--tempo") == 0 && hasValue)
            tempo = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--rate") == 0 && hasValue)
            rate = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--seconds") == 0 && hasValue)
            seconds = std::atof(argv[++i]);
        else
            return usage();
    }
    // Written as negated ranges so that NaN values fail the checks as well.
    if (!(tempo > 0.0 && tempo <= 1000.0) || !(rate >= 8000.0 && rate <= 384000.0) || !(seconds >= 0.0 && seconds <= 3600.0))
        return usage();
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
    // With --notes, "run" plays through the offline player; without it, "run" only executes "on
    // init" below.
    if (command == "run" && notesText != nullptr) {
        std::vector<OfflinePlayer::Note> notes;
        if (!parseNotes(notesText, notes))
            return usage();
        return playNotes(source, defines, notes, tempo, rate, seconds);
    }
    if (command == "run") {
        DefinesHost host(defines);
        Script script(&host);
        script.setText(Script::kScript, source.c_str());
        // Both a failed compile and a negative init result count as failure; the status is printed
        // either way.
        bool const failed = !script.isCompiled() || script.initResult() < 0;
        std::printf("%s\n", script.getStatus());
        return failed ? 1 : 0;
    }
    // Any other command word ends with the usage text.
    return usage();
}
