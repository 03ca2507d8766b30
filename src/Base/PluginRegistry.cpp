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

template<class Factory> struct Entry {
    Factory factory;
    Configuration defaults;
};

template<class T> Entry<PluginRegistry::ImporterFactory> importer() {
    return {[]() -> std::unique_ptr<Trade::AbstractImporter> { return std::make_unique<T>(); }, {}};
}

struct Registry {
    std::mutex mutex;
    std::map<std::string, Entry<PluginRegistry::ImporterFactory>, std::less<>> importers;
    std::map<std::string, Entry<PluginRegistry::ImageConverterFactory>, std::less<>> converters;
    /* No scene converter is built in: the libraries that provide them register them */
    std::map<std::string, Entry<PluginRegistry::SceneConverterFactory>, std::less<>> sceneConverters;

    Registry() {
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
Registry& registry() {
    static Registry* const instance = new Registry;
    return *instance;
}

template<class Map> std::vector<std::string> namesOf(Map& map) {
    std::lock_guard lock{registry().mutex};
    std::vector<std::string> out;
    for(const auto& entry: map) out.push_back(entry.first);
    return out;
}

template<class Map> bool setDefault(Map& map, std::string_view name, std::string_view key, std::string_view value) {
    std::lock_guard lock{registry().mutex};
    const auto found = map.find(name);
    if(found == map.end()) return false;
    found->second.defaults.setValue(key, value);
    return true;
}

template<class Result, class Map> std::unique_ptr<Result> instantiate(Map& map, std::string_view name) {
    std::unique_lock lock{registry().mutex};
    const auto found = map.find(name);
    if(found == map.end()) {
        lock.unlock();
        Error{} << "PluginRegistry: plugin" << name << "is not known";
        return nullptr;
    }
    const auto factory = found->second.factory;
    const Configuration defaults = found->second.defaults;
    lock.unlock();
    std::unique_ptr<Result> instance = factory();
    instance->configuration() = defaults;
    return instance;
}

}

void PluginRegistry::registerImporter(std::string_view name, ImporterFactory factory) {
    std::lock_guard lock{registry().mutex};
    registry().importers[std::string{name}] = {factory, {}};
}

void PluginRegistry::registerImageConverter(std::string_view name, ImageConverterFactory factory) {
    std::lock_guard lock{registry().mutex};
    registry().converters[std::string{name}] = {factory, {}};
}

void PluginRegistry::registerSceneConverter(std::string_view name, SceneConverterFactory factory) {
    std::lock_guard lock{registry().mutex};
    registry().sceneConverters[std::string{name}] = {factory, {}};
}

void PluginRegistry::unregisterImporter(std::string_view name) {
    std::lock_guard lock{registry().mutex};
    const auto found = registry().importers.find(name);
    if(found != registry().importers.end()) registry().importers.erase(found);
}

void PluginRegistry::unregisterImageConverter(std::string_view name) {
    std::lock_guard lock{registry().mutex};
    const auto found = registry().converters.find(name);
    if(found != registry().converters.end()) registry().converters.erase(found);
}

void PluginRegistry::unregisterSceneConverter(std::string_view name) {
    std::lock_guard lock{registry().mutex};
    const auto found = registry().sceneConverters.find(name);
    if(found != registry().sceneConverters.end()) registry().sceneConverters.erase(found);
}

bool PluginRegistry::hasImporter(std::string_view name) {
    std::lock_guard lock{registry().mutex};
    return registry().importers.find(name) != registry().importers.end();
}

bool PluginRegistry::hasImageConverter(std::string_view name) {
    std::lock_guard lock{registry().mutex};
    return registry().converters.find(name) != registry().converters.end();
}

bool PluginRegistry::hasSceneConverter(std::string_view name) {
    std::lock_guard lock{registry().mutex};
    return registry().sceneConverters.find(name) != registry().sceneConverters.end();
}

std::vector<std::string> PluginRegistry::importerNames() { return namesOf(registry().importers); }
std::vector<std::string> PluginRegistry::imageConverterNames() { return namesOf(registry().converters); }
std::vector<std::string> PluginRegistry::sceneConverterNames() { return namesOf(registry().sceneConverters); }

std::unique_ptr<Trade::AbstractImporter> PluginRegistry::instantiateImporter(std::string_view name) {
    return instantiate<Trade::AbstractImporter>(registry().importers, name);
}

std::unique_ptr<Trade::AbstractImageConverter> PluginRegistry::instantiateImageConverter(std::string_view name) {
    return instantiate<Trade::AbstractImageConverter>(registry().converters, name);
}

std::unique_ptr<Trade::AbstractSceneConverter> PluginRegistry::instantiateSceneConverter(std::string_view name) {
    return instantiate<Trade::AbstractSceneConverter>(registry().sceneConverters, name);
}

bool PluginRegistry::setImporterDefault(std::string_view name, std::string_view key, std::string_view value) {
    return setDefault(registry().importers, name, key, value);
}

bool PluginRegistry::setImageConverterDefault(std::string_view name, std::string_view key, std::string_view value) {
    return setDefault(registry().converters, name, key, value);
}

bool PluginRegistry::setSceneConverterDefault(std::string_view name, std::string_view key, std::string_view value) {
    return setDefault(registry().sceneConverters, name, key, value);
}

}
