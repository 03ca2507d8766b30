#pragma once
// `Utils::Preprocessor`: evaluates the conditional sections of GLSL sources on the CPU. It drops
// directive lines and inactive sections, keeps the rest, records every active `#define` in a
// symbol table and can substitute defined identifiers. The renderer uses it to learn which
// features a shader uses; it is not a full macro preprocessor (no function-like macros, no
// arithmetic, no #undef).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "LumaraEngine/Utils/Result.h"
#include "LumaraEngine/Utils/StaticMap.h"
#include "LumaraEngine/Utils/Token.h"

namespace LumaraEngine::Utils {

class Preprocessor {
public:
    struct Symbol {
        // The definition text (without a trailing comment or blanks), possibly empty. Points into
        // the text the preprocessor keeps for the feed that defined it.
        std::string_view value;
        // Set when the definition is a single integer literal (isGLSLNumber()).
        std::optional<std::int32_t> intValue;
    };

    // The deepest nesting of conditionals.
    static constexpr std::uint32_t MaxBranchDepth = 32;
    // What one feed (or one call of the functions below) may spend on definitions: uses of defined
    // names while expanding and evaluating, and characters of one expansion (or that expansions
    // add to the output). A definition that uses the one before it twice doubles with each level,
    // so a short text can ask for more than any machine has; past either limit the feed fails
    // with "Preprocessor: macro expansion too large".
    static constexpr std::size_t MaxExpansionSteps = std::size_t{1} << 16;
    static constexpr std::size_t MaxExpansionSize = std::size_t{1} << 20;

    // An empty preprocessor in its valid state. With `expandIdentifiers`, defined identifiers in the
    // kept text are replaced by their (recursively expanded) definitions.
    explicit Preprocessor(bool expandIdentifiers = false);

    Preprocessor(const Preprocessor&) = delete;
    Preprocessor& operator=(const Preprocessor&) = delete;
    Preprocessor(Preprocessor&&) noexcept;
    Preprocessor& operator=(Preprocessor&&) noexcept;
    ~Preprocessor();

    // Processes one text: output() then holds its kept text. Definitions stay visible to later
    // texts; conditionals cannot span texts. Errors are printed, stop this text and clear
    // isValid() for good; unparsable #if/#elif expressions only warn and skip their branch, while
    // an expansion past the limits above is an error. The text is copied, so symbol values never
    // outlive it.
    Preprocessor& operator<<(std::string_view text);
    Preprocessor& operator<<(std::string&& text);
    Preprocessor& operator<<(const char* text) { return *this << std::string_view{text}; }

    // The kept text of the most recent feed.
    std::string_view output() const { return _output; }
    // False once any feed hit an error.
    bool isValid() const { return _valid; }
    bool expandIdentifiers() const { return _expandIdentifiers; }
    // The symbol table (compiled: keys() is in sorted order).
    const StaticMap<Symbol>& symbols() const { return _symbols; }

    bool isDefined(std::string_view name) const;

    // The value of `name` evaluated as an identifier, undefined names being an error; empty when
    // the evaluation fails.
    std::optional<std::int32_t> resolveValue(std::string_view name) const;

    // `name` unchanged when it is not defined; else its definition, with identifiers inside it
    // expanded in turn when expandIdentifiers() is set. A name that refers back to itself is left
    // as it stands at the inner reference. An expansion past the limits gives `name` unchanged.
    std::string expandIdentifier(std::string_view name) const;

    // Expression evaluation over a token stream (comments skipped); each consumes the tokens it
    // reads from `token`. Undefined identifiers count as 0 with `undefinedIsZero`, else fail; an
    // expansion past the limits fails with "macro expansion too large".
    Result<std::int32_t, std::string> evalExpression(Token& token, bool undefinedIsZero = true) const;
    Result<std::int32_t, std::string> evalScalarExpression(Token& token, bool undefinedIsZero = true) const;
    Result<std::int32_t, std::string> evalIdentifier(const Token& token, bool undefinedIsZero = true) const;
    Result<std::int32_t, std::string> evalComparator(const Token& comparator, std::int32_t left, std::int32_t right) const;

private:
    struct State;
    class Budget;

    void process(std::string_view text);
    const Symbol* findActive(std::string_view name) const;
    std::string expand(std::string_view name) const;

    bool _expandIdentifiers;
    bool _valid = true;
    // Every fed text, NUL-terminated; heap strings so that symbol values stay put.
    std::vector<std::unique_ptr<std::string>> _sources;
    std::string _output;
    StaticMap<Symbol> _symbols;
    // Names being expanded or evaluated right now: an inner reference to one of them counts as
    // undefined, so self-referencing definitions terminate.
    mutable std::vector<std::string_view> _active;
    // The spending of the current feed or outermost call against the limits; once over, every
    // name counts as undefined so that the work in progress unwinds quickly.
    mutable std::size_t _steps = 0;
    mutable bool _tooLarge = false;
    mutable bool _budgetOpen = false;
};

}
