#include "LumaraEditor/Tools/ProjectFiles.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <rapidjson/pointer.h>

#include "Base/RegularFile.h"
#include "Base/Debug.h"
#include "LumaraEditor/AssetCompiler.h"
#include "LumaraEditor/Data/ConfinedFolder.h"
#include "LumaraEditor/Data/EditorData.h"
#include "LumaraEditor/Data/FileOperations.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/Tools/ShaderGroups.h"
#include "LumaraEditor/Utils/FileWatch.h"
#include "LumaraEngine/JobSystem/JobSystem.h"
#include "LumaraEngine/JobSystem/Progress.h"
#include "LumaraEngine/Path.h"
#include "LumaraEngine/Shaders/ShaderFeatures.h"
#include "LumaraEngine/Utils/Preprocessor.h"

namespace LumaraEngine {

namespace {

/* Where a gathered file comes from; the values order the duplicate rule */
enum Origin: std::int32_t {
    FromGroup = 0,
    FromLibrary = 1,
    FromProject = 2,
};

struct ShaderData {
    /* The file's name in its group, or its path relative to its folder with "/" separators */
    std::string path;
    Origin origin;
    /* The group of a compiled-in file, empty otherwise */
    std::string_view group;
};

enum class Stage { Vertex, Fragment, Include };

/* A shader source of the project is a text file: far below this */
constexpr std::size_t MaxShaderSourceSize = std::size_t{16} << 20;

constexpr std::string_view StageNames[]{"vertex", "fragment", "include"};

/* The symbol that decides a shader's type, the first defined one winning; none gives "forward" */
constexpr std::pair<std::string_view, std::string_view> ShaderTypes[]{
    {"SHADER_TYPE_SCREENSPACE_QUAD", "screenspace quad"},
    {"SHADER_TYPE_FORWARD", "forward"},
    {"SHADER_TYPE_DEPTH", "depth"},
    {"SHADER_TYPE_TILE_FEEDBACK", "tile feedback"},
    {"SHADER_TYPE_SKINNING", "skinning"},
    {"SHADER_TYPE_TEXT", "text"},
    {"SHADER_TYPE_MESH_VISUALIZER", "mesh visualizer"},
};

std::string_view fileName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

/* The end of the file name from its last "."; none for a name without one or whose only "." is
   its first character (".frag" is a hidden file, not an extension) */
std::string_view extension(std::string_view path) {
    const std::string_view name = fileName(path);
    const std::size_t dot = name.rfind('.');
    if(dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot);
}

std::string_view stem(std::string_view path) {
    const std::string_view name = fileName(path);
    return name.substr(0, name.size() - extension(name).size());
}

bool isShaderPath(std::string_view path) {
    const std::string_view found = extension(path);
    return found == ".vert" || found == ".frag" || found == ".glsl";
}

/* The whole file; nothing when it cannot be read */
std::optional<std::string> readFile(const std::string& path) {
    return readRegularFile(path);
}

/* The shader files below `folder`, relative to it with "/" separators, in the order the walk hands
   them out. Folders reached through symbolic links are followed, but each real folder is listed
   through one path only (the first the walk found), so that a link to another folder of the tree
   or back up cannot make its files appear twice. */
std::vector<std::string> shaderFilesBelow(const std::string& location) {
    const std::string folder = Path::absolute(location);
    std::vector<std::string> visited;
    visitPath(folder, [&visited](std::string_view path) {
        visited.emplace_back(path);
        return true;
    }, Path::ListFlag::SkipDotAndDotDot, VisitFlag::Recursive|VisitFlag::FollowSymlinks);

    /* The walk hands out the folders it found last first; claim each real folder for the path
       it was found under first */
    std::map<std::filesystem::path, std::string_view> claims;
    const auto parentOf = [](std::string_view path) {
        return path.substr(0, path.rfind('/'));
    };
    for(auto entry = visited.rbegin(); entry != visited.rend(); ++entry) {
        if(!isShaderPath(*entry)) continue;
        std::error_code error;
        const std::string_view parent = parentOf(*entry);
        const std::filesystem::path real = std::filesystem::canonical(std::string{parent}, error);
        if(!error) claims.emplace(real, parent);
    }

    std::vector<std::string> files;
    for(const std::string& entry: visited) {
        if(!isShaderPath(entry)) continue;
        std::error_code error;
        const std::string_view parent = parentOf(entry);
        const std::filesystem::path real = std::filesystem::canonical(std::string{parent}, error);
        if(!error) {
            const auto claim = claims.find(real);
            if(claim != claims.end() && claim->second != parent) continue;
        }
        files.push_back(Path::relativeTo(entry, folder));
    }
    return files;
}

/* Key of the shader record linked to the built-in file `name`; empty when none */
std::string shaderLinkedTo(const ProjectSection& shaders, std::string_view name) {
    return std::string{shaders.firstResourceWithLink(FileLink{"default", name})};
}

/* Feature names are single keys, never paths */
void setFeature(const RecordAccess& pipeline, std::string_view feature, bool value) {
    const RecordAccess features = pipeline["features"];
    RecordAccess member = features.subValue(feature);
    member.setBool(value);
}

/* Adds a pipeline record linked to the built-in pipeline `name` unless a record of that name exists */
void addPipelineRecord(ProjectSection& pipelines, const std::string& name) {
    if(pipelines.resourceByName(name).empty()) pipelines.addResource(FileLink{"default", name});
}

void writeBlending(const RecordAccess& pipeline) {
    pipeline["blending"].setBool(true);
    pipeline["blendSrcRgb"].setString("source alpha");
    pipeline["blendSrcAlpha"].setString("one");
    pipeline["blendDestRgb"].setString("one minus source alpha");
    pipeline["blendDestAlpha"].setString("zero");
}

/* The pipelines of a fragment shader: the base one always, the textured one when it offers TEXTURED */
void writeShaderPipelines(ProjectSection& pipelines, std::string_view name, const std::vector<std::string>& features,
    const std::string& shaderKey)
{
    const auto offers = [&features](std::string_view feature) {
        return std::find(features.begin(), features.end(), feature) != features.end();
    };
    const bool phong = name == "Phong";
    const bool castsShadows = phong || name == "Physical";
    const auto writeShadows = [castsShadows](const RecordAccess& pipeline) {
        if(!castsShadows) return;
        pipeline["castShadows"].setBool(true);
        setFeature(pipeline, "SHADOW_NORMAL_OFFSET_SLOPE_SCALE", true);
        setFeature(pipeline, "SHADOW_NORMAL_OFFSET_UV_ONLY", true);
    };

    const std::string baseName = offers("ALPHA_MASKED") ? std::string{name} + " Opaque" : std::string{name};
    {
        const OriginalAccess pipeline = pipelines.getOrAddOriginal(FileLink{"default", baseName});
        pipeline["name"].setString(baseName);
        pipeline["shader"].setString(shaderKey);
        if(name == "DistanceFieldVector" || name == "MeshVisualizer") writeBlending(pipeline);
        if(name == "DistanceFieldVector") {
            pipeline["depthFunction"].setString("less or equal");
            pipeline["sampleAlphaToCoverage"].setBool(true);
        } else if(name == "MeshVisualizer") {
            pipeline["depthTest"].setBool(false);
            pipeline["sampleAlphaToCoverage"].setBool(true);
        }
        for(const std::string& feature: features) setFeature(pipeline, feature, false);
        if(phong) setFeature(pipeline, "WITH_FOG", true);
        writeShadows(pipeline);
        addPipelineRecord(pipelines, baseName);
    }

    if(!offers("TEXTURED")) return;
    const std::string texturedName = baseName + " Textured";
    const OriginalAccess pipeline = pipelines.getOrAddOriginal(FileLink{"default", texturedName});
    pipeline["name"].setString(texturedName);
    pipeline["shader"].setString(shaderKey);
    for(const std::string& feature: features) setFeature(pipeline, feature, false);
    setFeature(pipeline, "TEXTURED", true);
    writeShadows(pipeline);
    if(phong) {
        setFeature(pipeline, "WITH_FOG", true);
        setFeature(pipeline, "WITH_EMISSIVE", true);
    }
    addPipelineRecord(pipelines, texturedName);
}

/* The six pipelines that do not follow from a shader's features alone */
void writeFixedPipelines(ProjectFile& project) {
    ProjectSection& shaders = project.sections().shaders;
    ProjectSection& pipelines = project.sections().pipelines;

    /* Variants of "Phong Opaque Textured": a copy of its original with one more feature */
    const FileLink texturedLink{"default", "Phong Opaque Textured"};
    const bool texturedExists = pipelines.existsOriginal(texturedLink);
    if(!texturedExists)
        Warning{} << "Shader loading: the pipeline Phong Opaque Textured has no original (no Phong.frag with the"
            << "features ALPHA_MASKED and TEXTURED), Phong Normalmapped and Phong Lightmapped start empty";
    for(const auto& [name, feature]: {std::pair<std::string_view, std::string_view>{"Phong Normalmapped", "NORMAL_MAPPING"},
                                      {"Phong Lightmapped", "LIGHTMAP"}}) {
        /* The variant's entry first: adding it may move the entry of the copied original */
        const OriginalAccess pipeline = pipelines.getOrAddOriginal(FileLink{"default", name});
        rapidjson::Value* value = pipeline.value();
        if(texturedExists) value->CopyFrom(*pipelines.getOriginal(texturedLink).value(), project.allocator());
        else value->SetObject();
        pipeline["name"].setString(name);
        setFeature(pipeline, feature, true);
        addPipelineRecord(pipelines, std::string{name});
    }

    {
        const OriginalAccess pipeline = pipelines.getOrAddOriginal(FileLink{"default", "Foliage"});
        pipeline["name"].setString("Foliage");
        pipeline["shader"].setString(shaders.resourceByName("Phong"));
        for(const std::string_view feature: {"WITH_FOG", "TEXTURED", "WITH_EMISSIVE"}) setFeature(pipeline, feature, true);
        pipeline["sampleAlphaToCoverage"].setBool(true);
        pipeline["doubleSided"].setBool(true);
        addPipelineRecord(pipelines, "Foliage");
    }
    {
        const OriginalAccess pipeline = pipelines.getOrAddOriginal(FileLink{"default", "Particle"});
        pipeline["name"].setString("Particle");
        pipeline["shader"].setString(shaders.resourceByName("Particle"));
        setFeature(pipeline, "TEXTURED", true);
        writeBlending(pipeline);
        pipeline["doubleSided"].setBool(true);
        pipeline["depthWrite"].setBool(false);
        addPipelineRecord(pipelines, "Particle");
    }
    {
        const OriginalAccess pipeline = pipelines.getOrAddOriginal(FileLink{"default", "Sky"});
        pipeline["name"].setString("Sky");
        pipeline["shader"].setString(shaderLinkedTo(shaders, "Sky.frag"));
        pipeline["viewVertexShader"].setString(shaderLinkedTo(shaders, "FullScreenTriangle.vert"));
        setFeature(pipeline, "TEXTURED", true);
        pipeline["depthTest"].setBool(true);
        pipeline["depthFunction"].setString("less or equal");
        addPipelineRecord(pipelines, "Sky");
    }
    {
        const OriginalAccess pipeline = pipelines.getOrAddOriginal(FileLink{"default", "Text"});
        pipeline["name"].setString("Text");
        pipeline["shader"].setString(shaderLinkedTo(shaders, "Text.frag"));
        pipeline["viewVertexShader"].setString(shaderLinkedTo(shaders, "Text.vert"));
        pipeline["sampleAlphaToCoverage"].setBool(true);
        addPipelineRecord(pipelines, "Text");
    }
}

/* Makes room in the shader resource manager for the gathered texts at once: a file whose link has
   no resource yet may take a new data slot and a new resource, the others reuse theirs. Grown only
   as far as needed, so that reloading the same files never grows it. */
void reserveShaderTexts(ResourceManager<std::string>& texts, const std::vector<ShaderData>& entries) {
    std::size_t newTexts = 0;
    for(const ShaderData& entry: entries)
        if(!texts.resolveLink(FileLink{"default", entry.path}).valid()) ++newTexts;
    const std::size_t needed = std::max(texts.size(), texts.dataSize()) + newTexts;
    if(texts.capacity() < needed) texts.allocate(needed - texts.capacity());
}

/* The reload job, with a progress entry of its own */
void reloadShaders(LumaraEditor& editor) {
    auto progress = std::make_unique<Progress>("Reloading shaders");
    Progress& entry = *progress;
    editor._progresses.push_back(std::move(progress));
    entry.total = 2;

    editor._jobSystem->dispatchFunc([&editor, reference = ProgressReference{entry}](JobSystem&, int) {
        Debug{} << "Reloading shaders";
        loadShaders(editor);
        reference->done.fetch_add(1, std::memory_order_acq_rel);
        /* Problems are the loader's and the compiler's to report; the reload always completes */
        editor._assetCompiler->compileShaders();
        editor._assetCompiler->compilePipelines();
        reference->done.fetch_add(1, std::memory_order_acq_rel);
        reference->done.exchange(reference->total.load(std::memory_order_acquire), std::memory_order_acq_rel);
        return JobResult::Success;
    }, {}, JobFlag::MainThread);
}

bool isReloadPath(std::string_view path) {
    const std::string_view found = extension(path);
    return found == ".vert" || found == ".frag" || found == ".glsl" || found == ".conf";
}

FileWatch::Callback shaderWatchCallback(LumaraEditor& editor);

/* Watches every folder below `folder` (links followed, cycles cut), and `folder` itself with
   `includeFolder`, as further shader folders; true when a shader file lies below it */
bool watchShaderSubfolders(LumaraEditor& editor, const std::string& folder, bool includeFolder) {
    bool shaders = false;
    visitPath(folder, [&](std::string_view path) {
        std::error_code error;
        if(std::filesystem::is_directory(std::string{path}, error)) {
            if(const int id = editor._fileWatch->watch(path, shaderWatchCallback(editor)); id > 0)
                editor._shaderSubfolderWatches.push_back(id);
        } else if(isReloadPath(path)) shaders = true;
        return true;
    }, Path::ListFlag::SkipDotAndDotDot, includeFolder ? VisitFlag::IncludeRoot|VisitFlag::Recursive|VisitFlag::FollowSymlinks :
        VisitFlag::Recursive|VisitFlag::FollowSymlinks);
    return shaders;
}

/* The shader watch callback: an event on a shader or override file (or a folder so named; the
   event itself is not looked at) starts a reload, so a save that reports twice reloads twice. A
   folder that appears is watched with its subfolders, and reloads when it brings shaders along. */
FileWatch::Callback shaderWatchCallback(LumaraEditor& editor) {
    return [&editor](std::string_view path, FileWatch::Event event) {
        std::error_code error;
        const bool newFolder = (event == FileWatch::Created || event == FileWatch::MovedTo) &&
            std::filesystem::is_directory(std::string{path}, error);
        const bool bringsShaders = newFolder && watchShaderSubfolders(editor, std::string{path}, true);
        if(bringsShaders || isReloadPath(path)) reloadShaders(editor);
    };
}

}

/* The shaders of the compiled-in groups, the library and the project's shader folder (when not
   empty): equal file names next to each other, in the order group, library, project; the
   particle shader last */
std::vector<ShaderData> shaderEntries(const std::string& libraryPath, const std::string& projectShadersPath) {
    std::vector<ShaderData> entries;
    for(const std::string_view group: {ShaderGroups::EngineGroup, ShaderGroups::EditorGroup})
        for(std::string& file: ShaderGroups::files(group))
            if(isShaderPath(file)) entries.push_back({std::move(file), FromGroup, group});

    for(std::string& path: shaderFilesBelow(libraryPath)) {
        if(path.starts_with("internal/") || path.starts_with("resources/")) continue;
        entries.push_back({std::move(path), FromLibrary, {}});
    }
    if(!projectShadersPath.empty())
        for(std::string& path: shaderFilesBelow(projectShadersPath))
            entries.push_back({std::move(path), FromProject, {}});

    std::stable_sort(entries.begin(), entries.end(), [](const ShaderData& a, const ShaderData& b) {
        return fileName(a.path) < fileName(b.path);
    });
    std::stable_partition(entries.begin(), entries.end(), [](const ShaderData& entry) {
        return fileName(entry.path) != "Particle.frag";
    });
    return entries;
}

/* Watches the shader library, the project's shader folder (when not empty) and their subfolders,
   and the library's override file (when not empty) instead of what was watched before */
void watchShaderFolders(LumaraEditor& editor, const std::string& libraryPath, const std::string& projectShadersPath,
    const std::string& overridePath)
{
    FileWatch& fileWatch = *editor._fileWatch;
    for(int* id: {&editor._editorShadersWatch, &editor._projectShadersWatch, &editor._shaderOverridesWatch}) {
        fileWatch.remove(*id);
        *id = -1;
    }
    for(const int id: editor._shaderSubfolderWatches) fileWatch.remove(id);
    editor._shaderSubfolderWatches.clear();
    editor._editorShadersWatch = fileWatch.watch(libraryPath, shaderWatchCallback(editor));
    if(!projectShadersPath.empty())
        editor._projectShadersWatch = fileWatch.watch(projectShadersPath, shaderWatchCallback(editor));
    /* A folder watch sees only its own entries: the subfolders get watches of their own */
    watchShaderSubfolders(editor, libraryPath, false);
    if(!projectShadersPath.empty()) watchShaderSubfolders(editor, projectShadersPath, false);
    /* The file watcher cannot watch what does not exist yet: a missing override file stays unwatched */
    if(!overridePath.empty()) editor._shaderOverridesWatch = fileWatch.watch(overridePath, shaderWatchCallback(editor));
}

/* The text of a shader entry: a compiled-in one, or the file of the library or the project (read
   beneath the project root, bounded as source texts are); nothing, with a warning, when it
   cannot be had or is empty */
std::optional<std::string> shaderText(const ShaderData& entry, const std::string& libraryPath,
    const std::string& projectShadersPath, const ConfinedFolder& project)
{
    if(entry.origin == FromGroup) {
        std::string text{ShaderGroups::text(entry.group, entry.path)};
        if(text.empty()) {
            Warning{} << "Cannot load shader resource" << entry.path;
            return std::nullopt;
        }
        return text;
    }
    const std::string fullPath = Path::join(entry.origin == FromLibrary ? libraryPath : projectShadersPath, entry.path);
    std::string reason;
    std::optional<std::string> read = entry.origin == FromLibrary ? readFile(fullPath) :
        project.readText(fullPath, &reason, MaxShaderSourceSize);
    if(!read || read->empty()) {
        if(reason.empty()) Warning{} << "Cannot load shader source" << fullPath;
        else Warning{} << "Cannot load shader source" << fullPath << Debug::nospace << ":" << reason;
        return std::nullopt;
    }
    return read;
}

void loadShaders(LumaraEditor& editor) {
    EditorData& data = editor._editorData;
    ProjectFile& projectFile = data.projectFile;
    ProjectSection& shaders = projectFile.sections().shaders;
    ProjectSection& pipelines = projectFile.sections().pipelines;
    const ConfinedFolder project{data.projectData->root()};
    ResourceManager<std::string>& texts = data.resources->shaders;
    const std::string& libraryPath = editor._editorShadersPath;

    ShaderGroups::registerGroups();

    /* Developers edit the editor group's shaders in place through the library's override file */
    const std::string overridePath = Path::join(Path::join(libraryPath, "internal"), "resources.conf");
    const bool overridden = Path::exists(overridePath);
    if(overridden) ShaderGroups::overrideEditorGroup(overridePath);

    const std::string projectShadersPath{data.projectData->shadersPath()};
    const bool projectShaders = !projectShadersPath.empty() && Path::isDirectory(projectShadersPath);
    if(projectShaders) Debug{} << "Loading shaders from" << projectShadersPath << "and" << libraryPath;
    else Debug{} << "Loading shaders from" << libraryPath;
    const std::vector<ShaderData> entries = shaderEntries(libraryPath, projectShaders ? projectShadersPath : std::string{});

    reserveShaderTexts(texts, entries);

    watchShaderFolders(editor, libraryPath, projectShaders ? projectShadersPath : std::string{},
        overridden ? overridePath : std::string{});

    std::string lastName;
    Origin lastOrigin = FromGroup;
    for(const ShaderData& entry: entries) {
        const std::string_view name = fileName(entry.path);
        const std::string_view found = extension(entry.path);
        Stage stage = found == ".frag" ? Stage::Fragment : found == ".glsl" ? Stage::Include : Stage::Vertex;
        if(entry.origin != FromProject && entry.path.starts_with("lib/") && found != ".glsl") stage = Stage::Include;
        const FileLink link{"default", entry.path};

        /* Only the project may replace a shader, and only a fragment shader or an include of the
           library; a compiled-in one never */
        if(name == lastName &&
           !(entry.origin == FromProject && stage != Stage::Vertex && lastOrigin != FromGroup)) {
            Warning{} << "Ignored shader" << entry.path << Debug::nospace << ", only fragment shaders can be overridden";
            continue;
        }
        lastName = name;
        lastOrigin = entry.origin;

        std::optional<std::string> read = shaderText(entry, libraryPath, projectShadersPath, project);
        if(!read) continue;
        std::string text = std::move(*read);

        /* The preprocessor prints its own errors; a shader it fails on is recorded without features */
        Utils::Preprocessor preprocessor{false};
        preprocessor << std::string_view{text};

        if(preprocessor.isDefined("SHADER_INTERNAL")) {
            texts.add(FileLink{link}, std::move(text));
            continue;
        }

        std::string_view type = "forward";
        for(const auto& [symbol, typeName]: ShaderTypes)
            if(preprocessor.isDefined(symbol)) {
                type = typeName;
                break;
            }

        const std::string_view shaderName = stem(entry.path);
        const OriginalAccess original = shaders.getOrAddOriginal(link);
        original["name"].setString(shaderName);
        original["stage"].setString(StageNames[int(stage)]);
        original["type"].setString(type);

        std::string key{shaders.firstResourceWithLink(link)};
        if(key.empty()) key = shaders.addResource(link).key();

        texts.add(FileLink{link}, std::move(text));

        if(stage != Stage::Fragment) continue;
        const std::vector<std::string> features = Shaders::getShaderFeatures(preprocessor);
        original["features"].setArray(StringIterable{features});
        if(shaderName == "Particle" || shaderName == "Sky" || shaderName == "Background") continue;
        writeShaderPipelines(pipelines, shaderName, features, key);
    }

    writeFixedPipelines(projectFile);

    /* Materials that name no pipeline use "Phong Opaque" */
    auto& defaults = const_cast<rapidjson::Document&>(projectFile.defaults());
    /* A copy: an empty view has no data pointer to hand RapidJSON */
    const std::string phongOpaque{pipelines.resourceByName("Phong Opaque")};
    rapidjson::Value key{phongOpaque.c_str(), rapidjson::SizeType(phongOpaque.size()), defaults.GetAllocator()};
    rapidjson::Pointer{"/materials/pipeline"}.Set(defaults, key, defaults.GetAllocator());
}

}
