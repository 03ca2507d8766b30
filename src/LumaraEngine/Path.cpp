/*
 * Paths are cut at "/" into lists of components, compared or edited there and joined again. A path
 * from the root is held with an empty first component, which joining turns back into the leading
 * slash. The splitters return views into their argument, so that string must outlive the list. The
 * working directory is read only in `absolute`, which `isParentPath` also goes through, and files
 * are looked for only in `upwardsSearch`.
 */
#include "LumaraEngine/Path.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace LumaraEngine::Path {

namespace {

// Gives one component more than there are slashes, so the list is never empty: "/a/b" gives "",
// "a", "b", while "a/" gives "a", "".
std::vector<std::string_view> splitKeepEmpty(std::string_view path) {
    std::vector<std::string_view> components;
    std::size_t start = 0;
    for(;;) {
        const std::size_t slash = path.find('/', start);
        if(slash == std::string_view::npos) {
            components.push_back(path.substr(start));
            return components;
        }
        components.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
}

std::vector<std::string_view> splitDropEmpty(std::string_view path) {
    std::vector<std::string_view> components;
    for(std::string_view c: splitKeepEmpty(path)) if(!c.empty()) components.push_back(c);
    return components;
}

std::string joinComponents(const std::vector<std::string>& components) {
    std::string out;
    for(std::size_t i = 0; i != components.size(); ++i) {
        if(i) out += '/';
        out += components[i];
    }
    return out;
}

}

bool isRelative(std::string_view path) {
    if(path.empty()) return true;
    if(path[0] == '/') return false;
    if(path.size() > 1 && path[1] == ':') return false;
    return true;
}

std::string absolute(std::string_view path) {
    if(!isRelative(path)) return std::string{path};

    std::error_code error;
    /* When the working directory is unknown, the root stands in for it */
    const std::string cwd = std::filesystem::current_path(error).generic_string();
    std::vector<std::string> components;
    std::size_t rootComponents;
    if(!error && !isRelative(cwd) && cwd[0] != '/') {
        /* A drive-letter working directory: its first component is the root */
        const std::vector<std::string_view> split = splitDropEmpty(cwd);
        components.assign(split.begin(), split.end());
        rootComponents = 1;
    } else {
        components.emplace_back();
        rootComponents = 1;
        if(!error) for(std::string_view c: splitDropEmpty(cwd)) components.emplace_back(c);
    }
    if(path.empty()) return components.size() == 1 ? std::string{"/"} : joinComponents(components);

    // Empty components are kept here, so a trailing slash survives: "a/" in the working directory
    // "/home" gives "/home/a/".
    for(std::string_view c: splitKeepEmpty(path)) {
        if(c == "..") {
            // The root component stays whatever the number of "..": "../../x" in "/home" removes
            // "home", then nothing, and gives "/x".
            if(components.size() > rootComponents) components.pop_back();
        } else if(c != ".") {
            components.emplace_back(c);
        }
    }
    if(components.size() == 1 && components[0].empty()) return "/";
    return joinComponents(components);
}

std::string relativeTo(std::string_view path, std::string_view base) {
    if(path.empty() || isRelative(path) || isRelative(base)) return std::string{path};
    std::vector<std::string_view> pathComponents = splitKeepEmpty(path);
    std::vector<std::string_view> baseComponents = splitKeepEmpty(base);
    // A trailing slash leaves an empty last component. Kept in `base`, it would count as one more
    // folder and add a "..".
    if(!pathComponents.empty() && pathComponents.back().empty()) pathComponents.pop_back();
    if(!baseComponents.empty() && baseComponents.back().empty()) baseComponents.pop_back();

    std::size_t common = 0;
    while(common < pathComponents.size() && common < baseComponents.size() &&
          pathComponents[common] == baseComponents[common]) ++common;

    // One ".." per base component beyond the shared start: "/a/b/c" relative to "/a/d" shares ""
    // and "a", leaves "d" for one "..", and gives "../b/c".
    std::vector<std::string> result;
    for(std::size_t i = common; i < baseComponents.size(); ++i) result.emplace_back("..");
    for(std::size_t i = common; i < pathComponents.size(); ++i) result.emplace_back(pathComponents[i]);
    return joinComponents(result);
}

bool isParentPath(std::string_view parent, std::string_view child) {
    if(parent.empty() || child.empty()) return false;
    // The component lists below are views into these two strings, so both need a name and must
    // live to the end.
    const std::string absoluteParent = absolute(parent);
    const std::string absoluteChild = absolute(child);
    const std::vector<std::string_view> parentComponents = splitDropEmpty(absoluteParent);
    const std::vector<std::string_view> childComponents = splitDropEmpty(absoluteChild);
    if(parentComponents.size() >= childComponents.size()) return false;
    // Whole components are compared, so "/a/b" is not a parent of "/a/bc" as a plain text prefix
    // test would claim.
    for(std::size_t i = 0; i != parentComponents.size(); ++i)
        if(parentComponents[i] != childComponents[i]) return false;
    return true;
}

std::string join(std::string_view base, std::string_view path) {
    /* Only a leading slash makes the second part absolute here: a file may well be named "C:x" */
    if(base.empty() || (!path.empty() && path[0] == '/')) return std::string{path};
    std::string out{base};
    if(out.back() != '/') out += '/';
    out += path;
    return out;
}

// The result is a view into the memory of `directory` and is valid only as long as that is.
// "/a/b/c" is tried as "/a/b/c", "/a/b" and "/a"; the next cut leaves nothing and ends the search.
// A failed lookup counts as not found.
std::string_view upwardsSearch(std::string_view directory, std::string_view name) {
    std::string_view prefix = directory;
    for(;;) {
        std::error_code error;
        if(std::filesystem::exists(join(prefix, name), error) && !error) return prefix;
        const std::size_t slash = prefix.rfind('/');
        prefix = slash == std::string_view::npos ? std::string_view{} : prefix.substr(0, slash);
        if(prefix.empty()) return {};
    }
}

}
