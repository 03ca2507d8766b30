/* The write side of packaging: fills the deploy folder from a snapshot on a worker thread. Every
   write, copy and folder creation is checked, and a failure ends the job with a line naming the
   path; only a missing runtime file or icon is a warning. */

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include <unistd.h>

#include "Base/Debug.h"
#include "Base/Format.h"
#include "LumaraEditor/Data/ConfinedFolder.h"
#include "LumaraEditor/Data/FileText.h"
#include "LumaraEditor/Data/ProjectFile.h"
#include "LumaraEditor/Data/ProjectSection.h"
#include "LumaraEditor/Tools/PackageSnapshot.h"
#include "LumaraEditor/ToolsJavaScript/BundleInputs.h"
#include "LumaraEditor/Utils/Template.h"
#include "LumaraEngine/Path.h"
#include "LumaraEngine/Time.h"
#include "LumaraEngine/Utils/StringWriter.h"

namespace LumaraEngine {

namespace {

namespace fs = std::filesystem;

constexpr std::array<int, 7> IconSizes{512, 192, 168, 144, 96, 72, 48};

float deployKilobytes(std::size_t bytes) { return float(bytes)/1000.0f; }

/* "LumaraRuntime", then "-loader" and "-physx" for the variants the project uses */
std::string runtimeName(const PackageSnapshot& snapshot) {
    std::string name = "LumaraRuntime";
    if(snapshot.loader) name += "-loader";
    if(snapshot.physx) name += "-physx";
    return name;
}

/* The eleven runtime files, in their order */
std::vector<std::string> runtimeFiles(const PackageSnapshot& snapshot) {
    const std::string name = runtimeName(snapshot);
    std::vector<std::string> files{"LumaraRuntime-LoadingScreen.bin"};
    for(const std::string_view variant: {"", "-simd", "-threads", "-simd-threads"}) {
        const std::string base = name + std::string{variant};
        files.push_back(base + ".wasm");
        files.push_back(base + ".js");
        if(variant.ends_with("threads")) files.push_back(base + ".worker.js");
    }
    return files;
}

/* Every deploy file goes to a temporary name and is renamed into place, replacing a link in its
   place; the folder is made again by the next packaging, so it is not synced */
constexpr AtomicWriteFlags DeployWrite = AtomicWriteFlag::NoSync;

/* Writes the deploy file `path` beneath the snapshot's deploy folder */
bool writeParts(const PackageSnapshot& snapshot, const std::string& path, std::initializer_list<std::span<const char>> parts) {
    return ConfinedFolder{snapshot.deployFolder}.writeFile(path, parts, nullptr, DeployWrite);
}

/* Copies the editor's file `from` to the deploy file `to`, beneath the snapshot's deploy folder */
bool copyFile(const PackageSnapshot& snapshot, const std::string& from, const std::string& to) {
    return ConfinedFolder{snapshot.deployFolder}.copyIn(from, to, nullptr, DeployWrite);
}

/* Copies the file `from` of the project `project`, opened beneath its root (a link that leads out
   of it is refused), to `to` of the deploy folder `deploy` as every deploy file is written; false,
   with the reason in `error`, when it cannot */
bool copyProjectFile(const ConfinedFolder& project, const ConfinedFolder& deploy, const std::string& from,
    const std::string& to, std::string* error)
{
    const int fd = project.openForReading(from, error);
    if(fd == -1) return false;
    const bool copied = deploy.writeFrom(fd, from, to, error, DeployWrite);
    ::close(fd);
    return copied;
}

bool isFile(const std::string& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

/* Creates a folder of the deploy folder `deploy` beneath it; a link in its place is removed
   first, so that no file goes through it */
bool makeDeployFolder(const ConfinedFolder& deploy, const std::string& path) {
    return deploy.createFolders(path, nullptr, true);
}

/* `name` between double quotes as a JavaScript string literal */
std::string javaScriptString(std::string_view name) {
    std::string out = "\"";
    for(const char c: name) {
        switch(c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default:
                if(std::uint8_t(c) < 0x20) out += format("\\x{:.2X}", unsigned(std::uint8_t(c)));
                else out += c;
        }
    }
    return out + "\"";
}

/* Step 8: copies the extra files the snapshot lists, read beneath the project root `project`, into
   the deploy folder `deploy` */
bool copyExtraFiles(const PackageSnapshot& snapshot, const ConfinedFolder& project, const ConfinedFolder& deploy) {
    if(snapshot.extraFilesPath.empty()) return true;
    Debug{} << "Copying extra files from" << snapshot.extraFilesPath;
    for(const std::string& relative: snapshot.extraFolders) {
        const std::string target = Path::join(snapshot.deployFolder, relative);
        if(!makeDeployFolder(deploy, target)) {
            Error{} << "Could not create the folder" << target;
            return false;
        }
    }
    for(const std::string& relative: snapshot.extraFiles) {
        const std::string source = Path::join(snapshot.extraFilesPath, relative);
        const std::string target = Path::join(snapshot.deployFolder, relative);
        std::string reason;
        if(!copyProjectFile(project, deploy, source, target, &reason)) {
            Error{} << "Could not copy the extra file" << source << "to" << target << Debug::nospace << ":" << reason;
            return false;
        }
    }
    return true;
}

/* Removes esbuild's temporary folder of the deploy folder `deploy`, whatever it holds, following
   no link */
void removeBundleFolder(const PackageSnapshot& snapshot, const ConfinedFolder& deploy) {
    if(!snapshot.bundleFolder.empty()) deploy.removeRecursive(snapshot.bundleFolder);
}

/* Whether every file esbuild read lies inside the project root, its node_modules or the editor
   root, so that no import publishes a file from elsewhere on the machine; the metafile that says
   so is removed either way, the bundle folder too when it does not. False with an error line. */
bool checkBundleInputs(const PackageSnapshot& snapshot, const ConfinedFolder& deploy) {
    const std::optional<std::string> outside = bundleInputOutsideRoots(snapshot.bundleMetafile, snapshot.projectRoot,
        bundleInputRoots(snapshot.projectRoot, snapshot.editorRoot), snapshot.projectRoot);
    deploy.removeRecursive(snapshot.bundleMetafile);
    if(!outside) return true;
    Error{} << "Error bundling JavaScript sources:" << *outside;
    removeBundleFolder(snapshot, deploy);
    return false;
}

/* Moves what esbuild wrote (the bundle, and a source map or style sheet beside it) from its
   temporary folder into the deploy folder, each file by a rename, once its inputs passed. False,
   with an error line, when the bundle is not there (flags or plug-ins of the bundler sent it
   elsewhere) or an input lies outside. */
bool placeBundle(const PackageSnapshot& snapshot, const ConfinedFolder& deploy) {
    const std::string& folder = snapshot.bundleFolder;
    if(deploy.kind(Path::join(folder, snapshot.name + "-bundle.js")) != ConfinedFolder::Kind::File) {
        Error{} << "Error bundling JavaScript sources: the bundler ended without writing" << snapshot.bundleFile;
        removeBundleFolder(snapshot, deploy);
        return false;
    }
    if(!checkBundleInputs(snapshot, deploy)) return false;
    /* Listed and moved beneath the deploy folder: a link in the temporary folder's place leads
       nowhere else */
    std::string reason;
    const std::optional<std::vector<std::string>> names = deploy.list(folder, &reason);
    bool moved = bool(names);
    if(names) for(const std::string& name: *names)
        if(!(moved = deploy.rename(Path::join(folder, name), Path::join(snapshot.deployFolder, name), &reason))) break;
    if(!moved)
        Error{} << "Could not move the bundle files into" << snapshot.deployFolder << Debug::nospace << ":" << reason;
    removeBundleFolder(snapshot, deploy);
    return moved;
}

/* Reads and parses a page template, a custom one (`project` given) beneath the project root, so
   that one linking to a file elsewhere is never published; false, with the step's error lines,
   when it cannot be read or is not valid */
std::optional<Template> readTemplate(const std::string& path, std::string_view unreadable, std::string_view page,
    const ConfinedFolder* project)
{
    std::string reason;
    const std::optional<std::string> text = project ? project->readText(path, &reason) : readFileText(path);
    if(!text) {
        if(project) Error{} << unreadable << path << Debug::nospace << ":" << reason;
        else Error{} << unreadable << path;
        return std::nullopt;
    }
    Template parsed{*text};
    if(!parsed.isValid()) {
        Error{} << page << Debug::nospace << " template is invalid.";
        Error{} << parsed.error();
        return std::nullopt;
    }
    return parsed;
}

/* Renders a template against the project copy and the values and writes it to `output` */
bool renderPage(const PackageSnapshot& snapshot, const Template& page, const std::string& templatePath,
    ProjectSection& values, std::string_view name)
{
    const std::string text = snapshot.project->renderTemplate(page, &values);
    if(text.empty()) {
        Error{} << name << Debug::nospace << " template contained errors.";
        return false;
    }
    const std::string output = Path::absolute(Path::join(snapshot.deployFolder, name));
    if(!writeParts(snapshot, output, {std::span<const char>{text.data(), text.size()}})) {
        Error{} << "Could not write" << output;
        return false;
    }
    Debug{} << "Rendering template" << templatePath << "to" << output;
    return true;
}

/* The folder a page template comes from: the project root for a custom one */
std::string templatePath(const PackageSnapshot& snapshot, bool custom, std::string_view name) {
    return Path::absolute(Path::join(custom ? snapshot.projectRoot : snapshot.editorRoot + "/deploy", name));
}

/* Local time as "2024-05-01T09:03:07.250" */
std::string timestamp() {
    const std::int64_t microseconds = now();
    const std::time_t seconds = std::time(nullptr);
    std::tm local{};
    localtime_r(&seconds, &local);
    return format("{}-{:.2}-{:.2}T{:.2}:{:.2}:{:.2}.{:.3}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
        local.tm_hour, local.tm_min, local.tm_sec, (microseconds % 1000000)/1000);
}

/* Writes the scene file: its own chunks followed by the image data */
bool writeSceneFile(const PackageSnapshot& snapshot, const std::string& path, bool withStreamed) {
    Debug{} << "Writing" << path;
    const bool written = withStreamed ?
        writeParts(snapshot, path, {snapshot.scene.span(), snapshot.mainImageData.span(), snapshot.streamedData.span()}) :
        writeParts(snapshot, path, {snapshot.scene.span(), snapshot.mainImageData.span()});
    if(!written) Error{} << "Could not write the scene file" << path;
    return written;
}

/* Steps 11 and 12: renders the index page with `values`, which get the page's own values */
bool writeIndexPage(const PackageSnapshot& snapshot, const ConfinedFolder& project, ProjectSection& values) {
    const std::string indexTemplatePath = templatePath(snapshot, snapshot.customIndexHtml, "index.html");
    const std::optional<Template> indexPage = readTemplate(indexTemplatePath, "Couldn't find", "index.html",
        snapshot.customIndexHtml ? &project : nullptr);
    if(!indexPage) return false;

    const bool evaluatesRuntime = indexPage->hasEval("runtimeBaseName");
    values["timestamp"].setString(timestamp());
    values["version"].setString("1.1.0");
    values["extraJS"].setString(snapshot.benchmark ? BenchmarkHandler : std::string_view{});
    values["runtimeBaseName"].setString("LumaraRuntime");
    values["runtimeName"].setString(runtimeName(snapshot));
    values["withPhysX"].setBool(snapshot.physx && evaluatesRuntime);
    values["withLoader"].setBool(snapshot.loader && evaluatesRuntime);
    values["fontUrl"].setString("");
    /* The name as it goes into the page's URLs ("a#b" would end the bundle's URL at its "#") */
    values["urlName"].setString(encodeUrlPath(snapshot.name));
    return renderPage(snapshot, *indexPage, indexTemplatePath, values, "index.html");
}

/* Step 14: the service worker, with the files the deploy folder holds now (the scene file follows)
   and the icons of the project's cache folder, and the manifest */
bool writeProgressiveWebApp(const PackageSnapshot& snapshot, const ConfinedFolder& project,
    const ConfinedFolder& deployFiles, const std::vector<std::string>& runtime, ProjectSection& values)
{
    const std::string& deploy = snapshot.deployFolder;
    const std::string& name = snapshot.name;
    const std::string workerTemplatePath = templatePath(snapshot, snapshot.customServiceWorker, "service-worker.js");
    const std::optional<Template> worker = readTemplate(workerTemplatePath, "Couldn't read", "service-worker.js",
        snapshot.customServiceWorker ? &project : nullptr);
    if(!worker) return false;

    /* Only files that are in the deploy folder now (the scene file follows below) */
    Utils::StringWriter precache{1024};
    std::size_t entries = 0;
    const auto add = [&](std::string_view entry) {
        Utils::formatWrite(precache, "{}    {},\n", entries++ < 2 ? "\n" : "", javaScriptString(encodeUrlPath(entry)));
    };
    add("index.html");
    add("manifest.json");
    for(const std::string& file: runtime)
        if(!file.ends_with(".map") && isFile(Path::join(deploy, file))) add(file);
    for(const std::string& file: snapshot.extraFiles) add(file);
    add(name + ".bin");
    if(snapshot.hasTextureStreamingFile) add(name + "-textures.bin");
    if(isFile(Path::join(deploy, name + "-bundle.js"))) add(name + "-bundle.js");
    for(const int size: IconSizes) {
        const std::string icon = format("icon{}.png", size);
        const std::string source = Path::join(snapshot.cachePath, icon);
        const ConfinedFolder::Kind kind = project.kind(source);
        if(kind == ConfinedFolder::Kind::Missing) {
            Warning{} << "Missing" << source << "- skipping";
            continue;
        }
        /* An icon that links elsewhere on the machine is never published */
        if(kind != ConfinedFolder::Kind::File) {
            Warning{} << "Not publishing the icon" << source << Debug::nospace
                << ", which is no file of the project root" << snapshot.projectRoot;
            continue;
        }
        std::string reason;
        if(!copyProjectFile(project, deployFiles, source, Path::join(deploy, icon), &reason)) {
            Error{} << "Could not copy icon" << source << "to" << Path::join(deploy, icon) << Debug::nospace << ":"
                << reason;
            return false;
        }
        add(icon);
    }
    for(const std::string& image: snapshot.uncompressedImages) add(image);

    values["precacheFiles"].setString(precache.view());
    if(!renderPage(snapshot, *worker, workerTemplatePath, values, "service-worker.js")) return false;

    const std::string manifestTemplatePath = templatePath(snapshot, snapshot.customManifest, "manifest.json");
    std::optional<Template> manifest = readTemplate(manifestTemplatePath, "Couldn't read", "manifest.json",
        snapshot.customManifest ? &project : nullptr);
    /* Values go into JSON strings there, not into HTML */
    if(manifest) manifest->setEscape(Template::Escape::Json);
    if(!manifest || !renderPage(snapshot, *manifest, manifestTemplatePath, values, "manifest.json")) return false;
    return true;
}

}

bool packageJob(const PackageSnapshot& snapshot) {
    /* 1. Paths */
    const std::string& deploy = snapshot.deployFolder;
    const std::string& name = snapshot.name;
    const std::string sceneFile = Path::join(deploy, name + ".bin");
    const std::string localeFolder = Path::join(deploy, "locale");
    const std::string textureFile = Path::join(deploy, name + "-textures.bin");
    const ConfinedFolder project{snapshot.projectRoot}, deployFiles{deploy};
    if(!makeDeployFolder(deployFiles, localeFolder)) {
        Error{} << "Could not create the locale folder" << localeFolder;
        return false;
    }

    /* 2. Uncompressed images, from the project's cache folder */
    for(const std::string& image: snapshot.uncompressedImages) {
        std::string reason;
        if(!copyProjectFile(project, deployFiles, Path::join(snapshot.cachePath, image), Path::join(deploy, image), &reason)) {
            Error{} << "Unable to copy uncompressed image" << image << Debug::nospace << ":" << reason;
            return false;
        }
        Debug{} << "Copied uncompressed image" << image;
    }

    /* 7. Texture streaming file */
    if(!snapshot.streaming && snapshot.hasTextureStreamingFile &&
       !writeParts(snapshot, textureFile, {snapshot.streamedData.span()}))
    {
        Error{} << "Could not write texture streaming file" << textureFile;
        return false;
    }

    /* 8. Extra files */
    if(!copyExtraFiles(snapshot, project, deployFiles)) return false;

    /* 9. A streaming package: language files and the scene file with all image data */
    if(snapshot.streaming) {
        if(!writeLanguageFiles(snapshot.languageFiles, &deployFiles)) return false;
        Debug{} << "Image data:" << deployKilobytes(snapshot.mainImageData.size() + snapshot.streamedData.size())
            << "kB";
        return writeSceneFile(snapshot, sceneFile, true);
    }

    /* 10. Bundle (the index script was regenerated with the snapshot) */
    if(snapshot.bundle) {
        const std::int64_t start = now();
        /* The bundler's folder is made here, new: it is packaging's own */
        std::string reason;
        if(!snapshot.bundleFolder.empty()) {
            deployFiles.removeStaleTemporaries(name + "-bundle.js");
            if(!deployFiles.createNewFolder(snapshot.bundleFolder, &reason)) {
                Error{} << "Error bundling JavaScript sources:" << reason;
                return false;
            }
        }
        const NpmResult result = runPreparedCommand(*snapshot.bundle);
        if(!result) {
            Error{} << "Error bundling JavaScript sources:";
            Error{} << result.error();
            removeBundleFolder(snapshot, deployFiles);
            return false;
        }
        if(!snapshot.bundleFolder.empty() && !placeBundle(snapshot, deployFiles)) return false;
        Debug{} << "Bundled JavaScript sources in" << double(now() - start)/1.0e6 << "s";
    }

    /* 11, 12. Index page */
    ProjectFile valuesFile;
    ProjectSection values{valuesFile, RecordType::Settings, "values"};
    valuesFile.addSection(values);
    if(!writeIndexPage(snapshot, project, values)) return false;

    /* 13. Runtime files */
    const std::vector<std::string> runtime = runtimeFiles(snapshot);
    for(const std::string& file: runtime) {
        const std::string source = Path::absolute(Path::join(snapshot.editorRoot + "/deploy", file));
        const std::string target = Path::absolute(Path::join(deploy, file));
        if(source == target) continue;
        if(!isFile(source)) {
            Warning{} << "Missing" << source << "- skipping";
            continue;
        }
        if(!copyFile(snapshot, source, target)) {
            Error{} << "Could not copy runtime file" << source << "to" << target;
            return false;
        }
    }

    /* 14. Progressive web app */
    if(snapshot.pwa && !writeProgressiveWebApp(snapshot, project, deployFiles, runtime, values)) return false;

    /* 15. Sizes */
    Debug{} << "Image data:" << deployKilobytes(snapshot.mainImageData.size()) << "kB";
    Debug{} << "Delay loaded image data:" << deployKilobytes(snapshot.streamedData.size()) << "kB";

    /* 16, 17. Language files and the scene file */
    return writeLanguageFiles(snapshot.languageFiles, &deployFiles) && writeSceneFile(snapshot, sceneFile, false);
}

}
