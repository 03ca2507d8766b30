/*
 * Feeds small texts to a Preprocessor and checks what remains of them, which symbols they define
 * and which messages they cause. Many tests go through a helper that runs one text in a new
 * preprocessor and captures its output, validity and messages, while others keep one alive to
 * query symbols or feed it repeatedly. Two kinds of failure run through the tests: a malformed
 * expression warns and its branch is skipped, whereas an error ends the text, keeps the output so
 * far and leaves the preprocessor invalid. Definitions that refer to themselves or grow without
 * reasonable bound must end too.
 */
#include <string>
#include <vector>

#include "LumaraEngine/Utils/Preprocessor.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using Utils::Preprocessor;

namespace {

struct Processed {
    std::string output;
    bool valid;
    std::string warnings;
    std::string errors;
};

// Each call uses its own preprocessor, so neither symbols nor an invalid state carry over between
// texts. The output is copied into a string because the preprocessor ends with this function.
Processed process(const std::string& text, bool expandIdentifiers = false) {
    // Has to exist before the text is fed, since messages are printed while feeding.
    TestSupport::CapturedOutput captured;
    Preprocessor preprocessor{expandIdentifiers};
    preprocessor << text;
    return {std::string{preprocessor.output()}, preprocessor.isValid(), captured.warnings(), captured.errors()};
}

// Puts the body at the given depth, with one #endif for each opened level, so a limit on depth can
// be met exactly or exceeded by one.
std::string nested(int levels, const std::string& body) {
    std::string text;
    for(int i = 0; i != levels; ++i) text += "#if 1\n";
    text += body;
    for(int i = 0; i != levels; ++i) text += "#endif\n";
    return text;
}

// Copies the views into strings and keeps the table's own order, which is sorted by name and not
// by definition.
std::vector<std::string> keysOf(const Preprocessor& preprocessor) {
    std::vector<std::string> keys;
    for(const std::string_view key: preprocessor.symbols().keys()) keys.emplace_back(key);
    return keys;
}

}

// Directive lines leave nothing in the output, not even their line end. Conditions are evaluated
// in inactive sections as well, so a malformed one warns there too, and a missing #endif goes
// unreported.
TEST(Preprocessor, ConditionalsWarningsAndErrors) {
    struct Case {
        const char* name;
        std::string input;
        std::string output;
        std::string warning; // without the trailing newline; empty: none
        // Also decides the expected validity: a row with an error must leave the preprocessor
        // invalid, and a row with only a warning must not.
        std::string error;
    };
    const std::string skipped = ". Skipping evaluation.";
    // && and || share one precedence and group to the right, unlike in C++. With A = 0, B = 1, C =
    // 1, A && B || C is 0 && (1 || 1) = 0, where C++ would give 1. A short circuit skips tokens
    // but has to count parentheses: in (0 && (x)) || 1 it passes over (x), stops at the
    // parenthesis closing the group, and the || 1 still counts. The depth rows sit on both sides
    // of the limit: 32 levels pass, and the 33rd fails whether opened by #if or #ifdef.
    const Case cases[]{
        {"ifdef else keeps the else branch", "#ifdef A\nX\n#else\nY\n#endif\n", "Y\n", "", ""},
        {"ifndef", "#define A\n#ifndef A\nX\n#else\nY\n#endif\n#ifndef B\nZ\n#endif\n", "Y\nZ\n", "", ""},
        {"directive lines vanish with their line ends", "a\n#define X\nb\n#pragma once\nc", "a\nb\nc", "", ""},
        {"CR LF line ends", "#ifdef A\r\nX\r\n#else\r\nY\r\n#endif\r\n", "Y\r\n", "", ""},
        {"elif chain takes the first true branch",
            "#if 0\nX\n#elif 1\nY\n#elif 1\nZ\n#else\nW\n#endif\n", "Y\n", "", ""},
        {"taken if makes elif, its nested levels and what follows inactive",
            "#if 1\nX\n#elif 1\n#ifdef Q\nq\n#endif\nB\n#endif\n", "X\n", "", ""},
        {"else after a taken elif", "#if 0\nX\n#elif 1\nY\n#else\nW\n#endif\n", "Y\n", "", ""},
        {"else when nothing was taken", "#if 0\nX\n#elif 0\nY\n#else\nW\n#endif\nafter\n", "W\nafter\n", "", ""},
        {"nested levels", "#if 1\n#if 0\nA\n#else\nB\n#endif\nC\n#endif\n", "B\nC\n", "", ""},
        {"logical operators group to the right",
            "#define A 1\n#define B 0\n#define C 1\n#if A && B || C\nyes\n#else\nno\n#endif\n", "yes\n", "", ""},
        {"right grouping: 0 && (1 || 1)",
            "#define A 0\n#define B 1\n#define C 1\n#if A && B || C\nyes\n#else\nno\n#endif\n", "no\n", "", ""},
        {"short circuit stops at the closing parenthesis", "#if (0 && (x)) || 1\nyes\n#endif\n", "yes\n", "", ""},
        {"undefined identifier is false without a message", "#if X\nx\n#endif\nend\n", "end\n", "", ""},
        {"comparison with a defined value", "#define N 4\n#if N > 3\nyes\n#endif\n", "yes\n", "", ""},
        {"defined() and comparison", "#define N 4\n#define F\n#if N >= 4 && defined(F)\nyes\n#endif\n", "yes\n", "", ""},
        {"defined without parentheses and negation", "#define F\n#if !defined G && defined F\nyes\n#endif\n", "yes\n", "", ""},
        {"negative numbers and suffixes", "#if -2 < 1u && 3i == 3\nyes\n#endif\n", "yes\n", "", ""},
        {"value through expansion", "#define N (4)\n#if N == 4\nyes\n#endif\n", "yes\n", "", ""},
        {"version and extension lines are removed",
            "#version 330 core\n#extension GL_ARB_x : enable\nvoid main() {}\n", "void main() {}\n", "", ""},
        {"comments before code are kept", "/* note */ float x;\n// line\nfloat y;\n",
            "/* note */ float x;\n// line\nfloat y;\n", "", ""},
        {"comments in inactive sections are dropped", "#if 0\n/* # */ x // #\n#endif\ny\n", "y\n", "", ""},
        {"a line comment ends a directive", "#define N 4 // four\n#if N == 4 // check\nyes\n#endif\n", "yes\n", "", ""},
        {"a block comment on a directive line may span lines", "#if 1 /* one\ntwo */\nyes\n#endif\n", "yes\n", "", ""},
        {"an inactive define is ignored", "#if 0\n#define Z 1\n#endif\n#ifdef Z\nz\n#endif\n", "", "", ""},
        {"32 nested levels are accepted", nested(32, "x\n"), "x\n", "", ""},
        {"missing endif at the end is not reported", "#if 1\nx\n", "x\n", "", ""},

        /* Expression failures warn, skip the branch and keep the preprocessor valid */
        {"missing parenthesis of defined", "#if defined(X\nx\n#endif\nend\n", "end\n",
            "Preprocessor: failed to parse #if. Expected closing parenthesis in defined(id)" + skipped, ""},
        {"defined without identifier", "#if defined )\nx\n#endif\n", "",
            "Preprocessor: failed to parse #if. Expected an identifier in defined" + skipped, ""},
        {"defined with an empty parenthesis", "#if defined()\nx\n#else\ny\n#endif\n", "y\n",
            "Preprocessor: failed to parse #if. Expected an identifier in defined" + skipped, ""},
        {"missing closing parenthesis", "#if (1\nx\n#endif\n", "",
            "Preprocessor: failed to parse #if. Expected closing parenthesis in expression" + skipped, ""},
        {"stray identifier", "#if x y\nx\n#endif\n", "",
            "Preprocessor: failed to parse #if. Unexpected token y" + skipped, ""},
        {"empty expression shows the line end escaped", "#if\nx\n#endif\n", "",
            "Preprocessor: failed to parse #if. Unexpected token \\n" + skipped, ""},
        {"expression at the end of the text", "#if", "",
            "Preprocessor: failed to parse #if. Unexpected token \\0" + skipped, ""},
        {"one comparison per level", "#if 1 == 1 == 1\nx\n#endif\n", "",
            "Preprocessor: failed to parse #if. Unexpected token ==" + skipped, ""},
        {"failed elif", "#if 0\nx\n#elif (\ny\n#else\nz\n#endif\n", "z\n",
            "Preprocessor: failed to parse #elif. Unexpected token \\n" + skipped, ""},
        {"expressions are evaluated inside inactive sections", "#if 0\n#if x y\n#endif\n#endif\nend\n", "end\n",
            "Preprocessor: failed to parse #if. Unexpected token y" + skipped, ""},

        /* Errors stop the text and keep what was produced */
        {"else without if", "before\n#else\nafter\n", "before\n", "", "Preprocessor: found #else without #if or #ifdef"},
        {"endif without if", "a\n#endif\nb\n", "a\n", "", "Preprocessor: found #endif without #if or #ifdef"},
        {"elif without if", "#elif 1\nb\n", "", "", "Preprocessor: found #elif without #if or #ifdef"},
        {"no identifier after hash", "a\n#\nb\n", "a\n", "", "Preprocessor: no identifier found after #"},
        {"no identifier after hash in an inactive section", "#if 0\n# (\n#endif\n", "", "",
            "Preprocessor: no identifier found after #"},
        {"ifdef without identifier", "#ifdef\nx\n", "", "", "Preprocessor: expected an identifier after #ifdef"},
        {"ifndef without identifier", "#ifndef (\nx\n", "", "", "Preprocessor: expected an identifier after #ifndef"},
        {"define without identifier", "#define\nx\n", "", "", "Preprocessor: expected an identifier after #define"},
        {"unclosed comment", "a\n/* never closed\n", "a\n", "", "Preprocess: found unclosed multiline comment"},
        {"unclosed comment on a directive line", "#if 1 /* never closed\n", "", "", "Preprocess: found unclosed multiline comment"},
        {"33 nested levels", nested(33, "x\n"), "", "", "Preprocessor: exceeding max branch depth of 32"},
        {"33rd level as ifdef", nested(32, "#ifdef A\n"), "", "", "Preprocessor: exceeding max branch depth of 32"},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.name);
        const Processed result = process(c.input);
        EXPECT_EQ(result.output, c.output);
        // An empty expectation means that nothing at all may be printed, so an unexpected message
        // fails the row as well.
        EXPECT_EQ(result.warnings, c.warning.empty() ? "" : c.warning + "\n");
        EXPECT_EQ(result.errors, c.error.empty() ? "" : c.error + "\n");
        EXPECT_EQ(result.valid, c.error.empty());
    }
}

TEST(Preprocessor, SymbolValues) {
    // Two ways to get a number are compared here. intValue is filled only when the definition is a
    // single integer token, while resolveValue() evaluates the definition as an expression. So
    // "(4)" has no intValue but resolves to 4.
    Preprocessor preprocessor;
    preprocessor << "#define N 4\n#define U 4u\n#define P (4)\n#define F\n#define NEG -3\n"
                    "#define C 7 // seven\n#define E 1.5\n#define S a  b\t\n";
    const auto& symbols = preprocessor.symbols();
    // Ends the test here on failure, before the lookups below dereference what find() returns.
    ASSERT_TRUE(symbols.isCompiled());
    EXPECT_EQ(symbols.find("N")->intValue, 4);
    EXPECT_EQ(symbols.find("U")->intValue, 4);
    // The suffix is dropped from the number but stays in the text.
    EXPECT_EQ(symbols.find("U")->value, "4u");
    EXPECT_FALSE(symbols.find("P")->intValue);
    EXPECT_EQ(symbols.find("P")->value, "(4)");
    EXPECT_TRUE(preprocessor.isDefined("F"));
    EXPECT_EQ(symbols.find("F")->value, "");
    EXPECT_FALSE(symbols.find("F")->intValue);
    /* "-" is its own token, so a negative number is two tokens */
    EXPECT_FALSE(symbols.find("NEG")->intValue);
    // The comment and the space before it are not part of the value.
    EXPECT_EQ(symbols.find("C")->value, "7");
    EXPECT_EQ(symbols.find("C")->intValue, 7);
    EXPECT_FALSE(symbols.find("E")->intValue);
    // Spaces inside the value are kept as written, and the trailing tab is cut off.
    EXPECT_EQ(symbols.find("S")->value, "a  b");
    EXPECT_FALSE(preprocessor.isDefined("G"));

    EXPECT_EQ(preprocessor.resolveValue("N"), 4);
    EXPECT_EQ(preprocessor.resolveValue("P"), 4);
    EXPECT_EQ(preprocessor.resolveValue("NEG"), -3);
    // A literal number is accepted in place of a name.
    EXPECT_EQ(preprocessor.resolveValue("12"), 12);
    /* Undefined names are an error here, also inside an expansion */
    EXPECT_EQ(preprocessor.resolveValue("G"), std::nullopt);
    preprocessor << "#define Q MISSING\n";
    EXPECT_EQ(preprocessor.resolveValue("Q"), std::nullopt);
    // F is defined but empty, so there is nothing to evaluate. Being defined is not enough to have
    // a value.
    EXPECT_EQ(preprocessor.resolveValue("F"), std::nullopt);

    Utils::Token token{Utils::Token::Kind::Identifier, "G"};
    // The second argument selects how an undefined name is treated: false makes it an error, as in
    // resolveValue(), and true makes it 0, as in an #if.
    EXPECT_EQ(preprocessor.evalIdentifier(token, false).error(), "Identifier doesn't evaluate to a value G");
    EXPECT_EQ(*preprocessor.evalIdentifier(token, true), 0);
}

TEST(Preprocessor, ExpressionEvaluation) {
    Preprocessor preprocessor;
    preprocessor << "#define TWO 2\n";
    // Starts at the first token of the text and calls the evaluator directly, without a directive
    // around it, so results and errors can be compared before they turn into warnings.
    const auto eval = [&](const char* text) {
        Utils::Token token = Utils::Token::peek(text, true);
        return preprocessor.evalExpression(token);
    };
    /* A short circuit leaves the left value as it is */
    EXPECT_EQ(*eval("TWO || 0"), 2);
    // The right side is not evaluated once the left one decides the result.
    EXPECT_EQ(*eval("0 && x"), 0);
    // When both sides are evaluated the result is 0 or 1, not the value of the last operand.
    EXPECT_EQ(*eval("TWO && 3"), 1);
    EXPECT_EQ(*eval("!TWO"), 0);
    EXPECT_EQ(*eval("-TWO"), -2);
    // 2 != 2 is 0 and 1 <= 0 is 0, so neither side makes the whole true.
    EXPECT_EQ(*eval("(TWO != 2) || (1 <= 0)"), 0);
    EXPECT_EQ(eval("+ 1").error(), "Unexpected token +");
    /* Whatever follows a complete expression is left to the caller */
    EXPECT_EQ(*eval("TWO + 1"), 2);

    const Utils::Token unsupported{Utils::Token::Kind::Comparator, "<>"};
    // The operator is recognized by its text, so a token of the right kind is still refused when
    // the text is unknown.
    EXPECT_EQ(preprocessor.evalComparator(unsupported, 1, 2).error(), "Unsupported operator <>");
    const Utils::Token lessEqual{Utils::Token::Kind::Comparator, "<="};
    EXPECT_EQ(*preprocessor.evalComparator(lessEqual, 2, 2), 1);
}

TEST(Preprocessor, SelfReferencingDefinitionsTerminate) {
    /* Direct and mutual references: the inner reference counts as undefined */
    EXPECT_EQ(process("#define A A\n#if A\nx\n#else\ny\n#endif\n").output, "y\n");
    // A leads to B and back to A, which then counts as undefined and gives 0, so the comparison
    // with 0 holds.
    EXPECT_EQ(process("#define A B\n#define B A\n#if A == 0\nyes\n#endif\n").output, "yes\n");
    // The inner A is 0, but + is no operator here, so the closing parenthesis is not found and the
    // branch is skipped.
    EXPECT_EQ(process("#define A (A + 1)\n#if A\nx\n#endif\nend\n").output, "end\n");
    // A becomes "B C", B leads back to A, which stays as a plain name, and C becomes 1, giving "A
    // 1". B takes the same path from the other side and ends as "B 1".
    EXPECT_EQ(process("#define A B C\n#define B A\n#define C 1\nA B\n", true).output, "A 1 B 1\n");

    Preprocessor preprocessor{true};
    preprocessor << "#define A B\n#define B A\n";
    EXPECT_EQ(preprocessor.expandIdentifier("A"), "A");
    EXPECT_EQ(preprocessor.expandIdentifier("B"), "B");
    // Evaluation reaches A again inside its own definition, and an undefined name is an error for
    // resolveValue(), so there is no value and not 0 as in the #if above.
    EXPECT_EQ(preprocessor.resolveValue("A"), std::nullopt);
}

TEST(Preprocessor, IdentifierExpansion) {
    const std::string source =
        "#define W vec4(1.0)\n#define COLOR W * 2.0\n#define EMPTY\ngl_FragColor = COLOR;EMPTY x\n";
    /* Off: identifiers are copied unchanged */
    EXPECT_EQ(process(source).output, "gl_FragColor = COLOR;EMPTY x\n");
    /* On: spaces between expanded tokens follow the definition text */
    EXPECT_EQ(process(source, true).output, "gl_FragColor = vec4(1.0) * 2.0; x\n");

    Preprocessor preprocessor{false};
    preprocessor << source;
    // With expansion off only the definition of the name itself is returned, and W inside it is
    // left alone. A preprocessor created with true expands nested names too.
    EXPECT_EQ(preprocessor.expandIdentifier("COLOR"), "W * 2.0");
    // An undefined name comes back unchanged.
    EXPECT_EQ(preprocessor.expandIdentifier("other"), "other");
}

TEST(Preprocessor, ExpansionLongerThanTheInputGrowsTheOutput) {
    // Makes the result, 4*300 characters with 3 spaces and a line end, far longer than the 319
    // characters fed in, so storage sized by the input would not suffice.
    const std::string longValue(300, 'a');
    const Processed result = process("#define L " + longValue + "\nL L L L\n", true);
    EXPECT_EQ(result.output, longValue + " " + longValue + " " + longValue + " " + longValue + "\n");
    /* A short name expanding recursively into much longer text */
    const Processed chained = process("#define A BBBBBBBBBB BBBBBBBBBB\n#define BBBBBBBBBB " + longValue + "\nA A\n", true);
    // Each A stands for two long values joined by a space, so "A A" holds four of them, three
    // spaces and the line end.
    EXPECT_EQ(chained.output.size(), 4*300 + 3 + 1u);
}

// Symbols add up over all feeds, while output() holds only the text of the latest one and each
// feed starts without open conditionals.
TEST(Preprocessor, FeedsShareSymbolsButNotConditionals) {
    Preprocessor preprocessor;
    preprocessor << "#define NUM_LIGHTS 3\n#define FEATURE_B\n";
    // Leaves its #if open on purpose, for the check at the end of the test.
    preprocessor << std::string{"#define USE_X\n#define FEATURE_A\n#if 1\nopen\n"};
    EXPECT_EQ(preprocessor.output(), "open\n");
    {
        /* The text is kept by the preprocessor: symbol values outlive the caller's string */
        std::string temporary = "#define TEMP value\n";
        preprocessor << std::string_view{temporary};
        // Same length, so the characters are overwritten in place. A symbol value still pointing
        // into the caller's string would now read as x's.
        temporary.assign(temporary.size(), 'x');
    }
    preprocessor << "#if NUM_LIGHTS > 2\nmany\n#endif\n";
    EXPECT_EQ(preprocessor.output(), "many\n");
    EXPECT_EQ(keysOf(preprocessor), (std::vector<std::string>{"FEATURE_A", "FEATURE_B", "NUM_LIGHTS", "TEMP", "USE_X"}));

    Preprocessor moved{std::move(preprocessor)};
    // Symbol values must stay readable after the move, although the text they came from was fed to
    // the other object.
    EXPECT_EQ(moved.symbols().find("TEMP")->value, "value");
    EXPECT_EQ(moved.symbols().find("NUM_LIGHTS")->intValue, 3);

    /* The open #if of the second feed does not leak into later ones: a bare #endif is an error */
    TestSupport::CapturedOutput captured;
    moved << "#endif\n";
    EXPECT_FALSE(moved.isValid());
    /* Invalid for good, also after a clean feed */
    moved << "ok\n";
    // Text is still processed after an error. Only the validity flag remembers it, so check
    // isValid() and not the presence of output.
    EXPECT_EQ(moved.output(), "ok\n");
    EXPECT_FALSE(moved.isValid());
}

TEST(Preprocessor, RedefinitionAddsAnEntry) {
    Preprocessor preprocessor;
    preprocessor << "#define X 1\n#define X 2\n";
    // count() is the number of definitions, not of distinct names: the second #define X is stored
    // beside the first.
    EXPECT_EQ(preprocessor.symbols().count(), 2u);
    EXPECT_TRUE(preprocessor.isDefined("X"));
    /* More definitions than the table's growth step */
    std::string many;
    for(int i = 0; i != 25; ++i) many += "#define S" + std::to_string(i) + " " + std::to_string(i) + "\n";
    preprocessor << many;
    // 2 entries for X and 25 new ones. The newest must still be found after the table has grown.
    EXPECT_EQ(preprocessor.symbols().count(), 27u);
    EXPECT_EQ(preprocessor.resolveValue("S24"), 24);
}

namespace {

/* "#define A1 (A0 || A0)" up to A<levels>: each level doubles what A<levels> stands for */
std::string doublingChain(int levels, const std::string& pattern) {
    std::string text;
    for(int i = 1; i <= levels; ++i) {
        const std::string previous = "A" + std::to_string(i - 1);
        std::string value = pattern;
        // Replaces one @ at a time until none is left. This ends because the inserted name
        // contains no @ itself.
        for(std::size_t at; (at = value.find('@')) != std::string::npos; ) value.replace(at, 1, previous);
        // Each name refers only to the one before it, so the guard against self-reference never
        // applies. A0 is left undefined unless the caller defines it. Two levels of "@ @" give A1
        // as "A0 A0" and A2 as "A1 A1".
        text += "#define A" + std::to_string(i) + " " + value + "\n";
    }
    return text;
}

}

// A40 stands for 2^40 uses of A0, so the work has to be limited and not just the nesting. In the
// #if rows A0 is undefined and counts as 0, which keeps || from short-circuiting: both halves need
// evaluating at every level.
TEST(Preprocessor, DoublingDefinitionsFailInsteadOfHanging) {
    struct Case {
        const char* name;
        std::string input;
        bool expandIdentifiers;
        std::string output;
    };
    const std::string error = "Preprocessor: macro expansion too large\n";
    // Exceeding the limit is an error and not a warning, so "after" is missing from the output,
    // and nothing of a partly expanded A40 is kept. The last row has just 2^12 = 4096 uses, but at
    // 1000 characters each they make over 4 million, so the length of the text is limited as well
    // as the number of steps.
    const Case cases[]{
        {"evaluated in #if", doublingChain(40, "(@ || @)") + "before\n#if A40\nx\n#endif\nafter\n", false, "before\n"},
        {"evaluated in #if with expansion", doublingChain(40, "(@ || @)") + "before\n#if A40\nx\n#endif\n", true, "before\n"},
        {"evaluated inside an inactive section", doublingChain(40, "(@ || @)") + "#if 0\n#if A40\n#endif\n#endif\n", false, ""},
        {"expanded in the text", doublingChain(40, "@ @") + "keep A40 rest\n", true, "keep "},
        /* Nothing to show for it, but as much work */
        {"expanded into nothing", "#define A0\n" + doublingChain(40, "@ @") + "keep A40 rest\n", true, "keep "},
        /* Few steps, much text */
        {"long definitions", "#define A0 " + std::string(1000, 'x') + "\n" + doublingChain(12, "@ @") + "A12\n", true, ""},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.name);
        const Processed result = process(c.input, c.expandIdentifiers);
        EXPECT_EQ(result.errors, error);
        EXPECT_FALSE(result.valid);
        EXPECT_EQ(result.output, c.output);
    }

    /* The queries fail the same way; the preprocessor stays usable */
    Preprocessor preprocessor{true};
    // SMALL reaches only A1, whose value is 0, so the || 1 decides the result.
    preprocessor << doublingChain(40, "(@ || @)") + "#define SMALL (A1 || 1)\n";
    Utils::Token token{Utils::Token::Kind::Identifier, "A40"};
    EXPECT_EQ(preprocessor.evalIdentifier(token).error(), "macro expansion too large");
    // This query has no way to return an error, so the name comes back unexpanded.
    EXPECT_EQ(preprocessor.expandIdentifier("A40"), "A40");
    // Works right after the failures above, so the limit applies to each query and is not used up
    // for good.
    EXPECT_EQ(*preprocessor.evalIdentifier(Utils::Token{Utils::Token::Kind::Identifier, "SMALL"}), 1);
    EXPECT_EQ(preprocessor.expandIdentifier("A2"), "((A0 || A0) || (A0 || A0))");
    // Failed queries don't touch the validity, unlike the same failure in text that is fed.
    EXPECT_TRUE(preprocessor.isValid());
}

TEST(Preprocessor, DeepButModestDefinitionsStillExpand) {
    /* 2^10 uses of A0, well inside the limits */
    const Processed evaluated = process("#define A0 1\n" + doublingChain(10, "(@ && @)") + "#if A10\nyes\n#endif\n");
    EXPECT_EQ(evaluated.output, "yes\n");
    EXPECT_TRUE(evaluated.valid);
    // Joins both messages so that one comparison shows that neither was printed. A0 is 1 here, so
    // && can't short-circuit and all 1024 uses are really evaluated.
    EXPECT_EQ(evaluated.warnings + evaluated.errors, "");

    const Processed expanded = process("#define A0 ab\n" + doublingChain(10, "@ @") + "A10\n", true);
    std::string expected = "ab";
    // Starts at 1 because the first "ab" is already there; the other 1023 each bring their
    // separating space.
    for(int i = 1; i != 1024; ++i) expected += " ab";
    EXPECT_EQ(expanded.output, expected + "\n");
    EXPECT_TRUE(expanded.valid);
}
