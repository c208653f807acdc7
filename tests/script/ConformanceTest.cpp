// Conformance of the language: small scripts run through the script module,
// with the texts their messages print. Each case names the rule it pins down.
#include <gtest/gtest.h>

#include <string>

#include "ScriptTestSupport.h"

namespace tarvo::testing {
namespace {

// One run: the body compiled and run in on init with the optional defines, its printed messages
// compared as one joined string.
struct Case {
    char const* name;
    std::string body;      // statements of "on init"
    std::string expected;  // message texts joined by "|"
    // Names treated as defined by USE_CODE_IF and USE_CODE_IF_NOT, comma separated as in "A,B";
    // empty leaves every name undefined.
    char const* defines = "";
};

// Concatenates text the given number of times; zero or fewer gives an empty string.
std::string repeated(char const* text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// $v + ($v + (... + $v)) with `values` operands: the stack holds `values` at once.
std::string nestedSum(int values) {
    // For 3 operands the expression grows from "$v" to "$v + ($v)" to "$v + ($v + ($v))"; each
    // addition waits for its parenthesised right side, so every $v is pushed before the first
    // addition runs.
    std::string expression = "$v";
    for (int i = 1; i < values; ++i)
        expression = "$v + (" + expression + ")";
    return expression;
}

// Every comparison in `if` and `while` against `rhs` (a variable or a
// constant: the two compile to different instruction sequences). The ifs test
// 1, 2 and 3 against 2 and print 1 followed by a digit per test; the whiles
// print how often they ran.
std::string comparisonsInConditions(char const* rhs) {
    // # and <> both test inequality and == behaves like =, so their digit strings repeat in
    // ComparisonResults.
    char const* const ops[] = {"=", "#", "<>", "<", "<=", ">", ">=", "=="};
    // $b holds 2, so passing "$b" or "2" as rhs compares against the same value and both cases
    // expect the same results.
    std::string body = "declare $a\ndeclare $b := 2\ndeclare $r\ndeclare $n\n";
    // Each pass multiplies $r by 10 and adds 1 when the test holds, so the digits read $a = 1, 2,
    // 3 from left to right: for <, 1 < 2 gives 11, then 110, then 1100.
    for (char const* op : ops)
        body += std::string("$a := 1\n$r := 1\nwhile $a <= 3\n$r := $r * 10\nif $a ") + op + " " + rhs +
                "\ninc($r)\nend if\ninc($a)\nend while\nmessage($r)\n";
    // from is the start of $a and step the built-in that moves it, chosen so each loop ends: >
    // from 5 with dec runs for 5, 4 and 3 and prints 3, while = from 2 with inc runs once.
    struct Loop {
        char const* op;
        int from;
        char const* step;
    } const loops[] = {{"=", 2, "inc"}, {"#", 0, "inc"}, {"<>", 0, "inc"}, {"<", 0, "inc"},
                       {"<=", 0, "inc"}, {">", 5, "dec"}, {">=", 5, "dec"}, {"==", 2, "inc"}};
    // $n counts passes and is printed after each loop, giving the last eight fields of
    // ComparisonResults.
    for (Loop const& loop : loops)
        body += "$a := " + std::to_string(loop.from) + "\n$n := 0\nwhile $a " + loop.op + " " + rhs + "\n" +
                loop.step + "($a)\ninc($n)\nend while\nmessage($n)\n";
    return body;
}

// = # <> < <= > >= == over 1, 2, 3 against 2, then the while counts.
std::string const ComparisonResults = "1010|1101|1101|1100|1110|1001|1011|1010|1|2|2|2|3|3|4|1";

// ConcatenationIsCutAt126Characters appends ten characters twenty times, yet only 126 remain,
// twelve copies and six more. JumpLimitAllowsExactly999999Jumps runs 999998 passes, whose closing
// jumps plus the loop's exit make 999999. ArrayInitializerRepeatsTheLastValue fills elements past
// the list with its last value, so (1, 2, 3) over five elements prints 12333. ShiftCounts shows
// counts taken modulo 32: 1 << 33 gives 2 and $one << 32 gives 1.
Case const CASES[] = {
    {"PrecedenceMultiplicationFirst", "message(2 + 3 * 4)\nmessage((2 + 3) * 4)", "14|20"},
    {"SubtractionIsLeftAssociative", "message(10 - 4 - 3)\nmessage(100 / 10 / 5)", "3|2"},
    {"ModShareLevelWithMultiply", "message(2 * 3 mod 4)\nmessage(7 mod 4 * 2)", "2|6"},
    {"LogicalOperatorsShareOneLevel", "message(1 = 1 or 0 = 1 and 0 = 1)\nmessage(1 < 2 and 3 > 4)", "0|0"},
    {"ComparisonsGiveZeroOrOne", "message(3 >= 3)\nmessage(3 <= 2)\nmessage(2 # 3)\nmessage(2 <> 2)\nmessage(4 == 4)",
     "1|0|1|0|1"},
    {"BitOperators", "message(12 .and. 10)\nmessage(12 .or. 10)\nmessage(.not. 0)\nmessage(not 0)\nmessage(not 5)",
     "8|14|-1|1|0"},
    {"IntegerWrapAtRunTime", "declare $x := 2147483647\n$x := $x + 1\nmessage($x)\n$x := $x * 2\nmessage($x)",
     "-2147483648|0"},
    {"IntegerWrapWhenFolded", "message(2147483647 + 1)\nmessage(-2147483648 - 1)", "-2147483648|2147483647"},
    {"DivisionAndModuloByZeroGiveZero",
     "declare $z := 0\nmessage(7 / 0)\nmessage(7 mod 0)\nmessage(7 / $z)\nmessage(7 mod $z)", "0|0|0|0"},
    {"DivisionTruncatesTowardZero", "declare $a := -7\nmessage($a / 2)\nmessage($a mod 2)\nmessage(-7 / 2)",
     "-3|-1|-3"},
    {"MinimumDividedByMinusOneIsDefined",
     "declare $a := -2147483648\ndeclare $b := -1\nmessage($a / $b)\nmessage($a mod $b)\n"
     "message(-2147483648 / -1)\nmessage(-2147483648 mod -1)",
     "-2147483648|0|-2147483648|0"},
    {"ShiftCounts",
     "declare $one := 1\nmessage(1 << 33)\nmessage($one << 0)\nmessage($one << -1)\nmessage(-8 >> 1)\n"
     "message(sh_left($one, 4))\nmessage(sh_right(-16, 2))\nmessage($one << 32)",
     "2|1|1|-4|16|-4|1"},
    {"ShiftsOfVariables",
     "declare $x := 5\ndeclare $n := 3\ndeclare $y := -20\nmessage($x << 3)\nmessage($x << $n)\n"
     "message($y >> 2)\nmessage($y >> $n)\nmessage(1 << $n)\nmessage(-64 >> $n)",
     "40|40|-5|-3|8|-8"},
    {"ComparisonsOfTwoVariablesInIfAndWhile", comparisonsInConditions("$b"), ComparisonResults},
    {"ComparisonsOfAVariableWithAConstantInIfAndWhile", comparisonsInConditions("2"), ComparisonResults},
    {"ConcatenationTurnsIntegersIntoText", "message(\"abc\" & 5)\nmessage(1 & 2)\nmessage(\"\" & -2147483648)",
     "abc5|12|-2147483648"},
    {"ConcatenationIsCutAt126Characters",
     "declare @s\ndeclare $i\nwhile $i < 20\n@s := @s & \"0123456789\"\ninc($i)\nend while\nmessage(@s)",
     repeated("0123456789", 12) + "012345"},
    {"StringLiteralEscapedQuote", "declare @s := \"say \\\"hi\\\"\"\nmessage(@s)", "say \"hi\""},
    {"StringVariableComparesItsFirstCharacterCode",
     "declare @s := \"abc\"\nmessage(@s = \"abc\")\nmessage(@s = 97)\ndeclare @e\nmessage(@e = 0)", "0|1|1"},
    {"ArrayInitializerRepeatsTheLastValue",
     "declare %a[5] := (1, 2, 3)\nmessage(%a[0] & %a[1] & %a[2] & %a[3] & %a[4])", "12333"},
    {"ArrayIndexOutsideReadsZeroWritesNothing",
     "declare %a[10] := (7)\n%a[10] := 5\n%a[-1] := 5\nmessage(%a[10])\nmessage(%a[9])\nmessage(num_elements(%a))",
     "0|7|10"},
    {"StringArrays", "declare !names[3] := (\"a\", \"b\")\nmessage(!names[0] & !names[1] & !names[2])\n"
                     "!names[1] := 42\nmessage(!names[1])",
     "abb|42"},
    {"SelectWithRangesAndValues",
     "declare $x := 14\nselect $x\ncase 1 to 10\nmessage(\"small\")\ncase 14\nmessage(\"fourteen\")\nend select\n"
     "select 10\ncase 1 to 10\nmessage(\"upper bound\")\nend select\nselect 1\ncase 1 to 10\nmessage(\"lower\")\n"
     "end select",
     "fourteen|upper bound|lower"},
    {"UnmatchedSelectInsideLoopKeepsTheStackBalanced",
     "declare $i\nwhile $i < 100\nselect $i\ncase 1000\nmessage(\"never\")\nend select\ninc($i)\nend while\n"
     "message(\"done \" & $i)",
     "done 100"},
    {"IfElseIfChain",
     "declare $i\nwhile $i < 4\nif $i = 0\nmessage(\"zero\")\nelse if $i = 1\nmessage(\"one\")\nelse if $i = 2\n"
     "message(\"two\")\nelse\nmessage(\"many\")\nend if\ninc($i)\nend while",
     "zero|one|two|many"},
    {"FunctionsWithExit",
     "declare $x\nfunction show\nmessage(\"a\" & $x)\nif $x = 1\nexit\nend if\nmessage(\"b\" & $x)\nend function\n"
     "call show\n$x := 1\nshow\n$x := 2\nshow()",
     "a0|b0|a1|a2|b2"},
    {"ExitOutsideAFunctionEndsTheCallback", "message(\"before\")\nexit\nmessage(\"after\")", "before"},
    {"FunctionsCallEarlierFunctions",
     "function inner\nmessage(\"inner\")\nend function\nfunction outer\ncall inner\nmessage(\"outer\")\n"
     "end function\ncall outer",
     "inner|outer"},
    {"NestedComments", "{ outer { inner } still a comment }\nmessage(\"ok\") ' trailing comment", "ok"},
    {"CaseInsensitiveVariables", "declare $MyVar := 3\nmessage($MYVAR)\n$myvar := 4\nmessage($MyVar)", "3|4"},
    {"ConditionalCodeNests",
     "USE_CODE_IF(B)\nmessage(\"B\")\nEND_USE_CODE\nUSE_CODE_IF_NOT(A)\nmessage(\"not A\")\nUSE_CODE_IF(B)\n"
     "message(\"inner\")\nEND_USE_CODE\nEND_USE_CODE\nUSE_CODE_IF_NOT(C)\nmessage(\"not C\")\nEND_USE_CODE\n"
     "message(\"end\")",
     "B|not C|end", "A,B"},
    {"ConditionalCodeWithoutDefines", "USE_CODE_IF(A)\nmessage(\"A\")\nEND_USE_CODE\nmessage(\"end\")", "end"},
    {"JumpLimitAllowsExactly999999Jumps",
     "declare $i\nwhile $i < 999998\ninc($i)\nend while\nmessage($i)", "999998"},
    {"TwoStatementsOnOneLine", "declare $a\ndeclare $b\n$a := 1; $b := 2\nmessage($a & $b)", "12"},
    {"UnaryMinus", "declare $x := 5\nmessage($x -1)\nmessage(-$x)\nmessage(3 - -$x)\nmessage(-MARK_3)", "4|-5|8|-4"},
    {"KeywordNeedsAWordBoundary", "declare nothing := 1\ndeclare $a := 6\nmessage(nothing)\nmessage($a.and.3)",
     "1|2"},
    {"LineContinuation", "message(1 + ...\n   2)", "3"},
    {"EngineVariablesAndAliases", "$EVENT_NOTE := 60\nmessage($EVENT_KEY)\nmessage(%KEY_DOWN[200])\n"
                                  "message(num_elements(%CC))",
     "60|0|197"},
    {"NamedConstants", "message(MARK_3)\nmessage(ENGINE_PAR_VOLUME)\nmessage($ALL_GROUPS)\nmessage(KEY_COLOR_WHITE)",
     "4|0|-1|16"},
    {"ConstantsFoldAndKeepTheirValue", "declare const $c := 4\nmessage($c * 2)\nmessage($c)", "8|4"},
    {"PolyphonicVariablesReadZeroInInit", "declare polyphonic $p := 5\n$p := 7\nmessage($p)", "0"},
    {"RandomWithEqualOrReversedBounds",
     "message(random(5, 5))\nmessage(random(7, 3))\ndeclare $r := random(-2147483648, 2147483647)\n"
     "message(in_range(random(10, 12), 10, 12))\n"
     // The full range is not stuck at its low end: draws differ, reach far from
     // it and reach its upper half (a 31-bit draw alone never leaves the lower half).
     "declare $i\ndeclare $d\ndeclare $differ\ndeclare $far\ndeclare $upper\nwhile $i < 32\n"
     "$d := random(-2147483648, 2147483647)\n"
     "if $d # $r\n$differ := 1\nend if\nif $d > -2147418112\n$far := 1\nend if\n"
     "if $d >= 0\n$upper := 1\nend if\ninc($i)\nend while\n"
     "message($differ & $far & $upper)",
     "5|7|1|111"},
    {"SortSearchAndArrayFunctions",
     "declare %a[5] := (3, 1, 4, 1, 5)\nsort(%a, 0)\nmessage(%a[0] & %a[1] & %a[2] & %a[3] & %a[4])\n"
     "sort(%a, 1)\nmessage(%a[0] & %a[1] & %a[2] & %a[3] & %a[4])\nmessage(search(%a, 4))\n"
     "declare %e[0]\nmessage(search(%e, 4))\ndeclare %b[5]\narray_copy(%a, %b)\nmessage(array_equal(%a, %b))\n"
     "message(msb(300) & \" \" & lsb(300))",
     "11345|54311|1|-1|1|2 44"},
    {"IncAndDecOnElements",
     "declare %a[3]\ninc(%a[1])\ninc(%a[1])\ndec(%a[2])\ninc(%a[7])\nmessage(%a[0] & %a[1] & %a[2])", "02-1"},
    {"AbsOfMinimumWraps", "declare $m := -2147483648\nmessage(abs($m))\nmessage(abs(-5))", "-2147483648|5"},
    {"BuiltinWithoutArgumentsInExpressions", "declare $t := ENGINE_UPTIME + 1\nmessage($t - ENGINE_UPTIME)", "1"},
    {"WaitInInitContinues", "wait(1000)\nmessage(\"after\")", "after"},
    {"FifteenStackValuesFit", "declare $v := 1\nmessage(" + nestedSum(15) + ")", "15"},
};

// Parameterised over CASES; each instance is one script run.
class Conformance : public ::testing::TestWithParam<Case> {};

// A case passes only when the script compiles, on init returns 0, and the messages match in order.
TEST_P(Conformance, PrintsTheExpectedMessages) {
    Case const& c = GetParam();
    // Only ConditionalCodeNests sets defines; every other case runs with none.
    RunResult const result = runScript(inInit(c.body), c.defines);
    ASSERT_TRUE(result.compiled) << result.status;
    // 0 marks a run that finished without a run-time error; the error cases below expect -1.
    EXPECT_EQ(result.initResult, 0) << result.status;
    EXPECT_EQ(result.joinedMessages(), c.expected);
}

// Test names come from each case's name, so they must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(Script, Conformance, ::testing::ValuesIn(CASES),
                         [](::testing::TestParamInfo<Case> const& info) { return std::string(info.param.name); });

// Scripts that compile and then stop with a run-time error in "on init".
struct RuntimeErrorCase {
    char const* name;
    // Statements of on init, wrapped by inInit as in the conformance cases.
    std::string body;
    // The exact status text the stopped run leaves behind.
    char const* error;
    // Messages printed before the error, joined by "|"; empty when none.
    std::string messagesBefore;
};

// OneJumpTooMany runs one pass more than the conformance case that just fits, which takes the run
// past 999999 jumps; SixteenStackValues is one operand above FifteenStackValuesFit. The
// initializer cases size the array from a variable, so an over-long list is caught only when the
// run reaches it, and the script still compiles.
RuntimeErrorCase const RUNTIME_ERRORS[] = {
    {"EndlessLoop", "message(\"start\")\nwhile 1 = 1\nend while\nmessage(\"never\")", "Infinite loop?", "start"},
    {"OneJumpTooMany", "declare $i\nwhile $i < 999999\ninc($i)\nend while\nmessage($i)", "Infinite loop?", ""},
    {"SixteenStackValues", "declare $v := 1\nmessage(" + nestedSum(16) + ")", "Stack overflow", ""},
    {"InitializerLongerThanARuntimeSize", "declare $n := 2\ndeclare %b[$n] := (1, 2, 3)", "Too many intializers",
     ""},
    {"InitializerForAnEmptyArray", "declare $n := 0\ndeclare %b[$n] := (1)", "Too many intializers", ""},
};

class RuntimeErrors : public ::testing::TestWithParam<RuntimeErrorCase> {};

// The run must compile and then stop: initResult -1, the given status, and only the messages
// printed before the failing step.
TEST_P(RuntimeErrors, StopTheRunWithTheirMessage) {
    RuntimeErrorCase const& c = GetParam();
    RunResult const result = runScript(inInit(c.body));
    // A compile failure is not a run-time error; its status is printed so the cause is visible.
    ASSERT_TRUE(result.compiled) << result.status;
    EXPECT_EQ(result.initResult, -1);
    EXPECT_EQ(result.status, c.error);
    // EndlessLoop prints "start" before the loop and never reaches "never", so the messages show
    // how far the run got.
    EXPECT_EQ(result.joinedMessages(), c.messagesBefore);
}

INSTANTIATE_TEST_SUITE_P(Script, RuntimeErrors, ::testing::ValuesIn(RUNTIME_ERRORS),
                         [](::testing::TestParamInfo<RuntimeErrorCase> const& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tarvo::testing
