#pragma once
// Small helpers of the editor: where the editor's installation folder and executable are, text
// search and case conversion for names typed by the user, and replacing generated blocks between
// marker comments in scripts written by the user (the project's index script).

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace LumaraEngine::Utils {

// The environment variable that, when set, names the editor root directly (tests and custom
// installations use it).
constexpr const char* EditorRootEnvironment = "LUMARA_EDITOR_ROOT";

// The editor root: the folder named by LUMARA_EDITOR_ROOT when that is set (nothing when it is
// not a folder), else the first of the executable's folder and its ancestors, each tried as it is
// and with "data" appended, that holds the folders "shaders" and "deploy". Nothing when none does.
std::optional<std::string> findEditorRoot();

// The search of `findEditorRoot()` without the override, starting at `folder`.
std::optional<std::string> findEditorRootFrom(std::string_view folder);

// The folder of the running executable, without a trailing "/".
std::string executablesPath();

// Splits the last path component's extension off (from its last "."), unless the dot starts the
// component: "lang.old" gives {"lang", ".old"}, ".hidden" and "a.b/c" have none.
std::pair<std::string_view, std::string_view> splitExtension(std::string_view path);

// The extension of the file name in `path` from its last "." on (".gltf"), with ASCII letters
// lower-cased; empty when the file name has no ".".
std::string lowerExtension(std::string_view path);

// Position of the first occurrence of `pattern` in `text` ignoring ASCII letter case, or -1. An
// empty pattern is found at 0.
std::ptrdiff_t caseInsensitiveSearch(std::string_view text, std::string_view pattern);

// Words of `text` in lower case joined with "-": "My Lumara" and "MyLumara" give "my-lumara",
// "HTMLParser_v2" gives "html-parser-v2". Words break at characters other than ASCII letters and
// digits and where the letter case changes.
std::string toKebapCase(std::string_view text);

// Words of `text` (split as for `toKebapCase()`) each starting with a capital letter, joined:
// "my-thing" and "my thing" give "MyThing". A leading digit gets a "_" in front, so that the
// result is an identifier.
std::string toBigCamelCase(std::string_view text);

// A marked block: the text between `start` and the next `end` is replaced with `content`.
struct TagContent {
    std::string_view start;
    std::string_view end;
    std::string_view content;
};

// `text` with the content of every marked block replaced, each pair of markers as often as it
// occurs. Nothing when a start marker does not occur or has no end marker after it; `error`,
// when given, then names the marker.
std::optional<std::string> replaceTagContent(std::string_view text, std::span<const TagContent> blocks,
    std::string* error = nullptr);
std::optional<std::string> replaceTagContent(std::string_view text, std::initializer_list<TagContent> blocks,
    std::string* error = nullptr);

}
