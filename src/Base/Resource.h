#pragma once
// Compiled-in resource groups: files embedded into a deliverable by the CMake function
// `lumara_add_resources`, looked up at run time by group and file name. A group is found only in a
// process that loaded the deliverable holding it. A group can be overridden with a configuration
// file that points its files at paths on disk (used while developing shaders).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LumaraEngine {

class Resource {
public:
    struct File {
        const char* name;
        const unsigned char* data; // followed by a NUL that is not part of the size
        std::size_t size;
    };

    // Registers a compiled-in group; called by the generated code when its library loads.
    static void registerGroup(const char* group, const File* files, std::size_t count);
    // Removes a group again; called when the library that holds it unloads.
    static void unregisterGroup(const char* group);

    // Whether a group of this name is registered in the process.
    static bool hasGroup(std::string_view group);

    // Makes later readers of `group` read the files listed in `configurationFile` from disk:
    //   group=<name>
    //   [file]
    //   filename=<path relative to the configuration file>
    //   alias=<name in the group, defaults to the filename>
    // Returns false (and logs) when the file cannot be read or names another group.
    static bool overrideGroup(std::string_view group, const std::string& configurationFile);

    // Opens a group; aborts with "Resource: group '<name>' was not found" when it is not registered.
    explicit Resource(std::string_view group);

    // The file names of the group, sorted.
    std::vector<std::string> list() const;
    bool hasFile(std::string_view filename) const;
    // The bytes of a file; aborts with
    // "Resource::getRaw(): file '<name>' was not found in group '<group>'" when it is missing.
    std::string_view getRaw(std::string_view filename) const;
    // The same bytes as text.
    std::string_view getString(std::string_view filename) const { return getRaw(filename); }

private:
    std::string _group;
};

}
