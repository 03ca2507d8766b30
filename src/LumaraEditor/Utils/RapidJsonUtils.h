#pragma once
// Helpers on RapidJSON values shared by the project model, the preferences, the clipboard and the
// package files: member and element lookup that never aborts, JSON pointers, reading documents
// from files and text, and writing values as JSON text.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <rapidjson/document.h>
#include <rapidjson/pointer.h>

#include "Base/Debug.h"

namespace LumaraEngine::RapidJsonUtils {

// A looked-up member or element and the member name as stored in the document (empty for array
// elements and when nothing was found). The name views the document's own storage.
template<class V> struct BasicSubValue {
    V* value = nullptr;
    std::string_view name;
};
using SubValue = BasicSubValue<rapidjson::Value>;
using ConstSubValue = BasicSubValue<const rapidjson::Value>;

// `text` as a JSON string value holding its own copy, made with `allocator`. Every string view
// that becomes a JSON value goes through here (or `stringRef()`): an empty view may have a null
// `data()`, which RapidJSON must never be given.
rapidjson::Value stringValue(std::string_view text, rapidjson::Document::AllocatorType& allocator);
// `text` as a string reference for looking members up, without a copy (`text` must outlive it).
// Never null, for empty views too.
rapidjson::Value::StringRefType stringRef(std::string_view text);
// `pointer` with `name` appended as one member-name token (copied, "/" and "~" included). RapidJSON
// copies a token with its terminating zero, which a view may lack, so the copy is made here.
rapidjson::Pointer appendToken(const rapidjson::Pointer& pointer, std::string_view name);

// `name` as one JSON pointer token: "~" as "~0", "/" as "~1". Every record path built from a
// name the project gives (a record key, a shader, component type, parameter or member name, a
// language code) takes the name through here, so that the name stays one component.
std::string pointerToken(std::string_view name);
// Appends "/" and `name` as one pointer token to `pointer`.
void appendPointerToken(std::string& pointer, std::string_view name);
// `pointer` followed by "/" and `name` as one pointer token.
std::string childPointer(std::string_view pointer, std::string_view name);
// The name a pointer token stands for: "~1" as "/", "~0" as "~"; any other "~" stays as it is.
std::string unescapePointerToken(std::string_view token);

// Member `key` of an object; null when `value` is no object or has no such member.
rapidjson::Value* getMember(rapidjson::Value& value, std::string_view key);
const rapidjson::Value* getMember(const rapidjson::Value& value, std::string_view key);
// As above with the key given as a JSON string value; null when `key` is not a string.
rapidjson::Value* getMember(rapidjson::Value& value, const rapidjson::Value& key);
const rapidjson::Value* getMember(const rapidjson::Value& value, const rapidjson::Value& key);

// Member `key`, added as an empty object when absent (a null `value` becomes an empty object
// first). Null when `value` is neither an object nor null.
rapidjson::Value* getOrAddMember(rapidjson::Value& value, std::string_view key,
    rapidjson::Document::AllocatorType& allocator);

// Member `key` of an object, or element `key` (a decimal index) of an array.
SubValue getSubValue(rapidjson::Value& value, std::string_view key);
ConstSubValue getSubValue(const rapidjson::Value& value, std::string_view key);
// Element `position` of an array, or the member at `position` (in member order) of an object.
SubValue getSubValue(rapidjson::Value& value, unsigned position);
ConstSubValue getSubValue(const rapidjson::Value& value, unsigned position);

// The value at a JSON pointer such as "/objects/5/name" ("" is `value` itself); null when the
// pointer is malformed or does not resolve.
rapidjson::Value* valueByPointer(rapidjson::Value& value, std::string_view pointer);
const rapidjson::Value* valueByPointer(const rapidjson::Value& value, std::string_view pointer);

// The deepest nesting of arrays and objects accepted in JSON text read from outside (files,
// the clipboard, scripts' output). Parsing, copying and writing a document recurse once per level.
inline constexpr std::size_t MaxJsonDepth = 512;

// Why `text` is refused before any parse: "JSON nested deeper than 512 levels at offset <N>", N
// being the offset of the first "[" or "{" below that depth. Nothing when it nests no deeper. A
// linear scan that neither recurses nor allocates; strings are skipped, other invalid text is
// left to the parser. Every reader of outside JSON calls it (`parseJson()` does) first.
std::optional<std::string> jsonDepthError(std::string_view text);

// Parses JSON text (a leading UTF-8 byte-order mark is skipped). Nothing when the text is not
// valid JSON or nests deeper than `MaxJsonDepth`; `error`, when given, then receives the reason
// with its offset.
std::optional<rapidjson::Document> parseJson(std::string_view text, std::string* error = nullptr);

// Reads and parses the file at `path`, which must hold a value of type `expected` (callers pass
// `rapidjson::kObjectType`). Nothing when the file is unreadable, invalid or of another type;
// `error`, when given, then receives the reason. Prints nothing.
std::optional<rapidjson::Document> parseJsonFile(std::string_view path, rapidjson::Type expected,
    std::string* error = nullptr);

// Layout options of `jsonToString()`, combined as bits. The project file is written with 7.
enum JsonFormat: int {
    JsonCompact = 0,       // one line, no spaces
    JsonPretty = 1 << 0,   // one member or element per line, indented, ending with a newline
    JsonFourSpaces = 1 << 1, // indent by four spaces instead of two
    JsonShortArrays = 1 << 2, // arrays without objects or arrays inside stay on one line
};

// The double nearest to the shortest decimal form of `value`, so that a float stored as a JSON
// number is written with its own digits (0.1f as 0.1, not 0.10000000149011612). NaN and the
// infinities stay as they are.
double shortestDouble(float value);

// `value` as JSON text laid out as `format` says; nothing when it cannot be written (a NaN or
// infinite number).
std::optional<std::string> jsonToString(const rapidjson::Value& value, int format = JsonCompact);

// The JSON pointer ("/objects/a/rotation/0", "" for `value` itself) of the first number in
// `value`, in document order, that is a NaN or infinite; nothing when every number is finite.
std::optional<std::string> nonFiniteNumberPath(const rapidjson::Value& value);

}

namespace rapidjson {

// Prints `value` as compact JSON text, which parses back to the same value.
LumaraEngine::Debug& operator<<(LumaraEngine::Debug& debug, const Value& value);
// The same as the first item of a temporary stream: `Debug{} << value`.
inline LumaraEngine::Debug& operator<<(LumaraEngine::Debug&& debug, const Value& value) { return debug << value; }

}
