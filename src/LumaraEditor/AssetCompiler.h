#pragma once
// `AssetCompiler`: turns the records of the open project into the engine data of the editor's
// scene data (meshes, images, textures, shaders, pipelines, materials, the draw list, fonts,
// animations, skins, languages and the objects of the main scene with their components), and
// keeps per resource kind a map from a record's key to the 16-bit engine index it was compiled to,
// 0 meaning none. The editor object owns one; the project loader, the change handlers, the
// viewport, the panels and packaging call it.
//
// Threads: resets, compiles and the lookups of the panels and the viewport run on the main thread.
// The maps, the scene data and the project carry no lock; worker jobs (font building, texture
// compression) work on copies and use only the plug-in instances at their own worker id, and a
// follow-up job on the main thread installs their results.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Base/StringIterable.h"
#include "LumaraEngine/Data/Id.h"
#include "LumaraEngine/Utils/StringFunctors.h"

namespace LumaraEngine {

class ConfinedFolder;

class EditorData;
class Image2D;
class JobSystem;
class LumaraEditor;
class ProjectSection;
class RecordAccess;
class ValueAccessRange;

enum class JobResult: std::uint8_t;

namespace Data {
template<class IndexType> class ComponentManager;
class PhysXCooking;
enum class PhysXShape: std::uint8_t;
}

namespace Trade {
class AbstractImageConverter;
class AbstractImporter;
class AbstractSceneConverter;
}

class AssetCompiler {
public:
    struct InternalMaps;

    // Creates the maps and loads the plug-ins through the `PluginRegistry`, logging "Loaded
    // meshoptimizer", "Loaded png converter" and "Loaded png importer" (or, as errors, "Loading
    // ... failed" for a plug-in that is not registered). Without the "StbResizeImageConverter"
    // plug-in it prints "Couldn't load StbResizeImage converter" and aborts.
    AssetCompiler();
    // Destroys the plug-in instances before the maps.
    virtual ~AssetCompiler();
    AssetCompiler(const AssetCompiler&) = delete;
    AssetCompiler& operator=(const AssetCompiler&) = delete;

    // Takes the project data (not owned; it must outlive every later call) and empties all
    // thirteen maps. The scene data, the per-worker plug-ins and the JavaScript component
    // sources stay as they are.
    void reset(EditorData& data);

    // Whether the project's JavaScript component types were evaluated since the last reset (the
    // JavaScript service sets it when it registers them). Until then a component of a type the
    // engine does not know is skipped quietly: a load compiles the objects before the scripts
    // that define their types are evaluated, and those objects are compiled again then. After
    // it, such a component is skipped with the warning "Skipping component with missing
    // JavaScript component: <type> on object <name>".
    bool _javaScriptTypesEvaluated = false;
    // Takes the editor (not owned), chooses the Basis transcoding target from its compressed
    // texture format, creates the per-worker plug-in instances once (one per job-system worker,
    // the main thread included) and then resets to the editor's data as above.
    void reset(LumaraEditor& editor);

    /* Compiling. Every entry point returns true whatever happens to single records (a bad record
       is logged and skipped) and, but for `compileSettings()`, aborts with the assertion
       "_data != nullptr" when called before `reset()`. */

    // Every section in the fixed order: settings, shaders, pipelines, fonts, images, textures,
    // materials, meshes, objects without components, animations, skins, objects with components.
    // Draws (rebuilt by the pipeline compile) and languages (compiled by their callers) are not
    // part of it. Returns the result of the last step.
    bool compileAll();
    // What a scene import made: the image and texture records of the keys the scene loader
    // returned, then every material, mesh, object without components, animation, skin and object
    // with components (the order of `compileAll()`). Returns the result of the last step.
    bool compileSceneImport(const StringIterable& images, const StringIterable& textures);
    // Applies the project settings; false when they cannot be applied.
    bool compileSettings();

    // A compile that failed for a whole file, which packaging does not ship without: the file
    // (a font's file; the project file for objects past the scene's limit), why, and how many
    // times (records) it happened.
    struct Failure {
        std::string file;
        std::string reason;
        std::size_t count = 1;
    };
    // The failures of the compiles since the last reset, by what failed ("fonts/<key>",
    // "objects"). A font's entry goes when the font compiles; the objects' entry when every
    // object record compiles again (`compileObjects(bool)`) and none is left out.
    const std::map<std::string, Failure, std::less<>>& failures() const { return _failures; }

    // Whole sections: every record of the section.
    bool compileShaders();
    bool compilePipelines();
    bool compileFonts();
    bool compileImages();
    bool compileTextures();
    bool compileMaterials();
    bool compileMeshes();
    bool compileAnimations();
    bool compileSkins();
    bool compileDraws();
    bool compileLanguages();
    // The objects section; `components` says whether the records' components are compiled too.
    bool compileObjects(bool components);

    // One record by key; a key without a record compiles nothing.
    bool compileShaders(std::string_view key);
    bool compilePipelines(std::string_view key);
    bool compileFonts(std::string_view key);
    bool compileImages(std::string_view key);
    bool compileTextures(std::string_view key);
    bool compileMaterials(std::string_view key);
    bool compileMeshes(std::string_view key);
    bool compileAnimations(std::string_view key);
    bool compileSkins(std::string_view key);
    bool compileDraws(std::string_view key);
    bool compileLanguages(std::string_view key);
    bool compileObjects(std::string_view key, bool components);
    // The listed object records in list order (a key listed twice is compiled twice); keys
    // without a record are skipped. Virtual so that the editor's queued recompiles can be
    // observed in its tests.
    virtual bool compileObjects(const StringIterable& keys, bool components);

    // A range of the section's records.
    bool compileShaders(const ValueAccessRange& range);
    bool compilePipelines(const ValueAccessRange& range);
    bool compileFonts(const ValueAccessRange& range);
    bool compileImages(const ValueAccessRange& range);
    bool compileTextures(const ValueAccessRange& range);
    bool compileMaterials(const ValueAccessRange& range);
    bool compileMeshes(const ValueAccessRange& range);
    bool compileAnimations(const ValueAccessRange& range);
    bool compileSkins(const ValueAccessRange& range);
    bool compileDraws(const ValueAccessRange& range);
    bool compileLanguages(const ValueAccessRange& range);
    // Objects compile incrementally: an object compiled before keeps its id and is updated in
    // place; parents are compiled before their children. An object whose "parent" is empty,
    // names no record or lies on a cycle of parents goes under the root, with a warning naming
    // its key. Beyond 65535 objects new records are refused with an error.
    bool compileObjects(const ValueAccessRange& range, bool components);

    // Removes the compiled object of `key` with its subtree from the main scene, clears their
    // names and forgets their keys; nothing for a key that was never compiled.
    void deleteObject(std::string_view key);

    // Records that JavaScript component `component` was compiled from entry `position` of the
    // "components" of the object record `key`; the table grows to hold the id, new entries
    // holding ("", 0).
    void setJavaScriptComponentSource(Data::Id component, std::string_view key, int position);
    // The table above, indexed by JavaScript component id.
    std::span<const std::pair<std::string, int>> javaScriptComponentSources() const { return _javaScriptComponentSources; }

    /* Lookups: the engine index compiled for a record key; 0 for an empty key or a key that was
       not compiled. They never insert and never fail. */

    std::uint16_t animationInstance(std::string_view key) const;
    std::uint16_t objectInstance(std::string_view key) const;
    std::uint16_t meshInstance(std::string_view key) const;
    std::uint16_t imageInstance(std::string_view key) const;
    std::uint16_t textureInstance(std::string_view key) const;
    std::uint16_t shaderInstance(std::string_view key) const;
    std::uint16_t shaderIncludeInstance(std::string_view key) const;
    std::uint16_t materialInstance(std::string_view key) const;
    std::uint16_t skinInstance(std::string_view key) const;
    std::uint16_t pipelineInstance(std::string_view key) const;
    std::uint16_t drawInstance(std::string_view key) const;
    std::uint16_t fontInstance(std::string_view key) const;
    std::uint16_t languageInstance(std::string_view key) const;

    // Starts the texture compression of the listed image records, each already counted in
    // `pendingImages()`: one "Compressing textures" progress entry for the batch; per image a
    // worker job for its mip levels, then one worker job per tile (so that the tiles of every image
    // are encoded side by side) that encodes it or loads it from the cache and transcodes it into
    // the image's payload, and a main-thread follow-up that installs the result, unless the image
    // was compiled again or its record removed meanwhile, and then finishes the image. Main
    // thread; nothing for no keys.
    // Without an editor (reset to project data only) the images are finished uncompressed.
    void compressImages(std::vector<std::string>&& keys);
    // Ends one pending image; when none is left, bumps the images revision. Called exactly once
    // per image counted in `pendingImages()`, on the main thread.
    void finishCompressingImage();

    // Images whose compression jobs have not finished, and whether a font build is running (one
    // whose main-thread follow-up has not run yet); read by packaging before it starts.
    std::int32_t pendingImages() const { return _pendingImages.load(); }
    bool isCompilingFonts() const { return _compilingFonts.load() != 0; }
    // The GPU format Basis images are transcoded to ("RGBA" for uncompressed) and the compressed
    // pixel format it stands for (0 for uncompressed RGBA); chosen by `reset(LumaraEditor&)`.
    const std::string& basisFormat() const { return _basisFormat; }
    std::uint32_t compressedFormat() const { return _compressedFormat; }

private:
    friend struct AssetCompilerTestAccess;

    struct ComponentEntry;
    class ParentChains;
    struct CompressImagePayload;
    struct CompileFontsPayload;

    // Installs the blobs of a font build (main thread), each only when that build is the latest of
    // its key and the key still has an index and a record.
    void installFonts(CompileFontsPayload& payload);

    // The objects section of the project.
    ProjectSection& objectsSection() const;
    // The range compile of objects; `resolveParents` false skips compiling uncompiled parents
    // first (the caller has done it).
    void compileObjectRecords(const ValueAccessRange& range, bool components, ParentChains& chains, bool resolveParents);
    // The object id compiled for a key, 0 when none.
    std::uint16_t objectId(std::string_view key) const;
    // Increments the component revision and makes it the overall revision.
    void bumpComponentsRevision();
    // Makes the "objects" failure count `count` object records left out, none for 0.
    void noteObjectsLeftOut(std::size_t count);

    // The component pass over one object: matches the record's "components" entries to the
    // object's components, compiles each by its kind and removes the components left unmatched.
    void compileComponents(Data::Id object, const RecordAccess& record);
    void compileCollisionComponent(ComponentEntry& entry);
    void compilePhysXComponent(ComponentEntry& entry);
    // Cooks the mesh of `meshKey` for the physx component and keeps it in the component's slot
    // of the shape's lists (a new slot at the end when it has none); false, logged, on failure,
    // leaving the lists as they were.
    bool cookPhysXMesh(Data::Id component, Data::PhysXShape shape, std::string_view meshKey, std::string_view objectName);
    // Frees mesh slot `slot` of a mesh shape: the last slot's mesh, record and component move into
    // it and both lists shrink by one. Nothing for another shape or slot -1.
    void freePhysXMeshSlot(Data::PhysXShape shape, std::int16_t slot);
    // Frees the mesh slot of a physx component that is about to be removed.
    void releasePhysXComponent(Data::Id component);
    // Writes the app icons "icon<N>.png" of `image` into the cache folder, skipped with a warning
    // without the png converter.
    void writeAppIcons(const Image2D& image);
    // Encodes `image` as PNG and writes it to the file `path` of the project `project` (see
    // ConfinedFolder: a link there is replaced, a folder that leads out refused); false, with
    // the reason in `error`, when it cannot, or without the png converter.
    bool writeProjectPng(const ConfinedFolder& project, const Image2D& image, const std::string& path,
        std::string* error) const;
    void compileInputComponent(ComponentEntry& entry);
    void compileViewComponent(ComponentEntry& entry);
    void compileAnimationComponent(ComponentEntry& entry);
    void compileTextComponent(ComponentEntry& entry);
    void compileLightComponent(ComponentEntry& entry);
    void compileMeshComponent(ComponentEntry& entry);
    void compileJavaScriptComponent(ComponentEntry& entry);
    // Activates the entry's component when its "active" is true, else deactivates it.
    static void applyActivity(Data::ComponentManager<unsigned short>& manager, const ComponentEntry& entry);

    // The resize converter of the calling thread's worker, or `fallback` filled with a new one
    // when that worker has none (a compiler reset to project data only).
    Trade::AbstractImageConverter* resizeConverter(std::unique_ptr<Trade::AbstractImageConverter>& fallback) const;
    // Marks image `index` as compiled anew: gives it the next generation and cancels the
    // compression job still running for its previous compile.
    void renewImageGeneration(std::uint16_t index);
    // Loads the cached convolved levels of a probe image into the payload, or renders and caches
    // them when one is missing or does not fit (main thread, GL context current).
    void prepareProbeLevels(CompressImagePayload& payload, bool irradiance) const;
    // The first job of one image (worker thread): mip levels for a plain image and the list of its
    // tiles. Failure when it was cancelled.
    JobResult prepareTilesJob(JobSystem& jobs, int id, CompressImagePayload& payload);
    // The job of tiles `begin` to `end` of one image (worker thread): cuts them, loads each from
    // the cache or encodes those missing there in one run of the encoder and caches them, and
    // transcodes them into the payload's entries of those tiles. Numbers past the image's tiles
    // are skipped; failure when it or the image's first job was cancelled.
    JobResult compressTilesJob(JobSystem& jobs, int id, CompressImagePayload& payload, std::size_t begin, std::size_t end);
    // The follow-up of one image (main thread): installs the payload's tiles and record when they
    // belong to the image's current compile, then finishes the image.
    void installCompressedImage(CompressImagePayload& payload);

    std::unique_ptr<InternalMaps> _maps;
    std::vector<std::pair<std::string, int>> _javaScriptComponentSources;
    /* The importer, scene-converter and image-converter managers are the process-wide
       PluginRegistry: instances are created through it by name */
    std::unique_ptr<Trade::AbstractSceneConverter> _meshOptimizer;
    std::unique_ptr<Trade::AbstractImporter> _pngImporter;
    std::unique_ptr<Trade::AbstractImageConverter> _pngConverter;
    // One entry per job-system worker, filled when the editor resets the compiler.
    std::vector<std::unique_ptr<Trade::AbstractImporter>> _basisImporters;
    std::vector<std::unique_ptr<Trade::AbstractImageConverter>> _basisConverters;
    std::vector<std::unique_ptr<Trade::AbstractImageConverter>> _resizeConverters;
    LumaraEditor* _editor = nullptr;
    EditorData* _data = nullptr;
    // Set while compileAll() compiles the pipelines: the whole meshes section is compiled right
    // after them, so a layout change leaves the mesh compile to that step instead of doing it twice.
    bool _meshCompileFollows = false;
    std::atomic<std::int32_t> _pendingImages{0};
    // Font builds whose follow-up has not run yet.
    std::atomic<std::int32_t> _compilingFonts{0};
    // Collision-mesh cooking, owned; empty while physics cooking is not set up.
    std::unique_ptr<Data::PhysXCooking> _cooking;
    // The GPU format Basis images are transcoded to, and the GPU's compressed pixel format (0 for
    // uncompressed RGBA).
    std::string _basisFormat;
    std::uint32_t _compressedFormat = 0;
    // Per image index: the generation of its last compile (from a counter that never repeats, so
    // a compression job's result is installed only on the compile it was made from) and the
    // worker job compressing it (-1 for none).
    std::vector<std::uint32_t> _imageGenerations;
    std::vector<int> _imageCompressionJobs;
    std::uint32_t _lastImageGeneration = 0;
    // Per font key, the build that queued it last since the last reset (only that one installs),
    // and the number of the last build.
    std::unordered_map<std::string, std::uint32_t, StrHash, StrEq> _fontBuildSerials;
    std::map<std::string, Failure, std::less<>> _failures;
    /* The object records the running object compile left out at the scene's limit: how many,
       and the first one's key */
    std::size_t _objectsLeftOut = 0;
    std::string _firstObjectLeftOut;
    /* How many the "objects" failure counts */
    std::size_t _objectsKnownLeftOut = 0;
    std::uint32_t _lastFontBuild = 0;
};

// The thirteen name maps, record key to engine index, in the order animation, object, mesh,
// image, texture, shader, shader include, material, skin, pipeline, draw, font, language.
struct AssetCompiler::InternalMaps {
    using Map = std::unordered_map<std::string, std::uint16_t, StrHash, StrEq>;

    // Thirteen empty maps with a maximum load factor of 1.
    InternalMaps();
    // Empties all thirteen.
    void clear();

    Map animations, objects, meshes, images, textures, shaders, shaderIncludes, materials, skins,
        pipelines, draws, fonts, languages;
};

}
