/* The project browser's window: the folder tree, the grid of the current folder, navigation,
   selection, menus and drag and drop. The background jobs are in ProjectBrowserJobs.cpp, the file
   operations in ProjectBrowserFileOperations.cpp. */

#include "ProjectBrowser.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include <imgui.h>
#include <imgui_internal.h>

#include "Base/Debug.h"
#include "Base/Format.h"
#include "ProjectBrowserIcons.h"
#include "LumaraEditor/Data/PathListing.h"
#include "LumaraEditor/Data/ProjectData.h"
#include "LumaraEditor/Data/SystemOpen.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/LumaraEditorApplication.h"
#include "LumaraEditor/ThumbnailManager.h"
#include "LumaraEditor/Tools/FileImports.h"
#include "LumaraEditor/Ui.h"
#include "LumaraEditor/Utils/Utils.h"
#include "LumaraEngine/JobSystem/JobSystem.h"
#include "LumaraEngine/Path.h"

namespace LumaraEngine {

namespace Icons = ProjectBrowserIcons;

namespace {

// Columns stand 105 apart and a cell is 100 wide, which leaves a gap of 5; rows follow each other
// by `CellSize`, without a gap.
constexpr float CellPitch = 105.0f;
constexpr float CellSize = 100.0f;
// Together with a margin on both sides the image fills a cell: 6 + 88 + 6 = 100.
constexpr float ThumbnailSize = 88.0f;
constexpr float ThumbnailMargin = 6.0f;
/* The search field gives way to the switches beside it down to this width */
constexpr float MinSearchWidth = 120.0f;

/* GLFW key codes */
constexpr int KeyEscape = 256;
constexpr int KeyDelete = 261;
constexpr int KeyF2 = 291;

// Trailing slashes do not count: "/a/b//" gives "b". For "/" alone the result is empty.
std::string lastComponent(std::string_view path) {
    while(path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    return std::string{slash == std::string_view::npos ? path : path.substr(slash + 1)};
}

/* The lower-cased extension of an entry name; none for "." and ".." and for names whose only dot
   starts them */
std::string entryExtension(std::string_view name) {
    // Only the last dot is looked at: ".gitignore" has no extension, while ".a.txt" has one.
    const std::size_t dot = name.rfind('.');
    if(name == "." || name == ".." || dot == std::string_view::npos || dot == 0) return {};
    return Utils::lowerExtension(name);
}

// The disk is asked only about names without an extension, so ordinary files cost no lookup. The
// returned pointer also serves as the entry's kind: the grid and the entry menu compare it with
// `Icons::Folder`.
const char* iconFor(std::string_view name, const std::string& path) {
    const std::string extension = entryExtension(name);
    if(extension.empty() && Path::isDirectory(path)) return Icons::Folder;
    if(!extension.empty() && isScenePath(extension)) return Icons::Scene;
    if(extension == ".ogg" || extension == ".wav") return Icons::Audio;
    if(extension == ".js" || extension == ".ts") return Icons::Code;
    if(!extension.empty() && isImagePath(extension)) return Icons::Image;
    if(!extension.empty() && isFontPath(extension)) return Icons::Font;
    if(extension == ".ini") return Icons::Settings;
    return Icons::File;
}

std::string iconLabel(const char* icon, std::string_view text) {
    return format("{} {}", icon, text);
}

}

ProjectBrowser::Directory::Directory(std::string path, std::string relativePath, Directory* parent):
    path{std::move(path)}, relativePath{std::move(relativePath)}, parent{parent}
{
    // Reads the member, since the parameter of the same name has already been moved from.
    name = lastComponent(this->path);
}

// A half-open range whatever the direction of the selection: `first` is the cell where it began
// and `last` may lie before it. First 5 and last 2 give {2, 6}.
std::pair<int, int> ProjectBrowser::Selection::fileBounds() const {
    return {std::min(first, last), std::max(first, last) + 1};
}

ProjectBrowser::ProjectBrowser(HotReload& host, std::string_view plugin): EditorView{host, plugin} {}

ProjectBrowser::~ProjectBrowser() {
    deinit();
}

const char* ProjectBrowser::title() const { return "Project Browser"; }

void ProjectBrowser::init(ImGuiContext* context, EditorData* data, LumaraEditorApplication* app) {
    EditorView::init(context, data, app);
    bind(*app->_editor, app->_largeFont);
}

void ProjectBrowser::bind(LumaraEditor& editor, ImFont* iconFont) {
    _editor = &editor;
    editorData = &editor._editorData;
    _iconFont = iconFont;
    // Created once, so binding again keeps the thumbnails already there.
    if(!_thumbnails) _thumbnails = std::make_unique<ThumbnailManager>();
}

void ProjectBrowser::draw() {
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
    beginWindow(0);
    // The window has taken the zero padding when it began; popping it right away keeps it from the
    // popups and child windows drawn inside.
    ImGui::PopStyleVar();
    drawContent();
    ImGui::End();
}

// Draws one frame in a fixed order: the tree is rebuilt if the project changed, both columns are
// drawn, and then the actions they deferred run. Actions that list folders anew replace `_files`
// and tree nodes, which the drawing loops hold references to, so they have to wait for the end.
void ProjectBrowser::drawContent() {
    /* 1. */
    const std::string& projectRoot = _editor->_editorData.projectData->root();
    /* A project without a folder has nothing to browse */
    if(projectRoot.empty()) return;
    // True in the first frame and whenever the project's folder has changed. After it `_root` is
    // set, which `dirColumn()` relies on.
    if(!_root || _root->path != projectRoot) resetTree(projectRoot);

    /* 2. */
    focused = ImGui::IsWindowFocused(ImGuiFocusedFlags_ChildWindows);
    if(!focused) cancelRenaming();

    /* 3. */
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, {2.0f, 0.0f});
    if(ImGui::BeginTable("ProjectBrowserTable", 2, ImGuiTableFlags_Resizable|ImGuiTableFlags_NoBordersInBodyUntilResize)) {
        ImGui::TableSetupColumn("##directories", ImGuiTableColumnFlags_WidthFixed, 195.0f);
        ImGui::TableSetupColumn("##files", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        dirColumn();
        ImGui::TableSetColumnIndex(1);
        fileColumn();
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    // Outside the table's condition, so deferred actions run even in a frame in which the table is
    // not drawn.
    runDeferred();
}

void ProjectBrowser::runDeferred() {
    /* Actions may defer more actions */
    while(!_deferred.empty()) {
        // The list is taken out before it is run, because an action that defers another would grow
        // the vector being iterated. The new action runs in the next round of the loop, still in
        // this frame.
        std::vector<std::function<void()>> actions = std::move(_deferred);
        _deferred.clear();
        for(auto& action: actions) action();
    }
}

void ProjectBrowser::keyPressEvent(KeyEvent& event) {
    // `focused` is what the last drawn frame found, so keys pressed while another window has the
    // focus do nothing here.
    if(!focused || !_currentFolder) return;
    if(event.key() == KeyF2) startRenaming();
    else if(event.key() == KeyDelete) startDeleting();
    else if(event.key() == KeyEscape) {
        cancelRenaming();
        cancelDeleting();
    }
}

void ProjectBrowser::resetTree(const std::string& projectRoot) {
    if(_thumbnails) _thumbnails->reset();
    // Destroys the old tree, so the pointers into it are redirected or cleared below before the
    // new root is listed. `dropSelection()` takes care of the one inside the selection.
    _root = std::make_unique<Directory>(projectRoot, std::string{}, nullptr);
    _currentFolder = _root.get();
    _renamingFolder = nullptr;
    _renamingIndex = -1;
    _deletingFolder = nullptr;
    _deletingRange = {0, 0};
    dropSelection();
    updateFiles(*_root);
    setupUpdateOnFileChange();
}

void ProjectBrowser::dropSelection() {
    _hasSelection = false;
    _selection = {};
    _lastClicked = -1;
}

void ProjectBrowser::refreshCurrentFolder() {
    if(!_currentFolder) return;
    // Replaces the children of the current folder but not its own node, so `_currentFolder` still
    // points to it. The tree comes first because grid entries are matched against its nodes.
    cacheSubdirs(*_currentFolder);
    if(_currentFolder) updateFiles(*_currentFolder);
}

/* ---------------------------------------------------------------- listing */

void ProjectBrowser::updateFiles(Directory& folder) {
    /* 1. */
    JobSystem& jobs = *_editor->_jobSystem;
    // A job still loading thumbnails for the previous listing would work for cells that are about
    // to go. Before the first listing there is no valid index to ask about.
    if(jobs.isIndexValid(_thumbnailJob) && !jobs.hasEnded(_thumbnailJob)) jobs.cancel(_thumbnailJob);

    /* 2., 3.; a folder that cannot be listed shows nothing, without a message */
    std::vector<std::string> previous;
    previous.reserve(_files.size());
    // The old paths are moved out to be compared with the new listing below; `_files` is cleared
    // before anything could read the emptied strings.
    for(File& file: _files) previous.push_back(std::move(file.path));
    _files.clear();
    const auto add = [&](const std::optional<std::vector<std::string>>& names) {
        if(!names) return;
        for(const std::string& name: *names) {
            std::string path = Path::join(folder.path, name);
            const char* icon = iconFor(name, path);
            _files.push_back({std::move(path), name, icon});
        }
    };
    {
        Error quiet{nullptr};
        // Folders go before files. Unlike the tree's listings these keep "." and "..", and
        // `drawGrid()` decides which dot names appear; ".." is the way up.
        if(_showDirectories) add(Path::list(folder.path, Path::ListFlag::SkipFiles|Path::ListFlag::SkipSpecial));
        add(Path::list(folder.path, Path::ListFlag::SkipDirectories));
    }

    /* The renaming, deleting and selection marks are positions in the grid: once the listing
       differs they may name other entries (a Delete would trash another file than the dialog
       named), so they go */
    if(!std::equal(previous.begin(), previous.end(), _files.begin(), _files.end(),
        [](const std::string& path, const File& file) { return path == file.path; }))
    {
        _renamingIndex = -1;
        _deletingRange = {0, 0};
        _openIndex = -1;
        _lastClicked = -1;
        // A selected folder is held as a tree node and not as a position in the grid, so it stays
        // valid when the listing changes.
        if(_hasSelection && _selection.kind == Selection::Files) dropSelection();
    }

    /* 4. The job works on its own copy of the paths */
    std::vector<std::string> paths;
    paths.reserve(_files.size());
    for(const File& file: _files) paths.push_back(file.path);
    // Runs on another thread while `_files` may be listed anew, hence the captured copy. The low
    // priority lets other jobs go first.
    _thumbnailJob = jobs.dispatch([this, paths = std::move(paths)](JobSystem& system, int id) {
        loadThumbnails(system, id, paths);
        return true;
    }, {}, JobFlag::LowPriority);
    addJob(_thumbnailJob);
    watchCurrentFolder();
}

// A node counts as within itself, and a null candidate is within nothing. Callers that mean
// strictly below have to exclude the ancestor themselves.
bool ProjectBrowser::isWithin(const Directory* candidate, const Directory& ancestor) {
    for(; candidate; candidate = candidate->parent)
        if(candidate == &ancestor) return true;
    return false;
}

// Replaces all children of `node` and thereby destroys the nodes below them, while `node` keeps
// its address. The current, renamed, deleted and selected folders are remembered by path and
// looked up again among the new nodes. References to nodes further down must not be used after a
// call.
void ProjectBrowser::cacheSubdirs(Directory& node) {
    std::optional<std::vector<std::string>> names;
    {
        Error quiet{nullptr};
        names = Path::list(node.path, Path::ListFlag::SkipDotAndDotDot|Path::ListFlag::SkipFiles|Path::ListFlag::SkipSpecial);
    }
    // A folder that cannot be read keeps its old children, so the pointers to them stay valid.
    if(!names) return;

    /* Whatever points below the node is found again by its path after the old nodes are gone */
    const auto pathBelow = [&](const Directory* pointer) -> std::optional<std::string> {
        // A pointer to the node itself needs no rescue, since only its children are replaced.
        if(pointer && pointer != &node && isWithin(pointer, node)) return pointer->path;
        return {};
    };
    const std::optional<std::string> currentPath = pathBelow(_currentFolder);
    const std::optional<std::string> renamingPath = pathBelow(_renamingFolder);
    const std::optional<std::string> deletingPath = pathBelow(_deletingFolder);
    const std::optional<std::string> selectedPath = _hasSelection && _selection.kind == Selection::Folder ?
        pathBelow(_selection.folder) : std::nullopt;

    node.subdirectories.clear();
    node.subdirectories.reserve(names->size());
    for(const std::string& name: *names)
        node.subdirectories.emplace_back(Path::join(node.path, name), Path::join(node.relativePath, name), &node);
    // 2 marks the children as read. It has to be set before the lookups below: `findDirectory()`
    // lists a folder in another state and would append the same children a second time.
    node.subdirectoryState = 2;

    if(currentPath) {
        /* The deepest folder of the old path that still exists */
        _currentFolder = findDirectory(*currentPath);
        // Drops one component at a time. With `node` at "/p" and only "/p/a" left of "/p/a/b/c",
        // it tries "/p/a/b/c" and "/p/a/b" and then finds "/p/a". If that is gone too, "/p" finds
        // the node itself; a path shorter than the node's ends the search there as well.
        for(std::string path = *currentPath; !_currentFolder; ) {
            path = path.substr(0, path.rfind('/'));
            _currentFolder = path.size() < node.path.size() ? &node : findDirectory(path);
        }
    }
    // A folder that is gone leaves null, which ends its renaming or deleting; the delete dialog
    // closes itself once nothing is marked.
    if(renamingPath) _renamingFolder = findDirectory(*renamingPath);
    if(deletingPath) _deletingFolder = findDirectory(*deletingPath);
    if(selectedPath) {
        _selection.folder = findDirectory(*selectedPath);
        if(!_selection.folder) dropSelection();
    }
}

// Walks down from the root and reads unread folders on the way, so a lookup can fill in parts of
// the tree. Null for a path outside the project, for a missing folder and for one below a folder
// that cannot be read. Paths are compared as text and have to be spelled as the tree spells them.
ProjectBrowser::Directory* ProjectBrowser::findDirectory(std::string_view path) {
    if(!_root) return nullptr;
    Directory* node = _root.get();
    if(path == node->path) return node;
    if(!Path::isParentPath(node->path, path)) return nullptr;
    while(node->path != path) {
        if(node->subdirectoryState != 2) {
            /* Reading an unread node discards no node that anything points to */
            Error quiet{nullptr};
            const auto names = Path::list(node->path, Path::ListFlag::SkipDotAndDotDot|Path::ListFlag::SkipFiles|Path::ListFlag::SkipSpecial);
            if(!names) return nullptr;
            for(const std::string& name: *names)
                node->subdirectories.emplace_back(Path::join(node->path, name), Path::join(node->relativePath, name), node);
            node->subdirectoryState = 2;
        }
        Directory* next = nullptr;
        for(Directory& child: node->subdirectories)
            if(child.path == path || Path::isParentPath(child.path, path)) next = &child;
        if(!next) return nullptr;
        node = next;
    }
    return node;
}

bool ProjectBrowser::isDirectory(int index) {
    return findDirectoryForFile(index) != nullptr;
}

// Matches a grid entry with a child of the current folder by its full path. Files have no node,
// and neither have "." and "..", which the tree leaves out; `openEntry()` uses that to recognise
// the way up.
ProjectBrowser::Directory* ProjectBrowser::findDirectoryForFile(int index) {
    if(!_currentFolder || index < 0 || std::size_t(index) >= _files.size()) return nullptr;
    if(_currentFolder->subdirectoryState != 2) cacheSubdirs(*_currentFolder);
    for(Directory& child: _currentFolder->subdirectories)
        if(child.path == _files[std::size_t(index)].path) return &child;
    return nullptr;
}

/* ---------------------------------------------------------------- tree column */

void ProjectBrowser::dirColumn() {
    /* 1. */
    {
        JobSystem& jobs = *_editor->_jobSystem;
        // The lock guards `_jobIds` and is held just for this clean-up, not while the column is
        // drawn.
        std::lock_guard<std::mutex> lock{_jobsMutex};
        std::erase_if(_jobIds, [&](int id) { return jobs.hasEnded(id); });
    }

    /* 2. */
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
    ImGui::BeginChild("Directory Column", {0.0f, 0.0f}, true, ImGuiWindowFlags_MenuBar);
    ImGui::PopStyleVar();
    if(ImGui::BeginMenuBar()) {
        if(_currentFolder) ImGui::TextUnformatted(_currentFolder->relativePath.c_str());
        ImGui::EndMenuBar();
    }

    /* 3. */
    if((_deletingFolder || _deletingRange.first != _deletingRange.second) && !ImGui::IsPopupOpen("Confirm Delete"))
        ImGui::OpenPopup("Confirm Delete");
    // ImGui derives a popup's ID from the window it is opened in, so the dialog is opened here, in
    // the child window that also draws it. Menus and keys only set the mark. The title serves as
    // the ID and has to be the same in `drawTemplatePopup()`.
    if(_creatingTemplate != TemplateType::None) {
        const char* const title = TemplateTypePopupTitles[int(_creatingTemplate)];
        if(!ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    }

    /* 4. */
    drawDirNode(*_root, true);
    drawDirContextMenu();

    /* 5., 6. */
    drawConfirmDeletePopup();
    drawTemplatePopup();
    ImGui::EndChild();
}

void ProjectBrowser::drawConfirmDeletePopup() {
    if(!ImGui::BeginPopupModal("Confirm Delete", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    // `_deletingRange` is half-open, so equal ends mean that no files are marked.
    const int count = _deletingRange.second - _deletingRange.first;
    /* What it asked about is no longer marked (the folder was listed anew, or went away) */
    if(!_deletingFolder && count <= 0) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    if(_deletingFolder)
        ImGui::Text("Are you sure you want to delete\n\"%s\"?", _deletingFolder->path.c_str());
    else if(count == 1 && std::size_t(_deletingRange.first) < _files.size())
        ImGui::Text("Are you sure you want to delete\n\"%s\"?", _files[std::size_t(_deletingRange.first)].name.c_str());
    else
        ImGui::Text("Are you sure you want to delete %d files?", count);
    ImGui::Dummy({10.0f, 10.0f});
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4{0.5f, 0.0f, 0.0f, 1.0f});
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4{0.8f, 0.0f, 0.0f, 1.0f});
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4{0.8f, 0.4f, 0.4f, 1.0f});
    // The result is kept in a variable because the three colours have to be popped before "Cancel"
    // is drawn.
    const bool confirmed = ImGui::Button(iconLabel(Icons::Trash, "Delete").c_str());
    ImGui::PopStyleColor(3);
    ImGui::SameLine();
    if(confirmed) {
        ImGui::CloseCurrentPopup();
        // Runs at the end of the frame, when no drawing loop refers to the entries any more.
        defer([this] { commitDeleting(); });
    } else if(ImGui::Button(iconLabel(Icons::Cancel, "Cancel").c_str()) ||
        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape)))
    {
        ImGui::CloseCurrentPopup();
        // Closing the popup is not enough: as long as something is marked, `dirColumn()` opens it
        // again in the next frame.
        cancelDeleting();
    }
    ImGui::EndPopup();
}

void ProjectBrowser::drawTemplatePopup() {
    if(_creatingTemplate == TemplateType::None) return;
    if(!ImGui::BeginPopupModal(TemplateTypePopupTitles[int(_creatingTemplate)], nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    // Gives the name field the keyboard as soon as the popup appears, but only while no item is
    // active, so that it does not take the focus from a button being pressed.
    if(!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
    const bool entered = ImGui::InputText("##name", _templateNameBuffer, sizeof(_templateNameBuffer),
        ImGuiInputTextFlags_EnterReturnsTrue|ImGuiInputTextFlags_AutoSelectAll);
    // The button is called first so that it is drawn in the frame of the Enter key too; with the
    // operands swapped it would be skipped.
    if(ImGui::Button(iconLabel(Icons::Check, "Create").c_str()) || entered) {
        ImGui::CloseCurrentPopup();
        defer([this] { commitCreatingTemplate(); });
    } else {
        ImGui::SameLine();
        if(ImGui::Button(iconLabel(Icons::Cancel, "Cancel").c_str()) || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) {
            ImGui::CloseCurrentPopup();
            cancelCreatingTemplate();
        }
    }
    ImGui::EndPopup();
}

// Draws a folder and, if it is open, its children by recursion. A folder is read from disk when it
// is first drawn open, so a large project costs only what is unfolded.
void ProjectBrowser::drawDirNode(Directory& node, bool root) {
    /* 1. */
    if(!node.name.empty() && node.name.front() == '.') return;

    /* 2. */
    ImGuiTreeNodeFlags flags = ImGuiTreeNodeFlags_OpenOnArrow|ImGuiTreeNodeFlags_OpenOnDoubleClick|ImGuiTreeNodeFlags_SpanAvailWidth;
    // The parent of a folder being renamed starts open, or the name field would not be in sight.
    // The flag only matters for nodes whose state ImGui has not stored yet.
    if(root || (_renamingFolder && _renamingFolder->parent == &node)) flags |= ImGuiTreeNodeFlags_DefaultOpen;
    if(&node == _currentFolder) flags |= ImGuiTreeNodeFlags_Selected;
    const bool renaming = &node == _renamingFolder;
    // The icon is part of the label, so the open state is needed before the node is drawn. Both
    // calls have to build the ID from the same name.
    const bool isOpen = ImGui::TreeNodeBehaviorIsOpen(ImGui::GetID(node.name.c_str()), flags);
    const char* const icon = isOpen ? Icons::FolderOpen : Icons::Folder;
    const bool open = renaming ?
        ImGui::TreeNodeEx(node.name.c_str(), flags, "%s", icon) :
        ImGui::TreeNodeEx(node.name.c_str(), flags, "%s %s", icon, node.name.c_str());
    // Asked right after the node, while it is still ImGui's last item. A right click counts too:
    // it makes the folder current, and the context menu acts on the current folder.
    const bool clicked = !renaming && (ImGui::IsItemClicked(ImGuiMouseButton_Left) || ImGui::IsItemClicked(ImGuiMouseButton_Right));

    /* 4. */
    if(ImGui::BeginDragDropTarget()) {
        acceptMoves(node.path);
        if(const ImGuiPayload* payload = ImGui::AcceptDragDropPayload("DND_OBJECT")) {
            // The payload's bytes belong to ImGui and the node may be replaced before the action
            // runs, so key and path are copied.
            std::string key{static_cast<const char*>(payload->Data), std::size_t(payload->DataSize)};
            defer([this, key = std::move(key), folder = node.path] { exportObject(key, folder); });
        }
        ImGui::EndDragDropTarget();
    }

    /* 3. */
    if(renaming) {
        ImGui::SameLine();
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {0.0f, 0.0f});
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
        if(!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
        if(ImGui::InputText("##new_name", _renameBuffer, sizeof(_renameBuffer), ImGuiInputTextFlags_EnterReturnsTrue))
            defer([this] { commitRenaming(); });
        ImGui::PopStyleVar(2);
    } else if(clicked) {
        Directory* const target = &node;
        // The switch waits for the end of the frame, so that the menu bar, the tree and the grid
        // show the same folder throughout it.
        defer([this, target] {
            _currentFolder = target;
            dropSelection();
            cancelRenaming();
            updateFiles(*target);
        });
    }

    /* 6. */
    if(open) {
        /* An unread node has no children that anything could point to */
        if(node.subdirectoryState != 2) cacheSubdirs(node);
        for(std::size_t i = 0; i < node.subdirectories.size(); ++i)
            drawDirNode(node.subdirectories[i], false);
        ImGui::TreePop();
    }
}

void ProjectBrowser::drawDirContextMenu() {
    // Opens for a right click anywhere in the tree column. On a folder, the click has also asked
    // for that folder to become the current one.
    if(!ImGui::BeginPopupContextWindow("DirectoryMenu", ImGuiPopupFlags_MouseButtonRight)) return;
    if(_currentFolder) {
        if(ImGui::MenuItem(iconLabel(Icons::Refresh, "Refresh").c_str()))
            defer([this] { refreshCurrentFolder(); });
        if(ImGui::MenuItem(iconLabel(Icons::NewFolder, "New Folder").c_str())) {
            defer([this] {
                const std::string path = makeNewFolder();
                if(path.empty() || !_currentFolder) return;
                // The new folder needs a tree node before it can be renamed in the tree, so the
                // children are read again first. The loop then finds it by path.
                cacheSubdirs(*_currentFolder);
                updateFiles(*_currentFolder);
                for(Directory& child: _currentFolder->subdirectories)
                    if(child.path == path) startRenaming(child);
            });
        }
        if(ImGui::MenuItem(iconLabel(Icons::Pen, "Rename").c_str())) startRenaming(*_currentFolder);
        if(ImGui::MenuItem(iconLabel(Icons::Trash, "Delete").c_str())) startDeleting(*_currentFolder);
        if(ImGui::MenuItem(iconLabel(Icons::Folder, "Show in Folder").c_str())) openFileBrowser(*_currentFolder);
    }
    ImGui::EndPopup();
}

/* ---------------------------------------------------------------- file column */

std::string ProjectBrowser::makeNewFolder() {
    // Tries "new-folder", then "new-folder-0", "new-folder-1" and so on until a name is free.
    std::string path = Path::join(_currentFolder->path, "new-folder");
    for(int i = 0; Path::exists(path); ++i)
        path = Path::join(_currentFolder->path, format("new-folder-{}", i));
    std::error_code error;
    // False as well when the folder exists already, for instance because it was created after the
    // loop's test. Either way callers get an empty path and start no renaming.
    if(!std::filesystem::create_directory(path, error)) {
        Warning{} << "Creating the folder" << path << "failed:" << error.message();
        return {};
    }
    return path;
}

void ProjectBrowser::drawColumnContextMenu() {
    // A right click on a cell is left to the cell's own menu; this one opens over empty space.
    if(!_currentFolder || !ImGui::BeginPopupContextWindow("FileColumnMenu", ImGuiPopupFlags_MouseButtonRight|ImGuiPopupFlags_NoOpenOverItems))
        return;
    if(ImGui::MenuItem(iconLabel(Icons::Code, "New JavaScript Component").c_str()))
        startCreatingTemplate(TemplateType::JavaScript);
    if(ImGui::MenuItem(iconLabel(Icons::Code, "New TypeScript Component").c_str()))
        startCreatingTemplate(TemplateType::TypeScript);
    // The name is tested first, so the entry is drawn only in a folder called "shaders"; "plugins"
    // works the same way below.
    if(_currentFolder->name == "shaders" && ImGui::MenuItem(iconLabel(Icons::Star, "New Shader").c_str()))
        startCreatingTemplate(TemplateType::Shader);
    if(_currentFolder->name == "plugins" && ImGui::MenuItem(iconLabel(Icons::Plug, "New Plugin").c_str()))
        startCreatingTemplate(TemplateType::Plugin);
    ImGui::Separator();
    if(ImGui::MenuItem(iconLabel(Icons::NewFolder, "New Folder").c_str())) {
        defer([this] {
            const std::string path = makeNewFolder();
            if(path.empty() || !_currentFolder) return;
            updateFiles(*_currentFolder);
            // Here the folder is renamed in its grid cell, so its position is searched for. With
            // "show directories" off it is not listed, and no renaming starts.
            for(std::size_t i = 0; i != _files.size(); ++i)
                if(_files[i].path == path) startRenaming(int(i));
        });
    }
    ImGui::Separator();
    if(ImGui::MenuItem(iconLabel(Icons::SearchFolder, "Open In Explorer").c_str()))
        openWithSystemFilebrowser(_currentFolder->path);
    ImGui::EndPopup();
}

void ProjectBrowser::fileColumn() {
    /* 1. */
    ImGui::BeginChild("File Column", {0.0f, 0.0f}, false, ImGuiWindowFlags_MenuBar);

    /* 2. */
    drawColumnContextMenu();

    /* 3. The search field, then the switches, which keep to the right edge of their row. The
       field gives way to them down to MinSearchWidth; when even that leaves them too little room,
       they move below the menu bar to a row of their own (a row each when that is short of room
       too), the field takes the whole bar and the grid starts below them. Widths come from the
       text sizes, so no two items ever overlap */
    const ImGuiStyle& style = ImGui::GetStyle();
    const std::pair<const char*, bool*> switches[]{{"show directories", &_showDirectories}, {"show hidden", &_showHidden}};
    const float switchWidths[]{Ui::checkboxWidth(switches[0].first), Ui::checkboxWidth(switches[1].first)};
    const float switchesWidth = switchWidths[0] + style.ItemSpacing.x + switchWidths[1];
    // Screen coordinates, like the cursor positions below, so that widths and positions can be
    // subtracted directly.
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x - style.ItemSpacing.x;
    bool switchesBelow = false;
    bool changed = false;
    if(ImGui::BeginMenuBar()) {
        const float left = ImGui::GetCursorScreenPos().x;
        /* The search bar spans its width and the spacing after the magnifier */
        const float besideSwitches = right - left - 2.0f*style.ItemSpacing.x - switchesWidth;
        // With a spacing of 8, switches 240 wide and the bar from 0 to 350, 350 - 16 - 240 = 94 is
        // left for the field. That is below 120, so the switches move down; with a bar up to 500
        // it is 244 and they stay.
        switchesBelow = besideSwitches < MinSearchWidth;
        // Continuing the example: at 350 the field takes 350 - 8 = 342. At 500 it gets the smaller
        // of 244 and 500 + 8 - 300 = 208, so it starts to shrink for the switches only when the
        // column gets narrower.
        const float searchWidth = switchesBelow ? std::max(MinSearchWidth, right - left - style.ItemSpacing.x) :
            std::min(besideSwitches, std::max(MinSearchWidth, right + style.ItemSpacing.x - left - 300.0f));
        Ui::searchBar("filesearch", _searchBuffer, searchWidth, {0.0f, 0.0f}, 0.0f, false);
        if(!switchesBelow) {
            ImGui::SameLine();
            ImGui::SetCursorScreenPos({right - switchesWidth, ImGui::GetCursorScreenPos().y});
            changed |= Ui::checkbox(switches[0].first, switches[0].second);
            ImGui::SameLine();
            changed |= Ui::checkbox(switches[1].first, switches[1].second);
        }
        ImGui::EndMenuBar();
    }
    if(switchesBelow) {
        /* Under the menu bar's ID, so a switch keeps its ID on either row */
        ImGui::PushID("##menubar");
        const float rowStart = ImGui::GetCursorScreenPos().x, left = rowStart + style.ItemSpacing.x;
        const bool oneRow = right - left >= switchesWidth;
        float x = right - switchesWidth, y = ImGui::GetCursorScreenPos().y;
        for(std::size_t i = 0; i != 2; ++i) {
            // In rows of their own the switches are aligned to the right edge one by one. The
            // `max` below keeps a switch wider than the column from starting left of it.
            if(!oneRow) x = right - switchWidths[i];
            ImGui::SetCursorScreenPos({std::max(left, x), y});
            changed |= Ui::checkbox(switches[i].first, switches[i].second);
            if(oneRow) x = ImGui::GetItemRectMax().x + style.ItemSpacing.x;
            else y = ImGui::GetItemRectMax().y + style.ItemSpacing.y;
        }
        ImGui::PopID();
        // Back to the start of the line below the last switch; `drawGrid()` takes the cursor as
        // its origin.
        ImGui::SetCursorScreenPos({rowStart, ImGui::GetItemRectMax().y + style.ItemSpacing.y});
    }
    if(changed && _currentFolder) defer([this] { if(_currentFolder) updateFiles(*_currentFolder); });

    /* 4. */
    drawGrid();

    /* 5. A release over empty space drops the selection; a release ending a click on a cell
       finds the cell hovered */
    if(ImGui::IsWindowFocused() && ImGui::IsWindowHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Left) &&
        !ImGui::IsAnyItemHovered() && !ImGui::IsAnyItemActive() && ImGui::GetDragDropPayload() == nullptr)
        dropSelection();

    /* 6. */
    if(_openIndex >= 0) {
        // Set by a double click in `drawGrid()` and reset while it is read, so that one double
        // click opens the entry once.
        const int index = std::exchange(_openIndex, -1);
        defer([this, index] { openEntry(index); });
    }

    /* 7. */
    if(_currentFolder && Ui::beginDragDropTargetWindow()) {
        // The column as a whole takes only files from outside. Moves within the project need a
        // folder, in the grid or in the tree, as their target.
        acceptExternalFileDrop(_currentFolder->path);
        ImGui::EndDragDropTarget();
    }
    ImGui::EndChild();
}

void ProjectBrowser::drawGrid() {
    const float available = ImGui::GetContentRegionAvail().x;
    // The test on the width also guarantees at least one column below; with none, the remainder
    // and the division by `columns` would divide by zero. A width of 530 gives 5 columns.
    if(available < CellPitch || _files.empty()) return;
    const int columns = int(std::floor(available/CellPitch));
    const std::string_view search{_searchBuffer};
    // Without selected files the range is {0, 0}, which contains no index.
    const auto [selectedBegin, selectedEnd] = _hasSelection && _selection.kind == Selection::Files ?
        _selection.fileBounds() : std::pair<int, int>{0, 0};
    const bool hasParent = _currentFolder && _currentFolder->parent;

    /* The cells touch; their menus keep the spacing of the window */
    const ImVec2 menuSpacing = ImGui::GetStyle().ItemSpacing;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0.0f, 0.0f});
    const ImVec2 gridOrigin = ImGui::GetCursorScreenPos();
    int shown = 0;
    // `i` is the position in `_files`, which selection, renaming and opening use; `shown` counts
    // the cells drawn and places them. Filtered entries therefore leave no gap and the others keep
    // their index. With 5 columns the eighth cell (`shown` 7) lies in column 2 of row 1, at an
    // offset of 210 and 100.
    for(std::size_t i = 0; i != _files.size(); ++i) {
        const File& file = _files[i];
        const bool hidden = !file.name.empty() && file.name.front() == '.';
        if(hidden && !(file.name == ".." && hasParent) && !_showHidden) continue;
        if(Utils::caseInsensitiveSearch(file.name, search) < 0) continue;

        const int index = int(i);
        const ImVec2 cell = gridOrigin + ImVec2{float(shown%columns)*CellPitch, float(shown/columns)*CellSize};
        ++shown;
        ImGui::SetCursorScreenPos(cell);
        // Names are unique within a folder and do not depend on the filter, so a cell keeps its ID
        // while the search text changes.
        ImGui::PushID(file.name.c_str());

        const bool selected = index >= selectedBegin && index < selectedEnd;
        ImGui::PushStyleColor(ImGuiCol_HeaderHovered, ImVec4{0.45f, 0.45f, 0.45f, 1.0f});
        const bool lastClicked = _hasSelection && index == _lastClicked;
        if(lastClicked) ImGui::PushStyleColor(ImGuiCol_Header, ImVec4{0.3f, 0.3f, 0.3f, 1.0f});
        if(ImGui::Selectable("##cell", selected, ImGuiSelectableFlags_AllowDoubleClick, {CellSize, CellSize})) {
            // Shift moves only the far end: a click on 2 and a shift-click on 5 select 2 to 5, and
            // a further shift-click on 0 selects 0 to 2.
            if(ImGui::GetIO().KeyShift && _hasSelection && _selection.kind == Selection::Files)
                _selection.last = index;
            else {
                _hasSelection = true;
                _selection = {Selection::Files, index, index, nullptr};
            }
            _lastClicked = index;
            // Only noted here, because opening a folder replaces `_files`, which this loop is
            // still reading.
            if(ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) _openIndex = index;
        }
        // `lastClicked` was fixed before the click above could change `_lastClicked`, so as many
        // colours are popped as were pushed.
        ImGui::PopStyleColor(lastClicked ? 2 : 1);
        // A right click on an unselected cell selects it alone; on a selected cell the whole
        // selection stays, so that the menu can act on it.
        if(ImGui::IsItemClicked(ImGuiMouseButton_Right) && !selected) {
            _hasSelection = true;
            _selection = {Selection::Files, index, index, nullptr};
            _lastClicked = index;
        }

        /* Drag source */
        if(ImGui::BeginDragDropSource()) {
            const int count = _hasSelection && _selection.kind == Selection::Files ?
                _selection.fileBounds().second - _selection.fileBounds().first : 0;
            if(count > 1) {
                // Carries no data: the receiver calls `moveSelection()`, which is given only the
                // target folder.
                ImGui::SetDragDropPayload("DND_ASSET_CELL_SELECTION", nullptr, 0);
                ImGui::Text("Moving %d files", count);
            } else {
                // The size includes the terminating NUL, which `acceptMoves()` takes off again.
                ImGui::SetDragDropPayload("DND_ASSET_CELL", file.path.c_str(), file.path.size() + 1);
                ImGui::Text("%s", file.path.c_str());
            }
            ImGui::EndDragDropSource();
        }

        /* Folder cells take moves and dropped files */
        if(file.icon == Icons::Folder && !selected && ImGui::BeginDragDropTarget()) {
            // Selected folders are left out by the condition above, since the drag may be carrying
            // them.
            acceptMoves(file.path);
            ImGui::EndDragDropTarget();
        }

        // Has to come before the icon and the name are drawn: the popup belongs to ImGui's last
        // item, which is still the selectable here.
        drawEntryContextMenu(index, menuSpacing);

        /* Cell content over the selectable */
        ImGui::SetCursorScreenPos(cell + ImVec2{1.0f, 0.0f});
        if(!thumbnail(file.path)) {
            if(_iconFont) ImGui::PushFont(_iconFont);
            const ImVec2 iconSize = ImGui::CalcTextSize(file.icon);
            // Centred, then raised by half a line to leave room for the name. An icon of 40 by 40
            // with lines of 14 starts at 30 and 30 - 7 = 23 from the cell's corner.
            ImGui::SetCursorScreenPos(cell + ImVec2{(CellSize - iconSize.x)*0.5f, (CellSize - iconSize.y)*0.5f - ImGui::GetTextLineHeight()*0.5f});
            ImGui::TextUnformatted(file.icon);
            if(_iconFont) ImGui::PopFont();
        }
        ImGui::SetCursorScreenPos({cell.x + 1.0f, std::max(ImGui::GetCursorScreenPos().y, cell.y + CellSize - 2.0f*ImGui::GetTextLineHeight())});
        if(index == _renamingIndex) {
            ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {0.0f, 0.0f});
            ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
            ImGui::SetNextItemWidth(CellSize);
            if(!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
            if(ImGui::InputText("##new_name", _renameBuffer, sizeof(_renameBuffer), ImGuiInputTextFlags_EnterReturnsTrue))
                defer([this] { commitRenaming(); });
            ImGui::PopStyleVar(2);
        } else {
            const float textWidth = ImGui::CalcTextSize(file.name.c_str()).x;
            if(textWidth < CellSize) ImGui::SetCursorScreenPos(ImGui::GetCursorScreenPos() + ImVec2{(CellSize - textWidth)*0.5f, 0.0f});
            // The wrap position counts from the window's edge, so the shift made by centring is
            // taken off to get back to the cell. For a cell at 210 and a name 60 wide the cursor
            // is at 230, and 230 - 20 + 99 = 309, just inside the cell's end at 310.
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() - (ImGui::GetCursorScreenPos().x - cell.x) + 99.0f);
            ImGui::TextUnformatted(file.name.c_str());
            ImGui::PopTextWrapPos();
        }
        ImGui::PopID();
    }
    // Rounds up: 7 cells in 5 columns give (7 + 4)/5 = 2 rows, and no cells give 4/5 = 0.
    const int rows = (shown + columns - 1)/columns;
    ImGui::SetCursorScreenPos(gridOrigin + ImVec2{0.0f, float(rows)*CellSize});
    // Moving the cursor alone is not a dependable way to extend the content, so an empty item
    // marks the end of the grid for scrolling.
    ImGui::Dummy({0.0f, 0.0f});
    ImGui::PopStyleVar();
}

void ProjectBrowser::drawEntryContextMenu(int index, ImVec2 itemSpacing) {
    if(!ImGui::BeginPopupContextItem("EntryMenu")) return;
    /* Rows without spacing would run into the icons of their neighbours, which are taller than
       the text */
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, itemSpacing);
    const File& file = _files[std::size_t(index)];
    const std::string_view name = file.name;
    constexpr std::string_view PackageSuffix = ".unitypackage";
    // The length is compared first, because for a shorter name the subtraction would wrap around.
    if(name.size() >= PackageSuffix.size() && name.substr(name.size() - PackageSuffix.size()) == PackageSuffix) {
        if(ImGui::MenuItem(iconLabel(Icons::Box, "Unpack").c_str())) unpackArchive(file.path);
        ImGui::Separator();
    }
    if(file.icon != Icons::Folder && ImGui::MenuItem(iconLabel(Icons::Pen, "Edit").c_str()))
        openWithSystemDefault(file.path, {});
    // Needs no index: the right click that opened the menu has already put this entry into the
    // selection.
    if(ImGui::MenuItem(iconLabel(Icons::Cursor, "Rename").c_str())) startRenaming();
    if(ImGui::MenuItem(iconLabel(Icons::Trash, "Delete").c_str())) startDeleting();
    if(ImGui::MenuItem(iconLabel(Icons::Folder, "Show in Folder").c_str())) openFileBrowser(file);
    ImGui::PopStyleVar();
    ImGui::EndPopup();
}

// Takes a drop on a folder from a tree node or a grid cell alike: one entry, the selection, or
// files from outside. The moves are deferred with copies of the paths, since they change the
// listing that is being drawn.
void ProjectBrowser::acceptMoves(std::string_view folder) {
    if(const ImGuiPayload* payload = ImGui::AcceptDragDropPayload("DND_ASSET_CELL")) {
        // A valid payload holds at least the terminating NUL; with size 0 the subtraction below
        // would wrap to a huge length.
        if(payload->DataSize < 1) {
            Error{} << "ProjectBrowser: an empty DND_ASSET_CELL payload";
            std::abort();
        }
        // "a.js" arrives as 5 bytes and gives a path of 4.
        std::string path{static_cast<const char*>(payload->Data), std::size_t(payload->DataSize - 1)};
        defer([this, path = std::move(path), folder = std::string{folder}] {
            moveFile(path, folder);
            refreshCurrentFolder();
        });
    }
    if(ImGui::AcceptDragDropPayload("DND_ASSET_CELL_SELECTION"))
        defer([this, folder = std::string{folder}] { moveSelection(folder); });
    acceptExternalFileDrop(folder);
}

bool ProjectBrowser::thumbnail(std::string_view path) {
    // False leaves the cell untouched, and `drawGrid()` draws the icon instead.
    if(!_thumbnails || !_thumbnails->hasThumbnail(path)) return false;
    /* Margins of 6 around the image, placed from the cell's corner: a new line would start at the
       column's left edge */
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImGui::Dummy({ThumbnailMargin, ThumbnailMargin});
    ImGui::SetCursorScreenPos(origin + ImVec2{ThumbnailMargin, ThumbnailMargin});
    _thumbnails->thumbnail(path, {ThumbnailSize, ThumbnailSize});
    ImGui::SetCursorScreenPos(origin + ImVec2{0.0f, ThumbnailMargin + ThumbnailSize});
    ImGui::Dummy({ThumbnailMargin, ThumbnailMargin});
    return true;
}

void ProjectBrowser::openEntry(int index) {
    // The index was noted while drawing, and an action that ran earlier may have shortened the
    // listing since.
    if(!_currentFolder || index < 0 || std::size_t(index) >= _files.size()) return;
    // A copy, because the entry goes away when `updateFiles()` clears the listing.
    const std::string path = _files[std::size_t(index)].path;
    if(Path::isDirectory(path)) {
        // A folder entry without a tree node, such as "..", leads to the parent. At the root there
        // is no parent, and the current folder stays.
        Directory* const found = findDirectoryForFile(index);
        if(found) {
            _currentFolder = found;
            _hasSelection = true;
            _selection = {Selection::Folder, 0, 0, found};
        } else if(_currentFolder->parent)
            _currentFolder = _currentFolder->parent;
        cancelRenaming();
        updateFiles(*_currentFolder);
        // The current folder's own node survives this, so `_currentFolder` and the selection made
        // above remain valid.
        cacheSubdirs(*_currentFolder);
    } else
        openWithSystemDefault(path, _editor->_editorData.projectData->root());
}

}
