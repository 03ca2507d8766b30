/*
 * Splits NUL-terminated text into tokens without copying or keeping a separate cursor: the end of
 * a token's view is where the next scan starts. Each scan first moves past blanks and, if asked,
 * comments, then tries the fixed delimiters, and otherwise gathers characters up to the next blank
 * or delimiter. The text must therefore outlive its tokens. Two helpers test and convert integer
 * literals.
 */
#include "LumaraEngine/Utils/Token.h"

#include <cstring>

namespace LumaraEngine::Utils {

namespace {

Token make(Token::Kind kind, const char* position, std::size_t size) {
    return Token{kind, std::string_view{position, size}};
}

}

// Loops because blanks and comments may alternate. The flag is only ever set to true, so the
// caller has to clear it first.
const char* Token::skip(const char* p, Skip skip, bool* unclosedComment) {
    for(;;) {
        while(*p == ' ' || *p == '\t') ++p;
        if(skip == Skip::Blanks || p[0] != '/') return p;
        if(p[1] == '/') {
            p += 2;
            while(*p && *p != '\n' && *p != '\r') ++p;
            // Stopping on the line end lets the next token be Newline; the other comment mode
            // swallows "\r\n", "\n" or "\r" along with the comment.
            if(skip == Skip::CommentsOnLine) return p;
            if(*p == '\r') ++p;
            if(*p == '\n') ++p;
            continue;
        }
        if(p[1] == '*') {
            const char* end = std::strstr(p + 2, "*/");
            if(!end) {
                if(unclosedComment) *unclosedComment = true;
                return p + std::strlen(p);
            }
            p = end + 2;
            continue;
        }
        return p;
    }
}

std::optional<Token> Token::asDelimiterToken(const char* p) {
    const char c = p[0];
    // The second character is read only when the first is not the NUL, which keeps the lookahead
    // inside the text.
    const char next = c ? p[1] : '\0';
    switch(c) {
        case '\0': return make(Kind::End, p, 0);
        case '&': return next == '&' ? make(Kind::LogicalOperator, p, 2) : make(Kind::Delimiter, p, 1);
        case '|': return next == '|' ? make(Kind::LogicalOperator, p, 2) : make(Kind::Delimiter, p, 1);
        case '+': return next == '+' ? make(Kind::Delimiter, p, 2) : make(Kind::Operator, p, 1);
        case '-': return next == '-' ? make(Kind::Delimiter, p, 2) : make(Kind::Operator, p, 1);
        case '!': return next == '=' ? make(Kind::Comparator, p, 2) : make(Kind::Operator, p, 1);
        case '<':
        // One "=" is the only character joined here, so "<<" gives two Comparator tokens.
        case '>': return make(Kind::Comparator, p, next == '=' ? 2 : 1);
        case '=': return next == '=' ? make(Kind::Comparator, p, 2) : make(Kind::Delimiter, p, 1);
        case '/': return next == '/' || next == '*' ? make(Kind::Comment, p, 2) : make(Kind::Delimiter, p, 1);
        // A lone "\r" is no delimiter and ends up in an identifier run.
        case '\r': if(next == '\n') return make(Kind::Newline, p, 2); return std::nullopt;
        case '\n': return make(Kind::Newline, p, 1);
        case ',': case ';': case '[': case ']': return make(Kind::Delimiter, p, 1);
        case '(': return make(Kind::OpenParenthesis, p, 1);
        case ')': return make(Kind::CloseParenthesis, p, 1);
        case '{': return make(Kind::OpenBrace, p, 1);
        case '}': return make(Kind::CloseBrace, p, 1);
        case '"': return make(Kind::Quote, p, 1);
        case '#': return make(Kind::Hash, p, 1);
        default: return std::nullopt;
    }
}

// At this point a character that is neither NUL, blank nor delimiter starts an identifier, so its
// text is never empty. "a+=b" gives "a", "+", "=" and "b", while "1.5" stays one token.
Token Token::peek(const char* position, Skip skip) {
    const char* p = Token::skip(position, skip);
    if(auto delimiter = asDelimiterToken(p)) return *delimiter;
    const char* end = p;
    while(*end && *end != ' ' && *end != '\t' && !asDelimiterToken(end)) ++end;
    return make(Kind::Identifier, p, std::size_t(end - p));
}

// At End the view is empty and sits on the NUL, so consuming again returns End again. The token
// must come from a scan, since a default one has no text to continue from.
Token Token::consume(Skip skip) {
    const Token current = *this;
    *this = peek(skip);
    return current;
}

Token Token::peek(Skip skip) const {
    return peek(text.data() + text.size(), skip);
}

std::string_view Token::escaped() const {
    if(kind == Kind::Newline) return "\\n";
    if(kind == Kind::End) return "\\0";
    return text;
}

// Looks at the characters as well as the kind, so an identifier that begins with a lone "\r" stops
// a value too.
bool Token::isStop() const {
    if(kind == Kind::End || text.empty()) return true;
    const char c = text[0];
    return c == '\0' || c == '\r' || c == '\n' ||
        (c == '/' && text.size() > 1 && (text[1] == '/' || text[1] == '*'));
}

bool Token::peekWhitespace() const {
    if(!text.data()) return false;
    const char c = text.data()[text.size()];
    return c == ' ' || c == '\t';
}

// "-12u" passes, but "12ui" fails because a single suffix is removed.
bool isGLSLNumber(std::string_view text) {
    if(text.empty()) return false;
    if(text.front() == '-') text.remove_prefix(1);
    if(!text.empty() && (text.back() == 'u' || text.back() == 'i')) text.remove_suffix(1);
    for(const char c: text) if(c < '0' || c > '9') return false;
    return true;
}

std::int32_t parseGLSLNumber(std::string_view text) {
    bool negative = false;
    if(!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    // Unsigned arithmetic makes overflow wrap in a defined way: "4294967295" gives -1, and
    // "-2147483648" reaches the lowest value without overflowing on negation.
    std::uint32_t value = 0;
    for(const char c: text) {
        if(c < '0' || c > '9') break;
        value = value*10u + std::uint32_t(c - '0');
    }
    return std::int32_t(negative ? 0u - value : value);
}

}
