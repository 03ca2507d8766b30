/*
 * Loads each named module from a shared library and swaps in a new build when its file changes.
 * The constructor gives each name one slot across parallel vectors and tries to open it; update()
 * compares file stamps and, on a change, carries the old instance's state over to a new one. Both
 * go through open(), which maps a private copy and checks its entry points before any instance is
 * made. An instance must be deleted before its library is released, because its code lives there.
 */
#include "LumaraEditor/HotReload/HotReload.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <system_error>

#include "Base/Debug.h"
#include "LumaraEditor/Utils/Utils.h"

using namespace LumaraEngine;

// Owns one dlopen handle. The finalizer runs before dlclose, which may unmap its code; both are
// tested because open() also drops half-opened libraries.
struct HotReload::Library {
    ~Library() {
        if(finalizer) finalizer();
        if(handle) dlclose(handle);
    }

    void* handle = nullptr;
    ModuleEntryPoints::Instancer instancer = nullptr;
    ModuleEntryPoints::Finalizer finalizer = nullptr;
};

namespace {

/* A private copy of the library, so that the file in the module folder may be rewritten in place
   while the copy is mapped; removed again right after it was opened (the mapping stays). The copy
   is a hidden file beside the library, so that its $ORIGIN run path finds the libraries next to
   the module (a copy elsewhere finds only what the program has loaded already); in the temporary
   folder when the module's folder cannot be written. */
std::string privateCopy(const std::string& path, std::string& error) {
    // Process id and counter keep names apart between editors and between reloads. A reload opens
    // the new copy while the old one is still mapped, and dlopen would hand back the loaded object
    // for the same file.
    static std::atomic<unsigned> counter{0};
    const std::filesystem::path library{path};
    const std::string name = ".lumara-module-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" +
        library.filename().string();
    std::error_code ec;
    std::filesystem::path copy = library.parent_path()/name;
    if(std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing, ec))
        return copy.string();
    copy = std::filesystem::temp_directory_path(ec)/name;
    // The error of the folder lookup is tested first, since copy_file would overwrite it.
    if(ec || !std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing, ec)) {
        error = ec ? ec.message() : "copy failed";
        return {};
    }
    return copy.string();
}

template<class T> T entryPoint(void* handle, const char* name) {
    return reinterpret_cast<T>(dlsym(handle, name));
}

}

HotReload::HotReload(std::span<const std::string_view> names, std::string_view folder):
    _folder{folder.empty() ? Utils::executablesPath() : std::string{folder}}
{
    std::string notFound;
    for(std::string_view name: names) {
        // All five vectors grow before any continue, so one index means the same module
        // everywhere, even when loading fails.
        _names.emplace_back(name);
        _paths.push_back(_folder + "/" + std::string{name} + ".so");
        _stamps.emplace_back();
        _libraries.emplace_back();
        _modules.push_back(nullptr);

        const std::size_t slot = _names.size() - 1;
        // Stamped before the copy is made, so a file rewritten in between differs from its stamp
        // at the next update().
        if(!stamp(_paths[slot], _stamps[slot])) {
            notFound += notFound.empty() ? std::string{name} : ", " + std::string{name};
            continue;
        }
        std::unique_ptr<Library> library = open(_names[slot], _paths[slot]);
        if(!library) continue;
        _modules[slot] = library->instancer(this, _names[slot].c_str());
        _libraries[slot] = std::move(library);
    }
    if(!notFound.empty()) Warning{} << "HotReload: modules not found in" << _folder << Debug::nospace << ":" << notFound;
}

HotReload::~HotReload() {
    // Last loaded goes first; in each slot the instance is deleted while its library is still
    // mapped.
    for(std::size_t slot = _modules.size(); slot-- > 0; ) {
        if(AbstractModule* module = _modules[slot]) {
            module->unload(false);
            delete module;
            _modules[slot] = nullptr;
        }
        _libraries[slot].reset();
    }
}

// Leaves `out` untouched and returns false unless the path is a regular file. The time is in
// nanoseconds: 5 s and 20 ns give 5000000020.
bool HotReload::stamp(const std::string& path, FileStamp& out) {
    struct stat status;
    if(::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    out.modified = std::int64_t(status.st_mtim.tv_sec)*1000000000 + status.st_mtim.tv_nsec;
    out.size = std::uint64_t(status.st_size);
    out.inode = std::uint64_t(status.st_ino);
    return true;
}

std::unique_ptr<HotReload::Library> HotReload::open(const std::string& name, const std::string& path) {
    std::string error;
    const std::string copy = privateCopy(path, error);
    if(copy.empty()) {
        Error{} << "HotReload: cannot load module" << name << "from" << path << Debug::nospace << ":" << error;
        return nullptr;
    }
    auto library = std::make_unique<Library>();
    // RTLD_NOW makes unresolved symbols fail here, while a running module is still untouched;
    // RTLD_LOCAL keeps the identically named entry points of different modules apart.
    library->handle = dlopen(copy.c_str(), RTLD_NOW|RTLD_LOCAL);
    std::error_code removeError;
    std::filesystem::remove(copy, removeError);
    if(!library->handle) {
        const char* message = dlerror();
        Error{} << "HotReload: cannot load module" << name << "from" << path << Debug::nospace << ":"
            << (message ? message : "unknown error");
        return nullptr;
    }

    const auto version = entryPoint<ModuleEntryPoints::Version>(library->handle, "pluginVersion");
    const auto interface = entryPoint<ModuleEntryPoints::Interface>(library->handle, "pluginInterface");
    const auto initializer = entryPoint<ModuleEntryPoints::Initializer>(library->handle, "pluginInitializer");
    library->instancer = entryPoint<ModuleEntryPoints::Instancer>(library->handle, "pluginInstancer");
    library->finalizer = entryPoint<ModuleEntryPoints::Finalizer>(library->handle, "pluginFinalizer");
    if(!version || !interface || !initializer || !library->instancer || !library->finalizer) {
        // The initializer has not run, so the finalizer is cleared and dropping the library only
        // closes the handle; the two checks below do the same.
        library->finalizer = nullptr;
        Error{} << "HotReload: module" << name << "in" << path << "lacks the module entry points";
        return nullptr;
    }
    if(const int found = version(); found != PluginVersion) {
        library->finalizer = nullptr;
        Error{} << "HotReload: module" << name << "has plugin version" << found << Debug::nospace
            << ", expected" << PluginVersion;
        return nullptr;
    }
    const std::string_view interfaceString = interface() ? interface() : "";
    if(!interfaceString.ends_with(InterfaceSuffix)) {
        library->finalizer = nullptr;
        Error{} << "HotReload: module" << name << "has plugin interface" << interfaceString << Debug::nospace
            << ", expected one ending in" << InterfaceSuffix;
        return nullptr;
    }
    // Runs only after every check has passed; from here on the library's destructor pairs it with
    // the finalizer.
    initializer();
    return library;
}

void HotReload::update() {
    for(std::size_t slot = 0; slot != _modules.size(); ++slot) {
        // A slot without an instance is not retried, even when its file appears later.
        if(!_modules[slot]) continue;
        FileStamp current;
        // An empty file may be one still being written; its stamp is not stored, so the finished
        // file still counts as a change.
        if(!stamp(_paths[slot], current) || current == _stamps[slot] || current.size == 0) continue;
        /* Tried once per change of the file: a broken file is not opened again every frame */
        _stamps[slot] = current;

        std::unique_ptr<Library> library = open(_names[slot], _paths[slot]);
        // The old instance keeps running when the new file cannot be opened.
        if(!library) continue;
        Debug{} << "Reloading module" << _names[slot];

        std::vector<char> state = _modules[slot]->unload(false);
        delete _modules[slot];
        _modules[slot] = nullptr;
        // Releases the old library, which finalizes and closes it; the old instance had to be
        // unloaded and deleted first. The state survives because it is a byte vector held here.
        _libraries[slot] = std::move(library);
        _modules[slot] = _libraries[slot]->instancer(this, _names[slot].c_str());
        if(_modules[slot]) _modules[slot]->load(std::span<char>{state});
    }
}
