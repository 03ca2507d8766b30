/*
 * Turns inotify events into callbacks for watched files and folders. A file is watched through its
 * parent folder, and watches on the same folder share one kernel descriptor, counted in
 * `_folders`. readEvents() drains the kernel queue and report() turns events into entries of
 * `_pending`; callbacks run in update(), so nothing is delivered until the owner calls it.
 * `_released` marks descriptors given up here until the kernel confirms it.
 */
#include "LumaraEditor/Utils/FileWatch.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/inotify.h>
#include <unistd.h>

#include "Base/Debug.h"

namespace LumaraEngine {

namespace {

// IN_MODIFY is needed beside IN_CLOSE_WRITE to tell whether a closed file was really written.
// IN_ONLYDIR makes adding a watch fail on anything but a folder.
constexpr std::uint32_t FolderMask = IN_CREATE|IN_DELETE|IN_MODIFY|IN_CLOSE_WRITE|IN_MOVED_FROM|
    IN_MOVED_TO|IN_DELETE_SELF|IN_MOVE_SELF|IN_ONLYDIR|IN_EXCL_UNLINK;

// Watches compare paths as text, so they need one spelling: "/a/b/../c/" becomes "/a/c". The root
// keeps its slash, and symbolic links are not resolved.
std::string normalized(std::string_view path) {
    std::error_code error;
    std::string out = std::filesystem::absolute(std::filesystem::path{path}, error).lexically_normal().string();
    while(out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

std::string joined(std::string_view folder, std::string_view name) {
    std::string out{folder};
    if(out.empty() || out.back() != '/') out += '/';
    out += name;
    return out;
}

}

// The queue must not block, because readEvents() reads until nothing is left.
FileWatch::FileWatch(): _fd{inotify_init1(IN_NONBLOCK|IN_CLOEXEC)} {
    if(_fd < 0) Error{} << "FileWatch: cannot create the change queue:" << std::strerror(errno);
}

FileWatch::~FileWatch() {
    if(_fd >= 0) close(_fd);
}

int FileWatch::watch(std::string_view path, Callback&& callback) {
    const std::string absolutePath = normalized(path);
    if(_fd < 0) {
        Error{} << "FileWatch::watch(): cannot watch" << absolutePath << Debug::nospace << ": no change queue";
        return 0;
    }
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(absolutePath, error);
    if(!std::filesystem::exists(status)) {
        Error{} << "FileWatch::watch(): cannot watch" << absolutePath << Debug::nospace << ": it does not exist";
        return 0;
    }
    const bool isFolder = std::filesystem::is_directory(status);
    std::string folder = isFolder ? absolutePath : std::filesystem::path{absolutePath}.parent_path().string();

    /* Changes that happened before this call belong to the watches that existed then */
    readEvents();
    // For a folder already watched the kernel returns the same descriptor, so the count goes up
    // and the path of the first watch is kept.
    const int descriptor = inotify_add_watch(_fd, folder.c_str(), FolderMask);
    if(descriptor < 0) {
        Error{} << "FileWatch::watch(): cannot watch" << absolutePath << Debug::nospace << ":" << std::strerror(errno);
        return 0;
    }
    // The descriptor is in use again; a leftover mark would make a later IN_IGNORED for it pass
    // unnoticed.
    _released.erase(descriptor);
    Folder& watched = _folders[descriptor];
    if(watched.watches++ == 0) watched.path = folder;

    const int id = _nextId++;
    _watches.emplace(id, Watch{absolutePath, std::move(folder), isFolder, descriptor,
        std::make_shared<Callback>(std::move(callback))});
    return id;
}

void FileWatch::remove(int id) {
    const auto found = _watches.find(id);
    if(found == _watches.end()) return;
    /* Read what the kernel has queued so far, so that none of it reaches this watch later */
    readEvents();
    std::erase_if(_pending, [id](const Pending& pending) { return pending.id == id; });
    // The descriptor is -1 when the folder was lost earlier, perhaps in the read just above.
    if(found->second.descriptor >= 0) release(found->second.descriptor);
    _watches.erase(found);
}

// Gives up one use of the folder; only the last one ends the kernel's watch.
void FileWatch::release(int descriptor) {
    const auto folder = _folders.find(descriptor);
    if(folder == _folders.end() || --folder->second.watches > 0) return;
    inotify_rm_watch(_fd, descriptor);
    _folders.erase(folder);
    _released.insert(descriptor);
}

// The watches stay registered, so their ids still work in remove(), but with -1 they match no
// further event.
void FileWatch::forgetFolder(int descriptor) {
    _folders.erase(descriptor);
    for(auto& [id, watch]: _watches)
        if(watch.descriptor == descriptor) watch.descriptor = -1;
}

void FileWatch::update() {
    readEvents();
    std::vector<Pending> batch;
    // Callbacks may call watch() or remove(), which change `_pending`; the loop runs over a list
    // they cannot touch.
    batch.swap(_pending);
    const Pending* previous = nullptr;
    for(const Pending& pending: batch) {
        /* Several kernel events of one change (a write in many chunks) are reported once */
        if(previous && previous->id == pending.id && previous->event == pending.event && previous->path == pending.path)
            continue;
        previous = &pending;
        // Looked up per entry, because an earlier callback in this batch may have removed the
        // watch.
        const auto found = _watches.find(pending.id);
        if(found == _watches.end()) continue;
        /* The callback may remove its own watch; keep it alive until it returns */
        const std::shared_ptr<Callback> callback = found->second.callback;
        ++_delivered;
        (*callback)(pending.path, pending.event);
    }
}

void FileWatch::readEvents() {
    if(_fd < 0) return;
    alignas(inotify_event) char buffer[16384];
    for(;;) {
        const ssize_t size = read(_fd, buffer, sizeof(buffer));
        // An interrupted read is repeated; any other error, including an empty queue, ends the
        // loop.
        if(size <= 0) {
            if(size < 0 && errno == EINTR) continue;
            break;
        }
        for(ssize_t offset = 0; offset < size;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            // The name's length varies from event to event. The offset moves on before any
            // `continue` below, or the loop would stay on one event.
            offset += ssize_t(sizeof(inotify_event) + event->len);

            if(event->mask & IN_Q_OVERFLOW) {
                Warning{} << "FileWatch: changes were lost, the change queue overflowed";
                continue;
            }
            if(event->mask & IN_IGNORED) {
                /* The kernel dropped the watch: removed here, or its folder is gone */
                if(!_released.erase(event->wd)) forgetFolder(event->wd);
                continue;
            }
            const auto folder = _folders.find(event->wd);
            if(folder == _folders.end()) continue;
            const std::string_view name = event->len ? std::string_view{event->name} : std::string_view{};
            const std::string path = joined(folder->second.path, name);

            if(event->mask & IN_CREATE) report(event->wd, name, Created, false);
            // Writing is only noted here and reported on closing: two writes and a close give one
            // Modified, while opening for writing and closing untouched gives none.
            if(event->mask & IN_MODIFY) _written.insert(path);
            if((event->mask & IN_CLOSE_WRITE) && _written.erase(path)) report(event->wd, name, Modified, false);
            if(event->mask & IN_MOVED_FROM) {
                _written.erase(path);
                report(event->wd, name, MovedFrom, false);
            }
            if(event->mask & IN_MOVED_TO) report(event->wd, name, MovedTo, false);
            if(event->mask & IN_DELETE) {
                // Without this, a new file under the same path would inherit the mark.
                _written.erase(path);
                report(event->wd, name, Deleted, false);
            }
            if(event->mask & (IN_DELETE_SELF|IN_MOVE_SELF)) {
                report(event->wd, {}, event->mask & IN_DELETE_SELF ? Deleted : MovedFrom, true);
                /* A moved folder would report changes under its old path; stop watching it */
                if(event->mask & IN_MOVE_SELF) {
                    inotify_rm_watch(_fd, event->wd);
                    _released.insert(event->wd);
                    // Must follow report(), which finds the watches by the descriptor that is
                    // reset here.
                    forgetFolder(event->wd);
                }
            }
        }
    }
}

// A folder watch gets the event under the entry's path, a file watch only when the name is its
// own.
void FileWatch::report(int descriptor, std::string_view name, Event event, bool self) {
    for(const auto& [id, watch]: _watches) {
        if(watch.descriptor != descriptor) continue;
        if(self) {
            /* The watched folder, or the folder of a watched file, went away */
            _pending.push_back({id, watch.path, event});
        } else if(watch.isFolder) {
            _pending.push_back({id, joined(watch.path, name), event});
        } else if(std::filesystem::path{watch.path}.filename() == name) {
            _pending.push_back({id, watch.path, event});
        }
    }
}

}
