// What the compiler emits: instruction listings of small statements, and the
// name tables the compiler and the parser resolve against.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ScriptTestSupport.h"
#include "engine/script/Listing.h"
#include "engine/script/ScriptTables.h"

namespace tarvo::testing {
namespace {

// One listing check: the declarations are compiled ahead of the statement in the same on init, and
// listing is the text listInstructions must return, instructions joined by "; ".
struct ListingCase {
    char const* name;
    char const* declarations;  // compiled first, not part of the listing
    char const* statement;     // its instructions are compared
    // Jump operands are program indices: in WhileLoop the statement starts at index 1, so JUMP 1
    // returns to the test and JUMP_IF_FALSE 7 lands just past the six listed instructions.
    char const* listing;
};

ListingCase const LISTINGS[] = {
    {"FoldsArithmetic", "declare $x", "$x := 2 + 3 * 4", "PUSH_INT 14; STORE $x"},
    {"FoldsKnownConstants", "declare $x\ndeclare const $c := 4", "$x := $c * 2", "PUSH_INT 8; STORE $x"},
    {"FoldsDivisionByZero", "declare $x", "$x := 7 / 0", "PUSH_INT 0; STORE $x"},
    {"DoesNotFoldComparisons", "declare $x", "$x := 1 < 2", "PUSH_INT 1; PUSH_INT 2; LESS; STORE $x"},
    {"LogicalOperatorsLeftToRight", "declare $x\ndeclare $a\ndeclare $b\ndeclare $c", "$x := $a or $b and $c",
     "PUSH_VAR $a; PUSH_VAR $b; OR; PUSH_VAR $c; AND; STORE $x"},
    {"MinusFoldsIntoLiteral", "declare $x", "$x := -5", "PUSH_INT -5; STORE $x"},
    {"IncBecomesOneInstruction", "declare $x", "inc($x)", "INC $x"},
    {"IncOfAnElementStaysACall", "declare %a[2]", "inc(%a[1])", "PUSH_INT 1; INDEX %a; CALL inc"},
    {"AbsBecomesAnInstruction", "declare $x", "$x := abs(-5)", "PUSH_INT -5; ABS; STORE $x"},
    {"ShiftBuiltinFolds", "declare $x", "$x := sh_left(1, 4)", "PUSH_INT 16; STORE $x"},
    {"PrintGetsItsLine", "", "print(\"a\")", "PUSH_STRING \"a\"; PUSH_INT 3; CALL print"},
    {"ResultOfAStatementCallIsDropped", "", "random(1, 2)", "PUSH_INT 1; PUSH_INT 2; CALL random; POP"},
    {"ElementAssignment", "declare %a[4]\ndeclare $i", "%a[$i + 1] := 3",
     "PUSH_VAR $i; PUSH_INT 1; ADD; PUSH_INT 3; STORE_ELEMENT %a"},
    {"ConcatenationIsRightAssociative", "declare @s", "@s := \"a\" & 1 & 2",
     "PUSH_STRING \"a\"; PUSH_INT 1; PUSH_INT 2; CONCAT; CONCAT; STORE @s"},
    {"WhileLoop", "declare $i", "while $i < 3\ninc($i)\nend while",
     "PUSH_VAR $i; PUSH_INT 3; LESS; JUMP_IF_FALSE 7; INC $i; JUMP 1"},
    {"SelectWithRange", "declare $i", "select $i\ncase 1 to 2\ninc($i)\nend select",
     "PUSH_VAR $i; DUP; PUSH_INT 1; GREATER_EQ; JUMP_IF_FALSE 13; DUP; PUSH_INT 2; LESS_EQ; JUMP_IF_FALSE 13; "
     "POP; INC $i; JUMP 14; POP"},
    {"ArrayDeclaration", "", "declare %a[3] := (1, 2)",
     "PUSH_INT 3; ALLOC %a; PUSH_VAR %a; APPEND_CONST 1; APPEND_CONST 2; END_LIST"},
};

class Listings : public ::testing::TestWithParam<ListingCase> {};

// The declarations are compiled alone and then with the statement, so the statement's first index
// is known without reading the listing; this needs the declarations to compile to the same
// instructions both times.
TEST_P(Listings, MatchTheExpectedInstructions) {
    ListingCase const& c = GetParam();
    // The statement's code starts where the END of the declarations-only script was.
    std::string const prefix = std::string("on init\n") + c.declarations + "\n";
    CompiledScript before;
    ScriptInterface names;
    std::string status;
    ASSERT_TRUE(compileScript(prefix + "end on\n", before, status, names)) << status;
    int const statementStart = int(before.program.size()) - 2;
    CompiledScript compiled;
    ScriptInterface names2;
    ASSERT_TRUE(compileScript(prefix + c.statement + "\nend on\n", compiled, status, names2)) << status;
    int const end = int(compiled.program.size()) - 2;  // "end on" and the final END follow
    // The range stops before the two closing instructions, so the comparison covers only the
    // statement's own code.
    EXPECT_EQ(listInstructions(compiled, statementStart, end), c.listing);
}

// Each case's name becomes its test name, so names must be unique and valid test identifiers.
INSTANTIATE_TEST_SUITE_P(Script, Listings, ::testing::ValuesIn(LISTINGS),
                         [](::testing::TestParamInfo<ListingCase> const& info) {
                             return std::string(info.param.name);
                         });

TEST(ScriptTables, CountsAndOrder) {
    int functions = 0, constants = 0, externs = 0;
    // Each table function fills its count through the reference; only the function table itself is
    // inspected further.
    ScriptFunction const* table = scriptFunctions(functions);
    scriptConstants(constants);
    externVariables(externs);
    // 209 built-ins plus the ui_ spellings of prop_decibels, prop_exp and prop_squared.
    EXPECT_EQ(functions, 212);
    // These counts pin the table sizes, so adding or removing an entry means updating them here.
    EXPECT_EQ(constants, 260);
    EXPECT_EQ(externs, 40);
    for (int i = 0; i < functions; ++i) {
        SCOPED_TRACE(table[i].name);
        EXPECT_NE(table[i].implementation, nullptr);
        // The first signature character must be one of -, i or s, and each later one one of i, s,
        // v or a.
        EXPECT_TRUE(std::strchr("-is", table[i].signature[0]) != nullptr);
        for (char const* p = table[i].signature + 1; *p != 0; ++p)
            EXPECT_TRUE(std::strchr("isva", *p) != nullptr);
        // Looking each name up must return that very entry, which fails if an earlier entry
        // carries the same name.
        EXPECT_EQ(lookupScriptFunction(table[i].name, int(std::strlen(table[i].name))), &table[i]);
    }
}

TEST(ScriptTables, FunctionPrefixes) {
    ScriptFunction const* plain = lookupScriptFunction("ENGINE_UPTIME", 13);
    ASSERT_NE(plain, nullptr);
    // A leading $ or _ before a capitalised name is skipped, so both spellings reach the bare
    // name's entry.
    EXPECT_EQ(lookupScriptFunction("$ENGINE_UPTIME", 14), plain);
    EXPECT_EQ(lookupScriptFunction("_ENGINE_UPTIME", 14), plain);
    EXPECT_EQ(lookupScriptFunction("$abs", 4), nullptr);  // "$" is skipped only before a capital
    EXPECT_NE(lookupScriptFunction("_abs", 4), nullptr);
    // A prefix of a name does not match: the given length must cover a whole name.
    EXPECT_EQ(lookupScriptFunction("ab", 2), nullptr);
    EXPECT_EQ(lookupScriptFunction("print", 5)->implementation, lookupScriptFunction("message", 7)->implementation);
}

TEST(ScriptTables, ConstantsAndEngineVariables) {
    // MARK_n is 1 << (n - 1), so MARK_28 gives 1 << 27; the next line shows % is accepted before a
    // constant as well.
    ASSERT_NE(lookupScriptConstant("$MARK_28", 8), nullptr);
    EXPECT_EQ(lookupScriptConstant("$MARK_28", 8)->value, 1 << 27);
    EXPECT_EQ(lookupScriptConstant("%TAG_16", 7)->value, 1 << 15);
    EXPECT_EQ(lookupScriptConstant("ENGINE_PAR_VOLUME", 17)->value, 0);
    EXPECT_EQ(lookupScriptConstant("LFO_TYPE_SINE", 13)->value, 0);
    EXPECT_EQ(lookupScriptConstant("NO_SUCH_THING", 13), nullptr);
    EXPECT_EQ(lookupScriptConstant("M_INST", 6)->value, -1);
    EXPECT_EQ(lookupExternVar("$EVENT_NOTE", 11), EXTERN_EVENT_NOTE);
    // $EVENT_KEY resolves to the same engine variable id as $EVENT_NOTE.
    EXPECT_EQ(lookupExternVar("$EVENT_KEY", 10), EXTERN_EVENT_NOTE);
    EXPECT_EQ(lookupExternVar("%KEY_DOWN", 9), EXTERN_KEY_DOWN);
    // An unknown name gives -1; POLY alone does not match.
    EXPECT_EQ(lookupExternVar("POLY", 4), -1);
    // The returned variables are indexed by the EXTERN_ ids.
    auto variables = createExternVars();
    EXPECT_EQ(variables[EXTERN_POLY_ID].scalar, SCRIPT_EVENT_SLOTS);
    EXPECT_EQ(variables[EXTERN_CC].count, 197);
    EXPECT_EQ(variables[EXTERN_GROUPS_AFFECTED].kind, Variable::IntegerArray);
}

TEST(ScriptTables, RpnNamesAreConstantsNotEngineVariables) {
    RunResult const result = runScript(inInit("$RPN_VALUE := 5\nmessage(RPN_VALUE)"));
    // "$RPN_VALUE" becomes the constant 0, which cannot be assigned.
    EXPECT_FALSE(result.compiled);
    EXPECT_EQ(result.status, "Expected a statement at line 2");
}

}  // namespace
}  // namespace tarvo::testing
