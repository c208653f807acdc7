// Every compile error with its exact text and line, as the status text shows it.
#include <gtest/gtest.h>

#include <string>

#include "ScriptTestSupport.h"
#include "engine/model/ModuleFactory.h"

namespace tarvo::testing {
namespace {

// One compile-error case: the source text to compile and the exact status it must produce. The
// name also becomes the test's parameter name at instantiation, so each name must be unique and
// usable as a gtest name.
struct ErrorCase {
    char const* name;
    std::string source;
    std::string status;  // message " at line " N
};

std::string nestedIfs(int depth) {
    std::string body = "on init\n";
    for (int i = 0; i < depth; ++i)
        body += "if 1 = 1\n";
    for (int i = 0; i < depth; ++i)
        body += "end if\n";
    return body + "end on\n";
}

ErrorCase const ERRORS[] = {
    {"UnexpectedCharacter", "on init\n  declare $x\n  $x := 1 ? 2\nend on", "Unexpected character at line 3"},
    {"MissingQuote", "on init\n  message(\"abc)\nend on", "Missing \" at line 2"},
    {"CallOfFunctionDefinedLater", "on init\n  call later\nend on\nfunction later\nend function",
     "Undefined function at line 2"},
    {"FunctionInsideFunction", "function a\nfunction b\nend function\nend function", "Expected end function at line 2"},
    {"UnclosedFunction", "on init\nend on\nfunction a\n  message(\"x\")\n", "Expected end function at line 3"},
    {"EndFunctionWithoutFunction", "on init\nend on\nend function", "Unexpected end function at line 3"},
    {"PgsWithoutKey", "on init\n  pgs_create_key(5, 1)\nend on", "Expected PGS key at line 2"},
    {"DeclareOfAPlainFunction", "on init\n  declare ignore_controller\nend on", "Unexpected function at line 2"},
    {"DeclareWithoutName", "on init\n  declare 5\nend on", "Expected variable name at line 2"},
    {"DeclareOfAnEngineVariable", "on init\n  declare $EVENT_NOTE\nend on", "Expected variable name at line 2"},
    {"UnknownIdentifier", "on init\n  declare $x\n  $y := 1\nend on", "Unknown identifier at line 3"},
    {"SyntaxErrorAfterOperator", "on init\n  declare $x\n  $x := 1 +\nend on", "Syntax Error at line 3"},
    {"SyntaxErrorTwoOperands", "on init\n  declare $x\n  $x := 1 2\nend on", "Syntax Error at line 3"},
    {"ValueOfAFunctionWithoutResult", "on init\n  declare $x\n  $x := message(\"a\")\nend on",
     "Function does not return a value at line 3"},
    {"CallWithoutParentheses", "on init\n  message \"a\"\nend on", "Missing ( at line 2"},
    {"CallWithoutClosingParenthesis", "on init\n  message(\"a\"\nend on", "Missing ) at line 2"},
    {"ClosingBracketWithoutOpening", "on init\n  declare $x\n  $x := 1]\nend on", "Missing ] at line 3"},
    {"UnclosedIndexInAssignment", "on init\n  declare %a[3]\n  %a[1 := 2\nend on", "Missing ] at line 3"},
    {"UnclosedParenthesis", "on init\n  declare $x\n  $x := (1 + 2\nend on", "Unexpected ) at line 3"},
    {"UnclosedIndex", "on init\n  declare %a[3]\n  declare $x\n  $x := %a[1 + 2\nend on", "Unexpected ] at line 4"},
    {"ControlInsideACall", "on init\n  message(ui_button)\nend on", "Unexpected ui control at line 2"},
    {"TooFewArguments", "on init\n  declare $x\n  $x := sh_left(1)\nend on", "Expected 2 arguments at line 3"},
    {"TooManyArgumentsForOne", "on init\n  declare $x\n  $x := abs(1, 2)\nend on", "Expected 1 argument at line 3"},
    {"ThreeArgumentsExpected", "on init\n  declare $x\n  $x := in_range(1, 2)\nend on",
     "Expected 3 arguments at line 3"},
    {"EmptyArgument", "on init\n  declare $x\n  $x := sh_left(1, )\nend on", "Expected 2 arguments at line 3"},
    {"EndOnWithOpenBlock", "on init\n  if 1 = 1\nend on", "Missing 'end' at line 3"},
    {"ScriptEndsWithOpenBlock", "on init\n  while 1 = 1\n", "Missing 'end' at line 2"},
    {"NextCallbackWithoutEndOn", "on init\n  message(\"a\")\non note\nend on", "Missing 'end' at line 3"},
    {"AssignmentToConst", "on init\n  declare const $c := 1\n  $c := 2\nend on", "Value is const at line 3"},
    {"IncrementOfConst", "on init\n  declare const $c := 1\n  inc($c)\nend on", "Value is const at line 3"},
    {"AssignmentWithoutEquals", "on init\n  declare $x\n  $x 5\nend on", "Expected = at line 3"},
    {"EmptyInitializerValue", "on init\n  declare %a[3] := (1, , 2)\nend on", "Expected initializer value at line 2"},
    {"EndIfWithoutIf", "on init\n  end if\nend on", "No 'if' to end at line 2"},
    {"EndWhileWithoutWhile", "on init\n  end while\nend on", "No 'while' to end at line 2"},
    {"EndSelectWithoutSelect", "on init\n  end select\nend on", "No 'select' to end at line 2"},
    {"SelectWithoutCase", "on init\n  select 1\n  message(\"a\")\n  end select\nend on",
     "Expected case statement at line 3"},
    {"EndOfNothing", "on init\n  end\nend on", "Type of end not specified at line 2"},
    {"EndOfUnknownBlock", "on init\n  end foo\nend on", "Type of end not specified at line 2"},
    {"NoStatement", "on init\n  5\nend on", "Expected a statement at line 2"},
    {"ElseWithoutIf", "on init\n  else\nend on", "Expected a statement at line 2"},
    {"ArrayInitializerLongerThanTheArray", "on init\n  declare %a[2] := (1, 2, 3)\nend on",
     "Too many intializers at line 2"},
    {"ScalarInitialisedWithAList", "on init\n  declare $x := (1, 2)\nend on", "Too many intializers at line 2"},
    {"StringInitialisedWithAList", "on init\n  declare @s := (\"a\", \"b\")\nend on",
     "Too many intializers at line 2"},
    {"DeclarationOutsideInit", "on init\nend on\non note\n  declare $x\nend on", "Declaration outside on init at line 4"},
    {"DuplicateDeclaration", "on init\n  declare $x\n  declare $X\nend on", "Variable already declared at line 3"},
    {"ExcludedCodeNeverEnds", "on init\nUSE_CODE_IF(NOPE)\n  message(\"x\")\nend on",
     "Missing END_USE_CODE at line 2"},
    {"UnknownCallback", "on nothing_at_all\nend on", "Unknown callback at line 1"},
    {"TooDeeplyNested", nestedIfs(65), "Nesting too deep at line 66"},
    {"ByteOrderMarkAndCrLf", "\xEF\xBB\xBFon init\r\n  declare $x\r\n  $y := 1\r\nend on\r\n",
     "Unknown identifier at line 3"},
    {"LineFeedCarriageReturnCountsOnce", "on init\n\r  declare $x\n\r  $y := 1\n\rend on",
     "Unknown identifier at line 3"},
    {"LoneCarriageReturns", "on init\r  declare $x\r  $y := 1\rend on", "Unknown identifier at line 3"},
    {"StringSpanningLines", "on init\n  message(\"a\nb\")\n  $y := 1\nend on", "Unknown identifier at line 4"},
};

// Empty fixture: all of its input comes from the ERRORS entries supplied at instantiation.
class CompileErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(CompileErrors, ReportTheirTextAndLine) {
    ErrorCase const& c = GetParam();
    CompiledScript compiled;
    ScriptInterface names;
    std::string status;
    // The result must be false for every entry. The checks that follow show a failed compile keeps
    // nothing of what it parsed before the error.
    EXPECT_FALSE(compileScript(c.source, compiled, status, names));
    EXPECT_EQ(status, c.status);
    EXPECT_FALSE(compiled.ready());
    // Even the cases that declare $x before failing, such as UnknownIdentifier, must leave the
    // variable count at 0.
    EXPECT_EQ(compiled.variableCount, 0);
}

// The lambda turns each entry's name into the test-name suffix, so a failing case shows up as
// Script/CompileErrors.ReportTheirTextAndLine/<name>.
INSTANTIATE_TEST_SUITE_P(Script, CompileErrors, ::testing::ValuesIn(ERRORS),
                         [](::testing::TestParamInfo<ErrorCase> const& info) { return std::string(info.param.name); });

// The module route for a failed compile. The sink must receive exactly one error line and,
// separately, exactly one other line carrying the same status text the module reports.
TEST(ScriptModule, FailedCompileLeavesNoProgramAndSaysSo) {
    CapturingSink sink;
    DefinesHost host("");
    Script script(&host);
    script.setText(Script::kScript, "on init\n  $y := 1\nend on");
    EXPECT_FALSE(script.isCompiled());
    EXPECT_STREQ(script.getStatus(), "Unknown identifier at line 2");
    // The module's parameter count after the failed compile is 4.
    EXPECT_EQ(script.getParameterCount(), 4);
    ASSERT_EQ(sink.errors.size(), 1u);
    EXPECT_EQ(sink.errors[0], "Script failed to load!");
    ASSERT_EQ(sink.other.size(), 1u);
    EXPECT_EQ(sink.other[0], "Unknown identifier at line 2");
}

// A second setText with new source recompiles and replaces the program.
TEST(ScriptModule, RecompilingReplacesTheVariables) {
    CapturingSink sink;
    DefinesHost host("");
    Script script(&host);
    script.setText(Script::kScript, "on init\n declare $a\n declare $b\n message(\"one\")\nend on");
    // The first source declares $a and $b, so the count is 2.
    EXPECT_EQ(script.compiled().variableCount, 2);
    script.setText(Script::kScript, "on init\n declare $c\n message(\"two\")\nend on");
    // The count dropping from 2 to 1, rather than rising to 3, shows the old variables are
    // discarded. The status holds the latest message, while the sink kept both, one from each
    // compile.
    EXPECT_EQ(script.compiled().variableCount, 1);
    EXPECT_STREQ(script.getStatus(), "two");
    ASSERT_EQ(sink.messages.size(), 2u);
}

// kStatus only reports. Writing it from outside is ignored, and since no script was ever compiled
// the status stays empty.
TEST(ScriptModule, StatusIsNotWritableFromOutside) {
    DefinesHost host("");
    Script script(&host);
    script.setText(Script::kStatus, "something else");
    EXPECT_STREQ(script.getStatus(), "");
}

TEST(ScriptModule, TooManyTokensAfterInliningIsAnError) {
    // Each function calls the previous one twice: the expansion doubles per level.
    std::string source = "function f0\n message(\"x\")\nend function\n";
    // Fully inlined, f30 would expand to 2^30 message calls. For example, f2 alone already holds 4
    // of them.
    for (int i = 1; i <= 30; ++i)
        source += "function f" + std::to_string(i) + "\n call f" + std::to_string(i - 1) + "\n call f" +
                  std::to_string(i - 1) + "\nend function\n";
    source += "on init\n call f30\nend on\n";
    CompiledScript compiled;
    ScriptInterface names;
    std::string status;
    ScriptLimits limits;
    // A lowered token limit, passed through the extra ScriptLimits argument, makes the doubling
    // fail long before 2^30 calls.
    limits.maxTokens = 100000;
    EXPECT_FALSE(compileScript(source, compiled, status, names, "", limits));
    // rfind with start position 0 matches only at index 0, so this checks the status begins with
    // the message and accepts any line number after it.
    EXPECT_EQ(status.rfind("Script too large at line ", 0), 0u) << status;
}

}  // namespace
}  // namespace tarvo::testing

namespace tarvo::testing {
namespace {

// The factory creates modules from a type name. The checks confirm the returned object really is a
// Script, reports its full kCount parameters and maps the parameter name Status back to kStatus.
TEST(ScriptModule, FactoryCreatesTheScriptClass) {
    Module* module = ModuleFactory::create("Script", nullptr, -1);
    ASSERT_NE(module, nullptr);
    EXPECT_STREQ(module->getTypeName(), "Script");
    Script* script = dynamic_cast<Script*>(module);
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->getParameterCount(), Script::kCount);
    EXPECT_EQ(script->findParameter("Status"), Script::kStatus);
    // The module is released through Module::destruct, the counterpart to ModuleFactory::create,
    // rather than with delete.
    Module::destruct(module);
}

}  // namespace
}  // namespace tarvo::testing
