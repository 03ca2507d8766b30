#pragma once
// Path arithmetic on forward-slash paths, without touching the disk (except `upwardsSearch`).
// A path is absolute when it starts with "/" or has ":" as its second character ("C:").

#include <string>
#include <string_view>

namespace LumaraEngine::Path {

// True for the empty path and for paths that are not absolute.
bool isRelative(std::string_view path);

// An absolute path unchanged; otherwise the working directory followed by the path's components,
// with "." dropped and ".." removing the previous component (never the root).
std::string absolute(std::string_view path);

// `path` expressed relative to `base` ("../b/c"); `path` unchanged when it is empty or either path
// is relative. Equal paths give the empty string.
std::string relativeTo(std::string_view path, std::string_view base);

// Whether `parent` is a strict ancestor folder of `child` (both made absolute first); false when
// either is empty or they are equal.
bool isParentPath(std::string_view parent, std::string_view child);

// The longest prefix of `directory` (cut at "/") under which `name` exists, or an empty view. The
// root itself is not searched.
std::string_view upwardsSearch(std::string_view directory, std::string_view name);

// `path` joined to `base` with one "/" between them; `path` alone when it starts with "/" or `base`
// is empty.
std::string join(std::string_view base, std::string_view path);

}
