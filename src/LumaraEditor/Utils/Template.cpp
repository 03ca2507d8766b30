/*
 * Turns template source into a flat node list once, then fills it from JSON objects as often as
 * asked. The constructor works in three passes: it cuts the source into tokens by offset, shrinks
 * the text around tags that stand alone on a line, and emits nodes while a stack pairs opening
 * with closing tags. A syntax error leaves the node list empty and the message set, which
 * `render()` tests first. Rendering walks the nodes with a `Renderer`, whose stack of contexts
 * decides where a name is looked up.
 */
#include "LumaraEditor/Utils/Template.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "LumaraEditor/Utils/JsonObject.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"

namespace LumaraEngine {

namespace {

enum class TokenKind { Text, Escaped, Raw, Section, Inverted, Close, Comment };

// Offsets index the constructor's `source`, so tokens are of use only while it runs. The
// whitespace pass moves the bounds of text tokens; those of tags stay, since line checks and
// messages rely on them.
struct Token {
    TokenKind kind;
    std::size_t begin, end; // source range: the text, or the whole tag
    std::string name;
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trimmed(std::string_view text) {
    while(!text.empty() && (isBlank(text.front()) || text.front() == '\n')) text.remove_prefix(1);
    while(!text.empty() && (isBlank(text.back()) || text.back() == '\n')) text.remove_suffix(1);
    return text;
}

std::size_t lineOf(std::string_view source, std::size_t offset) {
    return std::size_t(std::count(source.begin(), source.begin() + std::ptrdiff_t(offset), '\n')) + 1;
}

void appendEscaped(std::string& out, std::string_view text) {
    for(char c: text) switch(c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
    }
}

void appendJsonEscaped(std::string& out, std::string_view text) {
    static constexpr char Hex[] = "0123456789abcdef";
    for(char c: text) switch(c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if(std::uint8_t(c) < 0x20) {
                out += "\\u00";
                out += Hex[std::uint8_t(c) >> 4];
                out += Hex[std::uint8_t(c) & 15];
            } else out += c;
    }
}

}

Template::Template(std::string_view source) {
    /* Split into text and tags */
    std::vector<Token> tokens;
    std::size_t position = 0;
    while(position < source.size()) {
        const std::size_t open = source.find("{{", position);
        if(open == std::string_view::npos) {
            tokens.push_back({TokenKind::Text, position, source.size(), {}});
            break;
        }
        if(open > position) tokens.push_back({TokenKind::Text, position, open, {}});

        const bool triple = source.substr(open, 3) == "{{{";
        const std::string_view closing = triple ? "}}}" : "}}";
        const std::size_t close = source.find(closing, open + (triple ? 3 : 2));
        if(close == std::string_view::npos) {
            _error = "unclosed tag on line " + std::to_string(lineOf(source, open));
            return;
        }
        std::string_view inside = source.substr(open + (triple ? 3 : 2), close - open - (triple ? 3 : 2));
        const std::size_t end = close + closing.size();
        TokenKind kind = triple ? TokenKind::Raw : TokenKind::Escaped;
        // The sign is read before trimming, so it must follow the braces directly: `{{ #a}}` is an
        // escaped tag named "#a". The emptiness test guards `front()` for `{{}}`, which then fails
        // the name check.
        if(!triple && !inside.empty()) switch(inside.front()) {
            case '#': kind = TokenKind::Section; inside.remove_prefix(1); break;
            case '^': kind = TokenKind::Inverted; inside.remove_prefix(1); break;
            case '/': kind = TokenKind::Close; inside.remove_prefix(1); break;
            case '!': kind = TokenKind::Comment; break;
            case '&': kind = TokenKind::Raw; inside.remove_prefix(1); break;
        }
        const std::string_view name = trimmed(inside);
        // Refusing braces catches a tag left open: in `{{a {{b}}` the first closing braces are
        // those of b, and the name would be "a {{b". Comments may hold such text.
        if(kind != TokenKind::Comment && (name.empty() || name.find_first_of("{}") != std::string_view::npos)) {
            _error = "invalid tag name on line " + std::to_string(lineOf(source, open));
            return;
        }
        tokens.push_back({kind, open, end, kind == TokenKind::Comment ? std::string{} : std::string{name}});
        position = end;
    }

    /* A section, comment or closing tag alone on its line takes the line with it */
    for(std::size_t i = 0; i != tokens.size(); ++i) {
        const Token& tag = tokens[i];
        if(tag.kind != TokenKind::Section && tag.kind != TokenKind::Inverted &&
           tag.kind != TokenKind::Close && tag.kind != TokenKind::Comment) continue;
        // Both scans read `source`, not the neighbouring tokens, so text already trimmed for an
        // earlier tag doesn't alter the result. Another tag on the same line stops a scan at its
        // brace, and neither tag then takes the line.
        std::size_t lineStart = tag.begin;
        while(lineStart > 0 && isBlank(source[lineStart - 1])) --lineStart;
        if(lineStart > 0 && source[lineStart - 1] != '\n') continue;
        std::size_t lineEnd = tag.end;
        while(lineEnd < source.size() && isBlank(source[lineEnd])) ++lineEnd;
        if(lineEnd < source.size() && source[lineEnd] != '\n') continue;
        if(lineEnd < source.size()) ++lineEnd;
        // The clamps keep `begin <= end` when both neighbours trim one text token. In "{{#a}}\n
        // {{/a}}" the text covers 6 to 9; the opening tag moves its begin to 7, the closing tag
        // its end to 7, and the empty text yields no node.
        if(i > 0 && tokens[i - 1].kind == TokenKind::Text)
            tokens[i - 1].end = std::max(tokens[i - 1].begin, std::min(tokens[i - 1].end, lineStart));
        if(i + 1 < tokens.size() && tokens[i + 1].kind == TokenKind::Text)
            tokens[i + 1].begin = std::min(tokens[i + 1].end, std::max(tokens[i + 1].begin, lineEnd));
    }

    /* Build the node list; each open section remembers its node index to set its end on close */
    struct OpenSection {
        std::size_t node;
        std::size_t offset; // of the opening tag, for messages
    };
    std::vector<OpenSection> sections;
    for(const Token& token: tokens) {
        switch(token.kind) {
            case TokenKind::Text:
                if(token.end > token.begin)
                    _nodes.push_back({Kind::Text, std::string{source.substr(token.begin, token.end - token.begin)}, _nodes.size() + 1});
                break;
            case TokenKind::Comment:
                break;
            case TokenKind::Escaped:
            case TokenKind::Raw:
                _nodes.push_back({token.kind == TokenKind::Raw ? Kind::Raw : Kind::Escaped, token.name, _nodes.size() + 1});
                _names.push_back(token.name);
                break;
            case TokenKind::Section:
            case TokenKind::Inverted:
                if(sections.size() == MaxNesting) {
                    _error = "sections nested deeper than " + std::to_string(MaxNesting) +
                        " levels on line " + std::to_string(lineOf(source, token.begin));
                    _nodes.clear();
                    _names.clear();
                    return;
                }
                // Taken before the push, so the size is the index the section's node is about to
                // get. That node's `end` stays 0 until its closing tag; a template with an open
                // section must therefore drop its nodes, or rendering would jump back to node 0.
                sections.push_back({_nodes.size(), token.begin});
                _nodes.push_back({token.kind == TokenKind::Section ? Kind::Section : Kind::Inverted, token.name, 0});
                _names.push_back(token.name);
                break;
            case TokenKind::Close:
                if(sections.empty() || _nodes[sections.back().node].text != token.name) {
                    _error = "unexpected closing tag " + token.name + " on line " + std::to_string(lineOf(source, token.begin));
                    _nodes.clear();
                    _names.clear();
                    return;
                }
                // A closing tag adds no node, so the current size is one past the body.
                // "{{#a}}x{{/a}}y" gives section 0, text 1 and text 2, with the section's `end` at
                // 2.
                _nodes[sections.back().node].end = _nodes.size();
                sections.pop_back();
                break;
        }
    }
    if(!sections.empty()) {
        _error = "section " + _nodes[sections.back().node].text + " opened on line " +
            std::to_string(lineOf(source, sections.back().offset)) + " is not closed";
        _nodes.clear();
        _names.clear();
    }
}

// Compares the whole path as written in a value or section tag: a template using just "a/b"
// doesn't report "a". False for an invalid template, as `_names` is then empty.
bool Template::hasEval(std::string_view name) const {
    return std::find(_names.begin(), _names.end(), name) != _names.end();
}

// State of one rendering: the contexts in scope and the output so far. Contexts are borrowed: the
// caller's data objects must outlive the renderer, and values found on the way are owned by the
// `render()` call that pushed them.
class Template::Renderer {
public:
    explicit Renderer(std::span<JsonObject* const> data, Escape escape): _escape{escape} {
        /* The stack is searched from its top; the first data object must win */
        for(auto it = data.rbegin(); it != data.rend(); ++it)
            if(*it) _stack.push_back(*it);
    }

    // Renders nodes [begin, end); recurses once per section level, which parsing bounds.
    void render(const std::vector<Node>& nodes, std::size_t begin, std::size_t end) {
        // Stepping to `end` jumps over a section's body, which the section case renders by
        // recursion; stepping by one would print bodies a second time.
        for(std::size_t i = begin; i < end; i = nodes[i].end) {
            const Node& node = nodes[i];
            switch(node.kind) {
                case Kind::Text:
                    _out += node.text;
                    break;
                case Kind::Escaped:
                case Kind::Raw: {
                    // `owned` keeps a looked-up value alive until the case ends, while "." gives a
                    // pointer borrowed from the stack; `value` covers both.
                    const std::unique_ptr<JsonObject> owned = lookup(node.text);
                    JsonObject* value = owned ? owned.get() : dot(node.text);
                    if(!value || !value->exists()) break;
                    const std::string text = textOf(*value->readValue());
                    if(node.kind == Kind::Raw) _out += text;
                    else if(_escape == Escape::Json) appendJsonEscaped(_out, text);
                    else appendEscaped(_out, text);
                    break;
                }
                case Kind::Section:
                case Kind::Inverted: {
                    const std::unique_ptr<JsonObject> owned = lookup(node.text);
                    JsonObject* value = owned ? owned.get() : dot(node.text);
                    const rapidjson::Value* json = value && value->exists() ? value->readValue() : nullptr;
                    const bool truthy = json && isTruthy(*json);
                    if(node.kind == Kind::Inverted) {
                        // No context is pushed here, so names in an inverted body resolve in the
                        // surrounding ones.
                        if(!truthy) render(nodes, i + 1, node.end);
                        break;
                    }
                    if(!truthy) break;
                    if(json->IsArray()) {
                        const std::size_t count = json->Size();
                        for(std::size_t element = 0; element != count; ++element) {
                            // The stack holds a bare pointer, so the element object must outlive
                            // the nested call; it is popped before the iteration destroys it.
                            const std::unique_ptr<JsonObject> elementValue = value->subValue(std::to_string(element));
                            _stack.push_back(elementValue.get());
                            render(nodes, i + 1, node.end);
                            _stack.pop_back();
                        }
                    } else {
                        _stack.push_back(value);
                        render(nodes, i + 1, node.end);
                        _stack.pop_back();
                    }
                    break;
                }
            }
        }
    }

    std::string take() { return std::move(_out); }

private:
    // Kept apart from `lookup()` because the top of the stack is borrowed and must not end up in a
    // `unique_ptr`, which would delete it.
    JsonObject* dot(std::string_view name) const {
        return name == "." && !_stack.empty() ? _stack.back() : nullptr;
    }

    // The value at `path`, or null (also for "."; see `dot()`).
    std::unique_ptr<JsonObject> lookup(std::string_view path) const {
        if(path == ".") return nullptr;
        const std::size_t slash = path.find('/');
        const std::string_view first = path.substr(0, slash);
        std::string_view rest = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        // The first context that has the first component settles the search: if the rest of the
        // path fails there, outer contexts aren't tried. With an inner `a` lacking `b`, "a/b" is
        // missing even if an outer `a` has it.
        for(auto it = _stack.rbegin(); it != _stack.rend(); ++it) {
            std::unique_ptr<JsonObject> found = (*it)->subValue(first);
            if(!found || !found->exists()) continue;
            while(!rest.empty()) {
                const std::size_t next = rest.find('/');
                found = found->subValue(rest.substr(0, next));
                if(!found || !found->exists()) return nullptr;
                rest = next == std::string_view::npos ? std::string_view{} : rest.substr(next + 1);
            }
            return found;
        }
        return nullptr;
    }

    // An empty object is truthy, unlike an empty array, and so is the string "0".
    static bool isTruthy(const rapidjson::Value& value) {
        if(value.IsNull()) return false;
        if(value.IsBool()) return value.GetBool();
        if(value.IsNumber()) return value.GetDouble() != 0.0;
        if(value.IsString()) return value.GetStringLength() != 0;
        if(value.IsArray()) return !value.Empty();
        return true;
    }

    static std::string textOf(const rapidjson::Value& value) {
        if(value.IsString()) return {value.GetString(), value.GetStringLength()};
        if(value.IsNull()) return {};
        // A number that JSON can't express, such as NaN, prints as nothing.
        return RapidJsonUtils::jsonToString(value).value_or(std::string{});
    }

    std::vector<JsonObject*> _stack;
    std::string _out;
    Escape _escape;
};

std::string Template::render(std::span<JsonObject* const> data) const {
    if(!isValid()) return {};
    Renderer renderer{data, _escape};
    renderer.render(_nodes, 0, _nodes.size());
    return renderer.take();
}

std::string Template::render(JsonObject& data) const {
    JsonObject* const list[]{&data};
    return render(std::span<JsonObject* const>{list});
}

std::string Template::render(std::initializer_list<JsonObject*> data) const {
    return render(std::span<JsonObject* const>{data.begin(), data.size()});
}

}
