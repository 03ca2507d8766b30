/* The write side of packaging: fills the deploy folder from a snapshot on a worker thread. Every
   write, copy and folder creation is checked, and a failure ends the job with a line naming the
   path; only a missing runtime file or icon is a warning. */

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "Base/Debug.h"
#include "Base/Format.h"
#include "LumaraEditor/Data/FileText.h"
#include "LumaraEditor/Data/ProjectFile.h"
#include "LumaraEditor/Data/ProjectSection.h"
#include "LumaraEditor/Tools/PackageSnapshot.h"
#include "LumaraEditor/Utils/Template.h"
#include "LumaraEngine/Path.h"
#include "LumaraEngine/Time.h"
#include "LumaraEngine/Utils/StringWriter.h"

namespace LumaraEngine {

namespace {

namespace fs = std::filesystem;

constexpr std::array<int, 7> IconSizes{512, 192, 168, 144, 96, 72, 48};

float kilobytes(std::size_t bytes) { return float(bytes)/1000.0f; }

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

/* Writes the pieces back to back as the whole file; false when any step failed */
bool writeParts(const std::string& path, std::initializer_list<std::span<const char>> parts) {
    std::ofstream file{path, std::ios::binary | std::ios::trunc};
    for(const std::span<const char> part: parts)
        if(file && !part.empty()) file.write(part.data(), std::streamsize(part.size()));
    file.close();
    return !file.fail();
}

bool copyFile(const std::string& from, const std::string& to) {
    const std::optional<std::vector<char>> bytes = readFileBytes(from);
    return bytes && writeFileBytes(to, *bytes);
}

bool isFile(const std::string& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

/* Whether two paths name the same place on the disk (or, when neither exists, the same text) */
bool samePlace(const std::string& a, const std::string& b) {
    std::error_code error;
    const fs::path first = fs::weakly_canonical(a, error);
    if(error) return a == b;
    const fs::path second = fs::weakly_canonical(b, error);
    if(error) return a == b;
    return first == second;
}

/* `name` between double quotes as a JavaScript string literal */
std::string quoted(std::string_view name) {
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

/* The names of a folder's entries, sorted, so that the copies and the precache list come out the
   same on every run */
std::vector<std::string> sortedEntries(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for(const fs::directory_entry& entry: fs::directory_iterator{folder, error})
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

/* Step 8: copies the extra files folder into the deploy folder and appends the copied files'
   relative paths to `copied`. The folder must lie in the project root; symbolic links to folders
   and the deploy folder are not walked. */
bool copyExtraFiles(const PackageSnapshot& snapshot, std::vector<std::string>& copied) {
    const std::string folder = Path::absolute(Path::join(snapshot.projectRoot, snapshot.extraFilesFolder));
    std::error_code error;
    if(!fs::is_directory(folder, error)) return true;
    if(!samePlace(folder, snapshot.projectRoot) && !Path::isParentPath(
        fs::weakly_canonical(snapshot.projectRoot, error).string(), fs::weakly_canonical(folder, error).string()))
    {
        Error{} << "The extra files folder" << folder << "lies outside the project root" << snapshot.projectRoot;
        return false;
    }
    Debug{} << "Copying extra files from" << folder;
    if(samePlace(folder, snapshot.deployFolder)) return true;

    std::vector<std::string> entries = sortedEntries(folder);
    for(std::size_t i = 0; i != entries.size(); ++i) {
        const std::string relative = entries[i];
        const std::string source = Path::join(folder, relative);
        const std::string target = Path::join(snapshot.deployFolder, relative);
        const fs::file_status status = fs::symlink_status(source, error);
        if(fs::is_directory(fs::status(source, error))) {
            if(fs::is_symlink(status)) {
                Warning{} << "Not copying the linked folder" << source;
                continue;
            }
            if(samePlace(source, snapshot.deployFolder)) continue;
            fs::create_directories(target, error);
            if(error || !fs::is_directory(target, error)) {
                Error{} << "Could not create the folder" << target;
                return false;
            }
            for(const std::string& child: sortedEntries(source)) entries.push_back(relative + "/" + child);
            continue;
        }
        if(!copyFile(source, target)) {
            Error{} << "Could not copy the extra file" << source << "to" << target;
            return false;
        }
        copied.push_back(relative);
    }
    return true;
}

/* Reads and parses a page template; false, with the step's error lines, when it cannot be read or
   is not valid */
std::optional<Template> readTemplate(const std::string& path, std::string_view unreadable, std::string_view page) {
    const std::optional<std::string> text = readFileText(path);
    if(!text) {
        Error{} << unreadable << path;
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
    if(!writeFileBytes(output, {text.data(), text.size()})) {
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
        writeParts(path, {snapshot.scene.span(), snapshot.mainImageData.span(), snapshot.streamedData.span()}) :
        writeParts(path, {snapshot.scene.span(), snapshot.mainImageData.span()});
    if(!written) Error{} << "Could not write the scene file" << path;
    return written;
}

}

bool packageJob(const PackageSnapshot& snapshot) {
    /* 1. Paths */
    const std::string& deploy = snapshot.deployFolder;
    const std::string& name = snapshot.name;
    const std::string sceneFile = Path::join(deploy, name + ".bin");
    const std::string localeFolder = Path::join(deploy, "locale");
    const std::string textureFile = Path::join(deploy, name + "-textures.bin");
    std::error_code error;
    fs::create_directories(localeFolder, error);
    if(!fs::is_directory(localeFolder, error)) {
        Error{} << "Could not create the locale folder" << localeFolder;
        return false;
    }

    /* 2. Uncompressed images */
    for(const std::string& image: snapshot.uncompressedImages) {
        if(!copyFile(Path::join(snapshot.cachePath, image), Path::join(deploy, image))) {
            Error{} << "Unable to copy uncompressed image" << image;
            return false;
        }
        Debug{} << "Copied uncompressed image" << image;
    }

    /* 7. Texture streaming file */
    if(!snapshot.streaming && snapshot.hasTextureStreamingFile &&
       !writeParts(textureFile, {snapshot.streamedData.span()}))
    {
        Error{} << "Could not write texture streaming file" << textureFile;
        return false;
    }

    /* 8. Extra files */
    std::vector<std::string> extraFiles;
    if(!copyExtraFiles(snapshot, extraFiles)) return false;

    /* 9. A streaming package: language files and the scene file with all image data */
    if(snapshot.streaming) {
        if(!writeLanguageFiles(snapshot.languageFiles)) return false;
        Debug{} << "Image data:" << kilobytes(snapshot.mainImageData.size() + snapshot.streamedData.size()) << "kB";
        return writeSceneFile(snapshot, sceneFile, true);
    }

    /* 10. Bundle (the index script was regenerated with the snapshot) */
    if(snapshot.bundle) {
        const std::int64_t start = now();
        const NpmResult result = runPreparedCommand(*snapshot.bundle);
        if(!result) {
            Error{} << "Error bundling JavaScript sources:";
            Error{} << result.error();
            return false;
        }
        Debug{} << "Bundled JavaScript sources in" << double(now() - start)/1.0e6 << "s";
    }

    /* 11, 12. Index page */
    const std::string indexTemplatePath = templatePath(snapshot, snapshot.customIndexHtml, "index.html");
    const std::optional<Template> indexPage = readTemplate(indexTemplatePath, "Couldn't find", "index.html");
    if(!indexPage) return false;

    ProjectFile valuesFile;
    ProjectSection values{valuesFile, RecordType::Settings, "values"};
    valuesFile.addSection(values);
    const bool evaluatesRuntime = indexPage->hasEval("runtimeBaseName");
    values["timestamp"].setString(timestamp());
    values["version"].setString("1.1.0");
    values["extraJS"].setString(snapshot.benchmark ? BenchmarkHandler : std::string_view{});
    values["runtimeBaseName"].setString("LumaraRuntime");
    values["runtimeName"].setString(runtimeName(snapshot));
    values["withPhysX"].setBool(snapshot.physx && evaluatesRuntime);
    values["withLoader"].setBool(snapshot.loader && evaluatesRuntime);
    values["fontUrl"].setString("");
    if(!renderPage(snapshot, *indexPage, indexTemplatePath, values, "index.html")) return false;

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
        if(!copyFile(source, target)) {
            Error{} << "Could not copy runtime file" << source << "to" << target;
            return false;
        }
    }

    /* 14. Progressive web app */
    if(snapshot.pwa) {
        const std::string workerTemplatePath = templatePath(snapshot, snapshot.customServiceWorker, "service-worker.js");
        const std::optional<Template> worker = readTemplate(workerTemplatePath, "Couldn't read", "service-worker.js");
        if(!worker) return false;

        /* Only files that are in the deploy folder now (the scene file follows below) */
        Utils::StringWriter precache{1024};
        std::size_t entries = 0;
        const auto add = [&](std::string_view entry) {
            Utils::formatWrite(precache, "{}    {},\n", entries++ < 2 ? "\n" : "", quoted(entry));
        };
        add("index.html");
        add("manifest.json");
        for(const std::string& file: runtime)
            if(!file.ends_with(".map") && isFile(Path::join(deploy, file))) add(file);
        for(const std::string& file: extraFiles) add(file);
        add(name + ".bin");
        if(snapshot.hasTextureStreamingFile) add(name + "-textures.bin");
        if(isFile(Path::join(deploy, name + "-bundle.js"))) add(name + "-bundle.js");
        for(const int size: IconSizes) {
            const std::string icon = format("icon{}.png", size);
            const std::string source = Path::join(snapshot.cachePath, icon);
            if(!isFile(source)) {
                Warning{} << "Missing" << source << "- skipping";
                continue;
            }
            if(!copyFile(source, Path::join(deploy, icon))) {
                Error{} << "Could not copy icon" << source << "to" << Path::join(deploy, icon);
                return false;
            }
            add(icon);
        }
        for(const std::string& image: snapshot.uncompressedImages) add(image);

        values["precacheFiles"].setString(precache.view());
        if(!renderPage(snapshot, *worker, workerTemplatePath, values, "service-worker.js")) return false;

        const std::string manifestTemplatePath = templatePath(snapshot, snapshot.customManifest, "manifest.json");
        const std::optional<Template> manifest = readTemplate(manifestTemplatePath, "Couldn't read", "manifest.json");
        if(!manifest || !renderPage(snapshot, *manifest, manifestTemplatePath, values, "manifest.json")) return false;
    }

    /* 15. Sizes */
    Debug{} << "Image data:" << kilobytes(snapshot.mainImageData.size()) << "kB";
    Debug{} << "Delay loaded image data:" << kilobytes(snapshot.streamedData.size()) << "kB";

    /* 16, 17. Language files and the scene file */
    return writeLanguageFiles(snapshot.languageFiles) && writeSceneFile(snapshot, sceneFile, false);
}

}
