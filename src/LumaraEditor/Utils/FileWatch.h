#pragma once
// `FileWatch`: tells the editor about changes to files and folders on disk (scripts, shaders,
// imported files, the project root, deploy folders). Changes are collected by the kernel (inotify)
// and delivered in `update()`, which the editor calls once per frame on the main thread, so the
// callbacks run on the caller's thread and may touch editor state freely.
//
// A watched folder reports changes of its direct entries (not of deeper levels) and its own
// deletion or move. A watched file reports its own changes, also when it is replaced by a rename
// (as editors save) or deleted and created again. Every event carries the full path of the item.
// "Modified" is reported when a file that was written to is closed, once per save.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Base/Function.h"

namespace LumaraEngine {

class FileWatch {
public:
    // What happened to the item at the reported path. Created, Modified and MovedTo mean it exists
    // now; Deleted and MovedFrom that it is gone.
    enum Event: std::uint8_t {
        Created = 0,
        Deleted = 1,
        Modified = 2,
        MovedFrom = 3, // moved away; the path is the old one
        MovedTo = 4,   // moved here; the path is the new one
    };

    // Called with the full path of the changed item (valid during the call) and the event.
    using Callback = Function<void(std::string_view path, Event event)>;

    // Creates the kernel watch queue; when that fails every `watch()` fails.
    FileWatch();
    ~FileWatch();

    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // Watches the file or folder at `path` (made absolute) and returns the watch id, a positive
    // number; 0, with an error printed, when the path does not exist or cannot be watched.
    int watch(std::string_view path, Callback&& callback);

    // Ends watch `id`; no event is delivered to it afterwards, also none that happened before.
    // Ids that are not watched (0, -1, removed ones) are ignored. May be called from a callback.
    void remove(int id);

    // Delivers the changes that happened since the last call, in the order they happened, each
    // to every watch it concerns. Callbacks may call `watch()` and `remove()`.
    void update();

    // Number of active watches.
    std::size_t watchCount() const { return _watches.size(); }
    // Changes delivered to a callback so far.
    std::uint64_t deliveredCount() const { return _delivered; }

private:
    struct Watch {
        std::string path;   // as reported: the watched file, or the watched folder
        std::string folder; // the folder the kernel watches
        bool isFolder;
        int descriptor;
        std::shared_ptr<Callback> callback;
    };
    struct Folder {
        std::string path;
        int watches = 0;
    };
    struct Pending {
        int id;
        std::string path;
        Event event;
    };

    void readEvents();
    void report(int descriptor, std::string_view name, Event event, bool self);
    void release(int descriptor);
    void forgetFolder(int descriptor);

    int _fd;
    int _nextId = 1;
    std::uint64_t _delivered = 0;
    std::map<int, Watch> _watches;             // by id, so delivery order is stable
    std::unordered_map<int, Folder> _folders;  // by kernel watch descriptor
    std::vector<Pending> _pending;
    std::unordered_set<std::string> _written;  // files written to and not yet closed
    std::unordered_set<int> _released;         // descriptors removed here, until the kernel confirms
};

}
