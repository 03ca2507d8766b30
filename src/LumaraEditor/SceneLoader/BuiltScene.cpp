#include "LumaraEditor/SceneLoader/BuiltScene.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sstream>

#include "Base/Format.h"
#include "Base/PluginRegistry.h"
#include "LumaraEditor/Data/ConfinedFolder.h"
#include "LumaraEditor/SceneLoader/ImportedFiles.h"
#include "LumaraEditor/SceneLoader/ObjPrefetch.h"
#include "LumaraEditor/SceneLoader/SceneCacheFile.h"
#include "LumaraEditor/SceneLoader/UniqueNames.h"
#include "LumaraEditor/Utils/Utils.h"
#include "LumaraEngine/JobSystem/JobSystem.h"
#include "LumaraEngine/Path.h"

namespace LumaraEngine {

namespace {

/* What one mesh's packing printed, per stream */
struct CapturedLines {
    std::string debug, warnings, errors;
};

/* Prints each line of `text` again on the calling thread, on the stream of `level` */
void replay(const std::string& text, Debug::Level level) {
    std::size_t start = 0;
    while(start < text.size()) {
        std::size_t end = text.find('\n', start);
        if(end == std::string::npos) end = text.size();
        const std::string_view line{text.data() + start, end - start};
        if(level == Debug::Level::Debug) Debug{} << line;
        else if(level == Debug::Level::Warning) Warning{} << line;
        else Error{} << line;
        start = end + 1;
    }
}

/* The meshes to pack, shared by the calling thread and the worker jobs helping it. Each thread
   takes the next unpacked mesh until none is left; the calling thread then waits only for the
   meshes other threads have taken, so it never waits for a job that has not started. Jobs that
   start after everything was taken return at once; they keep the state alive. */
struct MeshWork {
    std::vector<MeshData> inputs;
    std::vector<std::string> names;
    std::vector<std::optional<MeshData>> outputs;
    std::vector<CapturedLines> lines;
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable finished;
    std::size_t done = 0;

    void run() {
        for(std::size_t i; (i = next.fetch_add(1)) < inputs.size(); ) {
            std::ostringstream debug, warnings, errors;
            {
                /* Redirected for this thread only, so that the lines come out on the calling
                   thread, in mesh order */
                Debug debugOutput{&debug};
                Warning warningOutput{&warnings};
                Error errorOutput{&errors};
                outputs[i] = ImportedSceneCache::processMesh({}, std::move(inputs[i]), names[i]);
            }
            lines[i] = {debug.str(), warnings.str(), errors.str()};
            {
                std::lock_guard<std::mutex> lock{mutex};
                ++done;
            }
            finished.notify_all();
        }
    }
};

/* Packs the meshes that can be packed, with the workers' help */
void packMeshes(BuiltScene& scene, JobSystem& jobSystem) {
    ImportedSceneCache& cache = scene.cache;
    scene.meshes.resize(cache.meshes.size());

    auto work = std::make_shared<MeshWork>();
    std::vector<std::size_t> positions;
    for(std::size_t i = 0; i != cache.meshes.size(); ++i) {
        /* Warns about meshes that are no triangles or have no positions; those are skipped */
        if(!cache.canProcessMesh(*cache.meshes[i])) continue;
        positions.push_back(i);
        work->inputs.push_back(std::move(*cache.meshes[i]));
        work->names.push_back(scene.meshNames[i]);
        cache.meshes[i].reset();
    }
    const std::size_t count = work->inputs.size();
    if(!count) return;
    work->outputs.resize(count);
    work->lines.resize(count);

    const std::size_t helpers = std::min(count - 1, jobSystem.workerCount() > 1 ? jobSystem.workerCount() - 1 : 0);
    for(std::size_t i = 0; i != helpers; ++i)
        jobSystem.dispatch([work](JobSystem&, int) { work->run(); return true; });
    work->run();
    {
        std::unique_lock<std::mutex> lock{work->mutex};
        work->finished.wait(lock, [&] { return work->done == count; });
    }

    for(std::size_t i = 0; i != count; ++i) {
        replay(work->lines[i].debug, Debug::Level::Debug);
        replay(work->lines[i].warnings, Debug::Level::Warning);
        replay(work->lines[i].errors, Debug::Level::Error);
        scene.meshes[positions[i]] = std::move(work->outputs[i]);
    }
}

/* Whether every entry of one kind was delivered; else prints the reason */
template<class T> bool allPresent(const std::vector<std::optional<T>>& entries, const char* kind, const std::string& path) {
    for(std::size_t i = 0; i != entries.size(); ++i) if(!entries[i]) {
        Error{} << "[SceneLoader] Cannot load" << kind << i << "of" << path;
        return false;
    }
    return true;
}

std::vector<std::string> uniqueNames(const std::vector<std::string>& names) {
    UniqueNames taken;
    std::vector<std::string> out;
    out.reserve(names.size());
    for(const std::string& name: names) out.push_back(taken.take(name));
    return out;
}

/* Whether an entry of the hierarchy is one of its objects: entries past the reached objects are
   zero, and (0, 0) cannot be a real entry */
bool isObjectEntry(const ImportedSceneCache& cache, std::uint32_t object, std::int64_t parent) {
    return std::int64_t(object) != parent && object < cache.objectNames.size();
}

/* How many levels deep the default scene's hierarchy is (1 for top-level objects alone), and how
   many bytes the chains of names of all its objects take at least (without the numbers that make
   names unique) */
struct HierarchySize {
    std::size_t depth = 0;
    std::uint64_t chainBytes = 0;
};

HierarchySize hierarchySize(const ImportedSceneCache& cache) {
    std::vector<std::uint32_t> depths(cache.objectNames.size(), 0);
    std::vector<std::uint64_t> chainBytes(cache.objectNames.size(), 0);
    HierarchySize out;
    for(const auto& [object, parent]: cache.objects.hierarchy) {
        if(!isObjectEntry(cache, object, parent)) continue;
        const bool topLevel = parent < 0 || std::size_t(parent) >= depths.size();
        depths[object] = (topLevel ? 0 : depths[std::size_t(parent)]) + 1;
        chainBytes[object] = cache.objectNames[object].size() + (topLevel ? 0 : chainBytes[std::size_t(parent)] + 1);
        out.depth = std::max<std::size_t>(out.depth, depths[object]);
        out.chainBytes += chainBytes[object];
    }
    return out;
}

/* The objects of the default scene in pre-order, with unique names and their chains. The hierarchy
   is within `MaxHierarchyDepth` and `MaxLinkNameBytes`. */
void nameObjects(BuiltScene& scene) {
    const ImportedSceneCache& cache = scene.cache;
    scene.objectPositions.assign(cache.objectNames.size(), -1);
    UniqueNames chains;
    for(const auto& [object, parent]: cache.objects.hierarchy) {
        if(!isObjectEntry(cache, object, parent)) continue;
        const std::int32_t parentPosition = parent < 0 || std::size_t(parent) >= scene.objectPositions.size() ? -1 :
            scene.objectPositions[std::size_t(parent)];
        const std::string suffix = parentPosition < 0 ? std::string{} : "<" + scene.objects[std::size_t(parentPosition)].chain;
        std::string name = chains.take(cache.objectNames[object], suffix);
        std::string chain = name + suffix;
        scene.objectPositions[object] = std::int32_t(scene.objects.size());
        scene.objects.push_back({object, parentPosition, std::move(name), std::move(chain)});
    }
}

/* The first texture that refers to no image of the scene; the texture count when all refer to one */
std::size_t textureWithoutImage(const ImportedSceneCache& cache) {
    for(std::size_t i = 0; i != cache.textures.size(); ++i) if(cache.textures[i]->image() >= cache.images.size()) return i;
    return cache.textures.size();
}

/* The scene's unique entry names and its objects; nothing, or why the scene cannot have them: an
   object's link name is the chain of names up to its top-level ancestor, so all of them take room
   growing with the square of the depth */
std::optional<std::string> nameEntries(BuiltScene& scene) {
    const ImportedSceneCache& cache = scene.cache;
    const HierarchySize size = hierarchySize(cache);
    if(size.depth > MaxHierarchyDepth)
        return format("its object hierarchy is {} levels deep, more than the {} a scene may have", size.depth, MaxHierarchyDepth);
    if(size.chainBytes > MaxLinkNameBytes)
        return format("its objects' link names, each the chain of names above the object, take {} MiB, more than the {} MiB "
            "a scene may have", (size.chainBytes + (1 << 20) - 1) >> 20, MaxLinkNameBytes >> 20);
    scene.imageNames = uniqueNames(cache.imageNames);
    scene.textureNames = uniqueNames(cache.textureNames);
    scene.materialNames = uniqueNames(cache.materialNames);
    scene.meshNames = uniqueNames(cache.meshNames);
    scene.skinNames = uniqueNames(cache.skinNames);
    scene.animationNames = uniqueNames(cache.animationNames);
    nameObjects(scene);
    return std::nullopt;
}

void replay(const SceneImportLines& lines) {
    replay(lines.debug, Debug::Level::Debug);
    replay(lines.warnings, Debug::Level::Warning);
    replay(lines.errors, Debug::Level::Error);
}

/* The scene as an imported-scene cache entry holds it; nothing, with `error` saying why, when the
   entry's scene is broken */
std::optional<BuiltScene> cachedScene(CachedScene&& cached, std::string_view path, std::string_view projectRoot, std::string& error) {
    BuiltScene scene;
    scene.relativePath = Path::relativeTo(path, projectRoot);
    scene.fileName = std::string{path.substr(path.rfind('/') + 1)};
    scene.cache = std::move(cached.cache);
    scene.meshes = std::move(cached.meshes);
    if(textureWithoutImage(scene.cache) != scene.cache.textures.size()) {
        error = "a texture refers to no image";
        return std::nullopt;
    }
    if(std::optional<std::string> unnamed = nameEntries(scene)) {
        error = std::move(*unnamed);
        return std::nullopt;
    }
    return scene;
}

/* The scene file read by its importer, mesh packing included */
std::optional<BuiltScene> importScene(const std::string& file, const char* importerName, std::string_view projectRoot,
    JobSystem& jobSystem)
{
    const std::unique_ptr<Trade::AbstractImporter> importer = PluginRegistry::instantiateImporter(importerName);
    if(!importer) {
        Error{} << "[SceneLoader] No" << importerName << "to import" << file;
        return std::nullopt;
    }
    /* External files (buffers, images, materials) may come from the file's folder and from the project */
    if(!projectRoot.empty()) importer->configuration().setValue("projectRoot", projectRoot);
    /* The importer's reason goes on the loader's one line, which names the file */
    std::ostringstream importerErrors;
    bool opened;
    {
        Error redirect{&importerErrors, Debug::NoNewlineAtTheEnd};
        opened = importer->openFile(file);
    }
    if(!opened) {
        std::string reasons;
        std::istringstream lines{importerErrors.str()};
        for(std::string line; std::getline(lines, line);) {
            if(line.empty()) continue;
            if(const std::size_t prefix = line.find("): "); prefix != std::string::npos && line.starts_with("Trade::"))
                line.erase(0, prefix + 3);
            reasons += (reasons.empty() ? "" : "; ") + line;
        }
        if(reasons.empty()) Error{} << "[SceneLoader] Cannot open" << file;
        else Error{} << "[SceneLoader] Cannot open" << file << Debug::nospace << ":" << reasons;
        return std::nullopt;
    }

    BuiltScene scene;
    scene.relativePath = Path::relativeTo(file, projectRoot);
    scene.fileName = file.substr(file.rfind('/') + 1);
    ImportedSceneCache& cache = scene.cache;
    cache.cacheResources(*importer);
    /* A file without a scene brings its resources only */
    if(importer->defaultScene() >= 0 && !cache.cacheScene(*importer)) {
        Error{} << "[SceneLoader] Cannot load the scene of" << file;
        return std::nullopt;
    }
    importer->close();

    if(!allPresent(cache.images, "image", file) || !allPresent(cache.textures, "texture", file) ||
       !allPresent(cache.materials, "material", file) || !allPresent(cache.meshes, "mesh", file) ||
       !allPresent(cache.skins, "skin", file) || !allPresent(cache.cameras, "camera", file) ||
       !allPresent(cache.lights, "light", file) || !allPresent(cache.animations, "animation", file))
        return std::nullopt;
    if(const std::size_t i = textureWithoutImage(cache); i != cache.textures.size()) {
        Error{} << "[SceneLoader] Texture" << i << "of" << file << "refers to image" << cache.textures[i]->image()
            << "of" << cache.images.size();
        return std::nullopt;
    }

    if(const std::optional<std::string> unnamed = nameEntries(scene)) {
        Error{} << "[SceneLoader] Cannot load" << file << Debug::nospace << ":" << *unnamed;
        return std::nullopt;
    }
    packMeshes(scene, jobSystem);
    return scene;
}

}

SceneImport importSceneFile(const std::string& path, const char* importerName, std::string_view projectRoot,
    JobSystem& jobSystem, bool stamp)
{
    SceneImport out;
    /* Stamped before the read: a file that changes while it is read is read again next time */
    if(stamp) out.stamp = stampFile(path);
    Trade::ImportedFiles files;
    {
        /* What the import prints is kept with the entry and printed again when the scene comes
           from the cache, one stream after the other */
        std::ostringstream debug, warnings, errors;
        {
            Debug debugOutput{&debug, Debug::NoNewlineAtTheEnd};
            Warning warningOutput{&warnings, Debug::NoNewlineAtTheEnd};
            Error errorOutput{&errors, Debug::NoNewlineAtTheEnd};
            out.scene = importScene(path, importerName, projectRoot, jobSystem);
        }
        out.lines = {debug.str(), warnings.str(), errors.str()};
    }
    out.files = files.files();
    return out;
}

std::optional<BuiltScene> buildScene(std::string_view path, std::string_view projectRoot, std::string_view cacheFolder,
    JobSystem& jobSystem)
{
    const std::string file{path};
    const std::string extension = Utils::lowerExtension(path);
    const char* importerName = nullptr;
    if(extension == ".gltf" || extension == ".glb") importerName = "GltfImporter";
    else if(extension == ".fbx" || extension == ".obj" || extension == ".ply" || extension == ".ogex" || extension == ".dae")
        importerName = "AssimpImporter";
    if(!importerName) {
        Error{} << "[SceneLoader] Unsupported scene file format, expected a .gltf, .glb, .fbx, .obj, .ply, .ogex or .dae file:" << file;
        return std::nullopt;
    }

    const std::string entry = cacheFolder.empty() ? std::string{} : sceneCacheEntryPath(cacheFolder, file);
    /* The folders an entry's files may lie in */
    const std::string roots[]{std::string{projectRoot}, Utils::findEditorRoot().value_or(std::string{})};
    const ConfinedFolder project{projectRoot};
    if(!entry.empty()) {
        std::string error;
        std::optional<CachedScene> cached = readSceneCache(project, entry, file, roots, error);
        if(cached) {
            const SceneImportLines lines = std::move(cached->lines);
            if(std::optional<BuiltScene> scene = cachedScene(std::move(*cached), path, projectRoot, error)) {
                Debug{} << "[SceneLoader] Read" << file << "from the imported-scene cache";
                replay(lines);
                return scene;
            }
        }
        if(!error.empty())
            Warning{} << "[SceneLoader] Importing" << file << "again, its imported-scene cache entry" << entry << "is damaged:" << error;
    }

    /* Imported ahead while the editor started, or imported now */
    std::optional<SceneImport> prefetched = takePrefetchedScene(file, std::string{projectRoot});
    SceneImport import = prefetched ? std::move(*prefetched) :
        importSceneFile(file, importerName, projectRoot, jobSystem, !entry.empty());
    replay(import.lines);
    if(!import.scene || entry.empty() || !import.stamp.present) return std::move(import.scene);

    SceneCacheKey key{sceneImportBuild(), {std::move(import.stamp)}};
    for(const auto& [read, present]: import.files) if(read != file) key.files.push_back(stampFile(read));
    /* Its reader would refuse it */
    if(!sceneCacheKeyInside(key, roots)) return std::move(import.scene);
    const std::optional<BuiltScene>& scene = import.scene;
    const SceneImportLines& lines = import.lines;
    const std::vector<char> bytes = sceneCacheEntry(key, lines, *scene);
    std::string error;
    if(!bytes.empty() && !writeSceneCache(project, entry, bytes, error))
        Warning{} << "[SceneLoader] Cannot keep the import of" << file << "in the imported-scene cache:" << error;
    return std::move(import.scene);
}

}
