#include "LumaraEditor/AssetCompiler.h"

#include <utility>

#include "Base/AbstractImageConverter.h"
#include "Base/AbstractImporter.h"
#include "Base/AbstractSceneConverter.h"
#include "Base/Assert.h"
#include "Base/PluginRegistry.h"
#include "LumaraEditor/Data/EditorData.h"
#include "LumaraEngine/PhysX/PhysXCooking.h"
#include "LumaraEngine/PhysX/PhysXFoundation.h"

namespace LumaraEngine {

namespace {

std::uint16_t lookUp(const AssetCompiler::InternalMaps::Map& map, std::string_view key) {
    if(key.empty()) return 0;
    const auto found = map.find(key);
    return found == map.end() ? 0 : found->second;
}

}

AssetCompiler::InternalMaps::InternalMaps() {
    for(Map* map: {&animations, &objects, &meshes, &images, &textures, &shaders, &shaderIncludes, &materials,
        &skins, &pipelines, &draws, &fonts, &languages})
        map->max_load_factor(1.0f);
}

void AssetCompiler::InternalMaps::clear() {
    for(Map* map: {&animations, &objects, &meshes, &images, &textures, &shaders, &shaderIncludes, &materials,
        &skins, &pipelines, &draws, &fonts, &languages})
        map->clear();
}

AssetCompiler::AssetCompiler(): _maps{std::make_unique<InternalMaps>()} {
    _meshOptimizer = PluginRegistry::instantiateSceneConverter("MeshOptimizerSceneConverter");
    if(_meshOptimizer) Debug{} << "Loaded meshoptimizer";
    else Error{} << "Loading meshoptimizer failed";

    _pngConverter = PluginRegistry::instantiateImageConverter("PngImageConverter");
    if(_pngConverter) Debug{} << "Loaded png converter";
    else Error{} << "Loading png converter failed";

    /* Resizing is needed by every image compile and the app icons; instances are made per worker
       when the editor resets the compiler */
    LUMARA_ASSERT(PluginRegistry::hasImageConverter("StbResizeImageConverter"), "Couldn't load StbResizeImage converter");

    _pngImporter = PluginRegistry::instantiateImporter("PngImporter");
    if(_pngImporter) Debug{} << "Loaded png importer";
    else Error{} << "Loading png importer failed";

    /* Collision-mesh cooking on the physics layer's shared foundation, made here when no other
       user made it first. The foundation is never released: its other users may outlive us. */
    if(!Data::_pxFoundation) Data::_pxFoundation = Data::PhysXFoundation::create(Data::PhysXVersion).release();
    _cooking = Data::PhysXCooking::create(Data::PhysXVersion, Data::_pxFoundation);
    if(!_cooking) Error{} << "Initializing PhysX cooking failed";
}

AssetCompiler::~AssetCompiler() {
    /* The cooking goes first, before the plug-ins and maps */
    _cooking.reset();
}

void AssetCompiler::reset(EditorData& data) {
    _data = &data;
    _maps->clear();
    _javaScriptTypesEvaluated = false;
    /* Font builds still running belong to the previous project: none of them installs */
    _fontBuildSerials.clear();
    _failures.clear();
    _objectsKnownLeftOut = 0;
}

bool AssetCompiler::compileAll() {
    compileSettings();
    compileShaders();
    /* A layout change recompiles no mesh here: compileMeshes() below compiles every mesh with the
       new layout, since nothing in between changes it */
    _meshCompileFollows = true;
    compilePipelines();
    _meshCompileFollows = false;
    compileFonts();
    compileImages();
    compileTextures();
    compileMaterials();
    compileMeshes();
    /* Objects twice: without components first, so that the animations and skins find their
       target objects by key, then with components, which refer to meshes, skins and animations */
    compileObjects(false);
    compileAnimations();
    compileSkins();
    return compileObjects(true);
}

bool AssetCompiler::compileSceneImport(const StringIterable& images, const StringIterable& textures) {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    const ProjectFile::Sections& sections = std::as_const(_data->projectFile).sections();
    compileImages(sections.images.range(images));
    compileTextures(sections.textures.range(textures));
    compileMaterials();
    compileMeshes();
    compileObjects(false);
    compileAnimations();
    compileSkins();
    return compileObjects(true);
}

std::uint16_t AssetCompiler::animationInstance(std::string_view key) const { return lookUp(_maps->animations, key); }
std::uint16_t AssetCompiler::objectInstance(std::string_view key) const { return lookUp(_maps->objects, key); }
std::uint16_t AssetCompiler::meshInstance(std::string_view key) const { return lookUp(_maps->meshes, key); }
std::uint16_t AssetCompiler::imageInstance(std::string_view key) const { return lookUp(_maps->images, key); }
std::uint16_t AssetCompiler::textureInstance(std::string_view key) const { return lookUp(_maps->textures, key); }
std::uint16_t AssetCompiler::shaderInstance(std::string_view key) const { return lookUp(_maps->shaders, key); }
std::uint16_t AssetCompiler::shaderIncludeInstance(std::string_view key) const { return lookUp(_maps->shaderIncludes, key); }
std::uint16_t AssetCompiler::materialInstance(std::string_view key) const { return lookUp(_maps->materials, key); }
std::uint16_t AssetCompiler::skinInstance(std::string_view key) const { return lookUp(_maps->skins, key); }
std::uint16_t AssetCompiler::pipelineInstance(std::string_view key) const { return lookUp(_maps->pipelines, key); }
std::uint16_t AssetCompiler::drawInstance(std::string_view key) const { return lookUp(_maps->draws, key); }
std::uint16_t AssetCompiler::fontInstance(std::string_view key) const { return lookUp(_maps->fonts, key); }
std::uint16_t AssetCompiler::languageInstance(std::string_view key) const { return lookUp(_maps->languages, key); }

}
