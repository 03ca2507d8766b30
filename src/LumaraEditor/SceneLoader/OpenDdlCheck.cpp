/*
 * Checks the syntax of an OpenDDL text in one forward pass by recursive descent, and builds
 * nothing from it. checkOpenDdl() gives the text to a Checker, whose run() reads one top-level
 * structure after another until the text ends or an error is set. The parsing methods share the
 * position `_at` and the message `_error`: each consumes what it recognises and then the
 * whitespace and comments after it, so the next one starts on a token. The data type table decides
 * whether a structure holds literals of one kind or further structures. Names and references are
 * checked for form only, not for whether they resolve.
 */
#include "LumaraEditor/SceneLoader/OpenDdlCheck.h"

#include <array>
#include <cctype>
#include <cstdint>

#include "Base/Format.h"

namespace LumaraEngine::Trade {

namespace {

/* The kinds of literal the data types take */
enum class Kind { Bool, Integer, Float, String, Reference, Type, Base64 };

struct DataType {
    std::string_view name;
    Kind kind;
};

// Long and short spellings lead to the same kind, and widths are dropped, so no literal is checked
// against the range of its type. The array size has to follow the number of entries: more entries
// than it says do not compile.
constexpr std::array<DataType, 42> DataTypes{{
    {"bool", Kind::Bool}, {"b", Kind::Bool},
    {"int8", Kind::Integer}, {"i8", Kind::Integer}, {"int16", Kind::Integer}, {"i16", Kind::Integer},
    {"int32", Kind::Integer}, {"i32", Kind::Integer}, {"int64", Kind::Integer}, {"i64", Kind::Integer},
    {"unsigned_int8", Kind::Integer}, {"u8", Kind::Integer}, {"unsigned_int16", Kind::Integer}, {"u16", Kind::Integer},
    {"unsigned_int32", Kind::Integer}, {"u32", Kind::Integer}, {"unsigned_int64", Kind::Integer}, {"u64", Kind::Integer},
    {"half", Kind::Float}, {"float16", Kind::Float}, {"h", Kind::Float}, {"f16", Kind::Float},
    {"float", Kind::Float}, {"float32", Kind::Float}, {"f", Kind::Float}, {"f32", Kind::Float},
    {"double", Kind::Float}, {"float64", Kind::Float}, {"d", Kind::Float}, {"f64", Kind::Float},
    {"string", Kind::String}, {"s", Kind::String}, {"ref", Kind::Reference}, {"r", Kind::Reference},
    {"type", Kind::Type}, {"t", Kind::Type}, {"base64", Kind::Base64}, {"z", Kind::Base64},
    {"unsigned_int", Kind::Integer}, {"int", Kind::Integer}, {"i", Kind::Integer}, {"u", Kind::Integer},
}};

// Exact, case-sensitive lookup. Null means the identifier is no data type, which structure() takes
// as a structure that holds other structures.
const DataType* dataType(std::string_view identifier) {
    for(const DataType& type: DataTypes) if(type.name == identifier) return &type;
    return nullptr;
}

// The cast matters because std::isalpha() is undefined for negative values, which bytes above 127
// have where char is signed.
bool isIdentifierStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isIdentifierPart(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

/* Structures nest at most this deep, so that the check (and Assimp) never recurses too far */
constexpr int MaxDepth = 256;

class Checker {
public:
    explicit Checker(std::string_view text): _text{text} {}

    // Returns nothing when the text passes, else the first error. Text that is empty or has only
    // whitespace and comments passes. The loop ends because structure() either moves `_at` forward
    // or sets `_error`.
    std::optional<std::string> run() {
        skip();
        while(_error.empty() && _at < _text.size()) structure(0);
        // Checked here as well as through the return values, since skip() returns nothing: an
        // unclosed comment after the last brace shows up only in `_error`.
        if(_error.empty()) return std::nullopt;
        return _error;
    }

private:
    // Only the first error is kept, so callers may fail again on the way out without hiding the
    // cause. Positions are byte offsets from 0. It returns false so that callers can write `return
    // fail(...)`.
    bool fail(std::string_view what) {
        if(_error.empty()) _error = _at < _text.size() ? format("{} at {}", what, _at) : format("{} at the end", what);
        return false;
    }

    /* Whitespace and comments */
    void skip() {
        while(_at < _text.size()) {
            const char c = _text[_at];
            if(c == ' ' || c == '\t' || c == '\n' || c == '\r') ++_at;
            else if(_text.substr(_at, 2) == "//") {
                const std::size_t end = _text.find('\n', _at);
                _at = end == std::string_view::npos ? _text.size() : end + 1;
            } else if(_text.substr(_at, 2) == "/*") {
                const std::size_t end = _text.find("*/", _at + 2);
                if(end == std::string_view::npos) {
                    // Moving to the end makes every later peek() false, so callers that go on
                    // after skip() stop soon, and the message says "at the end".
                    _at = _text.size();
                    fail("a comment is not closed");
                    return;
                }
                _at = end + 2;
            } else return;
        }
    }

    // False at the end of the text too, so a loop that waits for a character has to test for the
    // end itself.
    bool peek(char c) const { return _at < _text.size() && _text[_at] == c; }

    bool expect(char c) {
        if(!peek(c)) return fail(format("expected '{:c}'", c));
        ++_at;
        skip();
        return true;
    }

    // Empty only on failure, with the error set. The view points into the checked text and leaves
    // out the whitespace skipped after it.
    std::string_view identifier() {
        if(_at >= _text.size() || !isIdentifierStart(_text[_at])) {
            fail("expected an identifier");
            return {};
        }
        const std::size_t start = _at;
        while(_at < _text.size() && isIdentifierPart(_text[_at])) ++_at;
        const std::string_view out = _text.substr(start, _at - start);
        skip();
        return out;
    }

    /* "$a", "%a%b" */
    bool name() {
        // The caller has already seen the '$' or '%'. Nothing is skipped after it, so "$ a" fails.
        ++_at;
        if(identifier().empty()) return false;
        while(peek('%')) {
            ++_at;
            if(identifier().empty()) return false;
        }
        return true;
    }

    bool stringLiteral() {
        if(!peek('"')) return fail("expected a string");
        // Adjacent strings form one literal: `"ab" "cd", "e"` counts as two elements, not three.
        while(peek('"')) {
            ++_at;
            while(_at < _text.size() && _text[_at] != '"') {
                // Steps over the backslash and the character after it, so an escaped quote does
                // not end the string. A backslash as the last character leaves `_at` one past the
                // size, which is why the test below is >= and why nothing may call substr() before
                // failing.
                if(_text[_at] == '\\') ++_at;
                ++_at;
            }
            if(_at >= _text.size()) return fail("a string is not closed");
            ++_at;
            skip();
        }
        return true;
    }

    // The caller has seen the opening quote. Escapes and the end of the text are handled as in
    // stringLiteral().
    bool characterLiteral() {
        ++_at;
        while(_at < _text.size() && _text[_at] != '\'') {
            if(_text[_at] == '\\') ++_at;
            ++_at;
        }
        if(_at >= _text.size()) return fail("a character literal is not closed");
        ++_at;
        skip();
        return true;
    }

    /* Decimal, hexadecimal, octal or binary digits with separators, a fraction and an exponent
       for floats */
    bool number(bool floating) {
        if(peek('+') || peek('-')) ++_at;
        if(peek('\'') && !floating) return characterLiteral();
        // Taken after the sign, so a sign alone counts as no digits. "-1.5e-3" passes as the sign,
        // "1", ".5", then "e-3".
        const std::size_t start = _at;
        if(_text.substr(_at, 2) == "0x" || _text.substr(_at, 2) == "0X" || _text.substr(_at, 2) == "0b" ||
           _text.substr(_at, 2) == "0B" || _text.substr(_at, 2) == "0o" || _text.substr(_at, 2) == "0O")
        {
            _at += 2;
            const std::size_t digits = _at;
            while(_at < _text.size() && (std::isxdigit(static_cast<unsigned char>(_text[_at])) || _text[_at] == '_')) ++_at;
            if(_at == digits) return fail("expected digits");
        } else {
            while(_at < _text.size() && (std::isdigit(static_cast<unsigned char>(_text[_at])) || _text[_at] == '_')) ++_at;
            if(floating && peek('.')) {
                ++_at;
                while(_at < _text.size() && (std::isdigit(static_cast<unsigned char>(_text[_at])) || _text[_at] == '_')) ++_at;
            }
            // Refuses a lone "." while ".5" and "5." pass for floats.
            if(_at == start || (_at == start + 1 && _text[start] == '.')) return fail("expected a number");
            if(floating && (peek('e') || peek('E'))) {
                ++_at;
                if(peek('+') || peek('-')) ++_at;
                const std::size_t exponent = _at;
                while(_at < _text.size() && std::isdigit(static_cast<unsigned char>(_text[_at]))) ++_at;
                if(_at == exponent) return fail("expected an exponent");
            }
        }
        // Catches leftovers such as "12ab" or "1.5f", which would otherwise be reported as a
        // missing brace.
        if(_at < _text.size() && isIdentifierPart(_text[_at])) return fail("unexpected character in a number");
        skip();
        return true;
    }

    bool literal(Kind kind) {
        switch(kind) {
            case Kind::Bool: {
                const std::string_view word = identifier();
                if(word.empty()) return false;
                if(word != "true" && word != "false") return fail("expected true or false");
                return true;
            }
            case Kind::Integer: return number(false);
            case Kind::Float: return number(true);
            case Kind::String: return stringLiteral();
            case Kind::Reference:
                if(peek('$') || peek('%')) return name();
                // For `ref {5}` identifier() has failed already, so the message stays "expected an
                // identifier"; this one appears for a word other than null.
                if(identifier() != "null") return fail("expected a reference");
                return true;
            case Kind::Type: {
                const std::string_view word = identifier();
                if(word.empty()) return false;
                if(!dataType(word)) return fail("expected a data type");
                return true;
            }
            case Kind::Base64: {
                // Read without skip(), so a "//" within the data is data and not a comment. Just
                // the characters are checked, not the length or the padding.
                const std::size_t start = _at;
                while(_at < _text.size() && (std::isalnum(static_cast<unsigned char>(_text[_at])) || _text[_at] == '+' ||
                      _text[_at] == '/' || _text[_at] == '=')) ++_at;
                if(_at == start) return fail("expected base64 data");
                skip();
                return true;
            }
        }
        // Not reached for the kinds above, each of which returns.
        return fail("unknown literal");
    }

    /* Literals separated by commas up to the closing brace (consumed); `count` is how many */
    bool literals(Kind kind, std::uint64_t& count) {
        // The opening brace is already consumed. An empty list gives 0, and a trailing comma fails
        // because a literal has to follow it.
        count = 0;
        if(peek('}')) return expect('}');
        for(;;) {
            if(!literal(kind)) return false;
            ++count;
            if(peek(',')) {
                ++_at;
                skip();
                continue;
            }
            return expect('}');
        }
    }

    /* A property value: any literal a property may take */
    bool propertyValue() {
        if(peek('"')) return stringLiteral();
        if(peek('$') || peek('%')) return name();
        if(peek('\'')) return characterLiteral();
        if(_at < _text.size() && isIdentifierStart(_text[_at])) {
            identifier();
            // identifier() may succeed and still run into an unclosed comment, hence the test of
            // the error and not of the word.
            return _error.empty();
        }
        return number(true);
    }

    bool structure(int depth) {
        // The outermost structure has depth 0, so depth 256 still passes and 257 fails. This is
        // the only recursion in the checker, so the limit bounds its stack use.
        if(depth > MaxDepth) return fail("structures nest too deep");
        // `this->` is needed because the local variable hides the method of the same name.
        const std::string_view identifier = this->identifier();
        if(identifier.empty()) return false;

        if(const DataType* type = dataType(identifier)) {
            std::uint64_t arraySize = 0;
            if(peek('[')) {
                ++_at;
                skip();
                const std::size_t start = _at;
                while(_at < _text.size() && std::isdigit(static_cast<unsigned char>(_text[_at]))) ++_at;
                // At most nine digits, so std::stoull() below can neither overflow nor throw.
                if(_at == start || _at - start > 9) return fail("expected an array size");
                arraySize = std::stoull(std::string{_text.substr(start, _at - start)});
                // 0 stands for "no array size given" further down, so a written 0 may not get
                // through.
                if(!arraySize) return fail("an array size of 0");
                skip();
                if(!expect(']')) return false;
            }
            if(peek('$') || peek('%')) {
                if(!name()) return false;
            }
            if(!expect('{')) return false;
            if(!arraySize) {
                std::uint64_t count;
                return literals(type->kind, count);
            }
            /* Subarrays of exactly the array size */
            if(peek('}')) return expect('}');
            for(;;) {
                if(!expect('{')) return false;
                std::uint64_t count;
                if(!literals(type->kind, count)) return false;
                // `float[3] {{1, 2, 3}, {4, 5}}` fails at the second subarray, with 2 elements
                // against 3. The position reported is that of the token after the subarray's
                // closing brace.
                if(count != arraySize) return fail(format("a subarray of {} elements where {} were declared", count, arraySize));
                if(peek(',')) {
                    ++_at;
                    skip();
                    continue;
                }
                return expect('}');
            }
        }

        if(peek('$') || peek('%')) {
            if(!name()) return false;
        }
        if(peek('(')) {
            ++_at;
            skip();
            if(!peek(')')) for(;;) {
                // A property may stand without a value. After a comma another one has to follow,
                // so "(a,)" fails here.
                if(this->identifier().empty()) return false;
                if(peek('=')) {
                    ++_at;
                    skip();
                    if(!propertyValue()) return false;
                }
                if(peek(',')) {
                    ++_at;
                    skip();
                    continue;
                }
                break;
            }
            if(!expect(')')) return false;
        }
        if(!expect('{')) return false;
        while(!peek('}')) {
            // peek() is false at the end of the text, so without this test the error would be a
            // missing identifier.
            if(_at >= _text.size()) return fail("a structure is not closed");
            if(!structure(depth + 1)) return false;
        }
        return expect('}');
    }

    std::string_view _text;
    std::size_t _at = 0;
    std::string _error;
};

}

// The result owns its message, so `text` has to live only for the duration of the call.
std::optional<std::string> checkOpenDdl(std::string_view text) {
    return Checker{text}.run();
}

}
