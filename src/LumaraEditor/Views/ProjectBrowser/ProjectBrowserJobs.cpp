/* The project browser's background work: thumbnails of the current folder's images, unpacking
   package archives, copying files dropped from the desktop, the reaction to file changes and the
   shutdown that waits for all of it. */

#include "ProjectBrowser.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Base/AbstractImporter.h"
#include "Base/AnyImageImporter.h"
#include "Base/Debug.h"
#include "Base/ImageView.h"
#include "Base/PluginRegistry.h"
#include "Base/RegularFile.h"
#include "PackageArchive.h"
#include "LumaraEditor/Data/ConfinedFolder.h"
#include "LumaraEditor/Data/PathListing.h"
#include "LumaraEditor/Data/ProjectData.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/ThumbnailManager.h"
#include "LumaraEditor/Tools/FileImports.h"
#include "LumaraEditor/Utils/FileWatch.h"
#include "LumaraEngine/JobSystem/JobSystem.h"
#include "LumaraEngine/JobSystem/Progress.h"
#include "LumaraEngine/Path.h"

namespace LumaraEngine {

namespace {

/* An image as RGBA8 (rows as stored), for the 8-bit and 16-bit normalised formats with one to four
   channels; one or two channels are grey and grey with alpha. Nothing for other formats. */
std::optional<std::vector<char>> toRgba8(const Trade::ImageData2D& image) {
    const PixelFormat format = image.format();
    const std::uint32_t channels = pixelFormatChannelCount(format);
    std::size_t bytesPerChannel;
    if(pixelFormat(PixelFormat::R8Unorm, channels) == format || pixelFormat(PixelFormat::R8Srgb, channels) == format)
        bytesPerChannel = 1;
    else if(pixelFormat(PixelFormat::R16Unorm, channels) == format)
        bytesPerChannel = 2;
    else
        return {};

    const Vector2i size = image.size();
    std::vector<char> out(std::size_t(size.x)*std::size_t(size.y)*4);
    const auto rows = image.pixels();
    for(std::size_t y = 0; y != std::size_t(size.y); ++y) {
        const char* const row = rows.rowData(y);
        for(std::size_t x = 0; x != std::size_t(size.x); ++x) {
            unsigned char value[4]{0, 0, 0, 255};
            for(std::uint32_t c = 0; c != channels; ++c)
                /* The high byte of a little-endian 16-bit channel */
                value[c] = static_cast<unsigned char>(row[(x*channels + c)*bytesPerChannel + bytesPerChannel - 1]);
            if(channels <= 2) {
                const unsigned char alpha = channels == 2 ? value[1] : 255;
                value[1] = value[2] = value[0];
                value[3] = alpha;
            }
            std::memcpy(out.data() + (y*std::size_t(size.x) + x)*4, value, 4);
        }
    }
    return out;
}

/* A file mapped read-only for the life of the object */
class MappedFile {
public:
    explicit MappedFile(const std::string& path) {
        const int fd = openRegularFile(path);
        if(fd < 0) return;
        struct stat status;
        if(fstat(fd, &status) == 0) {
            _size = std::size_t(status.st_size);
            if(_size == 0) _valid = true;
            else {
                void* const data = mmap(nullptr, _size, PROT_READ, MAP_PRIVATE, fd, 0);
                if(data != MAP_FAILED) {
                    _data = static_cast<const char*>(data);
                    _valid = true;
                }
            }
        }
        close(fd);
    }
    ~MappedFile() { if(_data) munmap(const_cast<char*>(_data), _size); }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    bool valid() const { return _valid; }
    std::span<const char> bytes() const { return {_data, _data ? _size : 0}; }

private:
    const char* _data = nullptr;
    std::size_t _size = 0;
    bool _valid = false;
};

/* Up to `limit` bytes from the start of `fd`, room made for `expected` of them; nothing on a
   read error */
std::optional<std::vector<char>> readUpTo(int fd, std::size_t limit, std::size_t expected) {
    std::vector<char> data;
    data.reserve(std::min(limit, expected));
    char buffer[65536];
    while(data.size() < limit) {
        const ssize_t got = pread(fd, buffer, std::min(sizeof buffer, limit - data.size()), off_t(data.size()));
        if(got < 0 && errno == EINTR) continue;
        if(got < 0) return {};
        if(got == 0) break;
        data.insert(data.end(), buffer, buffer + got);
    }
    return data;
}

/* The bytes of the file at `path` when it is worth a thumbnail: a regular file of at most
   `ProjectBrowser::MaxThumbnailFileSize` bytes whose name or first bytes say image. Of any other
   file no more than its first bytes are read, so that a video or a large model in the folder is
   never read into memory. */
std::optional<std::vector<char>> readThumbnailSource(const std::string& path) {
    const int fd = openRegularFile(path);
    if(fd < 0) return {};
    std::optional<std::vector<char>> data;
    struct stat status;
    if(fstat(fd, &status) == 0 && std::uint64_t(status.st_size) <= ProjectBrowser::MaxThumbnailFileSize) {
        std::string name = path.substr(path.rfind('/') + 1);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        bool image = isImagePath(name);
        if(!image) {
            const std::optional<std::vector<char>> prefix = readUpTo(fd, Trade::AnyImageImporter::SignatureSize, Trade::AnyImageImporter::SignatureSize);
            image = prefix && Trade::AnyImageImporter::hasImageSignature(*prefix);
        }
        /* One byte past the limit tells a file that grew meanwhile */
        if(image) data = readUpTo(fd, ProjectBrowser::MaxThumbnailFileSize + 1, std::size_t(status.st_size) + 1);
        if(data && data->size() > ProjectBrowser::MaxThumbnailFileSize) data.reset();
    }
    close(fd);
    return data;
}

/* A template for mkostemp() of a new entry in the folder of `target`; short, whatever the length
   of the target's name */
std::string temporaryBeside(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    return (slash == std::string::npos ? std::string{} : target.substr(0, slash + 1)) + ".lumara-copy-XXXXXX";
}

/* Writes the regular file `source` (opened without following a link) to `target` of the folder
   `into` through a new file beside it that replaces whatever entry is at `target` (a link itself,
   never what it names), with the source's permissions. False when the source cannot be read or the
   target not be written; nothing is left behind. */
bool copyFileReplacing(const std::string& source, const ConfinedFolder& into, const std::string& target) {
    const int from = open(source.c_str(), O_RDONLY|O_NOFOLLOW|O_NONBLOCK|O_CLOEXEC);
    if(from < 0) return false;
    struct stat status;
    const bool copied = fstat(from, &status) == 0 && S_ISREG(status.st_mode) &&
        into.writeFrom(from, source, target, nullptr, AtomicWriteFlag::NoSync);
    close(from);
    return copied;
}

/* Recreates the link `source`, found at `relative` below the dropped folder `dropped`, at
   `target` when it leads to a place inside the dropped folder: the new link's text leads to the
   same place in the copy. A link that leads out (or cannot be read) is skipped with a warning,
   a link to a folder that holds it too (following it would not end). */
void copyLink(const std::string& source, const std::string& target, const std::filesystem::path& dropped,
    std::string_view droppedPath)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(source, error);
    const fs::path folder = error ? fs::path{} : fs::canonical(fs::path{source}.parent_path(), error);
    if(error || !ConfinedFolder{dropped.string()}.contains(source)) {
        Warning{} << "Not copying the link" << source << Debug::nospace << ": it leads out of" << droppedPath;
        return;
    }
    /* A link to a folder that holds it */
    if(ConfinedFolder{resolved.string()}.contains(folder.string())) {
        Warning{} << "Not following the symbolic link cycle at" << source;
        return;
    }
    const std::string text = resolved.lexically_relative(folder).string();
    std::string temporary = temporaryBeside(target);
    /* A fresh name for the link: made as an empty file, then replaced by the link */
    const int placeholder = mkostemp(temporary.data(), O_CLOEXEC);
    if(placeholder < 0) return;
    close(placeholder);
    unlink(temporary.c_str());
    if(symlink(text.c_str(), temporary.c_str()) != 0) return;
    if(rename(temporary.c_str(), target.c_str()) != 0) unlink(temporary.c_str());
}

/* The copy job's work for one dropped path: a work list of paths relative to the dropped path's
   folder, growing as folders are listed. No link is followed: links inside the dropped folder are
   made again in the copy, links out of it are skipped; every target is written by creating a
   new entry and renaming it over the old one, so that no write goes through a link the target
   folder holds. */
void copyDroppedPath(std::string_view dropped, const std::string& targetFolder, Progress& progress) {
    while(dropped.size() > 1 && dropped.back() == '/') dropped.remove_suffix(1);
    const std::size_t slash = dropped.rfind('/');
    const std::string sourceFolder{slash == std::string_view::npos ? std::string_view{} : dropped.substr(0, slash)};
    const std::string first{slash == std::string_view::npos ? dropped : dropped.substr(slash + 1)};

    struct stat status;
    if(lstat(std::string{dropped}.c_str(), &status) != 0) return;
    if(S_ISLNK(status.st_mode)) {
        Warning{} << "Not copying the link" << dropped << Debug::nospace << ": links are not followed";
        return;
    }
    if(S_ISDIR(status.st_mode) && ConfinedFolder{dropped}.contains(targetFolder)) {
        Warning{} << "Not copying" << dropped << "into" << targetFolder << Debug::nospace << ": the folder contains the target";
        return;
    }

    /* Every folder and file is made beneath the target folder: no write goes through a link */
    const ConfinedFolder into{targetFolder};
    std::vector<std::string> items{first};
    for(std::size_t i = 0; i < items.size(); ++i) {
        progress.total.store(int(std::min<std::size_t>(items.size(), INT_MAX)), std::memory_order_relaxed);
        const std::string relative = items[i];
        const std::string source = Path::join(sourceFolder, relative);
        const std::string target = Path::join(targetFolder, relative);
        if(lstat(source.c_str(), &status) != 0) {
            /* Gone meanwhile: passed over */
        } else if(S_ISLNK(status.st_mode)) {
            copyLink(source, target, std::string{dropped}, dropped);
        } else if(S_ISDIR(status.st_mode)) {
            if(!into.createFolders(target)) {
                Warning{} << "Not copying" << source << "into" << target << Debug::nospace << ": it is no folder";
            } else {
                std::optional<std::vector<std::string>> names;
                {
                    Error quiet{nullptr};
                    names = Path::list(source, Path::ListFlag::SkipDotAndDotDot);
                }
                if(!names) Warning{} << "Skipping contents of" << source;
                else for(const std::string& name: *names) items.push_back(relative + "/" + name);
            }
        } else if(S_ISREG(status.st_mode)) {
            /* A file that cannot be copied is passed over */
            copyFileReplacing(source, into, target);
        }
        progress.done.fetch_add(1, std::memory_order_relaxed);
    }
}

}

void ProjectBrowser::addJob(int id) {
    std::lock_guard<std::mutex> lock{_jobsMutex};
    _jobIds.push_back(id);
}

std::vector<int> ProjectBrowser::jobIds() {
    std::lock_guard<std::mutex> lock{_jobsMutex};
    return _jobIds;
}

bool ProjectBrowser::loadThumbnails(JobSystem& jobs, int jobId, const std::vector<std::string>& paths) {
    /* Entries that are no images must not fill the log */
    Warning quietWarnings{nullptr};
    Error quietErrors{nullptr};
    std::unique_ptr<Trade::AbstractImporter> importer = PluginRegistry::instantiateImporter("AnyImageImporter");
    if(!importer) return true;

    for(const std::string& path: paths) {
        if(jobs.isCancelRequested(jobId)) return false;
        const std::optional<std::vector<char>> bytes = readThumbnailSource(path);
        if(jobs.isCancelRequested(jobId)) return false;
        if(bytes && importer->openData(*bytes) && importer->image2DCount() != 0) {
            std::optional<Trade::ImageData2D> image = importer->image2D(0, 0);
            if(jobs.isCancelRequested(jobId)) return false;
            std::optional<std::vector<char>> pixels;
            if(image && !image->isCompressed()) pixels = toRgba8(*image);
            if(pixels) {
                const Vector2i size = image->size();
                const int followUp = jobs.dispatch([this, path, size, pixels = std::move(*pixels)](JobSystem& system, int id) {
                    if(!system.isCancelRequested(id) && _thumbnails)
                        _thumbnails->setThumbnail(path, ImageView2D{PixelFormat::RGBA8Unorm, size, std::span<const char>{pixels}});
                    return true;
                }, {}, JobFlag::MainThread|JobFlag::LowPriority);
                addJob(followUp);
            }
        }
        importer->close();
    }
    return true;
}

void ProjectBrowser::unpackArchive(std::string_view path) {
    constexpr std::string_view Suffix = ".unitypackage";
    if(path.size() < Suffix.size() || path.substr(path.size() - Suffix.size()) != Suffix) return;

    Progress& progress = *_editor->_progresses.emplace_back(std::make_unique<Progress>("Loading archive"));
    progress.total = 1;
    const int id = _editor->_jobSystem->dispatch([path = std::string{path}, reference = ProgressReference{progress}](JobSystem& jobs, int jobId) {
        Progress& progress = *reference;
        /* 1. */
        const MappedFile archive{path};
        if(!archive.valid()) {
            Error{} << "Unable to read archive file:" << path;
            return false;
        }
        /* 2. */
        progress.title = "Unpacking archive";
        progress.total = int(std::min<std::size_t>(archive.bytes().size(), INT_MAX));
        progress.done.fetch_add(1, std::memory_order_relaxed);
        const std::string targetFolder = path.substr(0, path.rfind('/') == std::string::npos ? 0 : path.rfind('/'));
        /* 3. */
        if(jobs.isCancelRequested(jobId)) return false;
        /* 4. */
        const std::optional<std::vector<char>> data = inflatePackage(archive.bytes(), path, MaxInflatedArchiveSize, progress);
        if(!data) return false;
        /* 5. */
        progress.title = "Writing files";
        progress.total = int(std::min<std::size_t>(data->size(), INT_MAX));
        progress.done.fetch_add(1, std::memory_order_relaxed);
        /* 6. to 9. */
        const std::size_t position = extractPackage(*data, targetFolder.empty() ? std::string{"."} : targetFolder);
        progress.done.fetch_add(int(std::min<std::size_t>(position, INT_MAX)), std::memory_order_relaxed);
        return true;
    }, {}, {});
    addJob(id);
}

void ProjectBrowser::acceptExternalFileDrop(std::string_view folder) {
    const ImGuiPayload* const payload = ImGui::AcceptDragDropPayload("DND_FILES");
    if(!payload || !_currentFolder) return;
    /* NUL-terminated paths back to back, up to the first empty one or the payload's end */
    std::vector<std::string> paths;
    const std::string_view bytes{static_cast<const char*>(payload->Data), std::size_t(std::max(payload->DataSize, 0))};
    for(std::size_t start = 0; start < bytes.size(); ) {
        const std::size_t end = std::min(bytes.find('\0', start), bytes.size());
        if(end == start) break;
        paths.emplace_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    copyDroppedFiles(std::move(paths), folder);
    /* Once the drop target that delivered it has ended */
    defer([] { ImGui::ClearDragDrop(); });
}

void ProjectBrowser::copyDroppedFiles(std::vector<std::string> paths, std::string_view folder) {
    Progress& progress = *_editor->_progresses.emplace_back(std::make_unique<Progress>("Copying files"));
    progress.total = 1;
    const int id = _editor->_jobSystem->dispatch([this, paths = std::move(paths), target = std::string{folder},
        reference = ProgressReference{progress}](JobSystem& jobs, int)
    {
        for(const std::string& path: paths) copyDroppedPath(path, target, *reference);
        /* The browser is refreshed on the main thread */
        addJob(jobs.dispatch([this](JobSystem& system, int id) {
            if(!system.isCancelRequested(id)) refreshCurrentFolder();
            return true;
        }, {}, JobFlag::MainThread));
        return true;
    }, {}, {});
    addJob(id);
}

void ProjectBrowser::setupUpdateOnFileChange() {
    FileWatch& fileWatch = *_editor->_fileWatch;
    if(_watchId != -1) fileWatch.remove(_watchId);
    _watchId = fileWatch.watch(_root->path, [this](std::string_view path, FileWatch::Event) { onFileChange(path); });
    _watchIds.push_back(_watchId);
}

void ProjectBrowser::watchCurrentFolder() {
    if(!_currentFolder || _currentFolder->path == _folderWatchPath) return;
    FileWatch& fileWatch = *_editor->_fileWatch;
    if(_folderWatchId != -1) fileWatch.remove(_folderWatchId);
    _folderWatchId = -1;
    _folderWatchPath = _currentFolder->path;
    /* The project root's own watch sees its entries */
    if(_currentFolder == _root.get()) return;
    {
        Error quiet{nullptr};
        _folderWatchId = fileWatch.watch(_folderWatchPath, [this](std::string_view path, FileWatch::Event) { onFileChange(path); });
    }
    _watchIds.push_back(_folderWatchId);
}

void ProjectBrowser::onFileChange(std::string_view path) {
    if(!_currentFolder) return;
    const std::size_t slash = path.rfind('/');
    const std::string_view folder = slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if(folder == _currentFolder->path) refreshCurrentFolder();
    else if(name.find('.') == std::string_view::npos) cacheSubdirs(*_currentFolder);
}

void ProjectBrowser::deinit() {
    if(!_editor) return;
    JobSystem& jobs = *_editor->_jobSystem;
    /* Jobs add follow-ups while they are awaited */
    for(;;) {
        std::vector<int> ids;
        {
            std::lock_guard<std::mutex> lock{_jobsMutex};
            ids.swap(_jobIds);
        }
        if(ids.empty()) break;
        for(const int id: ids) jobs.cancel(id);
        for(const int id: ids) jobs.waitForTermination(id);
    }
    _thumbnailJob = 0;
    FileWatch& fileWatch = *_editor->_fileWatch;
    for(const int id: _watchIds) fileWatch.remove(id);
    _watchIds.clear();
    _watchId = -1;
    _folderWatchId = -1;
    _folderWatchPath.clear();
}

}
