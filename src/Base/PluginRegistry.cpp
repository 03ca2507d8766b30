/*
 * Keeps three tables from plug-in name to factory and default configuration in one shared object,
 * guarded by a single mutex. Registering, looking up and changing defaults hold the lock
 * throughout, while instantiate() holds it just long enough to copy what it needs and creates the
 * object after releasing it. The first call of a registry method builds the tables with the
 * built-in plug-ins already in them, so a library may register its own from a static initialiser
 * without caring which library loads first.
 */
#include "Base/PluginRegistry.h"

#include <map>
#include <mutex>

#include "Base/AnyImageImporter.h"
#include "Base/DdsImporter.h"
#include "Base/IcoImporter.h"
#include "Base/Jpeg2000Importer.h"
#include "Base/Ktx2Importer.h"
#include "Base/OpenExrImporter.h"
#include "Base/PngImageConverter.h"
#include "Base/PngImporter.h"
#include "Base/StbImageImporter.h"
#include "Base/StbResizeImageConverter.h"
#include "Base/TiffImporter.h"
#include "Base/WebPImporter.h"

namespace LumaraEngine {

namespace {

// What a name stands for in a table. The defaults belong to the registration, so replacing or
// removing an entry also drops the values set for it.
template<class Factory> struct Entry {
    Factory factory;
    Configuration defaults;
};

// The lambda captures nothing and therefore converts to the plain function pointer that the table
// stores.
template<class T> Entry<PluginRegistry::ImporterFactory> importer() {
    return {[]() -> std::unique_ptr<Trade::AbstractImporter> { return std::make_unique<T>(); }, {}};
}

struct PluginTables {
    std::mutex mutex;
    // The transparent comparison std::less<> lets find() take a string_view without building a
    // std::string. Insertion with operator[] still needs a real string, hence the conversions in
    // the register methods.
    std::map<std::string, Entry<PluginRegistry::ImporterFactory>, std::less<>> importers;
    std::map<std::string, Entry<PluginRegistry::ImageConverterFactory>, std::less<>> converters;
    /* No scene converter is built in: the libraries that provide them register them */
    std::map<std::string, Entry<PluginRegistry::SceneConverterFactory>, std::less<>> sceneConverters;

    // Fills the maps without locking: it runs inside the initialisation of the static in
    // pluginTables(), and the language makes other threads that arrive meanwhile wait until that
    // has finished.
    PluginTables() {
        importers["PngImporter"] = importer<Trade::PngImporter>();
        importers["StbImageImporter"] = importer<Trade::StbImageImporter>();
        importers["AnyImageImporter"] = importer<Trade::AnyImageImporter>();
        importers["DdsImporter"] = importer<Trade::DdsImporter>();
        importers["Ktx2Importer"] = importer<Trade::Ktx2Importer>();
        importers["WebPImporter"] = importer<Trade::WebPImporter>();
        importers["TiffImporter"] = importer<Trade::TiffImporter>();
        importers["OpenExrImporter"] = importer<Trade::OpenExrImporter>();
        importers["Jpeg2000Importer"] = importer<Trade::Jpeg2000Importer>();
        importers["IcoImporter"] = importer<Trade::IcoImporter>();
        converters["PngImageConverter"] = {[]() -> std::unique_ptr<Trade::AbstractImageConverter> { return std::make_unique<Trade::PngImageConverter>(); }, {}};
        converters["StbResizeImageConverter"] = {[]() -> std::unique_ptr<Trade::AbstractImageConverter> { return std::make_unique<Trade::StbResizeImageConverter>(); }, {}};
    }
};

/* Never destroyed: libraries unregister their plug-ins from their static destructors, and those
   may run after this library's own (or the program's) static objects are gone */
PluginTables& pluginTables() {
    static PluginTables* const instance = new PluginTables;
    return *instance;
}

// Copies the names under the lock, so the caller can walk the result while other threads register.
// The alphabetical order comes from the sorted keys of std::map.
template<class Map> std::vector<std::string> namesOf(Map& map) {
    std::lock_guard lock{pluginTables().mutex};
    std::vector<std::string> out;
    for(const auto& entry: map) out.push_back(entry.first);
    return out;
}

// Searching and writing share one lock, so the entry cannot be erased in between. An unknown name
// is reported with false and, as find() is used instead of operator[], no entry is created for it.
template<class Map> bool setDefault(Map& map, std::string_view name, std::string_view key, std::string_view value) {
    std::lock_guard lock{pluginTables().mutex};
    const auto found = map.find(name);
    if(found == map.end()) return false;
    found->second.defaults.setValue(key, value);
    return true;
}

// `Result` is the abstract plug-in type and has to be named by the caller, while `Map` is deduced
// from the table passed in.
template<class Result, class Map> std::unique_ptr<Result> instantiate(Map& map, std::string_view name) {
    // A unique_lock, because both paths below release it by hand before the end of the function.
    std::unique_lock lock{pluginTables().mutex};
    const auto found = map.find(name);
    if(found == map.end()) {
        // Released first, so that printing does not hold up other threads.
        lock.unlock();
        Error{} << "PluginRegistry: plugin" << name << "is not known";
        return nullptr;
    }
    // Factory and defaults are copied because another thread may replace or erase the entry once
    // the lock is gone, which would leave `found` dangling.
    const auto factory = found->second.factory;
    const Configuration defaults = found->second.defaults;
    lock.unlock();
    // Runs without the lock, so a factory or constructor may itself use the registry; std::mutex
    // is not recursive and must not be locked twice by one thread. The factory has to return an
    // object, as the result is used at once.
    std::unique_ptr<Result> instance = factory();
    // Set after construction, so a plug-in's constructor cannot see these values yet.
    instance->configuration() = defaults;
    return instance;
}

}

// Registering a known name again replaces its factory and also resets its defaults to an empty
// configuration; values set before have to be set anew.
void PluginRegistry::registerImporter(std::string_view name, ImporterFactory factory) {
    std::lock_guard lock{pluginTables().mutex};
    pluginTables().importers[std::string{name}] = {factory, {}};
}

void PluginRegistry::registerImageConverter(std::string_view name, ImageConverterFactory factory) {
    std::lock_guard lock{pluginTables().mutex};
    pluginTables().converters[std::string{name}] = {factory, {}};
}

void PluginRegistry::registerSceneConverter(std::string_view name, SceneConverterFactory factory) {
    std::lock_guard lock{pluginTables().mutex};
    pluginTables().sceneConverters[std::string{name}] = {factory, {}};
}

// An unknown name is ignored, so a second call does nothing. Instances handed out earlier belong
// to their callers and are not touched.
void PluginRegistry::unregisterImporter(std::string_view name) {
    std::lock_guard lock{pluginTables().mutex};
    const auto found = pluginTables().importers.find(name);
    if(found != pluginTables().importers.end()) pluginTables().importers.erase(found);
}

void PluginRegistry::unregisterImageConverter(std::string_view name) {
    std::lock_guard lock{pluginTables().mutex};
    const auto found = pluginTables().converters.find(name);
    if(found != pluginTables().converters.end()) pluginTables().converters.erase(found);
}

void PluginRegistry::unregisterSceneConverter(std::string_view name) {
    std::lock_guard lock{pluginTables().mutex};
    const auto found = pluginTables().sceneConverters.find(name);
    if(found != pluginTables().sceneConverters.end()) pluginTables().sceneConverters.erase(found);
}

// The answer holds for the moment of the call: another thread may unregister the name right after,
// so the result of instantiateImporter() still has to be tested for null.
bool PluginRegistry::hasImporter(std::string_view name) {
    std::lock_guard lock{pluginTables().mutex};
    return pluginTables().importers.find(name) != pluginTables().importers.end();
}

bool PluginRegistry::hasImageConverter(std::string_view name) {
    std::lock_guard lock{pluginTables().mutex};
    return pluginTables().converters.find(name) != pluginTables().converters.end();
}

bool PluginRegistry::hasSceneConverter(std::string_view name) {
    std::lock_guard lock{pluginTables().mutex};
    return pluginTables().sceneConverters.find(name) != pluginTables().sceneConverters.end();
}

// The table is passed by reference before namesOf() takes the lock. That works because the map
// object itself stays in place and its contents are read under the lock.
std::vector<std::string> PluginRegistry::importerNames() { return namesOf(pluginTables().importers); }
std::vector<std::string> PluginRegistry::imageConverterNames() { return namesOf(pluginTables().converters); }
std::vector<std::string> PluginRegistry::sceneConverterNames() { return namesOf(pluginTables().sceneConverters); }

std::unique_ptr<Trade::AbstractImporter> PluginRegistry::instantiateImporter(std::string_view name) {
    return instantiate<Trade::AbstractImporter>(pluginTables().importers, name);
}

std::unique_ptr<Trade::AbstractImageConverter> PluginRegistry::instantiateImageConverter(std::string_view name) {
    return instantiate<Trade::AbstractImageConverter>(pluginTables().converters, name);
}

std::unique_ptr<Trade::AbstractSceneConverter> PluginRegistry::instantiateSceneConverter(std::string_view name) {
    return instantiate<Trade::AbstractSceneConverter>(pluginTables().sceneConverters, name);
}

bool PluginRegistry::setImporterDefault(std::string_view name, std::string_view key, std::string_view value) {
    return setDefault(pluginTables().importers, name, key, value);
}

bool PluginRegistry::setImageConverterDefault(std::string_view name, std::string_view key, std::string_view value) {
    return setDefault(pluginTables().converters, name, key, value);
}

bool PluginRegistry::setSceneConverterDefault(std::string_view name, std::string_view key, std::string_view value) {
    return setDefault(pluginTables().sceneConverters, name, key, value);
}

}
