// Throughput of the script VM on its loops: integer arithmetic, array fill and
// sum (counting up, and counting down), string joins. script_vs_lua.sh runs the same loops in Lua 5.4 and
// prints the ratios; the counter "ns_per_loop" is what it compares.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "engine/model/TextSink.h"
#include "engine/script/CompiledScript.h"
#include "engine/script/Parser.h"
#include "engine/script/ScriptInterface.h"
#include "engine/script/VM.h"

namespace {

using namespace tarvo;

constexpr int LOOPS = 300000;  // within the jump limit of one run

// The loop scripts, with the pass count put in.
std::string withLoops(char const* pattern) {
    char text[1024];
    std::snprintf(text, sizeof text, pattern, LOOPS, LOOPS / 2);
    return text;
}

char const* const INTEGER_LOOP =
    "on init\n declare $i\n declare $s\nend on\n"
    "on note\n $i := 0\n $s := 0\n while $i < %1$d\n  $i := $i + 1\n  $s := $s + $i * 3 mod 7\n end while\n"
    "end on\n";

char const* const ARRAY_LOOP =
    "on init\n declare %%a[%1$d]\n declare $i\n declare $s\nend on\n"
    "on note\n $i := 0\n while $i < %2$d\n  %%a[$i] := $i\n  inc($i)\n end while\n"
    " $i := 0\n $s := 0\n while $i < %2$d\n  $s := $s + %%a[$i]\n  inc($i)\n end while\nend on\n";

// The same passes counting down: a shape the whole-loop step does not take, so
// every pass runs step by step.
char const* const ARRAY_LOOP_DOWN =
    "on init\n declare %%a[%1$d]\n declare $i\n declare $s\nend on\n"
    "on note\n $i := %2$d - 1\n while $i >= 0\n  %%a[$i] := $i\n  dec($i)\n end while\n"
    " $i := %2$d - 1\n $s := 0\n while $i >= 0\n  $s := $s + %%a[$i]\n  dec($i)\n end while\nend on\n";

char const* const STRING_LOOP =
    "on init\n declare @s\n declare $i\nend on\n"
    "on note\n $i := 0\n while $i < %1$d\n  @s := \"item \" & $i\n  inc($i)\n end while\nend on\n";

class SilentSink : public ITextSink {
public:
    void debugText(char const*, int) override {}
    void errorText(char const*, int) override {}
};

void runLoop(benchmark::State& state, std::string const& source) {
    SilentSink sink;
    ITextSink* previous = setTextSink(&sink);
    ScriptInterface names;
    CompiledScript compiled;
    Parser parser;
    char status[SCRIPT_STRING_BYTES] = {};
    if (!parser.parse(source.c_str(), "", &names, nullptr, compiled, status)) {
        state.SkipWithError(status);
        setTextSink(previous);
        return;
    }
    VM vm;
    vm.setStatusText(status);
    vm.setProgram(&compiled);
    vm.setInterface(&names);
    int wait = 0;
    vm.run(compiled.callbackEntries[0], wait);
    for (auto _ : state) {
        int const result = vm.run(compiled.callbackEntries[1], wait);
        if (result != 0) {
            state.SkipWithError(status);
            break;
        }
    }
    state.counters["ns_per_loop"] =
        benchmark::Counter(double(state.iterations()) * LOOPS, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    setTextSink(previous);
}

void BM_IntegerLoop(benchmark::State& state) { runLoop(state, withLoops(INTEGER_LOOP)); }
void BM_ArrayFillAndSum(benchmark::State& state) { runLoop(state, withLoops(ARRAY_LOOP)); }
void BM_ArrayFillAndSumDown(benchmark::State& state) { runLoop(state, withLoops(ARRAY_LOOP_DOWN)); }
void BM_StringJoin(benchmark::State& state) { runLoop(state, withLoops(STRING_LOOP)); }

BENCHMARK(BM_IntegerLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArrayFillAndSum)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArrayFillAndSumDown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringJoin)->Unit(benchmark::kMillisecond);

}  // namespace
