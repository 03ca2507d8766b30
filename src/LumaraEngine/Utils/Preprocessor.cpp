/*
 * Runs each fed text through process(), which copies active text to _output, stores definitions in
 * _symbols and tracks conditionals as bit masks. Expressions of #if and #elif recurse through
 * evalExpression(), evalScalarExpression() and evalIdentifier(), which use expand() to unfold
 * definitions; expand() also rewrites identifiers in kept text. Both look symbols up through
 * findActive(), which hides names already in use and counts steps. Even const functions write the
 * mutable _active, _steps and _tooLarge, so threads must not use one object at the same time.
 * Tokens are views, so the text being scanned has to stay alive.
 */
#include "LumaraEngine/Utils/Preprocessor.h"

#include <algorithm>
#include <cstring>

#include "Base/Debug.h"
#include "Base/Format.h"

namespace LumaraEngine::Utils {

namespace {

using Kind = Token::Kind;
/* Directive expressions end with their line: a trailing line comment must not pull the next line
   into the expression */
constexpr Token::Skip InLine = Token::Skip::CommentsOnLine;

using Value = Result<std::int32_t, std::string>;

Value failure(std::string message) { return resultError(std::move(message)); }

/* Past the line end of the directive line that holds `p`. A block comment that starts on the line
   is skipped whole (it may span lines); null when the text ends inside it. */
const char* skipRestOfLine(const char* p) {
    // Comments are tested before the plain step so that a line end inside a block comment does not
    // end the directive.
    while(*p) {
        if(*p == '\n') return p + 1;
        if(*p == '\r') return p[1] == '\n' ? p + 2 : p + 1;
        if(p[0] == '/' && p[1] == '/') {
            p += 2;
            while(*p && *p != '\n' && *p != '\r') ++p;
            continue;
        }
        if(p[0] == '/' && p[1] == '*') {
            const char* end = std::strstr(p + 2, "*/");
            if(!end) return nullptr;
            p = end + 2;
            continue;
        }
        ++p;
    }
    // The text ended without a line end: this points at the NUL, which also ends the loop in
    // process().
    return p;
}

const char* endOf(const Token& token) { return token.text.data() + token.text.size(); }

constexpr const char* TooLarge = "macro expansion too large";

}

/* Opens the spending limits for the outermost of the (mutually recursive) calls; the nested ones
   share them */
class Preprocessor::Budget {
public:
    // A nested Budget finds _budgetOpen set and does nothing, so recursive evaluation adds up in
    // one _steps count instead of restarting at 0 on each level.
    explicit Budget(const Preprocessor& preprocessor): _preprocessor{preprocessor}, _outermost{!preprocessor._budgetOpen} {
        if(!_outermost) return;
        _preprocessor._steps = 0;
        _preprocessor._tooLarge = false;
        _preprocessor._budgetOpen = true;
    }
    // Only the flag is reset; _steps and _tooLarge keep their values until the next outermost call
    // clears them.
    ~Budget() { if(_outermost) _preprocessor._budgetOpen = false; }
    Budget(const Budget&) = delete;
    Budget& operator=(const Budget&) = delete;

private:
    const Preprocessor& _preprocessor;
    bool _outermost;
};

Preprocessor::Preprocessor(bool expandIdentifiers): _expandIdentifiers{expandIdentifiers} {}
Preprocessor::Preprocessor(Preprocessor&&) noexcept = default;
Preprocessor& Preprocessor::operator=(Preprocessor&&) noexcept = default;
Preprocessor::~Preprocessor() = default;

Preprocessor& Preprocessor::operator<<(std::string_view text) {
    // The copy supplies the terminating NUL that process() scans for and a string_view need not
    // have.
    return *this << std::string{text};
}

Preprocessor& Preprocessor::operator<<(std::string&& text) {
    // put() appends even for a repeated name, so an unchanged count means that no #define was
    // stored.
    const std::size_t symbolCount = _symbols.count();
    // A short std::string may keep its characters inside the object, so the object itself lives on
    // the heap: when _sources grows, only pointers move and symbol values stay valid.
    _sources.push_back(std::make_unique<std::string>(std::move(text)));
    process(*_sources.back());
    /* Only symbol values point into the kept texts; a text that defined nothing can go */
    if(_symbols.count() == symbolCount) _sources.pop_back();
    return *this;
}

// Asks the table directly, so it spends no step and also finds names that are being expanded.
bool Preprocessor::isDefined(std::string_view name) const {
    return _symbols.find(name) != nullptr;
}

// Null means that the name is undefined, in use further up the recursion, or that a limit was
// passed. Callers tell the last case apart by testing _tooLarge.
const Preprocessor::Symbol* Preprocessor::findActive(std::string_view name) const {
    if(_tooLarge || std::find(_active.begin(), _active.end(), name) != _active.end()) return nullptr;
    const Symbol* symbol = _symbols.find(name);
    // Only defined names cost a step; use 65536 still succeeds and use 65537 sets _tooLarge.
    if(symbol && ++_steps > MaxExpansionSteps) {
        _tooLarge = true;
        return nullptr;
    }
    return symbol;
}

std::optional<std::int32_t> Preprocessor::resolveValue(std::string_view name) const {
    const Value value = evalIdentifier(Token{Kind::Identifier, name}, false);
    if(!value) return std::nullopt;
    return *value;
}

std::string Preprocessor::expandIdentifier(std::string_view name) const {
    const Budget budget{*this};
    std::string out = expand(name);
    // Past a limit expand() stops early, so out may be cut short and is discarded.
    if(_tooLarge) return std::string{name};
    return out;
}

// Opens no Budget of its own, so the caller must hold one. Text that is no defined name, such as
// an operator, comes back as it is.
std::string Preprocessor::expand(std::string_view name) const {
    const Symbol* symbol = findActive(name);
    if(!symbol) return std::string{name};
    if(!_expandIdentifiers) return std::string{symbol->value};

    std::string out;
    // Returning before the push keeps _active balanced; after it, the only way out passes the pop.
    if(symbol->value.empty()) return out;
    const char* valueEnd = symbol->value.data() + symbol->value.size();
    _active.push_back(name);
    Token token = Token::peek(symbol->value.data(), Token::Skip::Blanks);
    // The value is a slice of a longer text without a NUL of its own, so the loop has to stop at
    // valueEnd as well.
    while(!token.isStop() && token.text.data() < valueEnd && !_tooLarge) {
        out += expand(token.text);
        const bool space = token.peekWhitespace();
        token.consume(Token::Skip::Blanks);
        // Whitespace between tokens becomes one space, with none at the end: if A is 1 and B is 2,
        // the definition "A  +  B" expands to "1 + 2".
        if(space && !token.isStop() && token.text.data() < valueEnd) out += ' ';
        if(out.size() > MaxExpansionSize) _tooLarge = true;
    }
    _active.pop_back();
    return out;
}

Value Preprocessor::evalComparator(const Token& comparator, std::int32_t left, std::int32_t right) const {
    const std::string_view op = comparator.text;
    if(op == "<") return std::int32_t(left < right);
    if(op == ">") return std::int32_t(left > right);
    if(op == "<=") return std::int32_t(left <= right);
    if(op == ">=") return std::int32_t(left >= right);
    if(op == "==") return std::int32_t(left == right);
    if(op == "!=") return std::int32_t(left != right);
    return failure(format("Unsupported operator {}", op));
}

Value Preprocessor::evalIdentifier(const Token& token, bool undefinedIsZero) const {
    const Budget budget{*this};
    const std::string_view name = token.text;
    // Literals arrive as Identifier tokens too, so they are sorted out before the symbol lookup.
    if(isGLSLNumber(name)) return parseGLSLNumber(name);
    if(const Symbol* symbol = findActive(name)) {
        if(symbol->intValue) return *symbol->intValue;
        // This must run before name enters _active: expand() looks the name up again and would
        // otherwise hand back the bare name.
        const std::string expansion = expand(name);
        if(_tooLarge) return failure(TooLarge);
        _active.push_back(name);
        // While the expansion is read, name is active: with "#define A A" the inner A counts as
        // undefined and gives 0 or an error, depending on undefinedIsZero.
        Token first = Token::peek(expansion.c_str(), InLine);
        Value value = evalExpression(first, undefinedIsZero);
        _active.pop_back();
        return value;
    }
    // findActive() returns null past a limit too, so this test has to come before the 0 for
    // undefined names.
    if(_tooLarge) return failure(TooLarge);
    if(undefinedIsZero) return std::int32_t{0};
    return failure(format("Identifier doesn't evaluate to a value {}", name));
}

Value Preprocessor::evalScalarExpression(Token& token, bool undefinedIsZero) const {
    const Budget budget{*this};
    // The name is only looked up, not evaluated, so a name defined as 0 still gives 1.
    if(token.kind == Kind::Identifier && token.text == "defined") {
        token.consume(InLine);
        std::string_view name;
        if(token.kind == Kind::OpenParenthesis) {
            token.consume(InLine);
            if(token.kind != Kind::Identifier) return failure("Expected an identifier in defined");
            name = token.consume(InLine).text;
            if(token.kind != Kind::CloseParenthesis) return failure("Expected closing parenthesis in defined(id)");
            token.consume(InLine);
        } else if(token.kind == Kind::Identifier) {
            name = token.consume(InLine).text;
        } else return failure("Expected an identifier in defined");
        return std::int32_t(isDefined(name));
    }

    if(token.kind == Kind::Operator && (token.text == "!" || token.text == "-")) {
        const bool negate = token.consume(InLine).text == "-";
        // The operand is a scalar, so "!" and "-" bind tighter than a comparator: "-1 < 0"
        // compares -1 with 0.
        Value value = evalScalarExpression(token, undefinedIsZero);
        if(!value) return value;
        // Unsigned subtraction wraps, whereas negating the lowest std::int32_t directly would
        // overflow; -2147483648 maps to itself.
        if(negate) return std::int32_t(0u - std::uint32_t(*value));
        return std::int32_t(*value == 0);
    }

    if(token.kind == Kind::Identifier)
        return evalIdentifier(token.consume(InLine), undefinedIsZero);

    if(token.kind == Kind::OpenParenthesis) {
        token.consume(InLine);
        Value value = evalExpression(token, undefinedIsZero);
        if(!value) return value;
        // evalExpression() stops at the first token it cannot use, which here has to be the
        // closing parenthesis.
        if(token.consume(InLine).kind != Kind::CloseParenthesis)
            return failure("Expected closing parenthesis in expression");
        return value;
    }

    return failure(format("Unexpected token {}", token.escaped()));
}

Value Preprocessor::evalExpression(Token& token, bool undefinedIsZero) const {
    const Budget budget{*this};
    Value left = evalScalarExpression(token, undefinedIsZero);
    if(!left) return left;
    std::int32_t value = *left;

    // Takes one comparator at most: "1 < 2 < 3" stops before the second "<", which is left in
    // token for the caller.
    if(token.kind == Kind::Comparator) {
        const Token comparator = token.consume(InLine);
        const Value right = evalScalarExpression(token, undefinedIsZero);
        if(!right) return right;
        const Value compared = evalComparator(comparator, value, *right);
        if(!compared) return compared;
        value = *compared;
    }

    if(token.kind == Kind::LogicalOperator) {
        const bool isAnd = token.consume(InLine).text == "&&";
        if(isAnd ? value == 0 : value != 0) {
            /* Short circuit: skip the right side up to the line end or up to the ")" that closes
               a parenthesis opened before this operator */
            int open = 0;
            // For "(0 && (1))" the inner "(" raises open to 1 and its ")" lowers it to 0; the last
            // ")" then stays unread for the enclosing evalScalarExpression().
            while(!token.isStop()) {
                if(token.kind == Kind::OpenParenthesis) ++open;
                else if(token.kind == Kind::CloseParenthesis && open-- == 0) break;
                token.consume(InLine);
            }
            return value;
        }
        const Value right = evalExpression(token, undefinedIsZero);
        if(!right) return right;
        return std::int32_t(isAnd ? (value && *right) : (value || *right));
    }

    return value;
}

void Preprocessor::process(std::string_view text) {
    const Budget budget{*this};
    _output.clear();
    _output.reserve(text.size() + 1);

    /* Per open conditional level k (bit k): the current branch is inactive; some branch of the
       chain has been taken already (so later #elif and #else branches are inactive) */
    std::uint32_t depth = 0;
    std::uint32_t inactive = 0;
    std::uint32_t taken = 0;
    bool skipping = false;
    // Shifting a 32-bit value by 32 is undefined, hence the separate case. Depth 2 gives 3, the
    // bits of levels 0 and 1.
    const auto levelMask = [&] { return depth >= 32 ? ~0u : (1u << depth) - 1u; };
    // Only reports and clears _valid; the break after each call is what ends the feed.
    const auto fail = [&](const std::string& message) {
        Error{} << message;
        _valid = false;
    };
    // Callers check depth against MaxBranchDepth first, which keeps the shift in range. Both bits
    // are written either way, because a closed level leaves its old ones behind.
    const auto open = [&](bool branchInactive) {
        const std::uint32_t bit = 1u << depth;
        inactive = branchInactive ? inactive | bit : inactive & ~bit;
        taken = branchInactive ? taken & ~bit : taken | bit;
        ++depth;
    };

    const char* p = text.data();
    while(*p) {
        bool unclosedComment = false;
        const char* next = Token::skip(p, Token::Skip::Comments, &unclosedComment);
        if(unclosedComment) {
            fail("Preprocess: found unclosed multiline comment");
            break;
        }
        if(!skipping) _output.append(p, next);
        p = next;

        const Token token = Token::peek(p, Token::Skip::Blanks);
        if(token.kind == Kind::End) break;

        if(token.kind == Kind::Identifier) {
            if(!skipping) {
                const std::size_t kept = _output.size();
                if(_expandIdentifiers) _output += expand(token.text);
                else _output += token.text;
                /* Only expansions make the output longer than the input */
                if(_output.size() > text.size() + MaxExpansionSize) _tooLarge = true;
                if(_tooLarge) {
                    // Removes the partial expansion, so the output ends just before the name that
                    // passed the limit.
                    _output.resize(kept);
                    fail(format("Preprocessor: {}", TooLarge));
                    break;
                }
            }
            p = endOf(token);
            continue;
        }

        if(token.kind != Kind::Hash) {
            if(!skipping) _output += *p;
            ++p;
            continue;
        }

        /* A directive: nothing of its line reaches the output */
        Token current = token;
        current.consume(InLine);
        if(current.kind != Kind::Identifier) {
            fail("Preprocessor: no identifier found after #");
            break;
        }
        const std::string_view name = current.consume(InLine).text;

        if(name == "else") {
            if(!depth) {
                fail("Preprocessor: found #else without #if or #ifdef");
                break;
            }
            const std::uint32_t bit = 1u << (depth - 1);
            // For "#if 0", "#elif 1", "#else" at level 0: #if leaves inactive 1 and taken 0, #elif
            // turns them into 0 and 1, and here the taken bit makes inactive 1 again.
            if(taken & bit) inactive |= bit;
            else {
                inactive &= ~bit;
                taken |= bit;
            }
        } else if(name == "endif") {
            if(!depth) {
                fail("Preprocessor: found #endif without #if or #ifdef");
                break;
            }
            // The level's bits remain, but levelMask() no longer covers them and open() overwrites
            // them on reuse.
            --depth;
        } else if(name == "ifdef" || name == "ifndef") {
            if(current.kind != Kind::Identifier) {
                fail(name == "ifdef" ? "Preprocessor: expected an identifier after #ifdef"
                                     : "Preprocessor: expected an identifier after #ifndef");
                break;
            }
            if(depth == MaxBranchDepth) {
                fail(format("Preprocessor: exceeding max branch depth of {}", MaxBranchDepth));
                break;
            }
            // Levels are opened inside skipped sections too, so that each #endif closes its own
            // conditional.
            const bool defined = isDefined(current.text);
            open(name == "ifdef" ? !defined : defined);
        } else if(name == "define") {
            if(!skipping) {
                if(current.kind != Kind::Identifier) {
                    fail("Preprocessor: expected an identifier after #define");
                    break;
                }
                const std::string_view symbolName = current.text;
                Token value = Token::peek(endOf(current), Token::Skip::Blanks);
                const char* valueBegin = value.text.data();
                const char* valueEnd = valueBegin;
                std::size_t tokenCount = 0;
                while(!value.isStop()) {
                    ++tokenCount;
                    // Following the last token keeps trailing blanks out; with no token at all the
                    // value stays empty.
                    valueEnd = endOf(value);
                    value.consume(Token::Skip::Blanks);
                }
                Symbol symbol;
                symbol.value = std::string_view{valueBegin, std::size_t(valueEnd - valueBegin)};
                // A definition "4" gets its intValue here, while "(4)" has three tokens and is
                // evaluated at each use.
                if(tokenCount == 1 && isGLSLNumber(symbol.value))
                    symbol.intValue = parseGLSLNumber(symbol.value);
                // put() aborts on a full table, so room is made first. Growing and sorting move
                // entries, so no Symbol pointer may be held across these lines.
                if(_symbols.count() == _symbols.capacity()) _symbols.grow(10);
                _symbols.put(symbolName, symbol);
                // find() aborts on a table that is not sorted after a put(), and the next token
                // may already need a lookup.
                _symbols.compile();
            }
        } else if(name == "if" || name == "elif") {
            const bool isElif = name == "elif";
            if(isElif && !depth) {
                fail("Preprocessor: found #elif without #if or #ifdef");
                break;
            }
            if(!isElif && depth == MaxBranchDepth) {
                fail(format("Preprocessor: exceeding max branch depth of {}", MaxBranchDepth));
                break;
            }
            const std::uint32_t bit = isElif ? 1u << (depth - 1) : 0u;
            if(isElif && (!(inactive & bit) || (taken & bit))) {
                /* A branch of this chain was taken: this and all later branches are inactive,
                   without evaluating anything */
                inactive |= bit;
                taken |= bit;
            } else {
                Value value = evalExpression(current, true);
                // Tested first because passing a limit ends the feed, while other failures only
                // warn.
                if(_tooLarge) {
                    fail(format("Preprocessor: {}", TooLarge));
                    break;
                }
                // Leftover tokens count as a failure: "#if 1 2" stops at the 2, warns and leaves
                // the branch inactive.
                if(value && current.kind != Kind::Newline && current.kind != Kind::End)
                    value = failure(format("Unexpected token {}", current.escaped()));
                bool branchInactive = true;
                if(value) branchInactive = *value == 0;
                else Warning{} << format("Preprocessor: failed to parse #{}. {}. Skipping evaluation.",
                    name, value.error());
                if(isElif) {
                    if(branchInactive) inactive |= bit;
                    else {
                        inactive &= ~bit;
                        taken |= bit;
                    }
                } else open(branchInactive);
            }
        }
        /* Any other directive (#version, #extension, #line, #pragma, ...) is dropped */

        /* Whatever the directive read lies on its line (block comments aside, which this skips
           whole too), so the line is skipped from the directive's name on */
        const char* lineEnd = skipRestOfLine(name.data() + name.size());
        if(!lineEnd) {
            fail("Preprocess: found unclosed multiline comment");
            break;
        }
        // The directive's line end is dropped with it, so output lines do not keep the input's
        // line numbers.
        p = lineEnd;
        // One inactive level is enough to skip the text, whatever the branches nested in it say.
        skipping = (inactive & levelMask()) != 0;
    }

    if(!_symbols.isCompiled()) _symbols.compile();
}

}
