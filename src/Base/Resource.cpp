/*
 * Keeps one process-wide table of named file groups, each holding its compiled-in file records
 * and, optionally, a map from names to paths on disk. Registration and overriding change the
 * table, and readers store only a group name and look the group up again in each call. Each access
 * to the groups holds the registry's mutex. A name is searched first among the overrides, then
 * among the compiled-in files.
 */
#include "Base/Resource.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "Base/Assert.h"
#include "Base/Debug.h"

namespace LumaraEngine {

namespace {

struct Group {
    std::vector<Resource::File> files;
    /* Override: alias -> path on disk; read contents are kept for the rest of the process, so
       views handed out stay valid */
    std::map<std::string, std::string, std::less<>> overrides;
    // Points at the string in `overrideData` that was last returned for each alias.
    std::map<std::string, std::string*, std::less<>> latestOverrideData;
    // Held through pointers so that a string keeps its address when the vector grows; views and
    // `latestOverrideData` rely on that.
    std::vector<std::unique_ptr<std::string>> overrideData;
    bool overridden = false;
};

struct Registry {
    std::mutex mutex;
    std::map<std::string, Group, std::less<>> groups;
};

}

/* Never destroyed: libraries unregister their groups from their static destructors, and those
   may run after this library's own (or the program's) static objects are gone */
inline Registry& registry() {
    static Registry* const instance = new Registry;
    return *instance;
}

// Copies the records but not the names and bytes they point at, so those must outlive the
// registration. Registering a name again replaces its file list and leaves its overrides in place.
void Resource::registerGroup(const char* group, const File* files, std::size_t count) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock{r.mutex};
    Group& g = r.groups[group];
    g.files.assign(files, files + count);
}

// Drops the group's overrides along with its files. An unknown name is ignored.
void Resource::unregisterGroup(const char* group) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock{r.mutex};
    r.groups.erase(std::string{group});
}

bool Resource::hasGroup(std::string_view group) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock{r.mutex};
    return r.groups.find(group) != r.groups.end();
}

namespace {

// Stripping '\r' lets files with CRLF line ends parse like those with LF, since getline() removes
// only the '\n'.
std::string_view trim(std::string_view text) {
    while(!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r')) text.remove_prefix(1);
    while(!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// The slash is kept so that a filename can be appended directly: "shaders/a.conf" gives
// "shaders/", and a bare "a.conf" gives an empty string.
std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string{} : path.substr(0, slash + 1);
}

}

// Parses into a local map without the lock and touches the registry only at the end, so a failed
// call leaves earlier overrides as they were. A successful call replaces them all.
bool Resource::overrideGroup(std::string_view group, const std::string& configurationFile) {
    std::ifstream in{configurationFile, std::ios::binary};
    if(!in) {
        Error{} << "Resource::overrideGroup(): cannot open" << configurationFile;
        return false;
    }
    std::map<std::string, std::string, std::less<>> overrides;
    std::string configuredGroup;
    std::string filename, alias;
    bool inFile = false;
    const std::string base = directoryOf(configurationFile);
    // Stores a section once it is complete, because the alias may come before or after the
    // filename. With base "shaders/", filename "a.frag" and alias "b.frag" map "b.frag" to
    // "shaders/a.frag". A section without a filename is dropped, and a repeated name takes the
    // later path.
    auto finishFile = [&] {
        if(inFile && !filename.empty())
            overrides[alias.empty() ? filename : alias] = base + filename;
        filename.clear();
        alias.clear();
    };
    std::string line;
    while(std::getline(in, line)) {
        const std::string_view text = trim(line);
        if(text.empty() || text.front() == '#' || text.front() == ';') continue;
        if(text == "[file]") { finishFile(); inFile = true; continue; }
        const std::size_t equals = text.find('=');
        if(equals == std::string_view::npos) continue;
        const std::string_view key = trim(text.substr(0, equals));
        std::string_view value = trim(text.substr(equals + 1));
        // The size check keeps a lone quote from counting as both the opening and the closing one.
        if(value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        // The group name counts only before the first [file] section.
        if(!inFile && key == "group") configuredGroup = value;
        else if(inFile && key == "filename") filename = value;
        else if(inFile && key == "alias") alias = value;
    }
    // No further header follows the last section, so it is stored here.
    finishFile();
    // A file without a group line is accepted for whichever group the caller named.
    if(!configuredGroup.empty() && configuredGroup != group) {
        Error{} << "Resource::overrideGroup(): file" << configurationFile << "overrides group"
                << configuredGroup << "instead of" << group;
        return false;
    }

    Registry& r = registry();
    std::lock_guard<std::mutex> lock{r.mutex};
    // Creates the entry if the group is not registered yet; registerGroup() later fills in its
    // files and keeps these overrides.
    Group& g = r.groups[std::string{group}];
    g.overrides = std::move(overrides);
    g.overridden = true;
    return true;
}

// Checks the group only now. The other methods use their lookup result unchecked, so the group
// must stay registered as long as this object is used.
Resource::Resource(std::string_view group): _group{group} {
    LUMARA_ASSERT(hasGroup(group), "Resource: group '" << Debug::nospace << group << Debug::nospace << "' was not found");
}

std::vector<std::string> Resource::list() const {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock{r.mutex};
    std::vector<std::string> names;
    const Group& g = r.groups.find(_group)->second;
    for(const File& file: g.files) names.emplace_back(file.name);
    for(const auto& entry: g.overrides) names.push_back(entry.first);
    // unique() removes only adjacent duplicates, so sorting must come first; a compiled-in file
    // that is also overridden is listed twice until then.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

bool Resource::hasFile(std::string_view filename) const {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock{r.mutex};
    const Group& g = r.groups.find(_group)->second;
    if(g.overrides.find(filename) != g.overrides.end()) return true;
    return std::any_of(g.files.begin(), g.files.end(), [&](const File& file) { return filename == file.name; });
}

// Reads an overridden file from disk again in each call, so edits show up without a restart.
std::string_view Resource::getRaw(std::string_view filename) const {
    Registry& r = registry();
    {
        std::lock_guard<std::mutex> lock{r.mutex};
        Group& g = r.groups.find(_group)->second;
        if(auto overridden = g.overrides.find(filename); overridden != g.overrides.end()) {
            std::ifstream in{overridden->second, std::ios::binary};
            if(in) {
                std::ostringstream contents;
                contents << in.rdbuf();
                /* Keep earlier reads alive: a caller may still hold a view to them */
                std::string*& slot = g.latestOverrideData[std::string{filename}];
                // Unchanged contents reuse the previous string, so memory grows only when a read
                // differs from the one before it.
                if(!slot || *slot != contents.str()) {
                    g.overrideData.push_back(std::make_unique<std::string>(contents.str()));
                    slot = g.overrideData.back().get();
                }
                return *slot;
            }
            Warning{} << "Resource::getRaw(): cannot read" << overridden->second
                      << "overriding" << filename << "in group" << _group << Debug::nospace
                      << ", using the compiled-in file";
        }
        for(const File& file: g.files)
            if(filename == file.name)
                return std::string_view{reinterpret_cast<const char*>(file.data), file.size};
    }
    LUMARA_ASSERT_UNREACHABLE("Resource::getRaw(): file '" << Debug::nospace << filename << Debug::nospace
        << "' was not found in group '" << Debug::nospace << _group << Debug::nospace << "'");
}

}
