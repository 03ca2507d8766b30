#include "LumaraEditor/Tools/ProjectLoading.h"

#include <cerrno>
#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "Base/Debug.h"
#include "Base/Format.h"
#include "LumaraEditor/AbstractJavaScripting.h"
#include "LumaraEditor/AssetCompiler.h"
#include "LumaraEditor/Data/FileOperations.h"
#include "LumaraEditor/Data/FileText.h"
#include "LumaraEditor/Data/ConfinedFolder.h"
#include "LumaraEditor/Data/ResolvedPaths.h"
#include "LumaraEditor/Data/SystemDialogs.h"
#include "LumaraEditor/Data/Trash.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/RemoteDevices.h"
#include "LumaraEditor/Tools/FileImports.h"
#include "LumaraEditor/Tools/MigrationLadder.h"
#include "LumaraEditor/Tools/ProjectFiles.h"
#include "LumaraEditor/Tools/ProjectNpm.h"
#include "LumaraEditor/Tools/ProjectReset.h"
#include "LumaraEditor/Tools/ProjectSaving.h"
#include "LumaraEditor/Tools/ProjectScripting.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"
#include "LumaraEditor/Version.h"
#include "LumaraEditor/WebServer.h"
#include "LumaraEngine/JobSystem/JobSystem.h"
#include "LumaraEngine/Path.h"

namespace LumaraEngine {

std::string LumaraEditor::resolvePath(std::string_view path) const {
    if(path.starts_with('/')) return Path::join(_editorRoot, path.substr(1));
    return Path::join(_editorData.projectData->root(), path);
}

namespace {

constexpr std::string_view ApiPackageName = "@lumaraengine/api";
constexpr std::string_view EditorStateFile = ".editor/state.json";
/* The editor state is a small settings document: far below this */
constexpr std::size_t MaxEditorStateSize = std::size_t{16} << 20;

/* After a failed load the empty project must not take the failed file's place: without a file
   name the next save asks where to write instead of replacing the file. No project counts as open
   then, so the window shows the project wizard again with `error`, the reason. */
void failLoad(LumaraEditor& editor, std::string error) {
    ProjectData& projectData = *editor._editorData.projectData;
    ProjectData cleared;
    cleared.setRoot(projectData.root());
    projectData = cleared;
    editor._editorData.projectOpen = false;
    editor._editorData.projectError = std::move(error);
}

bool exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

/* Never replace a project file silently: one already at `target` goes to the trash first. False,
   logged, when it cannot go there. */
bool trashExistingProjectFile(const std::string& target) {
    if(!exists(target) || moveToTrash({std::string_view{target}})) return true;
    Error{} << "Cannot move the existing project file" << target << "to the trash";
    return false;
}

/* Step 9: the per-user editor state beside the project file */
void loadEditorState(LumaraEditor& editor) {
    editor._editorState.reset();
    const ConfinedFolder project{editor._editorData.projectData->root()};
    const std::string path = Path::join(project.root(), EditorStateFile);
    if(project.kind(path) == ConfinedFolder::Kind::Missing) {
        Debug{} << "No '.editor/state.json', using default editor state";
        return;
    }
    Debug{} << "Loading editor state from" << path;
    /* Beneath the project root, as every file of it, and bounded as a small settings document */
    std::string reason;
    const std::optional<std::string> text = project.readText(path, &reason, MaxEditorStateSize);
    if(!text) Warning{} << "Unable to load editor state, using default:" << reason;
    else if(!editor._editorState.deserialize(*text))
        Warning{} << "Unable to load editor state from '.editor/state.json', using default";
}

/* Step 18.1, read early so that the npm runs of the load know whether install scripts may run */
bool isTrusted(const LumaraEditor& editor) {
    std::vector<std::string> trusted;
    if(!readPluginEnabledProjects(trusted)) return false;
    const std::string path = editor.resolvePath(editor._editorData.projectData->filename());
    return std::find(trusted.begin(), trusted.end(), path) != trusted.end();
}

/* The JSON document in the file at `path`, read beneath the root of `project` when it is given (a
   file of the project that links out of it is no document) */
std::optional<rapidjson::Document> readJson(const std::string& path, const ConfinedFolder* project = nullptr) {
    std::string reason;
    const std::optional<std::string> text = project ? project->readText(path, &reason) : readFileText(path);
    if(!text) {
        if(project && errno == EXDEV) Warning{} << "Not reading" << path << Debug::nospace << ":" << reason;
        return std::nullopt;
    }
    std::string_view json = *text;
    if(json.starts_with("\xEF\xBB\xBF")) json.remove_prefix(3);
    if(const std::optional<std::string> tooDeep = RapidJsonUtils::jsonDepthError(json)) {
        Error{} << "Could not parse" << path << Debug::nospace << ":" << *tooDeep;
        return std::nullopt;
    }
    rapidjson::Document document;
    document.Parse(json.data(), json.size());
    if(document.HasParseError()) return std::nullopt;
    return document;
}

/* The member "version" of `object` as text; empty when missing or no string */
std::string versionText(const rapidjson::Value* object) {
    if(!object || !object->IsObject()) return {};
    const auto version = object->FindMember("version");
    if(version == object->MemberEnd() || !version->value.IsString()) return {};
    return {version->value.GetString(), version->value.GetStringLength()};
}

/* The lock file's entry of the API package; null when there is none */
rapidjson::Value* lockEntry(rapidjson::Document& lock) {
    if(!lock.IsObject()) return nullptr;
    const auto packages = lock.FindMember("packages");
    if(packages == lock.MemberEnd() || !packages->value.IsObject()) return nullptr;
    const std::string name = "node_modules/" + std::string{ApiPackageName};
    const auto entry = packages->value.FindMember(rapidjson::Value{RapidJsonUtils::stringRef(name)});
    return entry == packages->value.MemberEnd() ? nullptr : &entry->value;
}

/* Replaces the project's copy of the API package with the editor's. The old copy is removed only
   once the editor's is known to exist; nothing is removed or written through a link that leads
   out of the project (node_modules or its @lumaraengine folder linked elsewhere). */
bool copyApiPackage(const LumaraEditor& editor) {
    const std::string source =
        Path::join(editor._editorRoot, Path::join("templates/package/node_modules", ApiPackageName));
    const std::string destination = Path::join(editor._editorData.projectData->nodeModulesPath(), ApiPackageName);
    std::error_code error;
    if(!std::filesystem::is_regular_file(Path::join(source, "package.json"), error)) {
        Error{} << "The editor's" << ApiPackageName << "package is missing at" << source;
        return false;
    }
    const ConfinedFolder project{editor._editorData.projectData->root()};
    std::string failure;
    if(!project.removeRecursive(destination, &failure) || !project.copyFolderIn(source, destination, &failure)) {
        Error{} << "Failed to copy" << source << "to" << destination << Debug::nospace << ":" << failure;
        return false;
    }
    return true;
}

/* The lock file's entry records the copied version, so that the next load finds it up to date */
void recordApiVersion(const ConfinedFolder& project, const std::string& lockPath, rapidjson::Document& lock,
    std::string_view version)
{
    rapidjson::Value* entry = lockEntry(lock);
    if(!entry || !entry->IsObject() || version.empty()) return;
    entry->RemoveMember("resolved");
    entry->RemoveMember("integrity");
    auto member = entry->FindMember("version");
    member->value = RapidJsonUtils::stringValue(version, lock.GetAllocator());
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer{buffer};
    writer.SetIndent(' ', 2);
    lock.Accept(writer);
    std::string failure;
    if(!project.writeFile(lockPath, std::string{buffer.GetString(), buffer.GetSize()} + "\n", &failure))
        Warning{} << "Failed to update" << lockPath << Debug::nospace << ":" << failure;
}

/* Step 15: an API package older than 1.1.0 is replaced by the editor's copy (the package is the
   editor's own and comes from no registry). Its version is the lock file's; projects whose
   package.json does not list the package have no lock entry, and then the installed copy tells
   it. A project with npm files but no copy at all gets the editor's. */
void checkApiPackage(LumaraEditor& editor) {
    const ProjectData& projectData = *editor._editorData.projectData;
    const ConfinedFolder project{projectData.root()};
    const std::string lockPath = Path::join(projectData.root(), "package-lock.json");
    std::optional<rapidjson::Document> lock = exists(lockPath) ? readJson(lockPath, &project) : std::nullopt;
    std::string text = lock ? versionText(lockEntry(*lock)) : std::string{};
    if(text.empty()) {
        const std::string installed =
            Path::join(Path::join(projectData.nodeModulesPath(), ApiPackageName), "package.json");
        if(exists(installed)) {
            std::optional<rapidjson::Document> package = readJson(installed, &project);
            text = package ? versionText(&*package) : std::string{};
        } else if(exists(std::string{projectData.packageJsonPath()})) {
            if(copyApiPackage(editor)) Debug{} << "Copied the editor's npm package @lumaraengine/api into the project";
            return;
        }
    }
    if(text.empty()) return;

    const std::optional<Vector3i> version = parseVersion(text);
    if(!version) {
        Warning{} << "Could not determine @lumaraengine/api version";
        return;
    }
    if(!versionLess(*version, Vector3i{1, 1, 0})) return;
    if(!copyApiPackage(editor)) return;

    const std::string editorPackage = Path::join(editor._editorRoot,
        Path::join(Path::join("templates/package/node_modules", ApiPackageName), "package.json"));
    std::optional<rapidjson::Document> copied = readJson(editorPackage);
    if(lock) recordApiVersion(project, lockPath, *lock, copied ? versionText(&*copied) : std::string{});

    addNotification(editor._notifications, Notification{"Package Upgrade", format(
        "We updated @lumaraengine/api npm package to 1.{} for you, which\n"
        "is required for the project to run on this version of the editor.\n\n"
        "If you use new API in your code, make sure to set it as minimum\n"
        "required version in your package.json by editing it manually or\n"
        "running:\nnpm i --save @lumaraengine/api@^1.{}.0\n\n"
        "To revert the update, run the following command:\nnpm i @lumaraengine/api@{}\n", 1, 1, text), std::string{PackageUpgradeOutcome}});
    Debug{} << "Upgraded npm package @lumaraengine/api to version 1." << Debug::nospace << 1;
}

/* Step 16: the 2×2 image that records linking to ("default", "DefaultImage") show */
void provideDefaultImage(EditorData& data) {
    ProjectSection& images = data.projectFile.sections().images;
    const FileLink imageLink{"default", "DefaultImage"};
    const std::string key{images.firstResourceWithLink(imageLink)};
    if(key.empty()) return;
    const char w = char(255), b = char(0), a = char(255);
    std::vector<char> pixels{w, w, w, a, b, b, b, a, b, b, b, a, w, w, w, a};
    data.resources->images.add(FileLink{imageLink}, Trade::ImageData2D{PixelFormat::RGBA8Unorm, {2, 2}, std::move(pixels)});
    OriginalAccess image = images.addOriginal(imageLink);
    image["name"].setString("DefaultImage");
    image["compression"].setString("none");
    OriginalAccess texture = data.projectFile.sections().textures.addOriginal(FileLink{"default", "DefaultTexture"});
    texture["image"].setString(key);
    texture["name"].setString("DefaultTexture");
}

/* Step 17: every "files" entry imported again, compiles left to the after-load job. An entry
   that leads out of the project root (an absolute path, "../", a link) is refused unread, so that
   a project cannot package a file from elsewhere on the machine. */
void reimportFiles(LumaraEditor& editor) {
    std::vector<std::string> fileNames;
    for(const RecordAccess file: editor._editorData.projectFile.sections().files)
        fileNames.emplace_back(file["fileName"].asString());
    const std::string root = editor._editorData.projectData->root();
    const ConfinedFolder project{root};
    editor._failedFileImports.clear();
    for(const std::string& fileName: fileNames) {
        const std::string path = Path::join(root, fileName);
        if(!project.contains(path)) {
            Error{} << "The file link" << fileName << "leads out of the project root" << root;
            editor._failedFileImports.push_back(fileName);
            continue;
        }
        if(!loadFile(path, editor, LoadMode::Import, true)) {
            Error{} << "Failed to load" << fileName;
            editor._failedFileImports.push_back(fileName);
        }
    }
}

/* Step 18 */
void loadEditorPlugins(LumaraEditor& editor) {
    if(!editor._editorState.pluginsEnabled) {
        Warning{} << "Plugin execution is disabled for this project.";
        Debug{} << "If you trust the source, enable it in Project Config > Plugins.";
        return;
    }
    Warning{} << "Plugin support is enabled for this project, loading editor plugins";
    ProjectScripting* scripting = projectScripting(editor);
    if(!scripting) return;
    scripting->addPlugins(editor.resolvePath("plugins"));
    const RecordAccess plugins = editor._editorData.projectFile["settings/plugins"];
    for(const std::string_view id: plugins.keys()) {
        if(id == "enable" || id == "paths") continue;
        scripting->setPluginEnabled(id, plugins[id]["enable"].asBool());
    }
    scripting->watchPlugins(*editor._fileWatch);
}

/* The copy of a template folder into the folder `to` (beneath it, as every project file): every
   entry but the template's project file, keeping the entries that were in the folder before the
   new project was begun */
void copyTemplate(const std::filesystem::path& from, const ConfinedFolder& to,
    const std::filesystem::path& templateFile, const std::set<std::filesystem::path>& keep)
{
    std::error_code error;
    for(auto it = std::filesystem::recursive_directory_iterator{from, error};
        !error && it != std::filesystem::recursive_directory_iterator{}; it.increment(error))
    {
        const std::filesystem::path relative = it->path().lexically_relative(from);
        const std::string target = Path::join(to.root(), relative.string());
        std::error_code entryError;
        std::string reason;
        if(it->is_directory(entryError)) {
            if(to.kind(target) != ConfinedFolder::Kind::Folder && !to.createFolders(target, &reason))
                Error{} << "Failed to create" << target << Debug::nospace << ":" << reason;
            continue;
        }
        if(it->path() == templateFile) continue;
        if(keep.count(relative)) {
            Warning{} << "Keeping" << target << "instead of the template's copy";
            continue;
        }
        if(!to.copyIn(it->path().string(), target, &reason))
            Error{} << "Failed to copy" << it->path().string() << "to" << target << Debug::nospace << ":" << reason;
    }
}

/* What a template creation makes in `folder`: the project file `target` (one there before goes to
   the trash first) and the copies of the entries of `sources` (the default npm files, the
   template) that are not there yet; or the outermost missing folder when `folder` is missing */
std::vector<std::filesystem::path> entriesToMake(const std::filesystem::path& folder, const std::filesystem::path& target,
    std::initializer_list<std::filesystem::path> sources)
{
    const std::string missingFolder = outermostMissingFolder(folder.string());
    if(!missingFolder.empty()) return {missingFolder};

    std::error_code error;
    std::vector<std::filesystem::path> entries{target};
    for(const std::filesystem::path& source: sources)
        for(auto it = std::filesystem::recursive_directory_iterator{source, error};
            !error && it != std::filesystem::recursive_directory_iterator{}; it.increment(error))
        {
            const std::filesystem::path entry = folder/it->path().lexically_relative(source);
            std::error_code entryError;
            /* A link that leads nowhere is there too */
            if(!std::filesystem::exists(std::filesystem::symlink_status(entry, entryError))) entries.push_back(entry);
        }
    return entries;
}

}

std::optional<int> loadProject(const std::string_view path, LumaraEditor& editor) {
    /* Native separators are forward slashes here */
    const bool serverWasStarted = editor._webServer && editor._webServer->started();
    if(serverWasStarted) editor._webServer->shutdown(true);
    ProjectScripting* scripting = projectScripting(editor);
    const bool wasWatching = scripting && scripting->watching();

    initProject(editor, {}, {});
    /* The previous project's trust ends here, also when this load fails */
    editor._editorState.pluginsEnabled = false;
    Debug{} << "Loading project from" << path;
    EditorData& data = editor._editorData;
    data.projectData->setRoot(path);
    data.projectData->setFilename(path);

    /* Bounded in size: a project file padded to gigabytes is refused before it takes the memory */
    std::string reason;
    const std::optional<std::string> text = ProjectFile::readFile(path, &reason);
    if(!text) {
        const bool missing = errno == ENOENT;
        Error{} << "Failed loading project from" << path << Debug::nospace << ":" << reason;
        /* A file that is not there is said as before; any other reason is told */
        failLoad(editor, missing ? format("Failed loading project from {}", path) :
            format("Failed loading project from {}: {}", path, reason));
        return std::nullopt;
    }
    addToRecentProjects(path);
    if(!data.projectFile.parse(*text)) {
        Error{} << "Failed parsing project from" << path;
        const std::string_view reason = data.projectFile.parseError();
        failLoad(editor, format("Failed parsing project from {}{}{}", path, reason.empty() ? "" : ": ", reason));
        return std::nullopt;
    }

    loadEditorState(editor);

    std::string versionError;
    const std::optional<Vector4i> version = readProjectVersion(data.projectFile, &versionError);
    if(!version || !isProjectVersionSupported(*version, &versionError)) {
        failLoad(editor, format("Failed loading project from {}: {}", path, versionError));
        return std::nullopt;
    }

    /* The trust decision comes before anything of the project can run, npm included */
    editor._editorState.pluginsEnabled = isTrusted(editor);

    runMigrationLadder(editor, *version);
    linkDefaultFontMaterial(data.projectFile);
    if(editor._preferences.autoNpmInstall) npmInstallUnlessUnchanged(editor);
    runLateMigrations(data.projectFile, *version);
    checkApiPackage(editor);
    provideDefaultImage(data);
    reimportFiles(editor);
    loadEditorPlugins(editor);

    const Vector4i loadedVersion = *version;
    return editor._jobSystem->dispatch([&editor, loadedVersion, wasWatching, serverWasStarted](JobSystem&, int) {
        loadShaders(editor);
        runAfterLoadMigration(editor._editorData.projectFile, loadedVersion);
        afterLoad(editor, wasWatching, serverWasStarted);
        return true;
    }, {}, JobFlag::MainThread);
}

std::optional<int> loadProject(LumaraEditor& editor) {
    const std::vector<std::string> chosen = openFileDialog("Load Project", editor._executablesPath,
        {"Lumara Engine Project", "*.lmp", "All Files", "*"}, false);
    if(chosen.empty()) return std::nullopt;
    return loadProject(chosen.front(), editor);
}

void afterLoad(LumaraEditor& editor, const bool watchScripts, const bool startServer) {
    const ProjectFile& projectFile = editor._editorData.projectFile;
    if(ProjectScripting* scripting = projectScripting(editor)) {
        scripting->clear();
        scripting->setRuntimeEntryPath(Path::join(editor._editorData.projectData->root(),
            projectFile["settings/scripting/entryPoint"].asString()));
        addSourcePaths(editor, *scripting);
        if(watchScripts || editor._preferences.watchJavaScript) scripting->startWatching(*editor._fileWatch);
    }
    if((startServer || editor._preferences.startServer) && editor._webServer) editor._webServer->start();
    if(editor._preferences.startAdb && editor._remoteDevices) editor._remoteDevices->updateDevices();
    editor._assetCompiler->compileAll();
    for(auto& callback: editor._projectLoadCallbacks) callback(editor);
    /* The first bundle already knows the component libraries package.json lists, so that the update
       loop does not bundle a second time for them */
    if(editor._javaScriptReady && editor._javaScripting) {
        if(editor._dependenciesChanged.exchange(false))
            editor._javaScripting->parseDependencies(editor._editorData.projectData->packageJsonPath());
        editor._javaScripting->update(false);
    }
}

bool newProject(LumaraEditor& editor, const std::string_view name, const std::string_view path, const bool defaultJsFiles) {
    if(!path.empty() && !trashExistingProjectFile(Path::absolute(path))) return false;
    const bool saved = initProject(editor, name, path);
    if(defaultJsFiles)
        copyDefaultJsFiles(name, editor._editorRoot, editor._editorData.projectData->root(), true);
    afterLoad(editor, false, false);
    return saved;
}

bool newTemplateProject(LumaraEditor& editor, const std::string_view name, const std::string_view path,
    const std::string_view templatePath)
{
    const std::string target = Path::absolute(path);
    const std::string folder = std::filesystem::path{target}.parent_path().string();
    const std::filesystem::path templateFile = Path::absolute(templatePath);
    const std::filesystem::path templateFolder = templateFile.parent_path();

    /* Nothing is touched for a template that cannot be read */
    std::error_code error;
    if(!std::filesystem::is_regular_file(templateFile, error) || !readFileText(templateFile.string())) {
        Error{} << "Cannot read the template project" << templateFile.string();
        return false;
    }
    /* What this creation makes goes again when the project does not load; nothing else does */
    const std::vector<std::filesystem::path> made = entriesToMake(folder, target,
        {templateFolder, std::filesystem::path{Path::join(editor._editorRoot, "templates/package")}});

    /* Never replace a file silently: an existing project goes to the trash, and the files already
       in the folder stay as they are */
    if(!trashExistingProjectFile(target)) return false;
    /* The folder is the user's choice; everything in it is written beneath it. Whatever is at a
       template file's name, a link that leads nowhere too, is kept as it is */
    std::filesystem::create_directories(folder, error);
    const ConfinedFolder project{folder};
    std::set<std::filesystem::path> keep;
    for(auto it = std::filesystem::recursive_directory_iterator{templateFolder, error};
        !error && it != std::filesystem::recursive_directory_iterator{}; it.increment(error))
    {
        const std::filesystem::path relative = it->path().lexically_relative(templateFolder);
        std::error_code entryError;
        if(!it->is_directory(entryError) && project.hasEntry(relative.string())) keep.insert(relative);
    }

    copyDefaultJsFiles(name, editor._editorRoot, folder, true);
    copyTemplate(templateFolder, project, templateFile, keep);

    /* The template's project file goes straight to its new name, so a file of the template's name
       that was in the folder before is left alone */
    const std::string copiedFile = Path::join(folder, templateFile.filename().string());
    Debug{} << "Renaming project file from" << copiedFile << "to" << target;
    std::string reason;
    if(!project.copyIn(templateFile.string(), target, &reason))
        Error{} << "Failed to copy" << templateFile.string() << "to" << target << Debug::nospace << ":" << reason;

    if(!loadProject(target, editor)) {
        Debug{} << "Removing what the failed creation of" << target << "made";
        /* Each beneath its own folder, following no link */
        for(const std::filesystem::path& entry: made)
            ConfinedFolder{entry.parent_path().string()}.removeRecursive(entry.filename().string());
        return false;
    }
    ProjectFile& projectFile = editor._editorData.projectFile;
    /* What a new empty project has, whatever the template lists (older templates list no fonts) */
    addDefaultFontRecords(projectFile);
    RecordAccess projectName = projectFile["settings/project/name"];
    projectName.setString(name);
    saveProject(target, editor);
    return true;
}

}
