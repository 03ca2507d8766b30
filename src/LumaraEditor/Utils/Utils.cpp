/*
 * Locates the editor's root folder and offers text helpers for paths, identifiers and marked
 * blocks. The root search takes an environment variable first and otherwise climbs from the folder
 * of the running executable. Both identifier conversions build on one word splitter, and letter
 * case is handled for ASCII only, whatever the locale.
 */
#include "LumaraEditor/Utils/Utils.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace LumaraEngine::Utils {

namespace {

constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
constexpr char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
constexpr bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool isLower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }
/* Bytes of multi-byte UTF-8 characters count as letters without case */
constexpr bool isWordCharacter(char c) { return isUpper(c) || isLower(c) || isDigit(c) || (unsigned char)(c) >= 0x80; }

// The views point into `text`, which must outlive them. No word is empty, so callers may read
// `front()`. "HTMLParser2Go" gives "HTML", "Parser2" and "Go".
std::vector<std::string_view> splitWords(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t start = std::string_view::npos;
    for(std::size_t i = 0; i != text.size(); ++i) {
        const char c = text[i];
        if(!isWordCharacter(c)) {
            if(start != std::string_view::npos) words.push_back(text.substr(start, i - start));
            start = std::string_view::npos;
            continue;
        }
        if(start == std::string_view::npos) {
            start = i;
            continue;
        }
        /* "myThing" breaks before T; "HTMLParser" breaks before P */
        const char previous = text[i - 1];
        const bool next = i + 1 < text.size() && isLower(text[i + 1]);
        if(isUpper(c) && (isLower(previous) || isDigit(previous) || (isUpper(previous) && next))) {
            words.push_back(text.substr(start, i - start));
            start = i;
        }
    }
    if(start != std::string_view::npos) words.push_back(text.substr(start));
    return words;
}

bool isEditorRoot(const std::filesystem::path& folder) {
    std::error_code error;
    // With the `error_code` overloads a missing or unreadable folder counts as false instead of
    // throwing.
    return std::filesystem::is_directory(folder/"shaders", error) && std::filesystem::is_directory(folder/"deploy", error);
}

std::string withoutTrailingSlash(std::string path) {
    while(path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}

std::optional<std::string> findEditorRoot() {
    std::error_code error;
    if(const char* configured = std::getenv(EditorRootEnvironment); configured && *configured) {
        // A configured folder that doesn't exist ends the search, without falling back to the
        // executable's location. An empty variable counts as unset.
        if(!std::filesystem::is_directory(configured, error)) return std::nullopt;
        return withoutTrailingSlash(std::filesystem::absolute(configured, error).lexically_normal().string());
    }
    return findEditorRootFrom(executablesPath());
}

std::optional<std::string> findEditorRootFrom(std::string_view start) {
    std::error_code error;
    for(std::filesystem::path folder = std::filesystem::absolute(start, error).lexically_normal();; folder = folder.parent_path()) {
        // A path ending in a slash has no file name, and its parent is the same folder without the
        // slash: "/a/b/" becomes "/a/b". Otherwise that folder would be tested twice.
        if(!folder.has_filename() && folder != folder.root_path()) folder = folder.parent_path();
        for(const std::filesystem::path& candidate: {folder, folder/"data"})
            if(isEditorRoot(candidate)) return withoutTrailingSlash(candidate.string());
        // The root is its own parent, which ends the climb after the root has been tested.
        if(folder == folder.parent_path()) break;
    }
    return std::nullopt;
}

std::string executablesPath() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    // Without the Linux link to the running binary, the result depends on the directory the
    // program was started in or has changed to.
    if(error) return withoutTrailingSlash(std::filesystem::current_path(error).string());
    return withoutTrailingSlash(executable.parent_path().string());
}

std::pair<std::string_view, std::string_view> splitExtension(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder, and one that starts the file name is part
    // of the name: "a.b/c" and "a/.rc" have no extension.
    if(dot == std::string_view::npos || dot <= nameStart) return {path, {}};
    return {path.substr(0, dot), path.substr(dot)};
}

std::string lowerExtension(std::string_view path) {
    // Without a slash, npos + 1 wraps to 0 and the whole path is the name. Unlike in
    // `splitExtension()`, a leading dot counts: ".PNG" gives ".png".
    const std::string_view fileName = path.substr(path.rfind('/') + 1);
    const std::size_t dot = fileName.rfind('.');
    if(dot == std::string_view::npos) return {};
    std::string extension{fileName.substr(dot)};
    for(char& c: extension) c = lower(c);
    return extension;
}

std::ptrdiff_t caseInsensitiveSearch(std::string_view text, std::string_view pattern) {
    if(pattern.size() > text.size()) return -1;
    for(std::size_t i = 0; i + pattern.size() <= text.size(); ++i) {
        std::size_t j = 0;
        while(j != pattern.size() && lower(text[i + j]) == lower(pattern[j])) ++j;
        if(j == pattern.size()) return std::ptrdiff_t(i);
    }
    return -1;
}

std::string toKebapCase(std::string_view text) {
    std::string out;
    for(std::string_view word: splitWords(text)) {
        if(!out.empty()) out += '-';
        for(char c: word) out += lower(c);
    }
    return out;
}

std::string toBigCamelCase(std::string_view text) {
    std::string out;
    for(std::string_view word: splitWords(text)) {
        out += upper(word.front());
        out.append(word.substr(1));
    }
    // Keeps a digit from coming first: "2d view" gives "2dView", then "_2dView".
    if(!out.empty() && isDigit(out.front())) out.insert(out.begin(), '_');
    return out;
}

// The markers stay; what lies between them is replaced at each occurrence. Blocks run in order on
// one copy, so a later block also sees what earlier ones inserted. A failing block discards the
// whole result.
std::optional<std::string> replaceTagContent(std::string_view text, std::span<const TagContent> blocks, std::string* error) {
    std::string out{text};
    for(const TagContent& block: blocks) {
        std::size_t from = 0;
        bool found = false;
        while(!block.start.empty()) {
            const std::size_t start = out.find(block.start, from);
            if(start == std::string::npos) break;
            const std::size_t contentStart = start + block.start.size();
            const std::size_t end = out.find(block.end, contentStart);
            // An empty end marker would match right at `contentStart`, so it is refused like a
            // missing one.
            if(block.end.empty() || end == std::string::npos) {
                if(error) *error = "no end marker " + std::string{block.end} + " after " + std::string{block.start};
                return std::nullopt;
            }
            out.replace(contentStart, end - contentStart, block.content);
            // Continues behind the end marker, so inserted content isn't searched again for this
            // block. With markers "[" and "]" and content "new", "[old]" becomes "[new]" and
            // `from` is 1 + 3 + 1 = 5.
            from = contentStart + block.content.size() + block.end.size();
            found = true;
        }
        if(!found) {
            if(error) *error = "no start marker " + std::string{block.start};
            return std::nullopt;
        }
    }
    return out;
}

std::optional<std::string> replaceTagContent(std::string_view text, std::initializer_list<TagContent> blocks, std::string* error) {
    return replaceTagContent(text, std::span<const TagContent>{blocks.begin(), blocks.size()}, error);
}

}
