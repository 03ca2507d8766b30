#include "LumaraEditor/Tools/ProjectNpm.h"

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <xxhash.h>

#include "Base/Debug.h"
#include "Base/Format.h"
#include "LumaraEditor/Data/ConfinedFolder.h"
#include "LumaraEditor/Data/EditorData.h"
#include "LumaraEditor/Data/FileOperations.h"
#include "LumaraEditor/Data/FileText.h"
#include "LumaraEditor/Data/PathListing.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/ToolsJavaScript/Npm.h"
#include "LumaraEditor/ToolsJavaScript/NpmStaging.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"
#include "LumaraEngine/JobSystem/JobSystem.h"
#include "LumaraEngine/JobSystem/Progress.h"
#include "LumaraEngine/Path.h"

namespace LumaraEngine {

namespace {

constexpr std::string_view NamePlaceholder = "{{ name }}";
/* The editor's own runtime API package, which no registry provides and projects do not list */
constexpr std::string_view ApiPackage = "@lumaraengine/api";

/* `text` as the content of a JSON string, without the quotes */
std::string jsonStringContent(std::string_view text) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer{buffer};
    writer.String(text.data(), rapidjson::SizeType(text.size()));
    const std::string_view quoted{buffer.GetString(), buffer.GetSize()};
    return std::string{quoted.substr(1, quoted.size() - 2)};
}

/* Every placeholder replaced by the name: escaped inside a JSON string, as it is elsewhere */
std::string fillInName(std::string_view text, std::string_view name) {
    const std::string escaped = jsonStringContent(name);
    std::string filled;
    filled.reserve(text.size());
    bool inString = false;
    for(std::size_t i = 0; i < text.size();) {
        if(text.substr(i).starts_with(NamePlaceholder)) {
            filled += inString ? std::string_view{escaped} : name;
            i += NamePlaceholder.size();
            continue;
        }
        const char c = text[i];
        filled += c;
        ++i;
        if(inString && c == '\\' && i < text.size()) {
            filled += text[i];
            ++i;
        } else if(c == '"') {
            inString = !inString;
        }
    }
    return filled;
}

/* The paths the install stamp covers, taken on the main thread: a job must not read the project
   data, which a load may change meanwhile */
struct InstallFiles {
    explicit InstallFiles(const ProjectData& projectData):
        root{projectData.root()},
        packageJson{projectData.packageJsonPath()},
        packageLock{Path::join(projectData.root(), "package-lock.json")},
        cacheFolder{projectData.cachePath()},
        stamp{Path::join(cacheFolder, "npm-install.stamp")} {}

    std::string root, packageJson, packageLock, cacheFolder, stamp;
};

/* A digest of the content of the project's file `path` (read beneath the project root), or "none"
   when it cannot be read */
std::string fileDigest(const ConfinedFolder& project, const std::string& path) {
    const std::optional<std::vector<char>> bytes = project.readBytes(path, nullptr, PackageFileSizeLimit);
    if(!bytes) return "none";
    const XXH128_hash_t hash = XXH3_128bits(bytes->data(), bytes->size());
    return format("{:.16x}{:.16x}", hash.low64, hash.high64);
}

/* What the stamp holds after an install of the package files as they are now: their digests and
   whether the packages' install scripts were allowed to run */
std::string installStamp(const InstallFiles& files, bool scriptsAllowed) {
    const ConfinedFolder project{files.root};
    return format("package.json {}\npackage-lock.json {}\ninstall scripts {}\n", fileDigest(project, files.packageJson),
        fileDigest(project, files.packageLock), scriptsAllowed ? "allowed" : "ignored");
}

/* Writes the stamp of an install of the package files as they are now, beneath the project root:
   a link at its name or a cache folder that leads out is not written through (a warning names it) */
void writeInstallStamp(const InstallFiles& files, bool scriptsAllowed) {
    const ConfinedFolder project{files.root};
    std::string failure;
    if(!project.createFolders(files.cacheFolder, &failure) ||
       !project.writeFile(files.stamp, installStamp(files, scriptsAllowed), &failure, AtomicWriteFlag::NoSync))
        Warning{} << "[npm] Cannot write" << files.stamp << Debug::nospace << ":" << failure;
}

/* The first of `nodeModules` of the project root `root`, its packages and its scopes' packages
   that leads out of the project root (a link: npm would delete or write where it leads), with
   the line that says so; nothing when every one stays inside */
std::optional<std::string> nodeModulesLeadingOut(const std::string& root, const std::string& nodeModules) {
    namespace fs = std::filesystem;
    const ConfinedFolder project{root};
    std::vector<std::string> entries{nodeModules};
    for(std::size_t i = 0; i != entries.size(); ++i) {
        const std::string& path = entries[i];
        std::error_code error;
        if(fs::is_symlink(fs::symlink_status(path, error)) && !project.contains(path))
            return path + " leads out of the project root " + root;
        /* node_modules and its scopes ("@name") are listed; links are not followed */
        if(i != 0 && !fs::path{path}.filename().string().starts_with('@')) continue;
        if(!fs::is_directory(fs::symlink_status(path, error))) continue;
        for(const fs::directory_entry& entry: fs::directory_iterator{path, error}) entries.push_back(entry.path().string());
    }
    return std::nullopt;
}

/* Whether `value` of package.json lists nothing: absent (null), an empty object or array, or false */
bool listsNothing(const rapidjson::Value* value) {
    if(!value || value->IsNull() || value->IsFalse()) return true;
    if(value->IsObject()) return value->MemberCount() == 0;
    if(value->IsArray()) return value->Empty();
    return false;
}

/* Whether an install would leave the project as it is apart from the lock file it writes: a
   package.json that lists no packages of any kind, no workspaces and no script that an install
   runs, no package-lock.json yet (npm would rewrite one), and a node_modules that is missing or
   holds nothing but the editor's API package (npm would prune anything else; the API package the
   editor copies back after every install) */
bool needsNoInstall(const InstallFiles& files, std::string_view nodeModules) {
    std::error_code error;
    if(std::filesystem::exists(files.packageLock, error)) return false;
    const std::optional<std::string> text = ConfinedFolder{files.root}.readText(files.packageJson, nullptr,
        PackageFileSizeLimit);
    const std::optional<rapidjson::Document> package = text ? RapidJsonUtils::parseJson(*text) : std::nullopt;
    if(!package || !package->IsObject()) return false;
    const auto member = [&](const char* name) -> const rapidjson::Value* {
        const auto found = package->FindMember(name);
        return found == package->MemberEnd() ? nullptr : &found->value;
    };
    for(const char* list: {"dependencies", "devDependencies", "optionalDependencies", "peerDependencies",
        "bundleDependencies", "bundledDependencies", "workspaces"})
        if(!listsNothing(member(list))) return false;
    if(const rapidjson::Value* scripts = member("scripts")) {
        if(!scripts->IsObject()) return false;
        for(const char* script: {"preinstall", "install", "postinstall", "prepublish", "preprepare", "prepare",
            "postprepare", "dependencies"})
            if(scripts->HasMember(script)) return false;
    }

    /* Each folder on the way to the API package holds nothing but the next one */
    std::filesystem::path folder{std::string{nodeModules}};
    if(!std::filesystem::exists(folder, error)) return !error;
    for(const std::filesystem::path& name: std::filesystem::path{std::string{ApiPackage}}) {
        std::filesystem::directory_iterator entries{folder, error};
        if(error) return false;
        for(const std::filesystem::directory_entry& entry: entries)
            if(entry.path().filename() != name) return false;
        folder /= name;
        if(!std::filesystem::exists(folder, error)) return !error;
    }
    return true;
}

/* Copies the editor's file `from` to `file` of the project, unless something (a link that leads
   nowhere included) is there already; an error line when that fails */
void copyNewFile(const ConfinedFolder& project, const std::string& from, const char* file) {
    if(project.kind(file) != ConfinedFolder::Kind::Missing) return;
    std::string reason;
    if(!project.copyIn(from, file, &reason, AtomicWriteFlag::Exclusive))
        Error{} << "Failed to copy" << file << "from" << from << Debug::nospace << ":" << reason;
}

}

std::optional<int> npmInstall(LumaraEditor& editor, bool preferOffline) {
    const ProjectData& projectData = *editor._editorData.projectData;
    std::error_code error;
    if(!std::filesystem::exists(std::string{projectData.packageJsonPath()}, error)) return std::nullopt;

    editor._npmInstalling = true;
    Progress& progress = *editor._progresses.emplace_back(std::make_unique<Progress>("Npm install"));
    progress.total = 2;

    std::string arguments = preferOffline ? "i --no-audit --prefer-offline" : "i --no-audit";
    /* Install scripts are code from the packages; only projects the user trusts may run them */
    const bool scriptsAllowed = editor._editorState.pluginsEnabled;
    if(!scriptsAllowed) arguments += " --ignore-scripts";
    std::string apiSource = Path::join(editor._editorRoot, Path::join("templates/package/node_modules", ApiPackage));
    std::string apiDestination = Path::join(projectData.nodeModulesPath(), ApiPackage);

    return editor._jobSystem->dispatchFunc(Job{[&editor, arguments = std::move(arguments), scriptsAllowed,
            apiSource = std::move(apiSource), apiDestination = std::move(apiDestination),
            files = InstallFiles{projectData}, reference = ProgressReference{progress}](JobSystem&, int) {
        reference->done.fetch_add(1, std::memory_order_acq_rel);
        Debug{} << "[npm] Installing dependencies...";
        /* An install that fails or never ends leaves no stamp, so the next load installs again */
        std::error_code error;
        ConfinedFolder{files.root}.removeRecursive(files.stamp);
        /* A project the user has not trusted installs from a staging folder, without any
           configuration of its own and without packages from anywhere but the registry */
        const NpmResult result = scriptsAllowed ? npm(editor, arguments) : untrustedNpmInstall(editor, arguments);

        /* npm removes packages that package.json does not list; put the editor's copy back before
           the JavaScript update may run again */
        std::string failure;
        if(std::filesystem::is_directory(apiSource, error) &&
           !ConfinedFolder{files.root}.copyFolderIn(apiSource, apiDestination, &failure))
            Error{} << "Failed to copy" << apiSource << "to" << apiDestination << Debug::nospace << ":" << failure;

        if(result) writeInstallStamp(files, scriptsAllowed);

        editor._npmInstalling = false;
        if(result) {
            Debug{} << "[npm] Dependencies installed successfully!";
            editor._dependenciesChanged = true;
        } else {
            Debug{} << "\n[npm] Failed to install dependencies!";
            Error{} << result.error();
        }
        reference->done.fetch_add(1, std::memory_order_acq_rel);
        return result ? JobResult::Success : JobResult::Failure;
    }}, {}, {});
}

std::optional<int> npmInstallUnlessUnchanged(LumaraEditor& editor) {
    const ProjectData& projectData = *editor._editorData.projectData;
    std::error_code error;
    const bool nodeModules = std::filesystem::is_directory(std::string{projectData.nodeModulesPath()}, error);
    const bool packageJson = std::filesystem::exists(std::string{projectData.packageJsonPath()}, error);
    if(nodeModules && packageJson) {
        const InstallFiles files{projectData};
        const std::optional<std::string> stamp = ConfinedFolder{files.root}.readText(files.stamp);
        /* An install without scripts serves an untrusted project only */
        if(stamp && (*stamp == installStamp(files, true) ||
                     (!editor._editorState.pluginsEnabled && *stamp == installStamp(files, false)))) {
            Debug{} << "[npm] package.json and package-lock.json unchanged since the last install, skipping npm install";
            return std::nullopt;
        }
    }
    /* Nothing to install: the stamp records that, so that the next load skips it the same way
       (the API package, which npm would not give, the load's package check copies) */
    if(packageJson) {
        const InstallFiles files{projectData};
        if(needsNoInstall(files, projectData.nodeModulesPath())) {
            writeInstallStamp(files, editor._editorState.pluginsEnabled);
            Debug{} << "[npm] package.json lists no dependencies, skipping npm install";
            return std::nullopt;
        }
    }
    /* npm prunes and writes packages through whatever stands in node_modules */
    if(const std::optional<std::string> outside = nodeModulesLeadingOut(projectData.root(), std::string{projectData.nodeModulesPath()})) {
        Error{} << "[npm] Not installing the dependencies:" << *outside;
        return std::nullopt;
    }
    return npmInstall(editor, nodeModules);
}

bool copyDefaultJsFiles(std::string_view name, std::string_view editorRoot, std::string_view projectRoot,
    bool copyNodeModules)
{
    /* Every file goes beneath the project root: a link the project holds at one of these names is
       neither written through nor followed out */
    const std::string source = Path::join(editorRoot, "templates/package");
    const ConfinedFolder project{projectRoot};
    if(!project.isOpen()) {
        Error{} << "Failed to copy the default JavaScript files: cannot open the project folder" << projectRoot;
        return false;
    }
    std::string reason;

    copyNewFile(project, Path::join(source, "package.json"), "package.json");
    if(project.kind("js") == ConfinedFolder::Kind::Folder || project.createFolders("js", &reason))
        copyNewFile(project, Path::join(source, "js/index.js"), "js/index.js");
    else
        Error{} << "Failed to create the folder js:" << reason;

    if(copyNodeModules) {
        const std::string from = Path::join(source, "node_modules");
        if(!project.copyFolderIn(from, "node_modules", &reason))
            Error{} << "Failed to copy node_modules files from" << from << Debug::nospace << ":" << reason;
    }

    const std::optional<std::string> text = project.readText("package.json", &reason, PackageFileSizeLimit);
    if(!text) {
        Error{} << "Failed to read package.json from the project's root:" << reason;
        return false;
    }
    if(!project.writeFile("package.json", fillInName(*text, name), &reason)) {
        Error{} << "Failed to write package.json content in project's root:" << reason;
        return false;
    }
    return true;
}

}
