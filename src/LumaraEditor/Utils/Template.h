#pragma once
// `Template`: text with placeholders filled from JSON data, for the pages that packaging writes
// (index page, service worker, web manifest). Parsed once, rendered against one or more
// `JsonObject`s (the project document, the packaging values).
//
// Syntax (a small subset of Mustache):
//   {{name}}            the value of `name`, HTML-escaped (& < > " ' become entities), or, for a
//                       template set to `Escape::Json`, escaped as JSON string content
//   {{{name}}}, {{&name}} the value unescaped (scripts, JSON blocks)
//   {{#name}}...{{/name}} the block when `name` is truthy: once for an object or a scalar (which
//                       then is the innermost context), once per element for an array
//   {{^name}}...{{/name}} the block when `name` is falsy
//   {{! comment }}      nothing
// A name is a path of member names (or array indices) joined with "/", as in
// "settings/project/name"; "." is the innermost context itself. The first component is looked up
// in the innermost section's value first, then outwards, then in the data objects in the order
// given; the rest of the path is followed from there. Missing values render as nothing.
// Strings render as they are, numbers and booleans as JSON, null as nothing, arrays and objects
// as compact JSON. Falsy are: missing, null, false, 0, "" and []. Whitespace inside tags is
// ignored. A section, comment or closing tag alone on its line removes that whole line.
// Sections nest at most `MaxNesting` deep; templates come with projects, and a deeper one is
// invalid rather than a risk to the stack.

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace LumaraEngine {

class JsonObject;

class Template {
public:
    // The deepest nesting of sections a valid template may have.
    static constexpr std::size_t MaxNesting = 100;

    // How `{{name}}` escapes its value: as HTML text, or as the content of a JSON string (for a
    // JSON file such as a web manifest: `"` and `\` get a backslash, control characters become
    // escapes).
    enum class Escape { Html, Json };

    // Parses `text`; see `isValid()` for the outcome.
    explicit Template(std::string_view text);

    // Whether the text parsed without errors (every tag closed, sections matched, nesting within
    // `MaxNesting`).
    bool isValid() const { return _error.empty(); }
    // What was wrong, with its line number; empty for a valid template.
    const std::string& error() const { return _error; }

    // Sets how escaped tags render; `Escape::Html` until set.
    void setEscape(Escape escape) { _escape = escape; }

    // Whether a tag of the template uses the name (path) `name`.
    bool hasEval(std::string_view name) const;

    // The text with every tag replaced by its value from `data`; empty for an invalid template.
    std::string render(JsonObject& data) const;
    // As above with several data objects, searched in the order given.
    std::string render(std::span<JsonObject* const> data) const;
    std::string render(std::initializer_list<JsonObject*> data) const;

private:
    enum class Kind { Text, Escaped, Raw, Section, Inverted };
    // Nodes are kept flat in document order: a section's body is the nodes that follow it up to
    // `end`, so neither destruction nor copying recurses.
    struct Node {
        Kind kind;
        std::string text; // the text, or the name of a tag
        std::size_t end;  // one past the last node of a section's body; own index + 1 otherwise
    };
    class Renderer;

    std::vector<Node> _nodes;
    std::vector<std::string> _names;
    std::string _error;
    Escape _escape = Escape::Html;
};

}
