#include "LumaraEditor/SceneLoader/ObjPrefetch.h"

#include <filesystem>
#include <future>
#include <mutex>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include <rapidjson/document.h>

#include "Base/RegularFile.h"
#include "LumaraEditor/Data/ConfinedFolder.h"
#include "LumaraEditor/Data/ProjectFile.h"
#include "LumaraEditor/Data/ResolvedPaths.h"
#include "LumaraEditor/SceneLoader/SceneCacheFile.h"
#include "LumaraEditor/SceneLoader/ObjRead.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"
#include "LumaraEngine/JobSystem/JobSystem.h"
#include "LumaraEngine/Path.h"

namespace LumaraEngine {

namespace {

/* What tells that a file changed: its identity, size and times */
struct FileStamp {
    dev_t device;
    ino_t inode;
    off_t size;
    timespec modified, changed;

    bool operator==(const FileStamp& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
            modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
            changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

std::optional<FileStamp> stampOf(const std::string& path) {
    struct stat status{};
    if(stat(path.c_str(), &status) != 0) return std::nullopt;
    return FileStamp{status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
}

struct Read {
    SceneImport import;
    /* The OBJ file's stamp before it was read, then every file found while importing it */
    std::vector<std::pair<std::string, FileStamp>> stamps;
};

struct Prefetch {
    std::string path, projectRoot;
    std::future<std::optional<Read>> read;
};

/* The reads started and not taken; their futures join the threads when destroyed */
struct Prefetches {
    std::mutex mutex;
    std::vector<Prefetch> reads;
};

Prefetches& prefetches() {
    static Prefetches instance;
    return instance;
}

/* The import as buildScene() makes it, on a job system of its own (one worker, so that the
   meshes are processed on this thread) */
std::optional<Read> importAhead(const std::string& path, const std::string& projectRoot) {
    const std::optional<FileStamp> before = stampOf(path);
    if(!before) return std::nullopt;
    Read out;
    {
        JobSystem jobSystem{1, false};
        out.import = importSceneFile(path, "AssimpImporter", projectRoot, jobSystem, true);
    }
    out.stamps.emplace_back(path, *before);
    for(const auto& [file, present]: out.import.files) {
        if(!present) continue;
        const std::optional<FileStamp> stamp = stampOf(file);
        if(!stamp) return std::nullopt;
        out.stamps.emplace_back(file, *stamp);
    }
    /* A file that changed while it was imported is imported again by the load */
    if(stampOf(path) != before) return std::nullopt;
    return out;
}

}

void prefetchProjectObjFiles(const std::string& projectFile) {
    /* Bounded as the load reads it */
    const std::optional<std::string> text = ProjectFile::readFile(projectFile);
    if(!text || !ProjectFile::holdsProject(*text)) return;
    /* Read as the project load reads it, with the nesting depth limited: a file it cannot read is
       left to the load, which says why */
    const std::optional<rapidjson::Document> project = RapidJsonUtils::parseJson(*text);
    if(!project || !project->IsObject()) return;
    const auto files = project->FindMember("files");
    if(files == project->MemberEnd() || !files->value.IsObject()) return;

    /* The project's root and the files' paths as the project load makes them */
    const std::string root = Path::absolute(std::filesystem::path{Path::absolute(projectFile)}.parent_path().string());
    const ConfinedFolder projectFiles{root};
    Prefetches& all = prefetches();
    const std::lock_guard<std::mutex> lock{all.mutex};
    /* Each import ahead holds a thread and its whole scene until the load takes it: a few files
       whose reads take a bounded memory, the rest are imported by the load as it comes to them */
    std::size_t started = 0;
    std::uint64_t memory = 0;
    for(const auto& entry: files->value.GetObject()) {
        if(started == MaxImportsAhead) break;
        if(!entry.value.IsObject()) continue;
        const auto fileName = entry.value.FindMember("fileName");
        if(fileName == entry.value.MemberEnd() || !fileName->value.IsString()) continue;
        const std::string path = Path::absolute(Path::join(root, fileName->value.GetString()));
        /* Files leading out of the project are refused unread by the load, and not read here;
           nor are files the imported-scene cache has an entry for, which the load reads from
           there */
        if(!Trade::isObjPath(path) || projectFiles.kind(path) != ConfinedFolder::Kind::File ||
           projectFiles.kind(sceneCacheEntryPath(Path::join(root, "cache"), path)) != ConfinedFolder::Kind::Missing)
            continue;
        const int fd = projectFiles.openForReading(path);
        struct stat status;
        const bool sized = fd != -1 && ::fstat(fd, &status) == 0;
        if(fd != -1) ::close(fd);
        const std::uint64_t size = sized ? std::uint64_t(status.st_size) : 0;
        if(!sized || size >= Trade::MaxObjFileSize || Trade::objReadMemory(size) > MaxMemoryImportedAhead - memory) continue;
        try {
            all.reads.push_back({path, root, std::async(std::launch::async, importAhead, path, root)});
            ++started;
            memory += Trade::objReadMemory(size);
        } catch(const std::system_error&) {
            /* No thread to be had: the load reads the file */
        }
    }
}

void waitForPrefetchedScenes() {
    Prefetches& all = prefetches();
    const std::lock_guard<std::mutex> lock{all.mutex};
    for(const Prefetch& read: all.reads) read.read.wait();
}

std::optional<SceneImport> takePrefetchedScene(const std::string& path, const std::string& projectRoot) {
    Prefetches& all = prefetches();
    std::future<std::optional<Read>> future;
    {
        const std::lock_guard<std::mutex> lock{all.mutex};
        const std::string absolute = Path::absolute(path);
        for(auto read = all.reads.begin(); read != all.reads.end(); ++read) {
            if(read->path != absolute || read->projectRoot != projectRoot) continue;
            future = std::move(read->read);
            all.reads.erase(read);
            break;
        }
    }
    if(!future.valid()) return std::nullopt;
    std::optional<Read> read;
    try {
        read = future.get();
    } catch(...) {
        /* An import ahead that threw is made again by the load itself */
        return std::nullopt;
    }
    if(!read) return std::nullopt;
    for(const auto& [file, stamp]: read->stamps) if(stampOf(file) != stamp) return std::nullopt;
    return std::move(read->import);
}

}
