/*
 * Tests the tokenizer that splits GLSL-like text into kinds and text pieces. Token::peek() reads
 * the first token of a text, and consume() moves a token on to the next until it reaches
 * Kind::End. A flag decides whether comments are skipped or reported through their opening
 * markers. Two number helpers, which work on plain text, are checked at the end.
 */
#include <string>
#include <vector>

#include "LumaraEngine/Utils/Token.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using Utils::Token;
using Kind = Utils::Token::Kind;

namespace {

// Collects the tokens up to the end of the text; the End token stops the loop and is not part of
// the list.
std::vector<std::pair<Kind, std::string>> tokensOf(const char* text, bool skipComments) {
    std::vector<std::pair<Kind, std::string>> tokens;
    Token token = Token::peek(text, skipComments);
    while(token.kind != Kind::End) {
        // The text is copied into a string before consume() replaces the token.
        tokens.emplace_back(token.kind, std::string{token.text});
        token.consume(skipComments);
    }
    return tokens;
}

}

// Adding or reordering kinds ahead of the checked ones shifts their numbers and fails here.
TEST(Token, KindNumbersAreFixed) {
    EXPECT_EQ(std::uint32_t(Kind::Delimiter), 0u);
    EXPECT_EQ(std::uint32_t(Kind::Comparator), 3u);
    EXPECT_EQ(std::uint32_t(Kind::Quote), 8u);
    EXPECT_EQ(std::uint32_t(Kind::Identifier), 10u);
    EXPECT_EQ(std::uint32_t(Kind::End), 13u);
}

TEST(Token, ClassifiesDelimitersAndIdentifiers) {
    const std::vector<std::pair<Kind, std::string>> expected{
        {Kind::Identifier, "a"}, {Kind::Comparator, "<="}, {Kind::Identifier, "b"},
        {Kind::Identifier, "a"}, {Kind::Comparator, "<"}, {Kind::Comparator, "<"}, {Kind::Identifier, "b"},
        {Kind::LogicalOperator, "&&"}, {Kind::Delimiter, "&"}, {Kind::LogicalOperator, "||"}, {Kind::Delimiter, "|"},
        {Kind::Delimiter, "++"}, {Kind::Operator, "+"}, {Kind::Delimiter, "--"}, {Kind::Operator, "-"},
        {Kind::Comparator, "!="}, {Kind::Operator, "!"}, {Kind::Comparator, "=="}, {Kind::Delimiter, "="},
        {Kind::OpenParenthesis, "("}, {Kind::CloseParenthesis, ")"}, {Kind::OpenBrace, "{"}, {Kind::CloseBrace, "}"},
        {Kind::Delimiter, "["}, {Kind::Delimiter, "]"}, {Kind::Delimiter, ","}, {Kind::Delimiter, ";"},
        {Kind::Quote, "\""}, {Kind::Hash, "#"}, {Kind::Delimiter, "/"},
        /* Full stops, asterisks, digits and colons belong to identifiers */
        {Kind::Identifier, "1.5"}, {Kind::Identifier, "a*b"}, {Kind::Identifier, "x.y:z%~"},
        {Kind::Newline, "\r\n"}, {Kind::Newline, "\n"}, {Kind::Comment, "//"}, {Kind::Identifier, "c"},
        {Kind::Newline, "\n"}, {Kind::Comment, "/*"}, {Kind::Identifier, "d"}, {Kind::Identifier, "*"}, {Kind::Delimiter, "/"},
    };
    // Longer delimiters win over their first character, so <= is one token, but << is not a
    // delimiter and gives two. Without skipping, the words of a comment are tokens too, and its
    // closing marker splits into an identifier * and a delimiter /.
    EXPECT_EQ(tokensOf("a<=b a<<b && & || | ++ + -- - != ! == = ( ) { } [ ] , ; \" # / "
                       "1.5 a*b x.y:z%~\r\n\n// c\n/* d */", false), expected);
}

TEST(Token, SkippingComments) {
    const std::vector<std::pair<Kind, std::string>> expected{
        {Kind::Identifier, "a"}, {Kind::Identifier, "b"}, {Kind::Identifier, "c"}, {Kind::Newline, "\n"}};
    // A skipped line comment takes its line break along, and the break inside the block comment
    // vanishes with it, so only the final newline is reported.
    EXPECT_EQ(tokensOf("a // line\r\nb /* block\n */ c\n", true), expected);
    /* A text that ends inside a block comment ends the scan */
    EXPECT_EQ(Token::peek("/* open", true).kind, Kind::End);
    EXPECT_TRUE(Token::peek("/* open", true).text.empty());
}

TEST(Token, HelpersForMessagesAndValues) {
    const char* text = "x \n";
    Token token = Token::peek(text, false);
    EXPECT_TRUE(token.peekWhitespace());
    EXPECT_FALSE(token.isStop());
    // Looks at the following token without moving: the consume() below still returns "x".
    EXPECT_EQ(token.peek(false).kind, Kind::Newline);
    // consume() returns the token it leaves behind, while the object itself becomes the next one,
    // here the newline.
    const Token consumed = token.consume(false);
    EXPECT_EQ(consumed.text, "x");
    EXPECT_EQ(token.escaped(), "\\n");
    EXPECT_TRUE(token.isStop());
    token.consume(false);
    EXPECT_EQ(token.kind, Kind::End);
    EXPECT_EQ(token.escaped(), "\\0");
    EXPECT_TRUE(token.isStop());
    /* Consuming the end stays at the end */
    token.consume(true);
    EXPECT_EQ(token.kind, Kind::End);

    EXPECT_TRUE(Token::peek("// c", false).isStop());
    EXPECT_TRUE(Token::peek("/* c */", false).isStop());
    // Neither an empty token nor one that ends the text has whitespace behind it.
    EXPECT_FALSE(Token{}.peekWhitespace());
    EXPECT_FALSE(Token::peek("x", false).peekWhitespace());
    EXPECT_FALSE(Token::asDelimiterToken("abc"));
    // A carriage return counts as a delimiter only together with a line feed.
    EXPECT_FALSE(Token::asDelimiterToken("\rx"));
    EXPECT_EQ(Token::asDelimiterToken("<=x")->text, "<=");
}

// One leading minus and one trailing u or i are set aside, and the rest must be digits. So "-9u"
// leaves 9 and reads as -9, while "7uu" leaves "7u" and "--1" leaves "-1", which both fail.
TEST(Token, IsGLSLNumber) {
    struct Case { const char* text; bool expected; std::int32_t value; };
    const Case cases[]{
        {"12", true, 12}, {"-3", true, -3}, {"7u", true, 7}, {"5i", true, 5}, {"-9u", true, -9},
        {"1.5", false, 0}, {"0x1F", false, 0}, {"", false, 0}, {"u7", false, 0}, {"7uu", false, 0},
        {"--1", false, 0},
        /* Nothing left to test counts as a number that reads as 0 */
        {"-", true, 0}, {"u", true, 0}, {"-u", true, 0},
    };
    for(const Case& c: cases) {
        EXPECT_EQ(Utils::isGLSLNumber(c.text), c.expected) << c.text;
        // The value is compared only for accepted texts; the 0 in rejected cases is a filler.
        if(c.expected) {
            EXPECT_EQ(Utils::parseGLSLNumber(c.text), c.value) << c.text;
        }
    }
}
