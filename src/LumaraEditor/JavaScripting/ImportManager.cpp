/*
 * Keeps one list of import names, sorted dependency packages first and sorted script paths after
 * them, and turns it into the source of a module that imports each entry and passes it to
 * _registerEditor. A map holds each script's position counted from the first script, so replacing
 * the dependencies leaves it valid, while adding or removing scripts must update list and map
 * together. Reading a package file ends in the same setter that replaces the dependencies
 * directly. Generating the module changes nothing.
 */
#include "LumaraEditor/JavaScripting/ImportManager.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <unordered_set>

#include "Base/RegularFile.h"
#include "Base/Format.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"
#include "LumaraEngine/Path.h"

namespace LumaraEngine::JS {

namespace {

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool isAsciiAlphanumeric(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

/* Nothing when the file cannot be read (a folder or a FIFO included: the open never blocks) */
std::optional<std::string> readTextFile(std::string_view path) {
    return readRegularFile(path);
}

/* `text` between single quotes as a JavaScript string literal: quotes, backslashes and line
   terminators escaped, so that no path or package name can end the literal */
void appendStringLiteral(std::string& out, std::string_view text) {
    out += '\'';
    for(std::size_t i = 0; i != text.size(); ++i) {
        const char c = text[i];
        if(c == '\'' || c == '\\') {
            out += '\\';
            out += c;
        } else if(c == '\n') out += "\\n";
        else if(c == '\r') out += "\\r";
        /* U+2028 and U+2029 end a line in older JavaScript parsers */
        else if(c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
                (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else out += c;
    }
    out += '\'';
}

}

bool ImportManager::isScriptFile(std::string_view path) {
    // A declaration file such as "api.d.ts" also ends in ".ts" but holds only types, so it is
    // excluded explicitly. The match is case-sensitive.
    return endsWith(path, ".js") || (endsWith(path, ".ts") && !endsWith(path, ".d.ts"));
}

// Turns a path into an identifier: "2d/Foo.js" becomes "_2d_Foo_js". The leading underscore keeps
// a first digit legal. Different paths can give the same result, which createEditorEntry()
// resolves.
std::string ImportManager::mangleImport(std::string_view path) {
    std::string mangled;
    mangled.reserve(path.size() + 1);
    mangled += '_';
    for(const char c: path) mangled += isAsciiAlphanumeric(c) ? c : '_';
    return mangled;
}

// Sorts only the part behind the dependencies. A new script can shift any script after it, so
// every position is written again, whether or not the path was in the map.
void ImportManager::sortScriptsAndReindex() {
    const auto scripts = _entries.begin() + std::ptrdiff_t(_dependencyCount);
    std::sort(scripts, _entries.end());
    for(std::size_t i = _dependencyCount; i != _entries.size(); ++i)
        _scriptIndex.insert_or_assign(_entries[i], std::uint32_t(i - _dependencyCount));
}

bool ImportManager::addScriptPath(std::string_view path) {
    if(!isScriptFile(path) || hasScript(path)) return false;
    ++_changeCounter;
    _entries.emplace_back(path);
    sortScriptsAndReindex();
    return true;
}

bool ImportManager::removeScriptPath(std::string_view path) {
    const auto found = _scriptIndex.find(path);
    // A path that is no known script is taken as a folder, and the result then tells whether any
    // script was under it.
    if(found == _scriptIndex.end()) return removeDirectory(path);

    ++_changeCounter;
    // The position must be read before the erase below invalidates the iterator.
    const std::size_t position = _dependencyCount + found->second;
    _scriptIndex.erase(found);
    _entries.erase(_entries.begin() + std::ptrdiff_t(position));
    // Removal keeps the order, so no sort is needed: with a.js, b.js and c.js at 0, 1 and 2,
    // removing b.js only moves c.js to 1.
    for(std::size_t i = position; i != _entries.size(); ++i)
        --_scriptIndex.find(_entries[i])->second;
    return true;
}

bool ImportManager::removeDirectory(std::string_view folder) {
    /* The scripts are sorted, so the ones under the folder form one run */
    std::size_t first = _dependencyCount;
    while(first != _entries.size() && !Path::isParentPath(folder, _entries[first])) ++first;
    std::size_t last = first;
    while(last != _entries.size() && Path::isParentPath(folder, _entries[last])) ++last;
    if(first == last) return false;

    // The map entries go first, while the list still holds the paths that are their keys.
    for(std::size_t i = first; i != last; ++i) _scriptIndex.erase(_entries[i]);
    _entries.erase(_entries.begin() + std::ptrdiff_t(first), _entries.begin() + std::ptrdiff_t(last));
    const std::uint32_t removed = std::uint32_t(last - first);
    for(std::size_t i = first; i != _entries.size(); ++i)
        _scriptIndex.find(_entries[i])->second -= removed;
    ++_changeCounter;
    return true;
}

void ImportManager::clearScripts() {
    ++_changeCounter;
    // Cuts off the scripts and keeps the dependencies in front of them.
    _entries.resize(_dependencyCount);
    _scriptIndex.clear();
}

void ImportManager::setDependencies(StringIterable names) {
    ++_changeCounter;
    std::vector<std::string> dependencies;
    dependencies.reserve(names.size());
    for(std::size_t i = 0; i != names.size(); ++i) dependencies.emplace_back(names[i]);
    std::sort(dependencies.begin(), dependencies.end());

    const std::size_t dependencyCount = dependencies.size();
    // The scripts move over in their old order behind the new dependencies. Their map positions do
    // not count dependencies, so they stay right even when the number of dependencies changes.
    dependencies.insert(dependencies.end(),
        std::make_move_iterator(_entries.begin() + std::ptrdiff_t(_dependencyCount)),
        std::make_move_iterator(_entries.end()));
    _entries = std::move(dependencies);
    _dependencyCount = dependencyCount;
}

bool ImportManager::parseDependencies(std::string_view path) {
    const std::optional<std::string> text = readTextFile(path);
    if(!text) return false;
    const std::optional<rapidjson::Document> document = RapidJsonUtils::parseJson(*text);
    // A file that cannot be read or parsed leaves the earlier dependencies in place, whereas a
    // parsed one without a "dependencies" object replaces them with an empty list and succeeds.
    if(!document) return false;

    std::vector<std::string> kept;
    const rapidjson::Value* const dependencies = RapidJsonUtils::getMember(*document, "dependencies");
    if(dependencies && dependencies->IsObject()) {
        const std::size_t slash = path.rfind('/');
        const std::string nodeModules = Path::join(
            slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash), "node_modules");
        for(const auto& member: dependencies->GetObject()) {
            const std::string_view name{member.name.GetString(), member.name.GetStringLength()};
            const std::string packageFile = nodeModules + "/" + std::string{name} + "/package.json";
            const std::optional<rapidjson::Document> package =
                RapidJsonUtils::parseJsonFile(packageFile, rapidjson::kObjectType);
            // Only installed packages whose own package.json has a "lumaraengine" member are kept;
            // other dependencies of the project are passed over without an error.
            if(package && RapidJsonUtils::getMember(*package, "lumaraengine")) kept.emplace_back(name);
        }
    }
    setDependencies(kept);
    return true;
}

std::string ImportManager::createEditorEntry() const {
    /* Import names: an entry whose mangled name another entry earlier in the list already has gets
       the first suffix "_1", "_2", ... that is no entry's mangled name and not taken yet */
    std::vector<std::string> names;
    names.reserve(_entries.size());
    // All mangled names are collected before any suffix is chosen, so that a suffixed name cannot
    // take the name of a later entry.
    std::unordered_set<std::string, StrHash, StrEq> mangledNames;
    for(const std::string& entry: _entries) {
        names.push_back(mangleImport(entry));
        mangledNames.insert(names.back());
    }
    std::unordered_set<std::string, StrHash, StrEq> taken;
    for(std::string& name: names) {
        // The first entry with a name keeps it. For "a-b.js" and "a.b.js", both "_a_b_js", the
        // second becomes "_a_b_js_1", or "_a_b_js_2" if a package "a-b-js-1" is also listed.
        if(taken.insert(name).second) continue;
        for(std::size_t suffix = 1; ; ++suffix) {
            std::string candidate = format("{}_{}", name, suffix);
            if(mangledNames.count(candidate) || taken.count(candidate)) continue;
            name = std::move(candidate);
            taken.insert(name);
            break;
        }
    }

    std::string out;
    out.reserve(_entries.size()*64);
    for(std::size_t i = 0; i != _entries.size(); ++i) {
        out += "import * as ";
        out += names[i];
        out += " from ";
        // The import uses the original path or package name, escaped; only the binding carries the
        // mangled one.
        appendStringLiteral(out, _entries[i]);
        out += ";\n_registerEditor(";
        out += names[i];
        out += ");\n";
    }
    return out;
}

bool ImportManager::hasScript(std::string_view path) const {
    return _scriptIndex.find(path) != _scriptIndex.end();
}

std::optional<std::uint32_t> ImportManager::scriptPosition(std::string_view path) const {
    const auto found = _scriptIndex.find(path);
    if(found == _scriptIndex.end()) return std::nullopt;
    return found->second;
}

}
