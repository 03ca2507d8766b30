#pragma once
// `AbstractJavaScripting`: what the editor object calls of its JavaScript runtime (Node.js), which
// bundles the project's scripts, reads the metadata of their components and runs editor plug-ins.
// The editor creates it at start, spins its event loop and rebuilds its bundle once per frame
// after a project has loaded. The JavaScript library's `JavaScripting` implements it (and is
// reached with `JavaScripting::of(editor)` by the libraries that need more of it). Main thread only.

#include <cstdint>
#include <string_view>

namespace LumaraEngine {

class FileWatch;

class AbstractJavaScripting {
public:
    virtual ~AbstractJavaScripting() = default;

    // Sets Node.js's working folder (the project root after a load).
    virtual void setWorkingDirectory(std::string_view path) = 0;
    // Watches every script of the project with `fileWatch`, which must outlive the runtime.
    virtual void startWatching(FileWatch& fileWatch) = 0;
    // Runs the Node.js event loop once without blocking.
    virtual void spinJs() = 0;
    // When `force` is set or the script set changed, rebuilds the editor bundle and re-reads the
    // component metadata. True when nothing had to be done or the rebuild succeeded.
    virtual bool update(bool force) = 0;
    // Whether the script set changed since the last editor bundle: a watched script was added,
    // changed or removed, or scripts were added or removed through the runtime's path calls.
    virtual bool hasPendingChanges() const = 0;
    // Re-reads the project's npm dependencies from the package.json at `path` (import manager).
    virtual void parseDependencies(std::string_view path) = 0;
    // Lines the runtime's log (its scripts' output) received so far; 0 for a runtime without one.
    virtual std::uint64_t logLineCount() const { return 0; }
};

}
