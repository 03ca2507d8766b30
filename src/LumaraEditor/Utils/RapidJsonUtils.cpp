/*
 * Wraps RapidJSON with lookups that return null or an empty result where the library would assert,
 * and with conversions between documents and text. Text on its way in passes a nesting check
 * before the recursive parser sees it; on its way out it goes through the compact writer, directly
 * or from the recursive pretty printer. Lookups by key, position or pointer share templates, so
 * the const and mutable overloads behave alike. A second group of functions escapes, joins and
 * unescapes JSON Pointer tokens. Failures come back as null, false or an empty optional, with a
 * message where the caller asks for one.
 */
#include "LumaraEditor/Utils/RapidJsonUtils.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <rapidjson/error/en.h>
#include <rapidjson/pointer.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "Base/RegularFile.h"
#include "Base/Debug.h"

namespace LumaraEngine::RapidJsonUtils {

namespace {

/* Points at, never copies from, the empty views' text */
constexpr char EmptyText[] = "";

// The key is only referenced for the duration of the search, so a lookup allocates nothing. The
// object check comes first because `FindMember()` asserts on other types.
template<class V> V* member(V& value, std::string_view key) {
    if(!value.IsObject()) return nullptr;
    auto found = value.FindMember(rapidjson::Value{stringRef(key)});
    return found == value.MemberEnd() ? nullptr : &found->value;
}

// Accepts a key only when all of it is a decimal number that fits: "12" gives 12, while "-1",
// "1x", "4294967296" and an empty key give nothing.
std::optional<unsigned> parseIndex(std::string_view key) {
    unsigned index = 0;
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), index);
    if(key.empty() || error != std::errc{} || end != key.data() + key.size()) return std::nullopt;
    return index;
}

// The name in the result is a view of the member name stored in the document, not of the caller's
// key, so it outlives the key. Array elements have no name and return an empty one.
template<class V> BasicSubValue<V> subValueByKey(V& value, std::string_view key) {
    if(value.IsObject()) {
        if(key.empty()) key = std::string_view{"", 0};
        auto found = value.FindMember(rapidjson::Value{stringRef(key)});
        if(found == value.MemberEnd()) return {};
        return {&found->value, std::string_view{found->name.GetString(), found->name.GetStringLength()}};
    }
    if(value.IsArray()) {
        const std::optional<unsigned> index = parseIndex(key);
        if(index && *index < value.Size()) return {&value[*index], {}};
    }
    return {};
}

// For objects the position counts members in stored order, so position 1 of {"a": 5, "b": 6} is
// the 6 with the name "b".
template<class V> BasicSubValue<V> subValueByPosition(V& value, unsigned position) {
    if(value.IsArray()) {
        if(position < value.Size()) return {&value[position], {}};
        return {};
    }
    if(value.IsObject() && position < value.MemberCount()) {
        auto& found = *(value.MemberBegin() + position);
        return {&found.value, std::string_view{found.name.GetString(), found.name.GetStringLength()}};
    }
    return {};
}

// A pointer such as "a/b", without the leading slash, is invalid and gives null, as does a valid
// one whose path does not exist.
template<class V> V* byPointer(V& value, std::string_view pointer) {
    const rapidjson::Pointer parsed{pointer.data(), pointer.size()};
    if(!parsed.IsValid()) return nullptr;
    return parsed.Get(value);
}

// Appends one scalar (or, for compact output, a whole value) through RapidJSON's writer, which
// escapes strings and prints numbers so that they read back the same.
bool writeCompact(std::string& out, const rapidjson::Value& value) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer{buffer};
    // The writer stops with false at a NaN or an infinity. The text is appended only after
    // success, so `out` does not change on failure.
    if(!value.Accept(writer)) return false;
    out.append(buffer.GetString(), buffer.GetSize());
    return true;
}

// The whole file; false when it cannot be opened or read (a folder or a FIFO, for instance: the
// open never blocks).
bool readFile(std::string_view path, std::string& out) {
    std::optional<std::string> text = readRegularFile(path);
    if(!text) return false;
    out += *text;
    return true;
}

// One level is enough: a deeper container always sits inside a direct element that is itself a
// container.
bool holdsContainers(const rapidjson::Value& array) {
    for(const rapidjson::Value& element: array.GetArray())
        if(element.IsObject() || element.IsArray()) return true;
    return false;
}

// `depth` is the level of the value itself: its children go on lines at depth + 1 and its closing
// bracket at depth. The opening bracket follows whatever the caller has just written, so it gets
// no indentation. On failure `out` keeps the partial text, which the caller must discard.
bool writePretty(std::string& out, const rapidjson::Value& value, int format, int depth) {
    const std::size_t indentWidth = format & JsonFourSpaces ? 4 : 2;
    auto newline = [&](int level) {
        out += '\n';
        out.append(std::size_t(level)*indentWidth, ' ');
    };
    if(value.IsObject()) {
        if(value.ObjectEmpty()) {
            out += "{}";
            return true;
        }
        out += '{';
        bool first = true;
        for(const auto& member: value.GetObject()) {
            if(!first) out += ',';
            first = false;
            newline(depth + 1);
            // Names go through the writer too, so quotes and control characters in them are
            // escaped.
            if(!writeCompact(out, member.name)) return false;
            out += ": ";
            if(!writePretty(out, member.value, format, depth + 1)) return false;
        }
        newline(depth);
        out += '}';
        return true;
    }
    if(value.IsArray()) {
        if(value.Empty()) {
            out += "[]";
            return true;
        }
        // Decided for each array separately: with the flag, [[1, 2], [3, 4]] breaks the outer
        // array over lines and keeps each inner one on a single line.
        const bool oneLine = (format & JsonShortArrays) && !holdsContainers(value);
        out += '[';
        bool first = true;
        for(const rapidjson::Value& element: value.GetArray()) {
            if(!first) out += oneLine ? ", " : ",";
            first = false;
            if(!oneLine) newline(depth + 1);
            if(!writePretty(out, element, format, depth + 1)) return false;
        }
        if(!oneLine) newline(depth);
        out += ']';
        return true;
    }
    return writeCompact(out, value);
}

}

// Makes an independent copy in the allocator, unlike `stringRef()`, whose result is valid only
// while the text it refers to exists.
rapidjson::Value stringValue(std::string_view text, rapidjson::Document::AllocatorType& allocator) {
    const rapidjson::Value::StringRefType ref = stringRef(text);
    return rapidjson::Value{ref.s, ref.length, allocator};
}

rapidjson::Value::StringRefType stringRef(std::string_view text) {
    /* RapidJSON copies and compares with memcpy() and memcmp(), which take no null pointer even
       for zero bytes */
    return rapidjson::Value::StringRefType{text.empty() ? EmptyText : text.data(), rapidjson::SizeType(text.size())};
}

rapidjson::Pointer appendToken(const rapidjson::Pointer& pointer, std::string_view name) {
    // RapidJSON copies the token together with the terminator behind it, and a view need not have
    // one. The name is passed unescaped, as parsed tokens hold plain names.
    const std::string terminated{name};
    return pointer.Append(terminated.c_str(), rapidjson::SizeType(terminated.size()));
}

// Works character by character, so the "~" of an escape it has just written is not escaped again:
// "a/b~c" becomes "a~1b~0c".
std::string pointerToken(std::string_view name) {
    std::string token;
    token.reserve(name.size());
    for(const char c: name) {
        if(c == '~') token += "~0";
        else if(c == '/') token += "~1";
        else token += c;
    }
    return token;
}

void appendPointerToken(std::string& pointer, std::string_view name) {
    pointer += '/';
    pointer += pointerToken(name);
}

std::string childPointer(std::string_view pointer, std::string_view name) {
    std::string child{pointer};
    appendPointerToken(child, name);
    return child;
}

// One pass from left to right, so "~01" becomes "~1". Replacing "~0" first and "~1" afterwards
// would turn it into "/". A "~" not followed by 0 or 1 is kept as it is.
std::string unescapePointerToken(std::string_view token) {
    std::string name;
    name.reserve(token.size());
    for(std::size_t i = 0; i != token.size(); ++i) {
        if(token[i] == '~' && i + 1 != token.size() && (token[i + 1] == '0' || token[i + 1] == '1')) {
            name += token[i + 1] == '0' ? '~' : '/';
            ++i;
        } else name += token[i];
    }
    return name;
}

rapidjson::Value* getMember(rapidjson::Value& value, std::string_view key) { return member(value, key); }
const rapidjson::Value* getMember(const rapidjson::Value& value, std::string_view key) { return member(value, key); }

rapidjson::Value* getMember(rapidjson::Value& value, const rapidjson::Value& key) {
    if(!key.IsString()) return nullptr;
    return member(value, std::string_view{key.GetString(), key.GetStringLength()});
}
const rapidjson::Value* getMember(const rapidjson::Value& value, const rapidjson::Value& key) {
    if(!key.IsString()) return nullptr;
    return member(value, std::string_view{key.GetString(), key.GetStringLength()});
}

// A null value is turned into an object first; any other type that is not an object is left alone
// and gives null. An existing member is returned whatever it holds, and a new one starts as an
// empty object.
rapidjson::Value* getOrAddMember(rapidjson::Value& value, std::string_view key,
    rapidjson::Document::AllocatorType& allocator)
{
    if(value.IsNull()) value.SetObject();
    if(!value.IsObject()) return nullptr;
    if(rapidjson::Value* found = member(value, key)) return found;
    rapidjson::Value name = stringValue(key, allocator);
    value.AddMember(name, rapidjson::Value{rapidjson::kObjectType}, allocator);
    // `AddMember()` appends, so the new member is the last. A later addition to the same object
    // may move its members, so the pointer should not be kept across one.
    return &(value.MemberEnd() - 1)->value;
}

SubValue getSubValue(rapidjson::Value& value, std::string_view key) { return subValueByKey(value, key); }
ConstSubValue getSubValue(const rapidjson::Value& value, std::string_view key) { return subValueByKey(value, key); }
SubValue getSubValue(rapidjson::Value& value, unsigned position) { return subValueByPosition(value, position); }
ConstSubValue getSubValue(const rapidjson::Value& value, unsigned position) { return subValueByPosition(value, position); }

rapidjson::Value* valueByPointer(rapidjson::Value& value, std::string_view pointer) { return byPointer(value, pointer); }
const rapidjson::Value* valueByPointer(const rapidjson::Value& value, std::string_view pointer) { return byPointer(value, pointer); }

// Scans the raw text without parsing it, because RapidJSON's default parser recurses once per
// nesting level and deep input could exhaust the stack. It does not check that brackets match;
// that is left to the parser.
std::optional<std::string> jsonDepthError(std::string_view text) {
    std::size_t depth = 0;
    for(std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if(c == '"') {
            /* Brackets inside strings nest nothing; an escape hides the character after it */
            for(++i; i < text.size() && text[i] != '"'; ++i)
                if(text[i] == '\\') ++i;
        } else if(c == '[' || c == '{') {
            // Exactly `MaxJsonDepth` open brackets are accepted; the next one is reported at its
            // own offset.
            if(++depth > MaxJsonDepth)
                return "JSON nested deeper than " + std::to_string(MaxJsonDepth) + " levels at offset " + std::to_string(i);
        } else if((c == ']' || c == '}') && depth != 0) --depth;
    }
    return std::nullopt;
}

std::optional<rapidjson::Document> parseJson(std::string_view text, std::string* error) {
    // Both kinds of error message count offsets from after a UTF-8 byte order mark, so with one
    // present offset 10 is byte 13 of the input.
    if(text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    if(std::optional<std::string> tooDeep = jsonDepthError(text)) {
        if(error) *error = std::move(*tooDeep);
        return std::nullopt;
    }
    rapidjson::Document document;
    document.Parse(text.data(), text.size());
    if(document.HasParseError()) {
        if(error) *error = std::string{"JSON parse error at offset "} + std::to_string(document.GetErrorOffset()) +
            ": " + rapidjson::GetParseError_En(document.GetParseError());
        return std::nullopt;
    }
    return document;
}

// The document copies its strings while parsing, so it does not depend on `text`, which ends with
// this call. A parse error is passed on as `parseJson()` worded it. The type must match exactly,
// and true and false are separate types in RapidJSON.
std::optional<rapidjson::Document> parseJsonFile(std::string_view path, rapidjson::Type expected, std::string* error) {
    std::string text;
    if(!readFile(path, text)) {
        if(error) *error = "cannot read " + std::string{path};
        return std::nullopt;
    }
    std::optional<rapidjson::Document> document = parseJson(text, error);
    if(document && document->GetType() != expected) {
        // Indexed by `rapidjson::Type`, so the order must follow that enumeration, from null as 0
        // to number as 6.
        static const char* const names[]{"null", "false", "true", "an object", "an array", "a string", "a number"};
        if(error) *error = std::string{path} + " holds " + names[document->GetType()] + " instead of " + names[expected];
        return std::nullopt;
    }
    return document;
}

// Gives the double nearest to the float's shortest decimal form. A plain cast of 0.1f would give
// about 0.10000000149 and be written with all those digits; this gives 0.1.
double shortestDouble(float value) {
    if(!std::isfinite(value)) return double(value);
    char buffer[32];
    // One byte is held back because `to_chars()` writes no terminator and `strtod()` needs one.
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer) - 1, value);
    *result.ptr = '\0';
    return std::strtod(buffer, nullptr);
}

// Without `JsonPretty` the other format flags have no effect and no newline is added. Text from a
// failed attempt is dropped with `out`, so the caller gets the whole text or none.
std::optional<std::string> jsonToString(const rapidjson::Value& value, int format) {
    std::string out;
    if(!(format & JsonPretty)) {
        if(!writeCompact(out, value)) return std::nullopt;
        return out;
    }
    if(!writePretty(out, value, format, 0)) return std::nullopt;
    out += '\n';
    return out;
}

// Returns the JSON Pointer of the first NaN or infinity in document order. The number itself
// returns an empty path, which still counts as found, and each level on the way back puts its
// token in front. An infinity at index 1 of the array in member "a" thus grows from "/1" to
// "/a/1".
std::optional<std::string> nonFiniteNumberPath(const rapidjson::Value& value) {
    if(value.IsNumber()) {
        if(std::isfinite(value.GetDouble())) return std::nullopt;
        return std::string{};
    }
    if(value.IsArray()) {
        for(rapidjson::SizeType i = 0; i != value.Size(); ++i)
            if(std::optional<std::string> below = nonFiniteNumberPath(value[i]))
                return "/" + std::to_string(i) + *below;
    } else if(value.IsObject()) {
        for(const auto& member: value.GetObject()) {
            std::optional<std::string> below = nonFiniteNumberPath(member.value);
            if(!below) continue;
            std::string token;
            appendPointerToken(token, {member.name.GetString(), member.name.GetStringLength()});
            return token + *below;
        }
    }
    return std::nullopt;
}

}

namespace rapidjson {

// Argument-dependent lookup finds this from other namespaces, since `Value` belongs to this one.
// The output is compact JSON without indentation.
LumaraEngine::Debug& operator<<(LumaraEngine::Debug& debug, const Value& value) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer{buffer};
    /* A NaN or an infinity cannot be written as JSON; print what RapidJSON wrote up to there */
    value.Accept(writer);
    return debug << std::string_view{buffer.GetString(), buffer.GetSize()};
}

}
