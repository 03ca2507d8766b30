#pragma once
// The files of one folder -- a project's root, a deploy folder -- opened beneath it: every file
// the editor reads or writes for a project goes through here. A path is resolved by the kernel
// from a descriptor of the folder (openat2 with RESOLVE_BENEATH), so no link, ".." or folder
// swapped for a link midway leads out of it; a link that stays inside is followed. Only regular
// files are read (the open never blocks on a FIFO or a device); a write creates a new file in a
// folder opened beneath the root and renames it into place, so a link at the target is replaced,
// never followed; a removal never follows a link; new folders are never links.
//
// Paths are relative to the folder, or absolute and lexically below it (below the folder as
// given or below its real path). Every error names the path as the caller gave it.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "LumaraEditor/Data/FileText.h"

namespace LumaraEngine {

class ConfinedFolder {
public:
    // The open of every path of the layer, for a caller that keeps the folder's descriptor itself
    // (the preview server): opens `relative` (relative, lexically inside: no leading "/" or "..")
    // beneath the folder open as `folderFd`, whose path is `folder`, with the open(2) `flags`
    // (no O_CREAT). The kernel refuses a path that leaves the folder on the way (openat2 with
    // RESOLVE_BENEATH); a link it refuses as such (an absolute one, or one out and back in) is
    // taken by its real path when that lies in the folder's. The descriptor, or -1 with errno set
    // (EXDEV for a path that leads out).
    static int openBeneath(int folderFd, const std::string& folder, const std::string& relative, std::uint64_t flags);

    // What a path names, opened beneath the folder.
    enum class Kind {
        Missing, // nothing, or a link that leads nowhere
        File,    // a regular file
        Folder,
        Special, // a FIFO, a socket or a device
        Outside, // it leads out of the folder (or cannot be looked at)
    };

    // Opens the folder `root` (its own links followed: the folder itself is the caller's
    // choice). `isOpen()` tells whether that worked.
    explicit ConfinedFolder(std::string_view root);
    ~ConfinedFolder();
    ConfinedFolder(ConfinedFolder&& other) noexcept;
    ConfinedFolder& operator=(ConfinedFolder&& other) noexcept;
    ConfinedFolder(const ConfinedFolder&) = delete;
    ConfinedFolder& operator=(const ConfinedFolder&) = delete;

    bool isOpen() const { return _fd != -1; }
    // The folder as given, made absolute, and its real path (empty when it could not be opened).
    const std::string& root() const { return _root; }
    const std::string& realRoot() const { return _realRoot; }

    // Whether `path` (absolute, or relative to the working directory), every link followed as far
    // as it exists, is the folder or lies below it. A sibling whose name merely starts with the
    // folder's ("<root>2", "<root>-backup") is not below it. False when the folder is not open or
    // a link on the way leads nowhere.
    bool contains(std::string_view path) const;

    // What `path` names, links followed beneath the folder; Outside for a link that leads out.
    Kind kind(std::string_view path) const;

    // Whether anything is at `path` beneath the folder: a link there counts itself, whether it
    // leads anywhere or not (a link that leads nowhere is Missing to kind()).
    bool hasEntry(std::string_view path) const;

    // Opens the regular file `path` for reading beneath the folder without blocking on what it
    // names; its descriptor (blocking, close-on-exec), or -1 with the reason in `error`: "cannot
    // open <path>: <reason>", "<path> leads out of <root>" or "<path> is not a file".
    int openForReading(std::string_view path, std::string* error = nullptr) const;

    // The whole content of the regular file `path` opened as above; nothing, with the reason in
    // `error`, when it cannot be read or holds more than `maxSize` bytes ("<path> is larger than
    // <maxSize> bytes").
    std::optional<std::string> readText(std::string_view path, std::string* error = nullptr,
        std::size_t maxSize = std::numeric_limits<std::size_t>::max()) const;
    std::optional<std::vector<char>> readBytes(std::string_view path, std::string* error = nullptr,
        std::size_t maxSize = std::numeric_limits<std::size_t>::max()) const;
    // As readBytes() into a container of unsigned bytes, for readers that take those. errno is
    // EXDEV when the path leads out of the folder.
    std::optional<std::vector<unsigned char>> readUnsignedBytes(std::string_view path, std::string* error = nullptr,
        std::size_t maxSize = std::numeric_limits<std::size_t>::max()) const;

    // The names of the entries of the folder `path` (opened beneath the root), sorted, without
    // "." and ".."; nothing, with the reason in `error`, when it cannot be listed.
    std::optional<std::vector<std::string>> list(std::string_view path, std::string* error = nullptr) const;

    // Writes the pieces back to back as the whole content of the file `path`: a new file in the
    // folder of `path` (opened beneath the root; it must exist) renamed over `path` as
    // replaceFileAt() does, synced unless `flags` has NoSync. A link at `path` is replaced, never
    // followed, with a warning naming it ("Replaced the link <path> with a file instead of writing
    // where it leads"); with FollowLinks a link whose file lies beneath the root has that file
    // written instead (a link that leads out or nowhere is still replaced). False, with the reason
    // in `error`, when a step failed; the target is then untouched.
    bool writeFile(std::string_view path, std::initializer_list<std::span<const char>> parts,
        std::string* error = nullptr, AtomicWriteFlags flags = {}) const;
    bool writeFile(std::string_view path, std::string_view text, std::string* error = nullptr,
        AtomicWriteFlags flags = {}) const;

    // As writeFile() with the rest of the file open as `sourceFd` (read from its current offset,
    // `sourceName` naming it in messages) as the content and, when it is a regular file, its
    // permission bits.
    bool writeFrom(int sourceFd, std::string_view sourceName, std::string_view path, std::string* error = nullptr,
        AtomicWriteFlags flags = {}) const;

    // Copies the regular file `from` (anywhere: the editor's own files; opened as
    // openRegularFile() opens it) to `path` as writeFile() writes.
    bool copyIn(const std::string& from, std::string_view path, std::string* error = nullptr,
        AtomicWriteFlags flags = {}) const;

    // Copies the folder `from` (anywhere: the editor's own files; its links followed) with
    // everything below it into the folder `path`, made as createFolders() makes it, each file as
    // copyIn() writes it (not synced). Stops at the first failure, with the reason in `error`.
    bool copyFolderIn(const std::string& from, std::string_view path, std::string* error = nullptr) const;

    // Makes the folder `path` and the missing folders above it beneath the root. A link among
    // them is refused ("<path> is a link"), or with `replaceLinks` removed itself (wherever it
    // leads) and a folder made in its place; anything else that is no folder is refused.
    bool createFolders(std::string_view path, std::string* error = nullptr, bool replaceLinks = false) const;

    // Makes the new folder `path` in its folder (which must exist beneath the root); fails when
    // anything is at `path` already, a link included ("<path> exists"), so the folder is the
    // caller's own.
    bool createNewFolder(std::string_view path, std::string* error = nullptr) const;

    // Removes the temporary files and folders of `name` (see temporaryName()) in the folder
    // itself that a writer killed midway left (older than this process).
    void removeStaleTemporaries(std::string_view name) const;

    // Removes the file, link or folder `path` with everything below it, following no link (a link
    // is removed itself). The folder itself cannot be removed. True when nothing is left there.
    bool removeRecursive(std::string_view path, std::string* error = nullptr) const;

    // Renames `from` to `to` (both beneath the folder), replacing whatever entry is at `to` (a
    // link itself, with the warning of writeFile(); an empty folder) as rename(2) does.
    bool rename(std::string_view from, std::string_view to, std::string* error = nullptr) const;

private:
    struct Parent;

    std::optional<std::string> relative(std::string_view path, std::string* error) const;
    int openBeneath(const std::string& relative, std::uint64_t flags, std::string_view path, std::string* error) const;
    std::optional<Parent> openParent(std::string_view path, std::string* error) const;
    bool replace(std::string_view path, std::string* error, AtomicWriteFlags flags, const FileFiller& fill) const;
    template<class Container> std::optional<Container> read(std::string_view path, std::string* error,
        std::size_t maxSize) const;

    int _fd = -1;
    std::string _root;
    std::string _realRoot;
};

}
