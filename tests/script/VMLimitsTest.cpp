// The bounds that keep a script from hanging or crashing its host: work per
// run, sorting sorted data, memory, waits and resume positions, stack checks.
#include <gtest/gtest.h>

#include <string>

#include "ScriptTestSupport.h"
#include "engine/script/VM.h"

namespace tarvo::testing {
namespace {

TEST(VMLimits, SortingInALoopIsBoundedWork) {
    // 1000 passes over a 100,000-element array take only 1000 jumps, but far
    // more work than one run may spend.
    ScriptLimits limits;
    limits.maxWorkPerRun = 20000000;
    RunResult const result = runScript(
        inInit("declare %a[100000]\ndeclare $i\nwhile $i < 1000\nsort(%a, $i mod 2)\ninc($i)\nend while\n"
               "message(\"done\")"),
        "", limits);
    ASSERT_TRUE(result.compiled) << result.status;
    EXPECT_EQ(result.initResult, -1);
    EXPECT_EQ(result.status, "Script ran too long");
    EXPECT_EQ(result.joinedMessages(), "");
}

TEST(VMLimits, SortingSortedMillionElementsFinishes) {
    // Sorted and reverse-sorted input: a naive quicksort would recurse a
    // million deep here.
    RunResult const sorted = runScript(inInit(
        "declare %a[1000000] := (5)\n%a[999999] := 7\nsort(%a, 0)\nsort(%a, 1)\n%a[3] := 9\nsort(%a, 1)\n"
        "sort(%a, 0)\nmessage(%a[0] & %a[999998] & %a[999999])"));
    ASSERT_TRUE(sorted.compiled) << sorted.status;
    EXPECT_EQ(sorted.initResult, 0) << sorted.status;
    EXPECT_EQ(sorted.joinedMessages(), "579");
}

TEST(VMLimits, StraightLineCodeCountsAsWork) {
    // Few jumps, many instructions per pass: the work bound ends it.
    std::string body = "declare $i\ndeclare $x\nwhile $i < 900000\n";
    for (int i = 0; i < 40; ++i)
        body += "$x := $x + 1\n";
    body += "inc($i)\nend while\n";
    ScriptLimits limits;
    limits.maxWorkPerRun = 10000000;
    RunResult const result = runScript(inInit(body), "", limits);
    EXPECT_EQ(result.status, "Script ran too long");
}

TEST(VMLimits, ArrayMemoryIsBounded) {
    ScriptLimits limits;
    limits.maxArrayBytes = 1 << 20;
    RunResult const result = runScript(inInit("declare !a[100000]\nmessage(\"never\")"), "", limits);
    EXPECT_EQ(result.status, "Not enough memory");
    RunResult const fits = runScript(inInit("declare !a[1000]\nmessage(\"fits\")"), "", limits);
    EXPECT_EQ(fits.joinedMessages(), "fits");
}

TEST(VMLimits, WaitReturnsTheResumePosition) {
    CapturingSink sink;
    ScriptInterface names;
    CompiledScript compiled;
    std::string status;
    ASSERT_TRUE(compileScript("on note\n message(\"a\")\n wait(250)\n message(\"b\")\n wait(0)\n wait(-5)\n"
                              " message(\"c\")\nend on\n",
                              compiled, status, names));
    VM vm;
    char text[SCRIPT_STRING_BYTES] = {};
    vm.setStatusText(text);
    vm.setProgram(&compiled);
    vm.setInterface(&names);
    int wait = 0;
    int const resume = vm.run(compiled.callbackEntries[1], wait);
    EXPECT_GT(resume, 0);
    EXPECT_EQ(wait, 250);
    EXPECT_EQ(vm.run(resume, wait), 0);  // zero and negative waits do not pause
    EXPECT_EQ(wait, 0);
    // Callback output waits in the message queue until the message thread drains it.
    EXPECT_TRUE(sink.messages.empty());
    EXPECT_EQ(names.drainMessages(), 3);
    ASSERT_EQ(sink.messages.size(), 3u);
    EXPECT_EQ(sink.messages[2], "c");
}

TEST(VMLimits, InvalidStartPositionsAreRefused) {
    ScriptInterface names;
    CompiledScript compiled;
    std::string status;
    ASSERT_TRUE(compileScript("on init\nend on\n", compiled, status, names));
    VM vm;
    char text[SCRIPT_STRING_BYTES] = {};
    vm.setStatusText(text);
    vm.setProgram(&compiled);
    int wait = 0;
    EXPECT_EQ(vm.run(0, wait), -1);
    EXPECT_EQ(vm.run(int(compiled.program.size()), wait), -1);
    EXPECT_STREQ(text, "Illegal instruction");
}

TEST(VMLimits, ZeroArgumentResultIsCheckedAgainstTheStack) {
    // 14 values, then a built-in without arguments whose result is the 15th,
    // then one more: the call itself must be refused at the 16th slot.
    std::string sum = "ENGINE_UPTIME";
    for (int i = 1; i < 16; ++i)
        sum = "$v + (" + sum + ")";
    RunResult const result = runScript(inInit("declare $v\nmessage(" + sum + ")"));
    ASSERT_TRUE(result.compiled) << result.status;
    EXPECT_EQ(result.status, "Stack overflow");
}

}  // namespace
}  // namespace tarvo::testing
