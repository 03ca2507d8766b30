/*
 * Finds #include directives in shader text and replaces them with the texts they name. There are
 * two readers: a token scan that collects names and lines, and a line-by-line walk that does the
 * inlining. The overload with search paths scans the names, refuses absolute or escaping ones,
 * looks the rest up in folders and resource groups, and hands a compiled map of the texts to the
 * other overload. Included text is copied in without being scanned, so a directive inside it is
 * not expanded.
 */
#include "LumaraEngine/Utils/Includes.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <unordered_map>

#include "Base/RegularFile.h"
#include "Base/Debug.h"
#include "Base/Format.h"
#include "Base/Resource.h"
#include "LumaraEngine/Path.h"
#include "LumaraEngine/Utils/Token.h"

namespace LumaraEngine::Utils {

namespace {

using Kind = Token::Kind;

/* Counts the lines of a text front to back: the one-based number of the line that holds a
   position, for positions given in increasing order (line ends: LF, CR LF, a lone CR) */
class LineCounter {
public:
    explicit LineCounter(std::string_view text): _text{text} {}

    std::size_t lineOf(std::size_t position) {
        for(; _position < position && _position < _text.size(); ++_position) {
            if(_text[_position] == '\n') ++_line;
            else if(_text[_position] == '\r' && (_position + 1 >= _text.size() || _text[_position + 1] != '\n')) ++_line;
        }
        return _line;
    }

private:
    std::string_view _text;
    std::size_t _position = 0, _line = 1;
};

/* Length of the line that starts at `begin`, its line end included */
std::size_t lineLength(std::string_view text, std::size_t begin) {
    std::size_t i = begin;
    while(i < text.size() && text[i] != '\n' && text[i] != '\r') ++i;
    // For "ab\r\ncd" and begin 0 the scan stops at 2, steps over both characters and returns 4.
    // The result is at least 1 while begin is inside the text, which keeps the caller's loop
    // advancing.
    if(i < text.size()) {
        if(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') i += 2;
        else ++i;
    }
    return i - begin;
}

/* Whether a relative path, after "." and ".." are resolved, leaves its starting folder */
bool leavesFolder(std::string_view path) {
    // Number of folders entered so far. "a/../b" goes 1, 0, 1 and stays inside; "a/../../b" meets
    // its second ".." at depth 0 and leaves. Only the text is judged here; links are left to
    // isInside().
    std::size_t depth = 0;
    while(!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view component = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        if(component.empty() || component == ".") continue;
        if(component == "..") {
            if(!depth) return true;
            --depth;
        } else ++depth;
    }
    return false;
}

/* Whether `path` lies inside `folder` (both real paths) */
bool isInside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    // Compares path components, not characters, so "/data/shaders2/x" is not inside
    // "/data/shaders".
    return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first == folder.end();
}

std::optional<std::string> readFile(const std::filesystem::path& path) {
    return readRegularFile(path.string());
}

struct IncludeName {
    std::string name;
    std::size_t line;
};

/* The include directives of `source` with the lines they stand on */
Result<std::vector<IncludeName>, std::string> scanIncludes(std::string_view source) {
    /* The lexer needs NUL-terminated text */
    const std::string text{source};
    std::vector<IncludeName> names;
    LineCounter lines{text};
    Token token = Token::peek(text.c_str(), true);
    while(token.kind != Kind::End) {
        if(token.kind != Kind::Hash) {
            token.consume(true);
            continue;
        }
        token.consume(true);
        // Continues without consuming, so the loop judges this token afresh: in "# #include" the
        // second hash still starts a directive.
        if(token.kind != Kind::Identifier || token.text != "include") continue;

        token.consume(true);
        if(token.kind != Kind::Quote) return resultError(std::string{"Missing opening double quote after #include"});
        const std::size_t line = lines.lineOf(std::size_t(token.text.data() - text.data()));
        /* Inside the quotes comment markers are plain text */
        token.consume(false);
        // A path may span several tokens, so the name is cut from the first token's start up to
        // the closing quote. A quote that closes at once gives length 0 and the error below.
        const char* nameBegin = token.text.data();
        while(token.kind != Kind::Quote) {
            if(token.kind == Kind::Newline || token.kind == Kind::End)
                return resultError(std::string{"Missing closing double quote after #include"});
            token.consume(false);
        }
        const std::string_view name{nameBegin, std::size_t(token.text.data() - nameBegin)};
        if(name.empty()) return resultError(format("Empty path in #include on line {}", line));
        names.push_back({std::string{name}, line});
        token.consume(true);
    }
    return names;
}

}

Result<std::vector<std::string>, std::string> getIncludesList(std::string_view source) {
    auto includes = scanIncludes(source);
    if(!includes) return resultError(std::move(includes).error());
    std::vector<std::string> names;
    names.reserve(includes->size());
    for(IncludeName& include: *includes) names.push_back(std::move(include.name));
    return names;
}

std::string inlineIncludes(std::string_view source, const StaticMap<std::string_view>& includes) {
    std::string out;
    out.reserve(source.size());
    bool inBlockComment = false;
    // Counts lines of the source, not of the output, because the closing #line must name the
    // original line.
    std::size_t lineNumber = 0;
    for(std::size_t begin = 0; begin < source.size(); ) {
        const std::string_view line = source.substr(begin, lineLength(source, begin));
        begin += line.size();
        ++lineNumber;

        /* Follow the block comments through the line. A directive on a line that starts or
           ends inside a comment is commented out. */
        const bool startsInComment = inBlockComment;
        for(std::size_t at = 0;;) {
            const std::size_t marker = line.find(inBlockComment ? "*/" : "/*", at);
            if(marker == std::string_view::npos) break;
            inBlockComment = !inBlockComment;
            at = marker + 2;
        }

        const std::size_t directive = line.find("#include");
        const std::size_t firstText = std::min(line.find_first_not_of(" \t"), line.size());
        if(directive == std::string_view::npos || startsInComment || inBlockComment ||
           line.substr(firstText, 2) == "//") {
            out += line;
            continue;
        }
        if(directive != firstText) {
            Warning{} << "#include preceded by non whitespace character are ignored";
            out += line;
            continue;
        }

        std::size_t quote = directive + 8;
        while(quote < line.size() && (line[quote] == ' ' || line[quote] == '\t')) ++quote;
        if(quote >= line.size() || line[quote] != '"') {
            Error{} << "Expected path string after #include";
            return std::string{source};
        }
        const std::size_t closing = line.find('"', quote + 1);
        if(closing == std::string_view::npos || line.find_first_of("\r\n", quote + 1) < closing) {
            Error{} << "Unterminated string after #include";
            return std::string{source};
        }
        // For `#include "a.glsl"` quote is 9 and closing is 16, so 6 characters are taken from
        // position 10.
        const std::string_view path = line.substr(quote + 1, closing - quote - 1);
        if(!Path::isRelative(path)) {
            Error{} << "Absolute path in #include:" << path;
            return std::string{source};
        }
        const std::string_view* included = includes.find(path);
        if(!included) {
            Error{} << "Could not find included file:" << path;
            return std::string{source};
        }
        out += "#line 1\n";
        out += *included;
        formatAppend(out, "#line {}\n", lineNumber);
        out += line.substr(closing + 1);
    }
    return out;
}

std::string inlineIncludes(StringIterable searchPaths, std::string_view source) {
    auto includeNames = scanIncludes(source);
    if(!includeNames) {
        Error{} << "Failed to inline includes:" << includeNames.error();
        return std::string{source};
    }

    /* Names that would read outside the search folders are refused before anything is read */
    for(const IncludeName& include: *includeNames) {
        if(!Path::isRelative(include.name)) {
            Error{} << "Absolute path in #include:" << include.name;
            return std::string{source};
        }
        if(leavesFolder(include.name)) {
            Error{} << "Path in #include leads out of its search folder on line" << include.line
                << Debug::nospace << ":" << include.name;
            return std::string{source};
        }
    }

    // At most one member is set. With neither, the entry stands for a missing folder and the
    // lookup passes over it.
    struct SearchPath {
        std::optional<std::filesystem::path> realFolder; // none for a folder that does not exist
        std::optional<Resource> group;
    };
    std::vector<SearchPath> paths;
    for(const std::string_view path: searchPaths) {
        constexpr std::string_view prefix = "resource:";
        if(path.substr(0, prefix.size()) != prefix) {
            std::error_code error;
            // Resolved here so that isInside() can compare two real paths; the error_code overload
            // reports a missing folder instead of throwing.
            std::filesystem::path realFolder = std::filesystem::canonical(std::filesystem::path{std::string{path}}, error);
            if(error) paths.push_back({std::nullopt, std::nullopt});
            else paths.push_back({std::move(realFolder), std::nullopt});
            continue;
        }
        const std::string_view group = path.substr(prefix.size());
        if(!Resource::hasGroup(group)) {
            Warning{} << "Including from unknown resource group" << group;
            continue;
        }
        paths.push_back({std::nullopt, Resource{group}});
    }

    /* Texts read from disk live here until the inlining is done; each name is looked up once */
    std::vector<std::unique_ptr<std::string>> loaded;
    // The keys are views of the names in includeNames, which must stay unchanged while this map is
    // used. An empty value records a name that was not found, so a repeat is not searched again.
    std::unordered_map<std::string_view, std::string_view> found;
    StaticMap<std::string_view> includes{includeNames->size()};
    for(const IncludeName& include: *includeNames) {
        const std::string_view name = include.name;
        auto known = found.find(name);
        if(known == found.end()) {
            // Empty means not found yet, so an empty file does not end the search and a later path
            // may still supply the name.
            std::string_view text;
            for(const SearchPath& path: paths) {
                if(path.group) {
                    if(path.group->hasFile(name)) text = path.group->getRaw(name);
                } else if(path.realFolder) {
                    /* Links are followed: the file itself must lie inside the folder, so a linked
                       folder or file cannot bring in text from elsewhere */
                    std::error_code error;
                    // Fails for a file that does not exist, which moves the search on to the next
                    // path.
                    const std::filesystem::path realFile = std::filesystem::canonical(*path.realFolder/std::string{name}, error);
                    if(error) continue;
                    // Ends the whole call instead of trying the next path. It is not reached if an
                    // earlier path supplied text.
                    if(!isInside(realFile, *path.realFolder)) {
                        Error{} << "Path in #include leads out of its search folder on line" << include.line
                            << Debug::nospace << ":" << name;
                        return std::string{source};
                    }
                    if(auto contents = readFile(realFile)) {
                        loaded.push_back(std::make_unique<std::string>(std::move(*contents)));
                        text = *loaded.back();
                    }
                }
                if(!text.empty()) break;
            }
            known = found.emplace(name, text).first;
        }
        // Names without text stay out of the map, so the other overload reports them when it
        // reaches a directive it would replace.
        if(!known->second.empty()) includes.put(name, known->second);
    }
    // Has to follow the last put() and precede the lookups made by the call below.
    includes.compile();
    return inlineIncludes(source, includes);
}

}
