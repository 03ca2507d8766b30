#pragma once
// `HotReload`: the module host. Loads the editor's modules (view libraries named "<name>.so") from
// a folder, holds one instance of each, and replaces a module whose library file changed while the
// editor runs, handing the new instance the state of the old one. The window application creates
// one with its module list and calls `update()` once per frame; main thread only.
//
// Each library is opened from a private copy, so that the file in the folder can be rewritten in
// place (by the linker or a copy) while the loaded copy keeps running.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "LumaraEditor/HotReload/AbstractModule.h"

class HotReload {
public:
    // The plug-in version and the end of the interface string a module library must report.
    static constexpr int PluginVersion = LUMARA_MODULE_VERSION;
    static constexpr std::string_view InterfaceSuffix = ".LumaraEditor.AbstractModule/1.1";

    // Loads "<folder>/<name>.so" for every name whose file exists (an empty folder: the
    // executables folder). A library that does not open, lacks an entry point or reports another
    // version or interface is refused with one error line; its slot stays empty, as do the slots
    // of absent modules, which one warning line names.
    HotReload(std::span<const std::string_view> names, std::string_view folder);
    // Gives every loaded module `unload(false)` (a view's `deinit` runs), then deletes it and
    // closes its library, in reverse module order.
    ~HotReload();

    HotReload(const HotReload&) = delete;
    HotReload& operator=(const HotReload&) = delete;

    // Reloads every loaded module whose library file changed since it was loaded: the new library
    // is opened and checked first (a failure is logged and the old module keeps running), then the
    // old instance gets `unload(false)`, is deleted and its library closed, and the new instance
    // is created and gets `load(state)` with the returned state.
    void update();

    // One slot per name, in the order of the names: the module, or null where none is loaded.
    std::span<AbstractModule* const> modules() const { return _modules; }
    // The module names, in slot order.
    const std::vector<std::string>& names() const { return _names; }
    // The folder the libraries are read from.
    const std::string& folder() const { return _folder; }

private:
    struct Library;
    struct FileStamp {
        std::int64_t modified = 0;
        std::uint64_t size = 0;
        std::uint64_t inode = 0;
        bool operator==(const FileStamp&) const = default;
    };

    // Opens and checks the library of `name` at `path`; null (after one error line) on failure.
    std::unique_ptr<Library> open(const std::string& name, const std::string& path);
    static bool stamp(const std::string& path, FileStamp& out);

    std::string _folder;
    std::vector<std::string> _names;
    std::vector<std::string> _paths;
    std::vector<FileStamp> _stamps;
    std::vector<std::unique_ptr<Library>> _libraries;
    std::vector<AbstractModule*> _modules;
};
