#pragma once
// The ordered set of JavaScript modules that make up the editor's view of a project: the npm
// dependencies that declare themselves component libraries, then the project's component scripts.
// The JavaScript service feeds it script paths and writes the editor entry module from it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Base/StringIterable.h"
#include "LumaraEngine/Utils/StringFunctors.h"

namespace LumaraEngine::JS {

class ImportManager {
public:
    // True for paths ending in ".js", or in ".ts" but not ".d.ts" (case-sensitive).
    static bool isScriptFile(std::string_view path);

    // "_" followed by `path` with every byte other than an ASCII letter or digit replaced by "_":
    // "/p/a.js" gives "__p_a_js".
    static std::string mangleImport(std::string_view path);

    // An empty set with the change counter at 0.
    ImportManager() = default;

    // Adds a script, keeping the scripts sorted. False, changing nothing, when `path` is no script
    // file or already in the set.
    bool addScriptPath(std::string_view path);
    // Removes the script `path`, or, when it is none, every script under the folder `path`
    // (see `removeDirectory()`). False when nothing was removed.
    bool removeScriptPath(std::string_view path);
    // Removes every script for which `Path::isParentPath(folder, script)` holds. False, changing
    // nothing, when there is none.
    bool removeDirectory(std::string_view folder);
    // Removes every script; the dependencies stay.
    void clearScripts();

    // Replaces the dependencies by `names`, sorted; the scripts stay.
    void setDependencies(StringIterable names);
    // Reads the dependencies of the package.json at `path` and keeps those whose own package.json
    // in the neighbouring node_modules folder is an object with a member "lumaraengine". False,
    // keeping the dependencies, when the file cannot be read or is no valid JSON.
    bool parseDependencies(std::string_view path);

    // The source of the editor entry module: for every entry in order an import of the entry as
    // a namespace and a call of `_registerEditor` with it. Entries are written as JavaScript
    // string literals; entries whose import names would collide get numeric suffixes.
    std::string createEditorEntry() const;

    // Whether `path` is one of the scripts.
    bool hasScript(std::string_view path) const;
    // The position of `path` among the scripts (0 for the first), nothing when it is none.
    std::optional<std::uint32_t> scriptPosition(std::string_view path) const;

    // The dependencies (sorted), then the scripts (sorted).
    std::span<const std::string> entries() const { return _entries; }
    // How many entries at the front are dependency names.
    std::uint64_t dependencyCount() const { return _dependencyCount; }
    // Raised on every change of the set; only comparisons with an earlier value mean anything.
    std::int32_t changeCounter() const { return _changeCounter; }

private:
    void sortScriptsAndReindex();

    std::uint64_t _dependencyCount = 0;
    std::vector<std::string> _entries;
    std::unordered_map<std::string, std::uint32_t, StrHash, StrEq> _scriptIndex;
    std::int32_t _changeCounter = 0;
};

}
