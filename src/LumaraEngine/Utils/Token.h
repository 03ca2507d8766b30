#pragma once
// `Utils::Token`: the GLSL-oriented lexer shared by the shader preprocessor, the include scanner and
// the material declaration reader. It works on NUL-terminated text and hands out views into it.

#include <cstdint>
#include <optional>
#include <string_view>

namespace LumaraEngine::Utils {

struct Token {
    // The kinds and their fixed numbers.
    enum class Kind : std::uint32_t {
        Delimiter = 0,         // , ; [ ] = a single & or |, a single / not starting a comment, ++ --
        LogicalOperator = 1,   // && ||
        Operator = 2,          // ! and a single + or -
        Comparator = 3,        // < > <= >= == !=
        OpenParenthesis = 4,
        CloseParenthesis = 5,
        OpenBrace = 6,
        CloseBrace = 7,
        Quote = 8,
        Hash = 9,
        Identifier = 10,       // any other run of characters without blanks and delimiters
        Comment = 11,          // the two characters // or /*
        Newline = 12,          // \n or \r\n
        End = 13               // the terminating NUL (empty text)
    };

    // What a scan skips before a token.
    enum class Skip : std::uint8_t {
        Blanks,          // spaces and tabs only
        Comments,        // blanks and comments; a line comment is skipped with its line end
        CommentsOnLine   // blanks and comments, but a line comment stops before its line end, so
                         // that it ends a directive instead of continuing it on the next line
    };

    Kind kind = Kind::End;
    std::string_view text; // into the scanned text; empty for End

    // The token at `position` after skipping blanks (and comments with `skipComments`). An
    // unclosed block comment yields End.
    static Token peek(const char* position, bool skipComments) {
        return peek(position, skipComments ? Skip::Comments : Skip::Blanks);
    }
    static Token peek(const char* position, Skip skip);

    // Returns this token and replaces it by the one that follows it.
    Token consume(bool skipComments) { return consume(skipComments ? Skip::Comments : Skip::Blanks); }
    Token consume(Skip skip);

    // The token that follows this one.
    Token peek(bool skipComments) const { return peek(skipComments ? Skip::Comments : Skip::Blanks); }
    Token peek(Skip skip) const;

    // The text for messages: "\n" and "\0" spelled out with a backslash for Newline and End.
    std::string_view escaped() const;

    // Whether the token ends a directive's value: the end of the text, a comment or a line end.
    bool isStop() const;

    // Whether a space or tab follows the token's text directly.
    bool peekWhitespace() const;

    // The delimiter (any kind but Identifier) that starts at `position`, if one does.
    static std::optional<Token> asDelimiterToken(const char* position);

    // Position after the blanks (and comments, per `skip`) at `position`. `unclosedComment`, when
    // given, is set when the text ends inside a block comment; the result is then the end of text.
    static const char* skip(const char* position, Skip skip, bool* unclosedComment = nullptr);
};

// Whether `text` is an integer literal: after one leading "-" and then one trailing "u" or "i"
// are removed, only decimal digits remain. False for the empty view.
bool isGLSLNumber(std::string_view text);

// The value of a text accepted by isGLSLNumber(): decimal, sign honoured, suffix ignored, 0 when no
// digit is left; values beyond 32 bits wrap.
std::int32_t parseGLSLNumber(std::string_view text);

}
