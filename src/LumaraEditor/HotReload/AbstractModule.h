#pragma once
// `AbstractModule`: the base of every editor module that the module host (`HotReload`) loads from
// a shared library at run time and can replace while the editor runs. A module library exports
// five C entry points, written by `LUMARA_MODULE`: its plug-in version (7), its interface string
// (ending in ".LumaraEditor.AbstractModule/1.1"), an instancer, an initializer and a finalizer.

#include <span>
#include <string>
#include <string_view>
#include <vector>

class HotReload;

class AbstractModule {
public:
    // Binds the module to the host that created it and to its plug-in name (the module name).
    AbstractModule(HotReload& host, std::string_view plugin);
    virtual ~AbstractModule();

    AbstractModule(const AbstractModule&) = delete;
    AbstractModule& operator=(const AbstractModule&) = delete;

    // Whether the host may delete the instance now; true by default.
    virtual bool canBeDeleted();
    // Re-initialises the module from the state an earlier instance's `unload(false)` returned;
    // an empty state does nothing by default.
    virtual void load(std::span<char> state);
    // `load` with an empty state.
    virtual void load() { load(std::span<char>{}); }
    // Releases what the module holds and returns the state its replacement needs; `final` is set
    // when no replacement follows. Empty by default.
    virtual std::vector<char> unload(bool final);
    // The kind of module: 1 for a view. 0 by default.
    virtual int moduleType();

    // The plug-in name the module was created under.
    const std::string& plugin() const { return _plugin; }
    // The host that created the module.
    HotReload& host() const { return *_host; }

private:
    HotReload* _host;
    std::string _plugin;
};

// The entry points of a module library, as the host looks them up.
namespace ModuleEntryPoints {
    using Version = int (*)();
    using Interface = const char* (*)();
    using Instancer = AbstractModule* (*)(HotReload* host, const char* plugin);
    using Initializer = void (*)();
    using Finalizer = void (*)();
}

// The plug-in version and interface string every module library reports.
#define LUMARA_MODULE_VERSION 7
#define LUMARA_MODULE_INTERFACE "org.lumara.LumaraEditor.AbstractModule/1.1"

// Writes the entry points of a module library whose module class is `className` (constructed
// from the host and the plug-in name). Use once per library, outside any namespace.
#define LUMARA_MODULE(className)                                                                 \
    extern "C" __attribute__((visibility("default"))) int pluginVersion() {                      \
        return LUMARA_MODULE_VERSION;                                                            \
    }                                                                                            \
    extern "C" __attribute__((visibility("default"))) const char* pluginInterface() {            \
        return LUMARA_MODULE_INTERFACE;                                                          \
    }                                                                                            \
    extern "C" __attribute__((visibility("default"))) AbstractModule* pluginInstancer(           \
        HotReload* host, const char* plugin) {                                                   \
        return new className{*host, plugin};                                                     \
    }                                                                                            \
    extern "C" __attribute__((visibility("default"))) void pluginInitializer() {}                \
    extern "C" __attribute__((visibility("default"))) void pluginFinalizer() {}
