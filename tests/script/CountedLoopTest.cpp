// A loop of one element store or sum over an index counting up by one runs its
// passes in one step; the increment that ends other loops runs with their
// closing jump; other frequent sequences run as one step each. Each case runs twice, once as compiled and once with the
// plain instructions only, and both runs must agree on everything a run leaves
// behind: its result, its status text, every variable, and the jumps and work
// it counted. Each case runs again under work limits that stop it at several
// points inside the loop.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "ScriptTestSupport.h"
#include "engine/script/VM.h"

namespace tarvo::testing {
namespace {

struct Outcome {
    int result = 0;
    std::string status;
    std::vector<int32_t> values;  // every integer variable and element, in order
    int jumps = 0;
    int64_t work = 0;
};

// Compiles `body` into "on init" and runs it; without `fused` the VM gets the
// plain instructions only. `fusedLoops` receives how many loops became a
// CountedLoop and how many closing jumps an AddAndJumpToCompare.
Outcome runInit(std::string const& body, bool fused, ScriptLimits const& limits, int* fusedLoops = nullptr) {
    ScriptInterface names;
    CompiledScript compiled;
    std::string status;
    Outcome outcome;
    if (!compileScript(inInit(body), compiled, status, names)) {
        ADD_FAILURE() << status;
        return outcome;
    }
    if (fusedLoops != nullptr) {
        fusedLoops[0] = fusedLoops[1] = 0;
        for (ExecutionStep const& step : compiled.execution) {
            fusedLoops[0] += step.op == int32_t(Fused::CountedLoop) ? 1 : 0;
            fusedLoops[1] += step.op == int32_t(Fused::AddAndJumpToCompare) ? 1 : 0;
        }
    }
    if (!fused)
        compiled.execution.clear();
    CapturingSink sink;
    char text[SCRIPT_STRING_BYTES] = {};
    VM vm;
    vm.setStatusText(text);
    vm.setProgram(&compiled);
    vm.setInterface(&names);
    vm.setLimits(limits);
    int wait = 0;
    outcome.result = vm.run(compiled.callbackEntries[0], wait);
    outcome.status = text;
    for (int v = 0; v < compiled.variableCount; ++v) {
        Variable const& variable = compiled.variables[size_t(v)];
        if (variable.kind == Variable::Integer)
            outcome.values.push_back(variable.scalar);
        else if (variable.kind == Variable::IntegerArray)
            outcome.values.insert(outcome.values.end(), variable.ints, variable.ints + variable.count);
    }
    outcome.jumps = vm.jumpsTaken();
    outcome.work = vm.workDone();
    return outcome;
}

void expectSame(Outcome const& fused, Outcome const& plain, std::string const& where) {
    EXPECT_EQ(fused.result, plain.result) << where;
    EXPECT_EQ(fused.status, plain.status) << where;
    EXPECT_EQ(fused.values, plain.values) << where;
    EXPECT_EQ(fused.jumps, plain.jumps) << where;
    EXPECT_EQ(fused.work, plain.work) << where;
}

struct Case {
    char const* name;
    std::string body;
    int countedLoops;  // loops that become a CountedLoop
    int addAndJumps;   // increments that go with their loop's closing jump
    char const* status; // how the run ends with the default limits
};

std::string const ARRAY = "declare %a[8] := (5, -3, 2147483647, 7, -2147483648, 9, 11, 13)\ndeclare $i\n"
                          "declare $s := 17\ndeclare $v := -4\n";

Case const CASES[] = {
    {"FillWithTheIndex", ARRAY + "while $i < 8\n%a[$i] := $i\ninc($i)\nend while", 1, 0, ""},
    {"FillWithAVariable", ARRAY + "$i := 2\nwhile $i <= 6\n%a[$i] := $v\n$i := $i + 1\nend while", 1, 0, ""},
    {"SumWraps", ARRAY + "while $i < 8\n$s := $s + %a[$i]\ninc($i)\nend while", 1, 0, ""},
    {"Difference", ARRAY + "while $i < 8\n$s := $s - %a[$i]\ninc($i)\nend while", 1, 0, ""},
    {"ProductAndRemainder",
     ARRAY + "while $i < 8\n$s := $s * %a[$i]\ninc($i)\nend while\n$i := 0\n$s := 1000\n"
             "while $i < 8\n$s := $s mod %a[$i]\ninc($i)\nend while",
     2, 0, ""},
    // Outside the array stores change nothing and sums read 0, on both sides.
    {"IndexStartsNegative",
     ARRAY + "$i := -3\nwhile $i < 5\n%a[$i] := $v\ninc($i)\nend while\n$i := -3\n"
             "while $i < 5\n$s := $s + %a[$i]\ninc($i)\nend while",
     2, 0, ""},
    {"BoundPastTheEnd",
     ARRAY + "$i := 5\nwhile $i < 12\n%a[$i] := $i\ninc($i)\nend while\n$i := 3\n"
             "while $i <= 20\n$s := $s - %a[$i]\ninc($i)\nend while",
     2, 0, ""},
    {"IndexNearTheTop",
     ARRAY + "$i := 2147483640\nwhile $i < 2147483647\n$s := $s + %a[$i]\ninc($i)\nend while", 1, 0, ""},
    {"LoopNotEntered", ARRAY + "$i := 8\nwhile $i < 8\n%a[$i] := $i\ninc($i)\nend while", 1, 0, ""},
    {"NestedLoops",
     ARRAY + "declare $j\nwhile $j < 1000\n$i := 0\nwhile $i < 8\n$s := $s + %a[$i]\ninc($i)\nend while\n"
             "inc($j)\nend while",
     1, 1, ""},
    // The jump limit fires inside the loop; before it, an earlier loop has
    // taken jumps of its own.
    {"JumpLimitInsideTheLoop",
     "declare %a[1000000]\ndeclare $i\ndeclare $s\nwhile $i < 1000\n%a[$i] := $i\ninc($i)\nend while\n$i := 0\n"
     "while $i < 1000000\n$s := $s + %a[$i]\ninc($i)\nend while",
     2, 0, "Infinite loop?"},
    // No CountedLoop: the index counts by two, the test is not `<`, a second
    // statement in the body, the index is also the sum; each loop's increment
    // goes with its closing jump.
    {"OtherShapesStayStepwise",
     ARRAY + "while $i < 8\n%a[$i] := $i\n$i := $i + 2\nend while\n$i := 7\nwhile $i > 0\n$s := $s + %a[$i]\n"
             "dec($i)\nend while\nwhile $i < 8\n%a[$i] := $i\ninc($s)\ninc($i)\nend while\n$i := 0\n"
             "while $i < 8\n$i := $i + %a[$i]\ninc($i)\nend while\nmessage($i)",
     0, 4, "15"},
    // The other fused steps inside one loop (lengths 1 to 8 instructions),
    // their work counted by the closing jump.
    {"StepwiseShapesInALoop",
     ARRAY + "while $i < 40\n$i := $i + 1\n$s := $s + $i * 3 mod 7\n$s := $s - $i / 2\n$v := $i * 5 + 1\n"
             "$v := $v + $i * 3\n%a[$i mod 8] := $v\n$s := ($i + 3) * $v\n$v := %a[$i] + 1\n$s := $s + $v\n"
             "inc($v)\ndec($s)\nend while",
     0, 1, ""},
};

void PrintTo(Case const& c, std::ostream* out) { *out << c.name; }

class CountedLoops : public ::testing::TestWithParam<Case> {};

TEST_P(CountedLoops, MatchThePlainInstructions) {
    Case const& c = GetParam();
    int fusedLoops[2] = {-1, -1};
    Outcome const fused = runInit(c.body, true, {}, fusedLoops);
    Outcome const plain = runInit(c.body, false, {});
    EXPECT_EQ(fusedLoops[0], c.countedLoops);
    EXPECT_EQ(fusedLoops[1], c.addAndJumps);
    EXPECT_EQ(plain.status, c.status);
    expectSame(fused, plain, "default limits");
    // Work limits that stop the run at every offset within one pass, early,
    // midway and one unit short of the end.
    std::vector<int64_t> limits;
    for (int64_t k = 0; k < 8; ++k) {
        limits.push_back(plain.work / 2 + k);
        limits.push_back(40 + k);
    }
    limits.push_back(plain.work - 1);
    for (int64_t limit : limits) {
        ScriptLimits tight;
        tight.maxWorkPerRun = limit;
        Outcome const fusedTight = runInit(c.body, true, tight);
        Outcome const plainTight = runInit(c.body, false, tight);
        expectSame(fusedTight, plainTight, "work limit " + std::to_string(limit));
        // One unit short, the run's last jump is over the limit.
        if (limit == plain.work - 1 && plain.result == 0) {
            EXPECT_EQ(fusedTight.status, "Script ran too long");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Script, CountedLoops, ::testing::ValuesIn(CASES),
                         [](auto const& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvo::testing
