#pragma once
// `PluginRegistry`: creates importers, image converters and scene (mesh) converters by name
// ("PngImporter", "AnyImageImporter", "StbResizeImageConverter", ...). The image plug-ins of the
// base layer are always known; libraries add their own (the scene loader adds "GltfImporter") at
// load time.
// Each name has a default configuration that new instances start from. Thread-safe.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Base/AbstractImageConverter.h"
#include "Base/AbstractImporter.h"
#include "Base/AbstractSceneConverter.h"
#include "Base/Configuration.h"

namespace LumaraEngine {

class PluginRegistry {
public:
    using ImporterFactory = std::unique_ptr<Trade::AbstractImporter>(*)();
    using ImageConverterFactory = std::unique_ptr<Trade::AbstractImageConverter>(*)();
    using SceneConverterFactory = std::unique_ptr<Trade::AbstractSceneConverter>(*)();

    // Makes `name` create instances through `factory` (replacing an earlier registration).
    static void registerImporter(std::string_view name, ImporterFactory factory);
    static void registerImageConverter(std::string_view name, ImageConverterFactory factory);
    static void registerSceneConverter(std::string_view name, SceneConverterFactory factory);
    // Forgets a registration (for libraries that unload).
    static void unregisterImporter(std::string_view name);
    static void unregisterImageConverter(std::string_view name);
    static void unregisterSceneConverter(std::string_view name);

    static bool hasImporter(std::string_view name);
    static bool hasImageConverter(std::string_view name);
    static bool hasSceneConverter(std::string_view name);
    // Registered names in alphabetical order.
    static std::vector<std::string> importerNames();
    static std::vector<std::string> imageConverterNames();
    static std::vector<std::string> sceneConverterNames();

    // A new instance with the name's default configuration; null, with the error
    // "PluginRegistry: plugin <name> is not known" printed, for an unknown name.
    static std::unique_ptr<Trade::AbstractImporter> instantiateImporter(std::string_view name);
    static std::unique_ptr<Trade::AbstractImageConverter> instantiateImageConverter(std::string_view name);
    static std::unique_ptr<Trade::AbstractSceneConverter> instantiateSceneConverter(std::string_view name);

    // Sets a value of the default configuration of a known name; later instances start with it.
    // False for an unknown name.
    static bool setImporterDefault(std::string_view name, std::string_view key, std::string_view value);
    static bool setImageConverterDefault(std::string_view name, std::string_view key, std::string_view value);
    static bool setSceneConverterDefault(std::string_view name, std::string_view key, std::string_view value);
};

}
