#pragma once
// `ProjectBrowser`: the "Project Browser" window, a file browser over the open project's folder:
// a tree of its folders on the left and a grid of the current folder's entries (thumbnails or
// icons) on the right, with the file operations the user starts from there (new, rename, delete
// into the trash, templates, moves, object export, unpacking packages, copying dropped files).
// The module library ProjectBrowser.so holds it; its tests draw it headless after `bind()`.
//
// Threads: everything runs on the main thread except the jobs (thumbnails, unpacking, copying),
// which work on copies of what they need; the job-id list is guarded by `_jobsMutex`.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "LumaraEditor/EditorView.h"

struct ImFont;

namespace LumaraEngine {

class JobSystem;
class ThumbnailManager;

class ProjectBrowser: public EditorView {
public:
    // One folder of the tree. Nodes live in their parent's `subdirectories` (the root in the
    // browser) and are discarded when that array is read again.
    struct Directory {
        // A node for `path` below `parent` (null for the root); its name is the path's last
        // component; subdirectories not read yet.
        Directory(std::string path, std::string relativePath, Directory* parent);

        std::string path;
        std::string name;
        std::string relativePath;
        std::vector<Directory> subdirectories;
        Directory* parent = nullptr;
        // 0 while the subdirectories have not been read, 2 once they have been
        std::uint8_t subdirectoryState = 0;
    };

    // One entry of the grid.
    struct File {
        std::string path;
        std::string name;
        const char* icon;
    };

    // A range of grid entries (kind 0, the first and last index clicked) or one folder (kind 1).
    struct Selection {
        enum Kind: std::uint8_t { Files = 0, Folder = 1 };
        Kind kind = Files;
        int first = 0, last = 0;
        Directory* folder = nullptr;

        // The half-open index range from the smaller to one past the larger index.
        std::pair<int, int> fileBounds() const;
    };

    // What a template popup creates.
    enum class TemplateType: std::uint8_t {
        JavaScript = 0,
        TypeScript = 1,
        Shader = 2,
        Plugin = 3,
        None = 255,
    };
    static constexpr const char* TemplateTypeDefaultNames[]{"custom", "custom", "CustomShader", "CustomPlugin"};
    static constexpr const char* TemplateTypeExtensions[]{".js", ".ts", ".frag", ".mjs"};
    static constexpr const char* TemplateTypeResourceNames[]{
        "ComponentTemplate.js", "ComponentTemplate.ts", "ExampleShader.frag", "ExamplePlugin.mjs"};
    static constexpr const char* TemplateTypePopupTitles[]{
        "Create Component", "Create Component", "Create Shader", "Create Plugin"};

    // Package archives that inflate to more than this many bytes are refused before anything is
    // written, so that a small archive cannot exhaust the memory (the progress counters are 32-bit).
    static constexpr std::size_t MaxInflatedArchiveSize = std::size_t{1} << 30;

    // The thumbnail job reads no file larger than this (it reads the folder's images again on
    // every listing); a larger image keeps its icon.
    static constexpr std::size_t MaxThumbnailFileSize = std::size_t{64} << 20;

    ProjectBrowser(HotReload& host, std::string_view plugin);
    ~ProjectBrowser() override;

    // "Project Browser".
    const char* title() const override;
    // The base initialisation, then `bind()` with the application's editor and large font.
    void init(ImGuiContext* context, EditorData* data, LumaraEditorApplication* application) override;
    // Cancels and awaits every job the browser started, then removes every file watch it made.
    void deinit() override;
    // The window (margin 0) with `drawContent()`.
    void draw() override;
    // F2 renames, Delete deletes, Escape cancels renaming and deleting; only while focused.
    void keyPressEvent(KeyEvent& event) override;

    // Binds the browser to an editor without an application (headless frames); `iconFont` draws
    // the grid's icons (the current font when null). Makes the browser's own thumbnail atlas,
    // which needs a current GL context.
    void bind(LumaraEditor& editor, ImFont* iconFont);
    // Everything inside the window: rebuilds the tree when the project root changed, cancels
    // renaming while the window is not focused and draws the two columns.
    void drawContent();

    /* The tree and the grid */

    // Lists `folder` into the grid entries (icons chosen by name) and restarts the thumbnail job.
    // When the entries differ from the last listing, the marks by position (renaming, deleting,
    // a range selection, the last click) are dropped.
    void updateFiles(Directory& folder);
    // Reads the subdirectories of `node` again; a failed listing changes nothing. Pointers into
    // the discarded nodes (current folder, renaming, deleting, selection) are found again by path
    // or reset.
    void cacheSubdirs(Directory& node);
    void dirColumn();
    void drawDirNode(Directory& node, bool root);
    void fileColumn();
    // Draws the thumbnail of `path` (88 × 88 inside 6-pixel margins); false, drawing nothing, when
    // there is none.
    bool thumbnail(std::string_view path);
    // Whether entry `index` is one of the current folder's subdirectories.
    bool isDirectory(int index);
    // The current folder's subdirectory node of entry `index`, or null when none.
    Directory* findDirectoryForFile(int index);
    // The node of the tree at the absolute `path`, reading unread subdirectories on the way; null
    // when the path is not in the tree.
    Directory* findDirectory(std::string_view path);
    // Reads the current folder's subdirectories and entries again.
    void refreshCurrentFolder();

    /* Background work */

    // The thumbnail job's body over `paths`: reads only regular files of at most
    // `MaxThumbnailFileSize` bytes whose name has an image suffix (any case) or whose first bytes
    // are an image's signature, and of the others no more than those first bytes. False when it
    // stopped on a cancel request.
    bool loadThumbnails(JobSystem& jobs, int jobId, const std::vector<std::string>& paths);
    // Starts the unpack job for a path ending in ".unitypackage"; other paths are ignored.
    void unpackArchive(std::string_view path);
    // Inside a drop target: a delivered "DND_FILES" payload starts the copy job into `folder`.
    void acceptExternalFileDrop(std::string_view folder);
    // Starts the copy job of the dropped `paths` into `folder`.
    void copyDroppedFiles(std::vector<std::string> paths, std::string_view folder);
    // Watches the project root (replacing the previous watch).
    void setupUpdateOnFileChange();
    // The ids of the jobs not seen finished yet.
    std::vector<int> jobIds();

    /* File operations */

    void startRenaming();
    void startRenaming(Directory& node);
    void startRenaming(int index);
    // Applies the rename buffer as the new name: a single path component only, never replacing an
    // existing entry (a warning names it).
    void commitRenaming();
    void cancelRenaming();

    void startDeleting();
    void startDeleting(Directory& node);
    void startDeleting(std::pair<int, int> range);
    // Moves the marked folder or entries to the trash.
    void commitDeleting();
    void cancelDeleting();

    // Stores the type and proposes a free name in the template-name buffer; None aborts.
    void startCreatingTemplate(TemplateType type);
    // Writes the template under the typed name into the current folder (never over an existing
    // file); a plug-in's path is appended to the project's plug-in paths.
    void commitCreatingTemplate();
    void cancelCreatingTemplate();

    // Moves `path` into `folder` under its own name, never replacing an existing entry.
    void moveFile(std::string_view path, std::string_view folder);
    // Moves the entries of the range selection into `folder`.
    void moveSelection(std::string_view folder);
    // Writes the object record `key` as "<folder>/<name>.json", never replacing a file.
    void exportObject(std::string_view key, std::string_view folder);

    // Shows the folder that holds the entry or node in the system file browser.
    void openFileBrowser(const File& file);
    void openFileBrowser(Directory& node);

    /* State */

    std::unique_ptr<Directory> _root;
    Directory* _currentFolder = nullptr;
    Directory* _renamingFolder = nullptr;
    int _renamingIndex = -1;
    Directory* _deletingFolder = nullptr;
    std::pair<int, int> _deletingRange{0, 0};
    TemplateType _creatingTemplate = TemplateType::None;
    bool _hasSelection = false;
    Selection _selection;
    int _lastClicked = -1;
    bool _showDirectories = true;
    bool _showHidden = false;
    std::vector<File> _files;
    char _renameBuffer[128]{};
    char _searchBuffer[128]{};
    char _templateNameBuffer[128]{};
    std::unique_ptr<ThumbnailManager> _thumbnails;
    int _thumbnailJob = 0;
    int _watchId = -1;
    std::vector<int> _watchIds;

private:
    friend struct ProjectBrowserAccess;

    void addJob(int id);
    // Drops the selection and every mark that refers to an entry index.
    void dropSelection();
    // The root node rebuilt for the project root, with the grid, thumbnails and watch.
    void resetTree(const std::string& projectRoot);
    // Node `candidate` lies below `ancestor` or is it.
    static bool isWithin(const Directory* candidate, const Directory& ancestor);
    // The tree's and the grid's context menus.
    void drawDirContextMenu();
    void drawColumnContextMenu();
    void drawEntryContextMenu(int index, ImVec2 itemSpacing);
    void drawConfirmDeletePopup();
    void drawTemplatePopup();
    void drawGrid();
    void openEntry(int index);
    // Creates "new-folder" (or the next free "new-folder-N") in the current folder; its path.
    std::string makeNewFolder();
    // Drop target on the item drawn last: moves, exports and dropped files into `folder`.
    void acceptMoves(std::string_view folder);
    void onFileChange(std::string_view path);
    // Watches the current folder too when it is not the root (a watch sees its folder's entries).
    void watchCurrentFolder();

    // Runs what the drawing asked for once the frame's tree and grid are drawn, so that no node
    // or entry is discarded while it is being drawn.
    void defer(std::function<void()> action) { _deferred.push_back(std::move(action)); }
    void runDeferred();

    LumaraEditor* _editor = nullptr;
    ImFont* _iconFont = nullptr;
    std::vector<std::function<void()>> _deferred;
    std::mutex _jobsMutex;
    std::vector<int> _jobIds;
    int _openIndex = -1;
    int _folderWatchId = -1;
    std::string _folderWatchPath;
};

}
