// The VM runs frequent instruction sequences as single fused steps (a loop's
// test, element loads and stores with the index in a variable, a variable with
// constants, inc/dec). These cases pin the edges where a fused step could part
// from the instructions it replaces: comparisons at the extremes, both ends of
// an array, wrapping, the run limits and the stack bound.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "ScriptTestSupport.h"

namespace tarvo::testing {
namespace {

// Every comparison of a variable with a constant, at and around the extremes:
// one digit per (operator, constant), one message per value.
TEST(FusedSteps, ComparisonsWithConstantsAtTheExtremes) {
    int64_t const values[] = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX - 1, INT32_MAX};
    int64_t const constants[] = {INT32_MIN, INT32_MIN + 1, 0, INT32_MAX - 1, INT32_MAX};
    char const* const ops[] = {"=", "#", "<", "<=", ">", ">="};
    std::string body = "declare $x\ndeclare @s\n";
    std::string expected;
    for (int64_t x : values) {
        body += "$x := " + std::to_string(x) + "\n@s := \"\"\n";
        std::string digits;
        for (char const* op : ops) {
            for (int64_t k : constants) {
                body += std::string("if $x ") + op + " " + std::to_string(k) +
                        "\n@s := @s & \"1\"\nelse\n@s := @s & \"0\"\nend if\n";
                std::string const name = op;
                bool const holds = name == "=" ? x == k : name == "#" ? x != k : name == "<" ? x < k
                                 : name == "<=" ? x <= k : name == ">" ? x > k : x >= k;
                digits += holds ? "1" : "0";
            }
        }
        body += "message(@s)\n";
        expected += (expected.empty() ? "" : "|") + digits;
    }
    RunResult const result = runScript(inInit(body));
    ASSERT_TRUE(result.compiled) << result.status;
    EXPECT_EQ(result.initResult, 0) << result.status;
    EXPECT_EQ(result.joinedMessages(), expected);
}

// Division and remainder by a constant run by multiplication: every sign and
// extreme of dividend and divisor against the rule (toward zero, the sign of
// the dividend, INT_MIN / -1 wraps, mod -1 is 0).
TEST(FusedSteps, DivisionByConstantsAtTheExtremes) {
    int64_t const values[] = {INT32_MIN, INT32_MIN + 1, -1000001, -7, -1, 0, 1, 6, 7, 1000001, INT32_MAX};
    int64_t const divisors[] = {INT32_MIN, -1000003, -7, -2, -1, 2, 3, 7, 10, 1000003, INT32_MAX};
    auto wrap = [](int64_t v) { return int64_t(int32_t(uint32_t(uint64_t(v)))); };
    std::string body = "declare $x\n";
    std::string expected;
    for (int64_t x : values) {
        body += "$x := " + std::to_string(x) + "\n";
        for (int64_t k : divisors) {
            body += "message(($x / " + std::to_string(k) + ") & \",\" & ($x mod " + std::to_string(k) + "))\n";
            expected += (expected.empty() ? "" : "|") + std::to_string(wrap(x / k)) + "," +
                        std::to_string(k == -1 ? 0 : x % k);
        }
    }
    RunResult const result = runScript(inInit(body));
    ASSERT_TRUE(result.compiled) << result.status;
    EXPECT_EQ(result.initResult, 0) << result.status;
    EXPECT_EQ(result.joinedMessages(), expected);
}

struct Case {
    char const* name;
    std::string body;
    std::string expected;
};

Case const CASES[] = {
    // Stores, loads and sums with the index in a variable: one past each end is
    // ignored on store and reads 0; the first and last elements are reached.
    {"ElementStoreAtBothEnds",
     "declare %a[4] := (10, 20, 30, 40)\ndeclare $i\ndeclare $v := 7\n"
     "$i := -1\n%a[$i] := $v\n$i := 0\n%a[$i] := $v\n$i := 3\n%a[$i] := $v\n$i := 4\n%a[$i] := $v\n"
     "$i := -2147483648\n%a[$i] := $v\n"
     "message(%a[0] & \",\" & %a[1] & \",\" & %a[2] & \",\" & %a[3])",
     "7,20,30,7"},
    {"ElementLoadAtBothEnds",
     "declare %a[4] := (10, 20, 30, 40)\ndeclare $i\n"
     "$i := -1\nmessage(%a[$i])\n$i := 0\nmessage(%a[$i])\n$i := 3\nmessage(%a[$i])\n$i := 4\nmessage(%a[$i])",
     "0|10|40|0"},
    {"ElementSumAtBothEnds",
     "declare %a[4] := (10, 20, 30, 40)\ndeclare $i\ndeclare $s := 1\n"
     "$i := -1\n$s := $s + %a[$i]\n$i := 0\n$s := $s + %a[$i]\n$i := 3\n$s := $s - %a[$i]\n$i := 4\n"
     "$s := $s + %a[$i]\nmessage($s)",
     "-29"},
    {"FillAndSumLoopsCoverTheWholeArray",
     "declare %a[100]\ndeclare $i\ndeclare $s\n"
     "while $i < 100\n%a[$i] := $i\ninc($i)\nend while\n"
     "$i := 0\nwhile $i < 100\n$s := $s + %a[$i]\ninc($i)\nend while\nmessage($s & \" \" & %a[99])",
     "4950 99"},
    // Wrapping at 32 bits in the fused arithmetic: 2147483647 * 3 wraps to
    // 2147483645, which is 6 mod 7; the sum wraps past the top.
    {"FusedArithmeticWraps",
     "declare %a[2] := (1, -1)\ndeclare $i\ndeclare $x := 2147483647\ndeclare $s := 2147483647\n"
     "message($x * 3 mod 7)\n$s := $s + %a[$i]\nmessage($s)\n$i := 1\n$s := $s + %a[$i]\nmessage($s)\n"
     "inc($x)\nmessage($x)\ndec($x)\nmessage($x)\n$x := -2147483648\nmessage($x / -1 + 0)\nmessage($x mod -1)",
     "6|-2147483648|2147483647|-2147483648|2147483647|-2147483648|0"},
    // v := v op (w op k [op k2]), wrapping, with w the same variable as v too.
    {"UpdateWithConstantsWraps",
     "declare $s := 2147483647\ndeclare $x := 5\n$s := $s + $x * 3 mod 7\nmessage($s)\n$s := $s - $x / 2\n"
     "message($s)\n$s := $s * $x - 1\nmessage($s)\n$s := $s + $s * 2\nmessage($s)",
     "-2147483648|2147483646|2147483637|2147483615"},
    // The jump limit counts a loop's closing jump and its exit exactly as before.
    {"ArrayLoopAtTheJumpLimit",
     "declare %a[10]\ndeclare $i\ndeclare $s\nwhile $i < 999998\n%a[$i mod 10] := $i\n$s := $s + %a[$i]\n"
     "inc($i)\nend while\nmessage($s & \" \" & %a[9])",
     "45 999989"},
};

class FusedStepResults : public ::testing::TestWithParam<Case> {};

TEST_P(FusedStepResults, MatchTheInstructionsTheyReplace) {
    Case const& c = GetParam();
    RunResult const result = runScript(inInit(c.body));
    ASSERT_TRUE(result.compiled) << result.status;
    EXPECT_EQ(result.initResult, 0) << result.status;
    EXPECT_EQ(result.joinedMessages(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Script, FusedStepResults, ::testing::ValuesIn(CASES),
                         [](auto const& info) { return std::string(info.param.name); });

TEST(FusedSteps, ArrayLoopsStopAtTheRunLimits) {
    RunResult const jumps = runScript(inInit("declare %a[10]\ndeclare $i\nwhile $i < 999999\n%a[$i mod 10] := $i\n"
                                             "inc($i)\nend while\nmessage(\"never\")"));
    EXPECT_EQ(jumps.status, "Infinite loop?");
    EXPECT_EQ(jumps.joinedMessages(), "");

    // Declaring the array charges 100,000 units; the loop needs 700,000 more.
    ScriptLimits limits;
    limits.maxWorkPerRun = 150000;
    RunResult const work = runScript(inInit("declare %a[100000]\ndeclare $i\ndeclare $s\nwhile $i < 100000\n"
                                            "$s := $s + %a[$i]\ninc($i)\nend while\nmessage(\"never\")"),
                                     "", limits);
    EXPECT_EQ(work.status, "Script ran too long");
    EXPECT_EQ(work.joinedMessages(), "");
}

// A fused step that pushes values is bound by the stack like the pushes it
// replaces: 15 values at once fit, 16 overflow.
TEST(FusedSteps, PushesAreBoundByTheStack) {
    auto nested = [](int outer, char const* inner) {
        std::string expression = inner;
        for (int i = 0; i < outer; ++i)
            expression = "$v + (" + expression + ")";
        return inInit("declare %a[2] := (5, 6)\ndeclare $i := 1\ndeclare $v := 1\nmessage(" + expression + ")");
    };
    // `$i * 3` pushes two values, `%a[$i]` one.
    RunResult const fits = runScript(nested(13, "$i * 3"));
    EXPECT_EQ(fits.joinedMessages(), "16");
    RunResult const over = runScript(nested(14, "$i * 3"));
    EXPECT_EQ(over.status, "Stack overflow");
    RunResult const elementFits = runScript(nested(14, "%a[$i]"));
    EXPECT_EQ(elementFits.joinedMessages(), "20");
    RunResult const elementOver = runScript(nested(15, "%a[$i]"));
    EXPECT_EQ(elementOver.status, "Stack overflow");
}

}  // namespace
}  // namespace tarvo::testing
